#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/process.hpp"

extern char** environ;

namespace talvek {
namespace {

std::string system_error(int code) { return std::strerror(code); }

// "NAME=" of each variable set by set_own_environment.
std::mutex own_variables_mutex;
std::vector<std::string> own_variables;

// A child's environment: ours, less the variables set for this program only. The pointers are
// environ's own, valid while nobody changes the environment (set_own_environment runs first).
std::vector<char*> child_environment() {
  std::lock_guard<std::mutex> lock(own_variables_mutex);
  std::vector<char*> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool own = false;
    for (const auto& prefix : own_variables) {
      if (std::strncmp(*entry, prefix.c_str(), prefix.size()) == 0) own = true;
    }
    if (!own) entries.push_back(*entry);
  }
  entries.push_back(nullptr);
  return entries;
}

// Starts `argv`; `out_fd`/`err_fd` become the child's 1 and 2, or /dev/null when negative.
std::optional<std::string> spawn(const std::vector<std::string>& argv, int out_fd, int err_fd, pid_t& pid) {
  if (argv.empty() || argv.front().empty()) return system_error(ENOENT);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (err_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors opened elsewhere without O_CLOEXEC must not reach the child either.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);

  std::vector<char*> environment = child_environment();
  const int code =
      posix_spawnp(&pid, argv.front().c_str(), &actions, &attributes, pointers.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (code != 0) return system_error(code);
  return std::nullopt;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

Deadline deadline_after(std::optional<std::chrono::milliseconds> limit) {
  if (!limit) return std::nullopt;
  return std::chrono::steady_clock::now() + *limit;
}

// Milliseconds left before the deadline for poll(): -1 without one, 0 once it has passed.
int poll_timeout(const Deadline& deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60'000));
}

bool passed(const Deadline& deadline) { return deadline && std::chrono::steady_clock::now() >= *deadline; }

// Waits for the child until the deadline; false when it was still running then.
bool wait_until(pid_t pid, const Deadline& deadline, int& exit_code) {
  if (!deadline) {
    exit_code = wait_for(pid);
    return true;
  }
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    if (done < 0 && errno != EINTR) {
      exit_code = -1;
      return true;
    }
    if (passed(*deadline)) return false;
    ::poll(nullptr, 0, 20);
  }
}

// Reads both pipes as data comes, so a child filling one while we wait on the other never blocks.
// Returns false when the deadline came first.
bool drain(int out_fd, int err_fd, std::string& out, std::string& err, const Deadline& deadline) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  char buffer[65536];
  int open_count = 2;
  while (open_count > 0) {
    if (passed(deadline)) return false;
    if (::poll(fds, 2, poll_timeout(deadline)) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return true;
}

// A child past its time limit is killed and reaped; nothing of it is left running.
void end_late_child(pid_t pid, ProcessOutcome& outcome) {
  ::kill(pid, SIGKILL);
  wait_for(pid);
  outcome.exit_code = -1;
  outcome.timed_out = true;
}

class SpawnLauncher final : public ProcessLauncher {
 public:
  std::optional<std::string> start(const std::vector<std::string>& argv) override {
    pid_t pid = 0;
    if (auto error = spawn(argv, -1, -1, pid)) return error;
    // Not waited for by the caller, but never left as a zombie.
    std::thread([pid] { wait_for(pid); }).detach();
    return std::nullopt;
  }

  ProcessOutcome run(const std::vector<std::string>& argv, bool capture,
                     std::optional<std::chrono::milliseconds> limit) override {
    ProcessOutcome outcome;
    pid_t pid = 0;
    const Deadline deadline = deadline_after(limit);
    if (!capture) {
      outcome.start_error = spawn(argv, -1, -1, pid);
      if (!outcome.start_error && !wait_until(pid, deadline, outcome.exit_code)) end_late_child(pid, outcome);
      return outcome;
    }
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
      outcome.start_error = system_error(errno);
      return outcome;
    }
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
      outcome.start_error = system_error(errno);
      ::close(out_pipe[0]);
      ::close(out_pipe[1]);
      return outcome;
    }
    outcome.start_error = spawn(argv, out_pipe[1], err_pipe[1], pid);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (!outcome.start_error) {
      const bool ended = drain(out_pipe[0], err_pipe[0], outcome.out, outcome.err, deadline) &&
                         wait_until(pid, deadline, outcome.exit_code);
      if (!ended) end_late_child(pid, outcome);
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return outcome;
  }
};

}  // namespace

ProcessLauncher& system_launcher() {
  static SpawnLauncher launcher;
  return launcher;
}

void set_own_environment(const std::string& name, const std::string& value) {
  std::lock_guard<std::mutex> lock(own_variables_mutex);
  if (std::getenv(name.c_str()) != nullptr) return;
  if (::setenv(name.c_str(), value.c_str(), 0) == 0) own_variables.push_back(name + "=");
}

}  // namespace talvek
