#include "process/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace process {
namespace {

// Contents up to this size stay on the heap: a mapping costs two system calls and a
// zero-filled huge page, more than the few hundred bytes most runs print.
constexpr std::size_t heap_limit = std::size_t{1024} * 1024;

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : heap_(std::move(other.heap_)),
      mapped_(std::move(other.mapped_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      populated_(std::exchange(other.populated_, 0)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    heap_ = std::move(other.heap_);
    mapped_ = std::move(other.mapped_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    populated_ = std::exchange(other.populated_, 0);
  }
  return *this;
}

char* ByteBuffer::spare(std::size_t minimum) {
  if (spare_size() < minimum) grow(std::max(capacity_ * 2, size_ + minimum));
  if (mapped_ && populated_ < size_ + minimum) {
    const std::size_t ahead =
        (size_ + minimum + huge_page_size - 1) / huge_page_size * huge_page_size;
    mapped_.populate(populated_, ahead);
    populated_ = std::min(ahead, capacity_);
  }
  return data() + size_;
}

void ByteBuffer::shrink_to_fit() noexcept {
  if (size_ == capacity_) return;
  if (mapped_) {
    mapped_.shrink(size_);
    capacity_ = mapped_.size();
    populated_ = std::min(populated_, capacity_);
    return;
  }
  if (size_ == 0) return;
  try {
    grow_heap(size_);
  } catch (const std::bad_alloc&) {
    // Keeping the larger block is harmless.
  }
}

void ByteBuffer::grow(std::size_t capacity) {
  if (!mapped_ && capacity <= heap_limit) {
    grow_heap(capacity);
    return;
  }
  if (mapped_) {
    mapped_.grow(capacity);
  } else {
    HugePageMapping mapping(capacity);
    mapping.populate(0, size_);
    if (size_ != 0) std::memcpy(mapping.data(), heap_.get(), size_);
    mapped_ = std::move(mapping);
    heap_.reset();
    populated_ = size_;
  }
  capacity_ = mapped_.size();
}

void ByteBuffer::grow_heap(std::size_t capacity) {
  void* grown = std::realloc(heap_.get(), capacity);
  if (grown == nullptr) throw std::bad_alloc();
  static_cast<void>(heap_.release());
  heap_.reset(static_cast<char*>(grown));
  capacity_ = capacity;
}

}  // namespace process
