// The words every report format writes alike, defined once so that the formats agree.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace runner {

// "NAME (round N)": an entry's result in one round of several.
std::string round_label(std::string_view entry_name, std::size_t round);

// A run fact's name as a report shows it: its underscores as spaces.
std::string fact_label(std::string_view fact_name);

}  // namespace runner
