// The bytes kept of one captured output, grown geometrically as they arrive. Most outputs
// are a few hundred bytes and stay on the heap. On Linux a buffer past a mebibyte moves
// once into anonymous memory aligned to and marked for 2 MiB transparent huge pages, and
// grows by mremap, without copying. On this project's VMs every page fault is expensive:
// kept in a std::string, 2 x 256 MiB took 22 times as long as the same bytes through cat,
// here as long (bench/README.md, capture). Windows (byte_buffer-win32.cpp) keeps every size
// on the heap.
#pragma once

#include <cstddef>
#include <string_view>

namespace process {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // A moved-from buffer is empty.
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  std::string_view view() const noexcept { return {data_, size_}; }
  std::size_t size() const noexcept { return size_; }

  // Appends `count` bytes. Throws std::bad_alloc or std::system_error when memory runs out.
  void append(const char* bytes, std::size_t count);

 private:
  // Moves the contents into a block of at least `capacity` bytes (platform files).
  void grow(std::size_t capacity);
  void release() noexcept;
  // The heap block `data` resized to `capacity` bytes; `data` stays valid on a throw.
  static char* resize_heap(char* data, std::size_t capacity);

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace process
