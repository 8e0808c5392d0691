// The floor under the suite's wall time: the suite's six product runs (same arguments, same
// sandbox layout, same drop files, the same 50 ms wait and modification-time shift) started
// with plain fork/exec, at most JOBS at once in catalogue order, outputs to /dev/null. Each
// forked child lays out its own sandbox under TMPDIR (or /tmp), waits where the scenario
// waits, then becomes the product. No runner, no capture, no checks beyond the exit status,
// and the sandboxes are left for the caller to remove (bench/run.sh does, untimed).
//
// Usage: bench_floor_launcher PRODUCT [JOBS]   (JOBS defaults to 6: all at once)
// Exits 0 when every run exited 0, 1 otherwise (a broken floor must not look fast).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

enum class Command { listen, listen_fast_pulse, psyche_download };

struct Drop {
  std::string_view kind;  // empty: no drop
  std::string_view body;
  bool fresh = false;  // modification time moved 60 s ahead
};

// One scenario's product run, as tests/file_drop_integration.cpp sets it up.
struct Run {
  std::string_view prefix;  // of the agent id
  std::array<Drop, 2> drops;
  bool stale_wait;  // 50 ms between placing the drops and starting the product
  Command command;
};

// In catalogue order, the order the suite's workers take them in.
constexpr std::array kRuns{
    Run{"inistale", {{{"signoff", "stale body"}, {}}}, true, Command::listen},
    Run{"psdl2",
        {{{"commune", "commune body one"}, {"signoff", "signoff body two"}}},
        false,
        Command::psyche_download},
    Run{"psdl", {{{"commune", "delta content for SC6"}, {}}}, false, Command::psyche_download},
    Run{"scan1",
        {{{"commune", "phase 30 scan-emit test body"}, {}}},
        false,
        Command::listen_fast_pulse},
    Run{"sgnf", {{{"signoff", "phase 30 e2e signoff body", true}, {}}}, false, Command::listen},
    Run{"stalesig",
        {{{"signoff", "gen42-stale-signoff-body-marker-XYZ"}, {}}},
        true,
        Command::listen},
};

[[noreturn]] void fail(const std::string& call) {
  throw std::system_error(errno, std::generic_category(), call);
}

void write_file(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("open " + path);
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  if (!whole) fail("write " + path);
}

void make_directory(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) != 0) fail("mkdir " + path);
}

std::string agent_id(std::string_view prefix) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return std::string(prefix) + "-" + std::to_string(::getpid()) + "-" +
         std::to_string(now.tv_sec * 1'000'000'000LL + now.tv_nsec);
}

// Everything the product run needs once its sandbox is laid out.
struct Prepared {
  std::string work;
  std::vector<std::string> argv_texts;
  std::vector<std::string> envp_texts;
  bool stale_wait = false;
};

std::vector<std::string> product_environment(const std::string& home) {
  constexpr std::array<std::string_view, 4> kSet{
      "HOME=", "USERPROFILE=", "GAV_HOME=", "GAV_TRAMPOLINE_GUARD="};
  std::vector<std::string> texts;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    bool replaced = false;
    for (const std::string_view name : kSet) replaced = replaced || text.starts_with(name);
    if (!replaced) texts.emplace_back(text);
  }
  texts.push_back("HOME=" + home);
  texts.push_back("USERPROFILE=" + home);
  texts.push_back("GAV_HOME=" + home + "/.gav");
  texts.emplace_back("GAV_TRAMPOLINE_GUARD=1");
  return texts;
}

std::vector<std::string> product_arguments(const std::string& product, const Run& run,
                                           const std::string& agent) {
  switch (run.command) {
    case Command::listen:
      return {product, "poll", agent, "listen", "--setup", "--timeout", "800"};
    case Command::listen_fast_pulse:
      return {product, "poll", agent, "listen", "--setup", "--timeout", "800", "--pulse-interval",
              "3"};
    case Command::psyche_download:
      return {product, "live", "psyche-download", agent};
  }
  return {};
}

Prepared prepare(const std::string& parent, const std::string& product, const Run& run) {
  std::string home = parent + "/floor-home-XXXXXX";
  if (::mkdtemp(home.data()) == nullptr) fail("mkdtemp " + home);
  ::chmod(home.c_str(), 0700);
  make_directory(home + "/.claude");
  make_directory(home + "/.claude/plugins");
  write_file(home + "/.claude/settings.json", R"({"env":{"VREL":")" + product + R"(","LIVE":")" +
                                                  product + R"( live"},"hooks":{}})");
  write_file(home + "/.claude/LIVE_AGENT_IDS.json", R"({"ids":[],"last_used":""})");
  const std::string work = home + "/work";
  make_directory(work);
  make_directory(work + "/.claude");
  const std::string agent = agent_id(run.prefix);
  for (const Drop& drop : run.drops) {
    if (drop.kind.empty()) continue;
    const std::string path = work + "/.claude/" + agent + "-" + std::string(drop.kind) + ".md";
    write_file(path, drop.body);
    if (drop.fresh) {
      timespec times[2] = {{0, UTIME_OMIT}, {}};
      ::clock_gettime(CLOCK_REALTIME, &times[1]);
      times[1].tv_sec += 60;
      ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
  }
  return {work, product_arguments(product, run, agent), product_environment(home), run.stale_wait};
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// The parent is single-threaded, so the child may do anything before it becomes the product.
pid_t start(const std::string& parent, const std::string& product, const Run& run) {
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  if (pid > 0) return pid;
  try {
    Prepared prepared = prepare(parent, product, run);
    std::vector<char*> argv = pointers(prepared.argv_texts);
    std::vector<char*> envp = pointers(prepared.envp_texts);
    if (prepared.stale_wait) {
      const timespec wait{0, 50'000'000};
      ::nanosleep(&wait, nullptr);
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);  // dup2 clears it on 0, 1, 2
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 ||
        ::chdir(prepared.work.c_str()) != 0) {
      ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "floor: %s\n", error.what());
  }
  ::_exit(127);
}

// Waits for one run to end; returns whether it exited 0.
bool reap_one(std::map<pid_t, std::string_view>& running) {
  int status = 0;
  pid_t pid = 0;
  do {
    pid = ::waitpid(-1, &status, 0);
  } while (pid < 0 && errno == EINTR);
  if (pid < 0) fail("waitpid");
  const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) {
    std::fprintf(stderr, "floor: %s run ended with status %d\n", running[pid].data(), status);
  }
  running.erase(pid);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PRODUCT [JOBS]\n", argv[0]);
    return 2;
  }
  // Absolute: each run starts in its own work directory.
  char* resolved = ::realpath(argv[1], nullptr);
  if (resolved == nullptr) {
    std::fprintf(stderr, "floor: no product at %s\n", argv[1]);
    return 2;
  }
  const std::string product = resolved;
  std::free(resolved);
  const std::size_t jobs = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : kRuns.size();
  const char* tmpdir = std::getenv("TMPDIR");
  const std::string parent = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
  bool all_ok = true;
  try {
    std::map<pid_t, std::string_view> running;
    for (const Run& run : kRuns) {
      while (running.size() >= std::max<std::size_t>(jobs, 1)) all_ok = reap_one(running) && all_ok;
      running[start(parent, product, run)] = run.prefix;
    }
    while (!running.empty()) all_ok = reap_one(running) && all_ok;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "floor: %s\n", error.what());
    all_ok = false;
  }
  return all_ok ? 0 : 1;
}
