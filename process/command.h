// What to run: a program, its arguments, where, and which environment variables to set.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "process/confinement.h"

namespace process {

struct EnvironmentVariable {
  std::string name;
  std::string value;
};

struct Command {
  // Run directly: no shell, no PATH search. A relative path is taken from the caller's
  // working directory, not from `working_directory`.
  std::filesystem::path program;
  // argv[1] onwards; argv[0] is `program`.
  std::vector<std::string> arguments;
  // Where the child starts; empty: the caller's working directory.
  std::filesystem::path working_directory;
  // Added to the inherited environment, replacing every inherited entry of the same name.
  std::vector<EnvironmentVariable> environment;
  // Bytes kept of each output. What comes after is still read, so the child never blocks
  // on a full pipe, but only counted (ChildResult::*_discarded).
  std::size_t kept_output_limit = std::numeric_limits<std::size_t>::max();
  // How long what the child leaves running in its group, once it has ended by itself, is given
  // to end too before it is killed as a leak (Child::collect); zero: killed at once.
  std::chrono::milliseconds leak_timeout{0};
  // Started confined to these rules (confinement.h), it and all it starts; none: as the
  // caller runs.
  std::optional<Confinement> confinement{};
};

}  // namespace process
