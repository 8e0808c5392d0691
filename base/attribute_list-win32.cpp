/*
 * Sizes, fills and frees the opaque buffer behind a process-creation attribute list. The
 * constructor calls the same function twice, first for the size and then to initialise, so the
 * inherited handles can only be set on a list that is ready.
 */
#include "base/attribute_list.h"

#include "base/windows_error.h"

namespace base {

AttributeList::AttributeList() {
  SIZE_T size = 0;
  // Asked with no list, it only reports the size (and fails, as documented).
  static_cast<void>(InitializeProcThreadAttributeList(nullptr, 1, 0, &size));
  storage_ = std::make_unique<std::byte[]>(size);
  if (InitializeProcThreadAttributeList(get(), 1, 0, &size) == 0) {
    throw_last_error("InitializeProcThreadAttributeList");
  }
}

AttributeList::~AttributeList() {
  DeleteProcThreadAttributeList(get());
}

void AttributeList::inherit_only(std::vector<HANDLE>& handles) {
  // The list keeps a pointer into the vector, not a copy, so the vector must not grow or be
  // destroyed before the process is created.
  if (UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                handles.size() * sizeof(HANDLE), nullptr, nullptr) == 0) {
    throw_last_error("UpdateProcThreadAttribute");
  }
}

}  // namespace base
