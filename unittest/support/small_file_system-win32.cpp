#include "unittest/support/small_file_system.h"

namespace test_support {

// Windows has no file system a test can mount for itself: the tests that need one skip.
SmallFileSystem::SmallFileSystem(const std::filesystem::path& parent)
    : path_(parent / "small"), why_not_("no small file system can be mounted on Windows") {}

SmallFileSystem::~SmallFileSystem() = default;

void SmallFileSystem::fill() const {}

}  // namespace test_support
