#include "process/byte_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace process {
namespace {

constexpr std::size_t populate_step = std::size_t{1024} * 1024;

}  // namespace

char* ByteBuffer::spare(std::size_t minimum) {
  if (spare_size() < minimum) reallocate(std::max(capacity_ * 2, size_ + minimum));
  if (populated_ < size_ + minimum) {
    populate_up_to(std::min(capacity_, size_ + std::max(minimum, populate_step)));
  }
  return data_.get() + size_;
}

void ByteBuffer::shrink_to_fit() noexcept {
  if (size_ == 0 || size_ == capacity_) return;
  try {
    reallocate(size_);
  } catch (const std::bad_alloc&) {
    // Keeping the larger block is harmless.
  }
}

void ByteBuffer::reallocate(std::size_t capacity) {
  void* grown = std::realloc(data_.get(), capacity);
  if (grown == nullptr) throw std::bad_alloc();
  static_cast<void>(data_.release());
  data_.reset(static_cast<char*>(grown));
  capacity_ = capacity;
  populated_ = std::min(populated_, size_);  // what a move or copy brought along
}

void ByteBuffer::populate_up_to(std::size_t end) noexcept {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  char* const from = data_.get() + populated_;
  char* const first = from - reinterpret_cast<std::uintptr_t>(from) % page;  // madvise wants a page
  // Only a speed-up: where it fails (an older kernel), the writes fault the pages in.
  static_cast<void>(::madvise(first, end - populated_ + static_cast<std::size_t>(from - first),
                              MADV_POPULATE_WRITE));
  populated_ = end;
}

}  // namespace process
