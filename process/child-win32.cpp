#include "process/child.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "base/unique_handle.h"
#include "base/windows_error.h"
#include "process/live_runs.h"
#include "process/pipe.h"
#include "process/spawn.h"

namespace process {
namespace {

using base::UniqueHandle;
using Clock = std::chrono::steady_clock;

// What one read asks for. Each output has an area of this size that its reads go into; what
// is kept is copied from it into the output's buffer.
constexpr std::size_t read_size = std::size_t{64} * 1024;

// A manual-reset event, not signalled: what an overlapped read signals when it completes.
UniqueHandle make_event() {
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) base::throw_last_error("CreateEventW");
  return event;
}

// One output being captured: its pipe until end of file, the read in progress, the bytes
// kept so far, and the count of those read past the limit. Never moved once reading
// starts: the system writes into `overlapped` until the read completes.
struct OutputCapture {
  OutputCapture(UniqueHandle read_end, std::size_t kept_limit)
      : pipe(std::move(read_end)), limit(kept_limit) {}
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  ~OutputCapture() { static_cast<void>(stop()); }

  // Starts the next read, unless the pipe is at its end.
  void start_read() {
    if (!pipe) return;
    overlapped = OVERLAPPED{};
    overlapped.hEvent = done.get();
    // Finished at once or not, the read signals `done` when it completes.
    if (ReadFile(pipe.get(), area.get(), static_cast<DWORD>(read_size), nullptr, &overlapped) ==
        0) {
      const DWORD error = GetLastError();
      if (error == ERROR_BROKEN_PIPE) {
        pipe.reset();  // every writer has closed its end
        return;
      }
      if (error != ERROR_IO_PENDING) base::throw_windows_error(error, "ReadFile");
    }
    pending = true;
  }

  // Takes what the read that signalled `done` brought, and starts the next one.
  void finish_read() {
    DWORD count = 0;
    if (GetOverlappedResult(pipe.get(), &overlapped, &count, FALSE) == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_INCOMPLETE) return;  // not done after all
      pending = false;
      if (error != ERROR_BROKEN_PIPE) base::throw_windows_error(error, "GetOverlappedResult");
      pipe.reset();
      return;
    }
    pending = false;
    take(count);
    start_read();
  }

  // Stops reading and keeps what the read in progress had already brought.
  void cancel() { take(stop()); }

  // Stops reading: a read in progress is cancelled and waited for, and the pipe closed.
  // Returns how many bytes that read had brought into `area`. Overlapped I/O makes this one
  // clean call on Windows and under Wine alike; a blocking read on an anonymous pipe would
  // need CancelSynchronousIo from another thread, whose support differs between the two.
  DWORD stop() noexcept {
    DWORD count = 0;
    if (pending) {
      CancelIoEx(pipe.get(), &overlapped);
      if (GetOverlappedResult(pipe.get(), &overlapped, &count, TRUE) == 0) count = 0;
      pending = false;
    }
    pipe.reset();
    return count;
  }

  // Keeps what of the `count` bytes read fits under the limit, and counts the rest.
  void take(DWORD count) {
    const std::size_t kept = std::min<std::size_t>(count, limit - bytes.size());
    bytes.append(area.get(), kept);
    discarded += count - kept;
  }

  UniqueHandle pipe;
  UniqueHandle done = make_event();
  OVERLAPPED overlapped{};
  bool pending = false;  // a read has been started and not yet finished
  std::size_t limit;
  std::unique_ptr<char[]> area = std::make_unique_for_overwrite<char[]>(read_size);
  ByteBuffer bytes{};
  std::uint64_t discarded = 0;
};

// Milliseconds for a wait, rounded up so that it never wakes just before the moment.
DWORD wait_timeout(Clock::duration remaining) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
  return static_cast<DWORD>(std::clamp<decltype(ms)>(ms, 0, INFINITE - 1));
}

bool is_signalled(HANDLE handle) {
  const DWORD state = WaitForSingleObject(handle, 0);
  if (state == WAIT_FAILED) base::throw_last_error("WaitForSingleObject");
  return state == WAIT_OBJECT_0;
}

void wait_for(HANDLE process) {
  if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED) {
    base::throw_last_error("WaitForSingleObject");
  }
}

}  // namespace

struct Child::State {
  explicit State(std::size_t limit) : kept_output_limit(limit) {}
  ~State() {
    if (!child.job) return;      // the spawn failed
    forget_live_run(child.pid);  // before the job's handle closes
    TerminateJobObject(child.job.get(), 1);
    // Nothing to reap on Windows; waiting keeps the promise that the child has ended (at
    // once when collected: collect returns only once it has).
    WaitForSingleObject(child.process.get(), INFINITE);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  SpawnedChild child;
  UniqueHandle output;
  UniqueHandle error;
  std::size_t kept_output_limit;
  Clock::time_point started;
  bool collected = false;
};

Child::Child(const Command& command) : state_(std::make_unique<State>(command.kept_output_limit)) {
  State& s = *state_;
  StreamPipe input = make_input_pipe();
  StreamPipe output = make_output_pipe();
  StreamPipe error = make_output_pipe();
  input.ours.reset();  // nothing will ever be written: the child reads end of file
  s.started = Clock::now();
  spawn_live_run([&] {
    s.child = spawn(command, {input.childs, output.childs, error.childs});
    return LiveRun{s.child.pid, s.child.job.get()};
  });
  // From here on a throw still ends the job: the state owns it. The child's ends close
  // when this returns, so that its outputs end when the child's processes have closed theirs.
  s.output = std::move(output.ours);
  s.error = std::move(error.ours);
}

Child::~Child() = default;

ProcessId Child::pid() const noexcept {
  return state_->child.pid;
}

void Child::kill_group() noexcept {
  TerminateJobObject(state_->child.job.get(), 1);
}

// A job has no request to end that its processes could answer: it is ended at once.
void Child::ask_group_to_end() noexcept {
  kill_group();
}

bool Child::ended() const noexcept {
  return is_signalled(state_->child.process.get());
}

// The limit ends the job at once, as there is no SIGTERM to send: `stop_grace` is not used.
ChildResult Child::collect(std::chrono::milliseconds time_limit,
                           std::chrono::milliseconds /*stop_grace*/) {
  State& s = *state_;
  if (s.collected) throw std::logic_error("process::Child::collect called twice");
  s.collected = true;
  const HANDLE process = s.child.process.get();
  const Clock::time_point deadline = s.started + time_limit;
  const Clock::time_point last_read = deadline + drain_grace;
  OutputCapture captures[2] = {{std::move(s.output), s.kept_output_limit},
                               {std::move(s.error), s.kept_output_limit}};
  for (OutputCapture& capture : captures) capture.start_read();
  bool ended = false;
  Clock::time_point read_until = last_read;  // moved earlier once ended
  bool killed_at_limit = false;
  const auto end_seen = [&] {
    ended = true;
    read_until = std::min(Clock::now() + drain_grace, last_read);
  };

  while (!ended || captures[0].pipe || captures[1].pipe) {
    const Clock::time_point now = Clock::now();
    if (!ended && !killed_at_limit && now >= deadline) {
      if (is_signalled(process)) {
        end_seen();  // it ended by itself just before the limit
        continue;
      }
      // The whole tree: nothing the child started has left the job.
      TerminateJobObject(s.child.job.get(), 1);
      killed_at_limit = true;
    }
    const Clock::time_point wake = (ended || killed_at_limit) ? read_until : deadline;
    if (now >= wake) break;  // grace spent (or a killed child that will not end)

    HANDLE watched[3];
    OutputCapture* owner[3] = {};
    DWORD count = 0;
    if (!ended) watched[count++] = process;
    for (OutputCapture& capture : captures) {
      if (!capture.pipe) continue;
      owner[count] = &capture;
      watched[count++] = capture.done.get();
    }
    const DWORD woken = WaitForMultipleObjects(count, watched, FALSE, wait_timeout(wake - now));
    if (woken == WAIT_FAILED) base::throw_last_error("WaitForMultipleObjects");
    if (woken == WAIT_TIMEOUT) continue;
    // Every one that is ready, not only the first: a flood on one output must not starve
    // the other.
    for (DWORD i = 0; i < count; ++i) {
      if (!is_signalled(watched[i])) continue;
      if (owner[i] != nullptr) {
        owner[i]->finish_read();
      } else {
        end_seen();
      }
    }
  }
  // A process still in the job may hold the outputs open: reading stops here regardless.
  for (OutputCapture& capture : captures) capture.cancel();
  if (!ended) {
    TerminateJobObject(s.child.job.get(), 1);
    wait_for(process);
  }

  DWORD code = 0;
  if (GetExitCodeProcess(process, &code) == 0) base::throw_last_error("GetExitCodeProcess");
  ChildResult outcome;
  // The whole 32-bit code, signed: an access violation 0xC0000005 reads -1073741819.
  outcome.exit_code = static_cast<std::int32_t>(code);
  // The job's termination sets code 1; a child that ended by itself just before it did not.
  outcome.reached_time_limit = killed_at_limit && code == 1;
  outcome.standard_output = std::move(captures[0].bytes);
  outcome.standard_error = std::move(captures[1].bytes);
  outcome.standard_output_discarded = captures[0].discarded;
  outcome.standard_error_discarded = captures[1].discarded;
  return outcome;
}

}  // namespace process
