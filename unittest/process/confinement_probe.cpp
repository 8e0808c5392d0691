// confinement_probe STEP...: what a confined child may do, for the tests of process
// confinement (Linux only). Each step prints one line, "STEP: ok" or "STEP: ERRNO" (EACCES,
// EPERM, ...), and the next one runs either way; then it exits 0.
//   write PATH        create or truncate PATH and write a byte to it
//   read PATH         read PATH's first byte
//   mkdir PATH        make the folder PATH
//   rename FROM TO    rename FROM to TO
//   connect PORT      TCP connect to 127.0.0.1:PORT
//   bind              bind a TCP socket to 127.0.0.1, any port
//   kill PID          send SIGURG (ignored by default) to PID
//   kill-parent       the same to the parent
//   sleep SECONDS     sleep that long (prints nothing)
//   fork STEP...      run the remaining steps in a child, and wait for it
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

std::string errno_name(int error) {
  switch (error) {
    case EACCES:
      return "EACCES";
    case EPERM:
      return "EPERM";
    case EXDEV:
      return "EXDEV";
    case ENOENT:
      return "ENOENT";
    case ECONNREFUSED:
      return "ECONNREFUSED";
    default:
      return "errno " + std::to_string(error);
  }
}

void report(std::string_view step, bool ok) {
  const std::string line =
      std::string(step) + ": " + (ok ? std::string("ok") : errno_name(errno)) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

bool write_file(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = ::write(fd, "x", 1) == 1;
  ::close(fd);
  return written;
}

bool read_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char byte = 0;
  const bool read = ::read(fd, &byte, 1) >= 0;
  ::close(fd);
  return read;
}

// A TCP socket on 127.0.0.1:PORT, connected or bound.
bool tcp(int port, bool connect) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto* where = reinterpret_cast<const sockaddr*>(&address);
  const bool done =
      connect ? ::connect(fd, where, sizeof address) == 0 : ::bind(fd, where, sizeof address) == 0;
  const int error = errno;
  ::close(fd);
  errno = error;
  return done;
}

int run(int count, char** steps) {
  for (int at = 0; at < count; ++at) {
    const std::string_view step = steps[at];
    const auto operand = [&] {
      if (++at == count) {
        std::fprintf(stderr, "confinement_probe: %s needs an operand\n", steps[at - 1]);
        std::exit(125);
      }
      return steps[at];
    };
    if (step == "write") {
      report(step, write_file(operand()));
    } else if (step == "read") {
      report(step, read_file(operand()));
    } else if (step == "mkdir") {
      report(step, ::mkdir(operand(), 0755) == 0);
    } else if (step == "rename") {
      const char* from = operand();
      report(step, ::rename(from, operand()) == 0);
    } else if (step == "connect") {
      report(step, tcp(std::atoi(operand()), true));
    } else if (step == "bind") {
      report(step, tcp(0, false));
    } else if (step == "kill") {
      report(step, ::kill(static_cast<pid_t>(std::atol(operand())), SIGURG) == 0);
    } else if (step == "kill-parent") {
      report(step, ::kill(::getppid(), SIGURG) == 0);
    } else if (step == "sleep") {
      ::sleep(static_cast<unsigned>(std::atoi(operand())));
    } else if (step == "fork") {
      const pid_t child = ::fork();
      if (child < 0) return 3;
      if (child == 0) std::_Exit(run(count - at - 1, steps + at + 1));
      int status = 0;
      ::waitpid(child, &status, 0);
      return 0;
    } else {
      std::fprintf(stderr, "confinement_probe: unknown step %s\n", steps[at]);
      return 125;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return run(argc - 1, argv + 1);
}
