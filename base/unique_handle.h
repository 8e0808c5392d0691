// Windows: owns one kernel handle and closes it on every path. Both of the API's "no handle"
// values, null and INVALID_HANDLE_VALUE, count as empty.
#pragma once

namespace base {

class UniqueHandle {
 public:
  using Handle = void*;  // HANDLE, without <windows.h> in every includer

  UniqueHandle() = default;
  explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept;
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  Handle get() const noexcept { return handle_; }
  explicit operator bool() const noexcept;
  Handle release() noexcept;
  void reset(Handle handle = nullptr) noexcept;

 private:
  Handle handle_ = nullptr;
};

}  // namespace base
