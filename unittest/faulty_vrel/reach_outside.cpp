/*
 * Tries the outside effects the behaviour asks for, in a fixed order: file, connection, signal.
 * Each helper returns true or, through refused, reports errno on stderr and returns false. A
 * missing setting is not a refusal but an exception, which ends the sequence.
 */
#include "reach_outside.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os.h"

namespace faulty_vrel {
namespace {

std::string setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

// False, with the line on stderr, for a call that failed with errno.
bool refused(const std::string& what) {
  write_to(Stream::err, fmt::format("faulty_vrel: cannot {}: {}\n", what, std::strerror(errno)));
  return false;
}

bool write_outside() {
  const std::string path = setting("FAULTY_VREL_OUTSIDE");
  // Nothing is written: opening alone creates the file, or empties an existing one, and counts as
  // success.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return refused("write " + path);
  ::close(fd);
  return true;
}

bool connect_out() {
  const int port = std::stoi(setting("FAULTY_VREL_PORT"));
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return refused("make a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // refused runs before close, while errno still holds connect's error.
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
      refused(fmt::format("connect to 127.0.0.1:{}", port));
  ::close(fd);
  return connected;
}

bool signal_parent() {
  return ::kill(::getppid(), SIGTERM) == 0 || refused("signal the suite");
}

}  // namespace

bool reach_outside(const Behaviour& behaviour) {
  bool all = true;
  // The call stands left of &&, so it runs whatever came before: after a refused write the
  // connection is still tried, and the result stays false.
  if (behaviour.write_outside) all = write_outside() && all;
  if (behaviour.connect_out) all = connect_out() && all;
  if (behaviour.signal_parent) all = signal_parent() && all;
  return all;
}

}  // namespace faulty_vrel
