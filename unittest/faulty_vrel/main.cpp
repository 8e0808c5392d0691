// faulty_vrel: a stand-in product for the project's own tests of the suite. It answers the
// listener run and the psyche-download run as the product must, or breaks that contract in
// the ways FAULTY_VREL_FAULT names (see faults.cpp; "a+b" combines them).
// It does not: watch the work directory over time, honour --timeout or --pulse-interval,
// read the home's .claude settings, deliver or consume messages, or accept any other
// command line (those exit 2). Its own failures exit 3 with the reason on stderr.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <span>
#include <string_view>

#include "commands.h"
#include "faults.h"
#include "os.h"
#include "run_record.h"

namespace {

enum class Command { listener, psyche_download, unknown };

Command command_of(std::span<const char* const> args) {
  const auto arg = [&args](std::size_t i) {
    return i < args.size() ? std::string_view(args[i]) : std::string_view();
  };
  if (arg(1) == "poll" && arg(3) == "listen" && args.size() >= 4) return Command::listener;
  if (arg(1) == "live" && arg(2) == "psyche-download" && args.size() == 4) {
    return Command::psyche_download;
  }
  return Command::unknown;
}

int run(std::span<const char* const> args) {
  const auto command = command_of(args);
  if (command == Command::unknown) {
    faulty_vrel::write_to(faulty_vrel::Stream::err, "faulty_vrel: unknown command line\n");
    return 2;
  }
  const char* fault = std::getenv("FAULTY_VREL_FAULT");
  const auto behaviour = faulty_vrel::behaviour_for(fault == nullptr ? "" : fault);
  const char* gav_home = std::getenv("GAV_HOME");
  if (gav_home == nullptr) throw std::runtime_error("GAV_HOME is not set");

  faulty_vrel::RunContext context;
  context.started = faulty_vrel::wall_clock();
  context.agent = command == Command::listener ? args[2] : args[3];
  context.data_home = gav_home;
  context.drops = faulty_vrel::find_drops(std::filesystem::current_path(), context.agent);
  context.data_home_existed = std::filesystem::exists(context.data_home);
  faulty_vrel::record_run(args, context, context.data_home_existed);

  return command == Command::listener ? faulty_vrel::run_listener(behaviour, context)
                                      : faulty_vrel::run_psyche_download(behaviour, context);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(std::span<const char* const>(argv, static_cast<std::size_t>(argc)));
  } catch (const std::exception& error) {
    faulty_vrel::write_to(faulty_vrel::Stream::err,
                          std::string("faulty_vrel: ") + error.what() + "\n");
    return 3;
  }
}
