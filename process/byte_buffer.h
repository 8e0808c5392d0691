// A growing byte buffer for captured output. Most outputs are small and stay on the heap
// (realloc: nothing zero-filled). Past a mebibyte the contents move once into a
// HugePageMapping, which grows without copying and is populated a huge page ahead of the
// writes: on this project's VMs a fault per 4 KiB page made capturing 512 MiB take ~1.4 s,
// huge pages populated ahead take well under a tenth of that (bench/run.sh, capture row).
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "process/huge_page_mapping.h"

namespace process {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // A moved-from buffer is empty.
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer() = default;

  std::string_view view() const noexcept { return {data(), size_}; }
  std::size_t size() const noexcept { return size_; }

  // Room for at least `minimum` more bytes after the end; grows geometrically.
  // Throws std::bad_alloc or std::system_error when memory runs out.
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
  char* data() const noexcept { return mapped_ ? mapped_.data() : heap_.get(); }
  void grow(std::size_t capacity);
  void grow_heap(std::size_t capacity);

  std::unique_ptr<char, Free> heap_;  // the contents while they are small
  HugePageMapping mapped_;            // the contents once they are not
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t populated_ = 0;  // in mapped_, the bytes before it are backed by memory
};

}  // namespace process
