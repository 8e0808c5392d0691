/*
 * Implements ownership transfer and closing for a Windows handle; moves go through release and
 * reset, so one object at a time owns it.
 */
#include "base/unique_handle.h"

#include <windows.h>

#include <utility>

namespace base {

UniqueHandle& UniqueHandle::operator=(UniqueHandle&& other) noexcept {
  // Self-assignment is skipped, leaving the handle as it was.
  if (this != &other) reset(other.release());
  return *this;
}

UniqueHandle::operator bool() const noexcept {
  return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE;
}

UniqueHandle::Handle UniqueHandle::release() noexcept {
  return std::exchange(handle_, nullptr);
}

void UniqueHandle::reset(Handle handle) noexcept {
  if (*this) CloseHandle(handle_);
  handle_ = handle;
}

}  // namespace base
