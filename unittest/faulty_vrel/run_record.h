// What faulty_vrel saw of its run, appended to the file FAULTY_VREL_RECORD names so a
// test can fill in and check its expectations: one key=value line each, one block per run.
#pragma once

#include <span>
#include <string_view>

#include "commands.h"

namespace faulty_vrel {

// Does nothing when FAULTY_VREL_RECORD is unset or empty.
void record_run(std::span<const char* const> arguments, const RunContext& run,
                bool data_home_existed);

}  // namespace faulty_vrel
