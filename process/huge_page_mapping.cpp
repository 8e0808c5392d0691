#include "process/huge_page_mapping.h"

#include <utility>

// What is the same on every platform: ownership. Mapping, growing and unmapping are in
// huge_page_mapping-posix.cpp and huge_page_mapping-win32.cpp.
namespace process {

HugePageMapping::~HugePageMapping() {
  unmap();
}

HugePageMapping::HugePageMapping(HugePageMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

HugePageMapping& HugePageMapping::operator=(HugePageMapping&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

}  // namespace process
