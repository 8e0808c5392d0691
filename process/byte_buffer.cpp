/*
 * Keeps a growing run of bytes in one owned block: append asks grow for room, then copies in at
 * the end, and moves hand the block over without copying bytes.
 */
#include "process/byte_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// What is the same on every platform: ownership and appending. Where the bytes live is in
// byte_buffer-posix.cpp and byte_buffer-win32.cpp.
namespace process {

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    // Frees the block held so far, which the next line would otherwise leak.
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() {
  release();
}

void ByteBuffer::append(const char* bytes, std::size_t count) {
  if (count == 0) return;
  // At least doubling keeps repeated small appends cheap: with 300 of 300 bytes used, 10 more ask
  // for 600, not 310.
  if (capacity_ - size_ < count) grow(std::max(capacity_ * 2, size_ + count));
  std::memcpy(data_ + size_, bytes, count);
  size_ += count;
}

char* ByteBuffer::resize_heap(char* data, std::size_t capacity) {
  void* const resized = std::realloc(data, capacity);
  if (resized == nullptr) throw std::bad_alloc();
  return static_cast<char*>(resized);
}

}  // namespace process
