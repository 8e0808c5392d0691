#include "process/huge_page_mapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "base/system_error.h"

namespace process {
namespace {

std::size_t round_up(std::size_t size, std::size_t unit) {
  return (size + unit - 1) / unit * unit;
}

std::size_t page_size() {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// An inaccessible, huge-page-aligned range of `size` bytes for a mapping to be put onto:
// the kernel only aligns what it is asked for, so a larger range is trimmed to it.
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
  // Only a speed-up: without transparent huge pages the range keeps small pages.
  static_cast<void>(::madvise(data, size, MADV_HUGEPAGE));
}

}  // namespace

HugePageMapping::HugePageMapping(std::size_t size) : size_(round_up(size, huge_page_size)) {
  char* const place = reserve_aligned(size_);
  void* const mapped =
      ::mmap(place, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (mapped == MAP_FAILED) {
    const int error = errno;
    ::munmap(place, size_);
    base::throw_system_error(error, "mmap");
  }
  data_ = static_cast<char*>(mapped);
  advise_huge_pages(data_, size_);
}

void HugePageMapping::grow(std::size_t size) {
  const std::size_t grown = round_up(size, huge_page_size);
  if (grown <= size_) return;
  char* const place = reserve_aligned(grown);
  // Moving onto an aligned place keeps the huge pages whole: the kernel moves their
  // page-table entries instead of splitting them.
  void* const moved = ::mremap(data_, size_, grown, MREMAP_MAYMOVE | MREMAP_FIXED, place);
  if (moved == MAP_FAILED) {
    const int error = errno;
    ::munmap(place, grown);
    base::throw_system_error(error, "mremap");
  }
  data_ = static_cast<char*>(moved);
  size_ = grown;
  advise_huge_pages(data_, size_);
}

void HugePageMapping::shrink(std::size_t size) noexcept {
  const std::size_t kept = round_up(size, page_size());
  if (data_ == nullptr || kept >= size_ || kept == 0) return;
  if (::munmap(data_ + kept, size_ - kept) == 0) size_ = kept;
}

void HugePageMapping::populate(std::size_t from, std::size_t to) const noexcept {
  const std::size_t first = from / page_size() * page_size();
  if (to > size_) to = size_;
  if (to <= first) return;
  static_cast<void>(::madvise(data_ + first, to - first, MADV_POPULATE_WRITE));
}

void HugePageMapping::unmap() noexcept {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace process
