// Anonymous memory for large captures: aligned to the 2 MiB huge-page size and marked for
// transparent huge pages, so that populating it costs one fault per 2 MiB instead of one
// per 4 KiB page (on a VM with shadow page tables that is ~70 ms for 512 MiB against
// ~1.4 s). Growth moves the pages to a new aligned place; no byte is copied.
// Windows (huge_page_mapping-win32.cpp): address space reserved a gibibyte at a time and
// committed as it grows, so growth copies only past each gibibyte; no huge pages.
#pragma once

#include <cstddef>

namespace process {

inline constexpr std::size_t huge_page_size = std::size_t{2} * 1024 * 1024;

class HugePageMapping {
 public:
  HugePageMapping() = default;
  // `size` is rounded up to whole huge pages. Throws std::system_error naming the call.
  explicit HugePageMapping(std::size_t size);
  ~HugePageMapping();
  HugePageMapping(HugePageMapping&& other) noexcept;
  HugePageMapping& operator=(HugePageMapping&& other) noexcept;
  HugePageMapping(const HugePageMapping&) = delete;
  HugePageMapping& operator=(const HugePageMapping&) = delete;

  char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  explicit operator bool() const noexcept { return data_ != nullptr; }

  // Grows a mapping (not an empty one) to at least `size` bytes, keeping the contents.
  // Throws std::system_error.
  void grow(std::size_t size);
  // Gives back the whole pages past `size`.
  void shrink(std::size_t size) noexcept;
  // Backs [from, to) with memory now rather than at the first write to each page. Only a
  // speed-up: where the kernel refuses, the writes fault the pages in.
  void populate(std::size_t from, std::size_t to) const noexcept;

 private:
  void unmap() noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace process
