#pragma once
// Starting other programs (xdg-open, curl, a downloaded installer) without a shell.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace talvek {

struct ProcessOutcome {
  // The system's error text when the program could not be started; nothing else is set then.
  std::optional<std::string> start_error;
  // The exit status, or -1 when the program ended on a signal.
  int exit_code = -1;
  // The program was still running at its time limit and was killed.
  bool timed_out = false;
  std::string out;
  std::string err;
};

// Every child gets its arguments as given (argv[0] is looked up in PATH), /dev/null as input,
// no descriptor of ours beyond 0-2, default signal dispositions and an empty signal mask.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the program and returns at once; the child is reaped in the background.
  // Returns the system's error text when it cannot be started.
  virtual std::optional<std::string> start(const std::vector<std::string>& argv) = 0;
  // Runs the program to its end. With `capture` its standard output and error are collected;
  // otherwise they go to /dev/null. A program still running after `limit` (when given) is killed.
  virtual ProcessOutcome run(const std::vector<std::string>& argv, bool capture,
                             std::optional<std::chrono::milliseconds> limit = std::nullopt) = 0;
};

// The launcher of this program, built on posix_spawnp.
ProcessLauncher& system_launcher();

// Sets an environment variable that this program's own libraries read, unless the user has set it
// already; the programs the launcher starts do not inherit a value set here. Call before any other
// thread starts: the environment is not safe to change while another thread reads it.
void set_own_environment(const std::string& name, const std::string& value);

}  // namespace talvek
