// Windows: vrel.exe run as the suite runs it, a child with its own environment, working
// directory and standard streams, judged by its exit code, its bytes and its files.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "test_files.h"
#include "vrel/path_text.h"
#include "vrel/unique_fd.h"
#include "vrel/wide_text.h"

namespace vrel_windows_test {
namespace {

// Starts the built vrel.exe as a real child process in each test and compares its exit code,
// captured output and files with what is expected. run_vrel sets the environment, opens
// inheritable files for the three standard streams, launches the child, waits for it to end and
// reads the captured bytes back into a VrelRun. The fixture gives the tests a scratch directory
// with a work/.claude folder for drops and a data home path that it leaves uncreated.
struct VrelRun {
  DWORD exit_code = 0;
  std::string out;
  std::string err;
};

vrel::UniqueFd inheritable_file(const std::filesystem::path& path, DWORD access,
                                DWORD disposition) {
  // A child can use a handle named in STARTUPINFOW only if the handle was opened inheritable, so
  // the default null security attributes would not do here.
  SECURITY_ATTRIBUTES inherit{.nLength = sizeof(SECURITY_ATTRIBUTES),
                              .lpSecurityDescriptor = nullptr,
                              .bInheritHandle = TRUE};
  vrel::UniqueFd file(CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("CreateFileW " + vrel::path_text(path));
  return file;
}

// Runs VREL_UNDER_TEST with arguments (none needs quoting) in work, GAV_HOME = data_home,
// its output and error into files, its input at end-of-file.
VrelRun run_vrel(const std::filesystem::path& work, const std::filesystem::path& data_home,
                 const std::vector<std::wstring>& arguments) {
  // CreateProcessW below gets a null environment block, so the child inherits this process's
  // variables; GAV_HOME must be set before the launch.
  const ScopedVariable home(L"GAV_HOME", data_home.wstring());
  // With a null application name, CreateProcessW takes the program from the first token of the
  // command line, so the path is quoted in case it contains spaces.
  std::wstring command = L"\"" + vrel::widen(VREL_UNDER_TEST) + L"\"";
  for (const auto& argument : arguments) command += L" " + argument;
  // The captures go beside work, not into it, so the child's working directory holds only what the
  // test put there.
  const auto out_path = work.parent_path() / "out";
  const auto err_path = work.parent_path() / "err";
  const vrel::UniqueFd input = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  vrel::UniqueFd output = inheritable_file(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  vrel::UniqueFd error = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // Without this flag the three handles set below are ignored.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input.get();
  startup.hStdOutput = output.get();
  startup.hStdError = error.get();
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line buffer, hence the mutable data(). The TRUE turns
  // on handle inheritance, without which the child could not use its standard streams.
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, work.c_str(),
                      &startup, &process)) {
    throw std::runtime_error("CreateProcessW failed: " + std::to_string(GetLastError()));
  }
  const vrel::UniqueFd process_handle(process.hProcess);
  const vrel::UniqueFd thread_handle(process.hThread);
  // The child has its own inherited copies by now; closing ours leaves this process with no write
  // handle on the files when they are read back.
  output = vrel::UniqueFd();
  error = vrel::UniqueFd();
  VrelRun run;
  // A child that hangs is ended here, so it neither blocks the suite nor outlives the test; the
  // exception then fails the test.
  if (WaitForSingleObject(process.hProcess, 15'000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    throw std::runtime_error("vrel.exe did not end within 15 s");
  }
  // The exit code and both files are final only once the wait has succeeded, so they are read
  // after it.
  GetExitCodeProcess(process.hProcess, &run.exit_code);
  run.out = read_bytes(out_path);
  run.err = read_bytes(err_path);
  return run;
}

class VrelExe : public testing::Test {
 protected:
  VrelExe() : work_(scratch_.path() / "work"), data_home_(scratch_.path() / "home" / ".gav") {
    std::filesystem::create_directories(work_ / ".claude");
  }

  // Members are initialised in declaration order, and the two paths below are built from
  // scratch_.path(), so scratch_ must stay first.
  ScratchDirectory scratch_{kScratchPrefix};
  std::filesystem::path work_;
  std::filesystem::path data_home_;
};

TEST_F(VrelExe, ListenerRecordsACommuneDrop) {
  write_bytes(work_ / ".claude" / "A-commune.md", "line one\nline two\n");
  // The drop is written before the child starts, so --setup is what makes the listener handle it.
  const VrelRun run = run_vrel(
      work_, data_home_,
      {L"poll", L"A", L"listen", L"--setup", L"--timeout", L"800", L"--pulse-interval", L"3"});
  EXPECT_EQ(run.exit_code, 0U) << run.err;
  const auto spool = data_home_ / "vrelery" / "A-psyche" / "spool.db";
  // The spool is created in a fresh data home, so the first record is event 1.
  EXPECT_NE(run.err.find("vrel: commune dropped by A: event 1 in " + vrel::path_text(spool) + "\n"),
            std::string::npos)
      << run.err;
  // A text-mode stream would turn each \n into \r\n, so one \r anywhere gives it away.
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << "standard error is binary";
  EXPECT_TRUE(std::filesystem::is_regular_file(spool));
  EXPECT_EQ(run.out, "");
}

TEST_F(VrelExe, PsycheDownloadPrintsAndSavesTheSameBytes) {
  write_bytes(work_ / ".claude" / "A-commune.md", "commune text\n");
  write_bytes(work_ / ".claude" / "A-signoff.md", "signoff text");
  const VrelRun run = run_vrel(work_, data_home_, {L"live", L"psyche-download", L"A"});
  EXPECT_EQ(run.exit_code, 0U) << run.err;
  // The drop's modification time follows "(written " and differs on every run, so the checks cover
  // only the text around it.
  EXPECT_TRUE(run.out.starts_with("# Live context for A\n\n## Pending Commune (written "))
      << run.out;
  // The signoff drop was written without a final newline; the document adds the one expected here.
  EXPECT_TRUE(run.out.ends_with(")\n\nsignoff text\n")) << run.out;
  EXPECT_EQ(run.out.find('\r'), std::string::npos) << "standard output is binary";
  const auto saved = data_home_ / "psyches" / "tracked" / "agents" / "A" / "live_context.md";
  EXPECT_EQ(read_bytes(saved), run.out);
  EXPECT_TRUE(std::filesystem::exists(work_ / ".claude" / "A-commune.md")) << "drops stay";
}

// Text through the C library's stdout (the psyche download writes past it): binary too.
TEST_F(VrelExe, VersionIsPrintedByteForByte) {
  const VrelRun run = run_vrel(work_, data_home_, {L"--version"});
  EXPECT_EQ(run.exit_code, 0U);
  EXPECT_EQ(run.out, "vrel 0.1.0\n");
}

// The arguments arrive as UTF-16 and are checked as UTF-8: a non-ASCII agent id is
// refused, shown byte by byte.
TEST_F(VrelExe, NonAsciiAgentIdIsRefusedByItsUtf8Bytes) {
  // The single UTF-16 unit 00E9 becomes the two UTF-8 bytes C3 A9, and each is shown as its own
  // escape in the message.
  const VrelRun run = run_vrel(work_, data_home_, {L"poll", L"\u00e9", L"listen"});
  EXPECT_EQ(run.exit_code, 2U);
  EXPECT_TRUE(run.err.starts_with("vrel: invalid agent id '\\xc3\\xa9': ")) << run.err;
  // The id is validated while the command line is parsed, before any command runs, so not even the
  // data home directory may appear.
  EXPECT_FALSE(std::filesystem::exists(data_home_)) << "refused before touching anything";
}

}  // namespace
}  // namespace vrel_windows_test
