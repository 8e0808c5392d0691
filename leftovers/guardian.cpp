/*
 * Turns what must not outlive the run into lines for the guardian: making a request sends its text
 * after a plus, destroying it sends the same text after a minus.
 */
#include "leftovers/guardian.h"

#include <fmt/format.h>

#include <utility>

#include "base/path_text.h"

namespace leftovers {

GuardianRequest::GuardianRequest(std::string request) : request_(std::move(request)) {
  send_to_guardian(fmt::format("+{}\n", request_));
}

GuardianRequest GuardianRequest::kill_group(long group) {
  return GuardianRequest(fmt::format("group {}", group));
}

GuardianRequest GuardianRequest::kill_marked(std::string_view entry) {
  return GuardianRequest(fmt::format("marked {}", entry));
}

GuardianRequest GuardianRequest::remove_tree(const std::filesystem::path& root) {
  const std::string text = base::path_text(root);
  // A line is a request: a path with a line break in it cannot be one.
  if (text.find('\n') != std::string::npos) return {};
  return GuardianRequest(fmt::format("path {}", text));
}

GuardianRequest::~GuardianRequest() {
  if (!request_.empty()) send_to_guardian(fmt::format("-{}\n", request_));
}

// Empties the source explicitly, as a moved-from string need not be empty, so that its destructor
// withdraws nothing.
GuardianRequest::GuardianRequest(GuardianRequest&& other) noexcept
    : request_(std::exchange(other.request_, {})) {}

GuardianRequest& GuardianRequest::operator=(GuardianRequest&& other) noexcept {
  if (this != &other) {
    // Holds the old request until the block ends, so its withdrawal is sent after the new one is
    // in place.
    GuardianRequest old(std::move(*this));
    request_ = std::exchange(other.request_, {});
  }
  return *this;
}

}  // namespace leftovers
