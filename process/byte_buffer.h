// A growing byte buffer for captured output: malloc/realloc underneath, so a large buffer
// grows by remapping pages instead of copying them, and nothing is zero-filled. Fresh
// pages are populated ahead of the writes a mebibyte at a time: one call instead of a
// page fault per 4 KiB, which halves the cost of a large capture (bench/process).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace process {

class ByteBuffer {
 public:
  ByteBuffer() = default;

  std::string_view view() const noexcept { return {data_.get(), size_}; }
  std::size_t size() const noexcept { return size_; }

  // Room for at least `minimum` more bytes after the end; grows geometrically.
  // Throws std::bad_alloc.
  char* spare(std::size_t minimum);
  std::size_t spare_size() const noexcept { return capacity_ - size_; }
  // Counts `count` bytes written into spare() as part of the contents.
  void commit(std::size_t count) noexcept { size_ += count; }
  // Gives back the unused tail (capacity may be up to twice the size while growing).
  void shrink_to_fit() noexcept;

 private:
  struct Free {
    void operator()(char* data) const noexcept { std::free(data); }
  };
  void reallocate(std::size_t capacity);
  void populate_up_to(std::size_t end) noexcept;

  std::unique_ptr<char, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t populated_ = 0;  // the bytes before it are backed by memory
};

}  // namespace process
