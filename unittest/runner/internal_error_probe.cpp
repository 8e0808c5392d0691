// Helper for the internal-error test: a run whose report fails from within, as when memory
// runs out. Its allocations go through malloc; once the entry `arms` has run, the next
// allocation on the reporting (main) thread throws std::bad_alloc, once. Meanwhile the entry
// `holds_cleanup` registers an interrupt cleanup that creates $INTERRUPT_PROBE_DIR/cleaned,
// creates $INTERRUPT_PROBE_DIR/ready and sleeps for up to 30 s. It does not handle the
// error itself: that is the runner's job. Aligned allocations are left to the library.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>

#include "runner/run_main.h"
#include "unittest/runner/probe_files.h"

namespace {

std::atomic<bool> armed{false};
const std::thread::id reporting_thread = std::this_thread::get_id();

void* allocate(std::size_t size) {
  if (std::this_thread::get_id() == reporting_thread && armed.exchange(false)) {
    throw std::bad_alloc();
  }
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

// Once the other entry holds its cleanup, and the reporting thread has had a moment to
// report every entry's start and the first one's end.
void arms() {
  const std::string ready = runner_test::probe_file("ready");
  for (int tries = 0; tries < 1000 && !std::filesystem::exists(ready); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  armed = true;
}

constexpr runner::Entry kEntries[] = {
    {.name = "a_passes", .run = [] {}},
    {.name = "arms", .run = arms},
    {.name = "holds_cleanup", .run = runner_test::wait_with_cleanup}};

}  // namespace

void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete[](void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t /*size*/) noexcept {
  std::free(block);
}
void operator delete[](void* block, std::size_t /*size*/) noexcept {
  std::free(block);
}

int main(int argc, char** argv) {
  return runner::run_main(argc, argv, kEntries);
}
