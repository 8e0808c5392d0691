/*
 * Starts a child through posix_spawn, which takes what must happen between fork and exec as data
 * prepared beforehand. The command is first checked and copied into C strings, then the file
 * actions and attributes are filled in, and one call uses them all. A confined command takes the
 * same path, run inside run_confined. Failures of the system calls here surface as exceptions, and
 * the two wrapper classes free their C objects on the way out.
 */
#include "process/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "base/system_error.h"
#include "process/environment.h"

namespace process {
namespace {

// Owns the list of steps the child performs before exec. They run in the order they were added, so
// the order of the calls on this object matters. Not copyable, because the C object is destroyed
// exactly once.
class FileActions {
 public:
  FileActions() {
    check(::posix_spawn_file_actions_init(&actions_), "posix_spawn_file_actions_init");
  }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;

  const posix_spawn_file_actions_t* get() const { return &actions_; }

  void change_directory(const char* path) {
    check(::posix_spawn_file_actions_addchdir_np(&actions_, path),
          "posix_spawn_file_actions_addchdir_np");
  }
  void duplicate(int fd, int onto) {
    check(::posix_spawn_file_actions_adddup2(&actions_, fd, onto),
          "posix_spawn_file_actions_adddup2");
  }
  void close_from(int lowest) {
    check(::posix_spawn_file_actions_addclosefrom_np(&actions_, lowest),
          "posix_spawn_file_actions_addclosefrom_np");
  }

 private:
  // The posix_spawn family returns its error number and does not promise to set errno, so the
  // returned value is what gets thrown.
  static void check(int error, const char* call) {
    if (error != 0) base::throw_system_error(error, call);
  }
  posix_spawn_file_actions_t actions_;
};

class Attributes {
 public:
  Attributes() { check(::posix_spawnattr_init(&attributes_), "posix_spawnattr_init"); }
  ~Attributes() { ::posix_spawnattr_destroy(&attributes_); }
  Attributes(const Attributes&) = delete;
  Attributes& operator=(const Attributes&) = delete;

  const posix_spawnattr_t* get() const { return &attributes_; }

  // Own process group (pgid = pid), nothing blocked, every signal at its default.
  void clean_group_leader() {
    // An empty mask and a full default set undo what the child would otherwise inherit: signals
    // blocked in the calling thread, and signals this process ignores, which stay ignored across
    // exec.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    check(::posix_spawnattr_setpgroup(&attributes_, 0), "posix_spawnattr_setpgroup");
    check(::posix_spawnattr_setsigmask(&attributes_, &none), "posix_spawnattr_setsigmask");
    check(::posix_spawnattr_setsigdefault(&attributes_, &all), "posix_spawnattr_setsigdefault");
    // The setters above only store values; posix_spawn applies those whose flag is set here.
    check(::posix_spawnattr_setflags(
              &attributes_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
          "posix_spawnattr_setflags");
  }

 private:
  static void check(int error, const char* call) {
    if (error != 0) base::throw_system_error(error, call);
  }
  posix_spawnattr_t attributes_;
};

// A string passed to the C interface: an embedded NUL would silently cut it short.
const std::string& whole(const std::string& text, const char* what) {
  if (text.find('\0') != std::string::npos) {
    throw std::invalid_argument(std::string(what) + " holds a NUL byte");
  }
  return text;
}

// Pointers into `texts`, followed by the null pointer the C interface expects.
std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  // The pointers stay good only while `texts` lives and is not changed: a short string keeps its
  // characters inside the object, so even a reallocation of the vector would leave them dangling.
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Spawns on this thread, as this thread is confined.
SpawnedChild spawn_here(const Command& command, StandardStreams streams) {
  if (command.program.empty()) throw std::invalid_argument("no program to run");
  // Made absolute here: the child resolves the path after changing its directory.
  const std::string program = whole(std::filesystem::absolute(command.program).string(), "program");
  const std::string directory = whole(command.working_directory.string(), "working directory");

  // The absolute path is also argv[0]: "bin/tool" with argument "-v", started from /work, gives
  // "/work/bin/tool", "-v" and the closing null.
  std::vector<std::string> argv_texts{program};
  for (const std::string& argument : command.arguments) {
    argv_texts.push_back(whole(argument, "argument"));
  }
  std::vector<std::string> envp_texts = merge_environment(environ, command.environment);
  const std::vector<char*> argv = null_terminated(argv_texts);
  const std::vector<char*> envp = null_terminated(envp_texts);

  FileActions actions;
  // An empty directory adds no step, and the child starts in this process's working directory.
  if (!directory.empty()) actions.change_directory(directory.c_str());
  actions.duplicate(streams.input.get(), STDIN_FILENO);
  actions.duplicate(streams.output.get(), STDOUT_FILENO);
  actions.duplicate(streams.error.get(), STDERR_FILENO);
  // Must follow the three duplicates, whose sources are numbered 3 or above and would be closed
  // before they were copied.
  actions.close_from(3);
  Attributes attributes;
  attributes.clean_group_leader();

  pid_t pid = 0;
  // glibc reports a failed exec (or chdir) in the child as this return value.
  const int error = ::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(),
                                  argv.data(), envp.data());
  if (error != 0) base::throw_system_error(error, "posix_spawn");
  return SpawnedChild{pid};
}

}  // namespace

SpawnedChild spawn(const Command& command, StandardStreams streams) {
  if (!command.confinement) return spawn_here(command, streams);
  SpawnedChild child;
  // The lambda returns nothing, so `child` carries the result out; an exception from spawn_here
  // leaves it unused.
  run_confined(*command.confinement, [&] { child = spawn_here(command, streams); });
  return child;
}

}  // namespace process
