// Windows: the attribute list of a CreateProcessW call (STARTUPINFOEXW) that names the only
// handles the child inherits, whatever else is inheritable in the process: a pipe end being
// handed to another child at the same moment never reaches this one.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace base {

class AttributeList {
 public:
  // Room for one attribute. Throws std::system_error naming the failed call.
  AttributeList();
  ~AttributeList();
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;

  LPPROC_THREAD_ATTRIBUTE_LIST get() const noexcept {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
  }

  // Only `handles` (each inheritable) are inherited; they must outlive the CreateProcessW
  // call, which also needs bInheritHandles and EXTENDED_STARTUPINFO_PRESENT.
  void inherit_only(std::vector<HANDLE>& handles);

 private:
  std::unique_ptr<std::byte[]> storage_;
};

}  // namespace base
