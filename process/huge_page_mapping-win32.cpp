#include "process/huge_page_mapping.h"

#include <windows.h>

#include <cstring>

#include "base/windows_error.h"

namespace process {
namespace {

// Address space is reserved in these steps and committed as the contents grow, so that a
// capture grows in place, without copying, until it passes a step. Reserving costs no
// memory, and 64-bit address space has room for many such steps.
constexpr std::size_t reservation_step = std::size_t{1024} * 1024 * 1024;

std::size_t round_up(std::size_t size, std::size_t unit) {
  return (size + unit - 1) / unit * unit;
}

// The reservation a mapping of `size` bytes was given, or less when it has shrunk since:
// what is certainly reserved after its start.
std::size_t reservation_for(std::size_t size) {
  return round_up(size, reservation_step);
}

std::size_t page_size() {
  static const std::size_t page = [] {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwPageSize);
  }();
  return page;
}

void commit(char* data, std::size_t size) {
  if (VirtualAlloc(data, size, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    base::throw_last_error("VirtualAlloc");
  }
}

// `reserved` bytes of address space, the first `committed` of them backed by memory.
char* reserve_and_commit(std::size_t reserved, std::size_t committed) {
  void* const start = VirtualAlloc(nullptr, reserved, MEM_RESERVE, PAGE_NOACCESS);
  if (start == nullptr) base::throw_last_error("VirtualAlloc");
  char* const data = static_cast<char*>(start);
  try {
    commit(data, committed);
  } catch (...) {
    VirtualFree(start, 0, MEM_RELEASE);
    throw;
  }
  return data;
}

}  // namespace

// Windows has no transparent huge pages (large pages need a privilege a test run lacks):
// the size is still rounded to huge_page_size, so that growth commits in big steps.
HugePageMapping::HugePageMapping(std::size_t size) : size_(round_up(size, huge_page_size)) {
  data_ = reserve_and_commit(reservation_for(size_), size_);
}

void HugePageMapping::grow(std::size_t size) {
  const std::size_t grown = round_up(size, huge_page_size);
  if (grown <= size_) return;
  if (grown <= reservation_for(size_)) {
    commit(data_ + size_, grown - size_);
    size_ = grown;
    return;
  }
  // Past the reservation: one copy into a larger one.
  char* const moved = reserve_and_commit(reservation_for(grown), grown);
  std::memcpy(moved, data_, size_);
  VirtualFree(data_, 0, MEM_RELEASE);
  data_ = moved;
  size_ = grown;
}

void HugePageMapping::shrink(std::size_t size) noexcept {
  const std::size_t kept = round_up(size, page_size());
  if (data_ == nullptr || kept >= size_ || kept == 0) return;
  if (VirtualFree(data_ + kept, size_ - kept, MEM_DECOMMIT) != 0) size_ = kept;
}

// Committed memory is backed at the first write to each page; nothing to do ahead.
void HugePageMapping::populate(std::size_t, std::size_t) const noexcept {}

void HugePageMapping::unmap() noexcept {
  if (data_ != nullptr) VirtualFree(data_, 0, MEM_RELEASE);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace process
