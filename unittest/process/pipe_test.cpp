// The pipes of a child's standard streams on POSIX: which end is whose, and ends that keep
// clear of 0, 1 and 2 and close on exec, even in a process whose own 0, 1 and 2 are closed
// (the spawn places the child's ends there, and must never overwrite one with another).
#include "process/pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "unittest/support/case_name.h"

namespace {

struct PipeKind {
  const char* name;
  process::StreamPipe (*make)();
  bool ours_reads;  // false: the child reads, as from its standard input
};

void PrintTo(const PipeKind& kind, std::ostream* out) {
  *out << kind.name;
}

constexpr PipeKind kPipeKinds[] = {
    {"Input", &process::make_input_pipe, false},
    {"Output", &process::make_output_pipe, true},
};

bool clear_of_standard_streams_and_close_on_exec(const base::UniqueFd& end) {
  const int flags = ::fcntl(end.get(), F_GETFD);
  return end.get() >= 3 && flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

class StreamPipeDeathTest : public testing::TestWithParam<PipeKind> {};

TEST_P(StreamPipeDeathTest, CarriesBytesFromTheWritingEndToTheReadingOne) {
  const process::StreamPipe pipe = GetParam().make();
  const base::UniqueFd& reader = GetParam().ours_reads ? pipe.ours : pipe.childs;
  const base::UniqueFd& writer = GetParam().ours_reads ? pipe.childs : pipe.ours;
  ASSERT_EQ(::write(writer.get(), "x", 1), 1);
  char byte = 0;
  ASSERT_EQ(::read(reader.get(), &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  EXPECT_TRUE(clear_of_standard_streams_and_close_on_exec(pipe.ours));
  EXPECT_TRUE(clear_of_standard_streams_and_close_on_exec(pipe.childs));
}

TEST_P(StreamPipeDeathTest, EndsKeepClearOfTheStandardStreamsWhenTheCallerClosedThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const PipeKind kind = GetParam();
  EXPECT_EXIT(
      {
        ::close(STDIN_FILENO);
        ::close(STDOUT_FILENO);
        ::close(STDERR_FILENO);
        const process::StreamPipe pipe = kind.make();
        const bool clear = clear_of_standard_streams_and_close_on_exec(pipe.ours) &&
                           clear_of_standard_streams_and_close_on_exec(pipe.childs);
        std::_Exit(clear ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Pipes, StreamPipeDeathTest, testing::ValuesIn(kPipeKinds),
                         test_support::CaseName());

}  // namespace
