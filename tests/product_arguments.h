// The command lines the scenarios give the product, spelled once: the suite runs them, and
// the project's tests of the suite (unittest/suite/) check that the product was given
// exactly these. Inline, so those tests need not link the suite's libraries.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace product_arguments {

// One argument: a fixed text, or, marked is_agent, the scenario's agent id.
struct Argument {
  std::string_view text{};
  bool is_agent = false;
};

// A fixed argument.
constexpr Argument word(std::string_view text) {
  return {.text = text};
}
inline constexpr Argument kAgent{.is_agent = true};

// The text ARGUMENT stands for in a run with AGENT.
constexpr std::string_view spelled(const Argument& argument, std::string_view agent) {
  return argument.is_agent ? agent : argument.text;
}

// FIRST, then THEN.
template <std::size_t N, std::size_t M>
constexpr std::array<Argument, N + M> joined(const std::array<Argument, N>& first,
                                             const std::array<Argument, M>& then) {
  std::array<Argument, N + M> all{};
  std::ranges::copy(then, std::ranges::copy(first, all.begin()).out);
  return all;
}

// `poll AGENT listen --setup --timeout 800`: the listener's setup scan, then its watch.
inline constexpr std::array kListener{
    word("poll"), kAgent, word("listen"), word("--setup"), word("--timeout"), word("800")};

// The listener with a pulse interval of 3, as the scan scenario runs it.
inline constexpr auto kPulsingListener =
    joined(kListener, std::array{word("--pulse-interval"), word("3")});

// `live psyche-download AGENT`: the agent's pending drops on stdout and in its context file.
inline constexpr std::array kPsycheDownload{word("live"), word("psyche-download"), kAgent};

}  // namespace product_arguments
