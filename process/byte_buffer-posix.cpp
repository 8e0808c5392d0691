#include "process/byte_buffer.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/system_error.h"

// Linux: on the heap up to a mebibyte, in transparent huge pages past it.
namespace process {
namespace {

// Up to this capacity a buffer stays on the heap: a mapping costs system calls and a
// zero-filled huge page, more than the few hundred bytes most runs print.
constexpr std::size_t heap_limit = std::size_t{1024} * 1024;
constexpr std::size_t huge_page_size = std::size_t{2} * 1024 * 1024;

bool is_mapped(std::size_t capacity) {
  return capacity > heap_limit;
}

// An inaccessible, huge-page-aligned range of `size` bytes for the contents to be put onto:
// the kernel aligns only what it is asked to, so a larger range is trimmed to it.
char* reserve_aligned(std::size_t size) {
  const std::size_t padded = size + huge_page_size;
  void* const start =
      ::mmap(nullptr, padded, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (start == MAP_FAILED) base::throw_errno("mmap");
  char* const first = static_cast<char*>(start);
  const std::size_t lead =
      (huge_page_size - reinterpret_cast<std::uintptr_t>(first) % huge_page_size) % huge_page_size;
  if (lead != 0) ::munmap(first, lead);
  ::munmap(first + lead + size, padded - lead - size);
  return first + lead;
}

void advise_huge_pages(char* data, std::size_t size) noexcept {
  // Only a speed-up: without transparent huge pages the memory keeps small pages.
  static_cast<void>(::madvise(data, size, MADV_HUGEPAGE));
}

// Fresh memory of `size` bytes in the place reserve_aligned gave, marked for huge pages
// before anything is written to it.
char* map_onto(char* place, std::size_t size) {
  void* const mapped =
      ::mmap(place, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (mapped == MAP_FAILED) {
    const int error = errno;
    ::munmap(place, size);
    base::throw_system_error(error, "mmap");
  }
  advise_huge_pages(static_cast<char*>(mapped), size);
  return static_cast<char*>(mapped);
}

// `data`'s `size` bytes moved onto `place`, `grown` bytes long: the kernel moves the page
// table entries, and huge pages stay whole because the new place is aligned too.
char* move_onto(char* place, char* data, std::size_t size, std::size_t grown) {
  void* const moved = ::mremap(data, size, grown, MREMAP_MAYMOVE | MREMAP_FIXED, place);
  if (moved == MAP_FAILED) {
    const int error = errno;
    ::munmap(place, grown);
    base::throw_system_error(error, "mremap");
  }
  advise_huge_pages(static_cast<char*>(moved), grown);
  return static_cast<char*>(moved);
}

}  // namespace

void ByteBuffer::grow(std::size_t capacity) {
  if (!is_mapped(capacity)) {
    data_ = resize_heap(data_, capacity);
    capacity_ = capacity;
    return;
  }
  const std::size_t grown = (capacity + huge_page_size - 1) / huge_page_size * huge_page_size;
  char* const place = reserve_aligned(grown);
  char* moved = nullptr;
  if (is_mapped(capacity_)) {
    moved = move_onto(place, data_, capacity_, grown);
  } else {
    moved = map_onto(place, grown);
    if (size_ != 0) std::memcpy(moved, data_, size_);
    std::free(data_);
  }
  data_ = moved;
  capacity_ = grown;
}

void ByteBuffer::release() noexcept {
  if (is_mapped(capacity_)) {
    ::munmap(data_, capacity_);
  } else {
    std::free(data_);
  }
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

}  // namespace process
