/*
 * Turns an errno value and the name of a call into a std::system_error in the generic category.
 */
#include "base/system_error.h"

#include <cerrno>
#include <string>
#include <system_error>

namespace base {

void throw_system_error(int error, std::string_view call) {
  throw std::system_error(error, std::generic_category(), std::string(call));
}

void throw_errno(std::string_view call) {
  throw_system_error(errno, call);
}

void throw_errno(std::string_view call, std::string_view subject) {
  // Saved first, because building the string may allocate and change errno.
  const int error = errno;
  std::string what(call);
  what += ' ';
  what += subject;
  throw_system_error(error, what);
}

}  // namespace base
