#pragma once
// Helpers shared by the native tests: temporary folders, an injected environment and a
// launcher that records what the commands start.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatcher.hpp"
#include "core/task_runner.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"

namespace talvek::testing {

// A fresh folder removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvek-native-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& part) const { return path_ / part; }

 private:
  std::filesystem::path path_;
};

inline EnvReader fake_env(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    if (auto found = values.find(std::string(name)); found != values.end()) return found->second;
    return std::nullopt;
  };
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Forwards to the real launcher, records every command line, and lets a test make a given
// program fail to start or stand in for it.
class RecordingLauncher final : public ProcessLauncher {
 public:
  using StandIn = std::function<ProcessOutcome(const std::vector<std::string>&)>;

  std::optional<std::string> start(const std::vector<std::string>& argv) override {
    record("start", argv);
    if (auto failure = failures_.find(argv.front()); failure != failures_.end()) return failure->second;
    if (stand_ins_.count(argv.front())) return std::nullopt;
    return system_launcher().start(argv);
  }

  ProcessOutcome run(const std::vector<std::string>& argv, bool capture,
                     std::optional<std::chrono::milliseconds> limit = std::nullopt) override {
    record("run", argv);
    if (auto failure = failures_.find(argv.front()); failure != failures_.end()) {
      ProcessOutcome outcome;
      outcome.start_error = failure->second;
      return outcome;
    }
    if (auto stand_in = stand_ins_.find(argv.front()); stand_in != stand_ins_.end()) return stand_in->second(argv);
    return system_launcher().run(argv, capture, limit);
  }

  void fail(const std::string& program, const std::string& error) { failures_[program] = error; }
  void stand_in(const std::string& program, StandIn body) { stand_ins_[program] = std::move(body); }

  // Every call as "start"/"run" followed by its arguments.
  std::vector<std::vector<std::string>> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<std::vector<std::string>> calls_of(const std::string& program) const {
    std::vector<std::vector<std::string>> found;
    for (const auto& call : calls()) {
      if (call.size() > 1 && call[1] == program) found.push_back(call);
    }
    return found;
  }

 private:
  void record(const std::string& how, const std::vector<std::string>& argv) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> call{how};
    call.insert(call.end(), argv.begin(), argv.end());
    calls_.push_back(std::move(call));
  }

  mutable std::mutex mutex_;
  std::vector<std::vector<std::string>> calls_;
  std::map<std::string, std::string> failures_;
  std::map<std::string, StandIn> stand_ins_;
};

// Polls until `done` holds; false if it still did not after a generous while. A test asserts what
// happened, never how long it took: a loaded machine may take many times as long as a quiet one.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs posted work at once, so asynchronous commands answer before dispatch returns.
class InlineRunner final : public TaskRunner {
 public:
  void post(std::function<void()> work) override { work(); }
};

// Invokes one command of the real table and returns its answer.
inline CommandAnswer invoke_command(const CommandServices& services, const std::string& name, const Json& args) {
  InlineRunner runner;
  const Dispatcher dispatcher(build_command_table(), services, runner);
  std::optional<CommandAnswer> answer;
  dispatcher.invoke(name, args, [&](CommandAnswer a) { answer = std::move(a); });
  return answer.value_or(CommandAnswer::failure("no answer"));
}

}  // namespace talvek::testing
