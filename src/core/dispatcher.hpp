#pragma once
// The one entry point of the page's named commands: finds the command, checks its arguments
// and runs its body on the caller's thread or on the worker pool.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "platform/folders.hpp"

namespace talvek {

class EmbeddedFiles;
class ProcessLauncher;
class TaskRunner;
struct UpdateTargets;
struct WifiRuntime;
struct TeamSettings;

// What the page receives: a string, null, or a rejection carrying a plain text.
struct CommandAnswer {
  bool ok = true;
  std::optional<std::string> value;
  std::string error;

  static CommandAnswer text(std::string value) { return {true, std::move(value), {}}; }
  static CommandAnswer nothing() { return {true, std::nullopt, {}}; }
  static CommandAnswer failure(std::string error) { return {false, std::nullopt, std::move(error)}; }
};

// Value: any JSON value; the body checks it and refuses it with its own words.
enum class ArgType { Text, Boolean, Port, Value };

struct ArgSpec {
  std::string key;
  ArgType type;
};

// Arguments once checked: every key of the command's row is present with its type.
class CommandArgs {
 public:
  explicit CommandArgs(std::map<std::string, Json> values) : values_(std::move(values)) {}
  const std::string& text(const std::string& key) const { return values_.at(key).get_ref<const std::string&>(); }
  bool boolean(const std::string& key) const { return values_.at(key).get<bool>(); }
  std::uint16_t port(const std::string& key) const { return values_.at(key).get<std::uint16_t>(); }
  const Json& value(const std::string& key) const { return values_.at(key); }

 private:
  std::map<std::string, Json> values_;
};

// What a body may reach besides its JSON arguments.
struct CommandServices {
  WifiRuntime* wifi = nullptr;
  const EmbeddedFiles* files = nullptr;
  // HOME and the XDG variables, for the Documents, data and updates folders.
  EnvReader env = nullptr;
  // Starts xdg-open, curl and the downloaded installer.
  ProcessLauncher* launcher = nullptr;
  // The publisher's hosts the update commands may reach.
  const UpdateTargets* update = nullptr;
  // Team server's listening and discovery targets, clock and environment (loopback when absent).
  const TeamSettings* team = nullptr;
};

using CommandBody = std::function<CommandAnswer(const CommandServices&, const CommandArgs&)>;

// AsyncSearch runs like Async but on a lane of its own, so that a slow search of the network never
// holds up the other asynchronous commands.
enum class RunMode { Sync, Async, AsyncSearch };

// One row of the fixed command table: name, arguments (all required), where it runs.
struct CommandSignature {
  std::string name;
  std::vector<ArgSpec> args;
  RunMode mode = RunMode::Sync;
  // Prefix of the rejection when asynchronous work is lost ("Tâche interrompue : ").
  std::string lost_prefix;
};

struct NativeCommand {
  CommandSignature signature;
  CommandBody body;
};

using Reply = std::function<void(CommandAnswer)>;

// The commands the page may invoke, with their argument rules.
const std::vector<CommandSignature>& command_signatures();

// The signatures that have a body in `bodies`, in table order; the others are left out.
std::vector<NativeCommand> attach_bodies(const std::map<std::string, CommandBody>& bodies);

// The table of this build: every command whose body exists.
std::vector<NativeCommand> build_command_table();

// Checks `args` against `spec`; on the first bad argument returns the rejection text.
std::optional<std::string> check_arguments(const std::string& command, const std::vector<ArgSpec>& spec,
                                           const Json& args, std::map<std::string, Json>& taken);

std::string command_not_found_text(std::string_view name);

class Dispatcher {
 public:
  // `search_runner` takes the AsyncSearch commands; without it they share `runner`.
  Dispatcher(std::vector<NativeCommand> table, CommandServices services, TaskRunner& runner,
             TaskRunner* search_runner = nullptr);

  // Returns false, without answering, when no command has this exact name; otherwise answers
  // exactly once through `reply` (later, from a worker thread, for an asynchronous command).
  bool dispatch_command(const std::string& name, const Json& args, Reply reply) const;

  // dispatch_command, with the shell's own rejection for an unknown name.
  void invoke(const std::string& name, const Json& args, Reply reply) const;

 private:
  std::vector<NativeCommand> table_;
  CommandServices services_;
  TaskRunner& runner_;
  TaskRunner& search_runner_;
};

}  // namespace talvek
