#include "process/byte_buffer.h"

#include <cstdlib>

// Windows: every size on the heap. The capture's cost there is not the page faults.
namespace process {

void ByteBuffer::grow(std::size_t capacity) {
  data_ = resize_heap(data_, capacity);
  capacity_ = capacity;
}

void ByteBuffer::release() noexcept {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace process
