#include "leftovers/guardian.h"

#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/attribute_list.h"
#include "base/unique_handle.h"
#include "leftovers/guardian_ledger.h"

// The guardian on Windows is the suite's own executable started again with a hidden argument,
// reading its requests from its standard input, an anonymous pipe whose other end only the
// suite holds: when the suite dies, however it dies, the system closes that end and the read
// fails with ERROR_BROKEN_PIPE. Every product runs in a job object of its own that is ended
// when the suite's handle to it closes (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE), so the guardian
// only removes the trees; "+group" and "+marked" requests are kept and never acted on.
// Wine closes a terminated process's handles in its server as Windows does, and breaks the
// pipe the same way: the tests of the killed suite run there.
namespace leftovers {
namespace {

constexpr std::string_view kGuardianArgument = "--file-drop-guardian";

struct Channel {
  // Joined before the guardian is let go, and at the latest at exit: a thread ended by the
  // process's exit in the middle of CreateProcessW could leave a lock of the system's held.
  ~Channel() {
    if (starter.joinable()) starter.join();
  }

  std::mutex mutex;         // one line at a time
  base::UniqueHandle pipe;  // the write end
  std::thread starter;      // starts the guardian
};

Channel& channel() {
  static Channel instance;
  return instance;
}

// A write to a guardian that is gone fails (ERROR_NO_DATA): no signal, and the run goes on.
void send_all(HANDLE pipe, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) == 0 ||
        written == 0) {
      return;
    }
    bytes.remove_prefix(written);
  }
}

std::wstring own_executable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: a long path
  }
}

// Starts `program` as the guardian with `input` as its standard input and nothing else of
// this process's: no console (a Ctrl+C meant for the suite never reaches it), no other
// handle (no product's pipe end, no standard output that keeps a reader waiting), and its
// own directory to stand in (a directory a process stands in cannot be removed).
void start_process(const std::wstring& program, HANDLE input) {
  std::vector<HANDLE> inherited{input};
  base::AttributeList attributes;
  attributes.inherit_only(inherited);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.lpAttributeList = attributes.get();
  std::wstring command_line = L"\"" + program + L"\" ";
  command_line.append(kGuardianArgument.begin(), kGuardianArgument.end());  // ASCII
  const std::wstring directory = program.substr(0, program.find_last_of(L'\\') + 1);
  constexpr DWORD flags =
      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT;
  PROCESS_INFORMATION started{};
  // Out of the suite's job if it may leave it, so that a job the suite runs in (CTest's, a
  // CI runner's) does not end the guardian with the suite; if not, it stays in it and ends
  // with the job. (Under Wine here the suite runs in no job: the first call serves.)
  bool created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, directory.c_str(),
                                &startup.StartupInfo, &started) != 0;
  if (!created && GetLastError() == ERROR_ACCESS_DENIED) {
    created = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                             nullptr, directory.c_str(), &startup.StartupInfo, &started) != 0;
  }
  if (created) {
    // Nothing to wait for or tell it but through the pipe.
    const base::UniqueHandle process(started.hProcess);
    const base::UniqueHandle thread(started.hThread);
  }
}

// --- The guardian's side, in a process of its own. ---

// Reads requests until the suite says bye (then nothing is left to do) or its end closes.
void guard(HANDLE input) {
  GuardianLedger ledger;
  char buffer[4096];
  for (;;) {
    DWORD count = 0;
    // Fails with ERROR_BROKEN_PIPE once the suite's end is closed; 0 bytes is no pipe's.
    if (ReadFile(input, buffer, sizeof buffer, &count, nullptr) == 0 || count == 0) break;
    ledger.take(std::string_view(buffer, count));
    if (ledger.dismissed()) return;
  }
  remove_outstanding_trees(ledger.outstanding());
}

}  // namespace

bool serve_as_guardian_if_asked(int argc, const char* const* argv) noexcept {
  if (argc != 2 || argv[1] != kGuardianArgument) return false;
  // Should it have a console all the same, its events are the suite's to act on; and a
  // crash of its own must not wait in a dialog.
  SetConsoleCtrlHandler(nullptr, TRUE);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  try {
    guard(GetStdHandle(STD_INPUT_HANDLE));
  } catch (...) {
    // Nothing to report to: the suite is gone.
  }
  return true;
}

void start_guardian() noexcept {
  Channel& guardian = channel();
  const std::lock_guard lock(guardian.mutex);
  if (guardian.pipe) return;
  try {
    const std::wstring program = own_executable();
    if (program.empty()) return;
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (CreatePipe(&read, &write, &inheritable, 0) == 0) return;
    base::UniqueHandle guardian_end(read);
    base::UniqueHandle suite_end(write);
    // Only the guardian's end goes to a child, and only to the guardian.
    if (SetHandleInformation(suite_end.get(), HANDLE_FLAG_INHERIT, 0) == 0) return;
    // Wine takes tens of milliseconds to start a process (Windows a few): the run does not
    // wait for it, its requests wait in the pipe. Should the start fail, the thread's end
    // closes and every write fails from then on, as with a guardian that is gone.
    guardian.starter = std::thread([program, end = std::move(guardian_end)]() noexcept {
      try {
        start_process(program, end.get());
      } catch (...) {
        // No attribute list: the run goes on unguarded.
      }
    });
    guardian.pipe = std::move(suite_end);
  } catch (...) {
    // Out of memory, or no thread: the run goes on unguarded.
  }
}

void dismiss_guardian() noexcept {
  Channel& guardian = channel();
  const std::lock_guard lock(guardian.mutex);
  if (guardian.starter.joinable()) guardian.starter.join();
  if (!guardian.pipe) return;
  send_all(guardian.pipe.get(), "bye\n");
  guardian.pipe.reset();
}

void send_to_guardian(std::string_view line) noexcept {
  Channel& guardian = channel();
  const std::lock_guard lock(guardian.mutex);
  if (guardian.pipe) send_all(guardian.pipe.get(), line);
}

}  // namespace leftovers
