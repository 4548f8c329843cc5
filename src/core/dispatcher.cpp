/*
 * Validates and runs the page's named commands. dispatch_command finds the first table row with
 * the exact name. check_arguments copies each declared key out of the JSON object while mismatch
 * enforces its type. The body then runs either on the caller's thread or as a task posted to one
 * of two runners. Any exception from a body becomes a rejection answer, so reply is the only way a
 * result leaves.
 */
#include "core/dispatcher.hpp"

#include <cmath>
#include <exception>
#include <utility>

#include "core/task_runner.hpp"

namespace talvek {
namespace {

// How the JSON reader names a value that is not of the expected type.
std::string describe(const Json& value) {
  // The wording follows the type name in the rejection text: a boolean reads "boolean `true`", and
  // a string shows its JSON-quoted form.
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + dump_json(value);
    case Json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

std::optional<std::string> mismatch(const Json& value, ArgType type) {
  switch (type) {
    case ArgType::Text:
      if (value.is_string()) return std::nullopt;
      return "invalid type: " + describe(value) + ", expected a string";
    case ArgType::Boolean:
      if (value.is_boolean()) return std::nullopt;
      return "invalid type: " + describe(value) + ", expected a boolean";
    // Accepts 0 to 65535 from any JSON number form, so 8080 and 8080.0 pass. 70000 gives "invalid
    // value: integer `70000`, expected u16", while 8080.5 or 70000.0 fall through to the "invalid
    // type: floating point ..." wording.
    case ArgType::Port: {
      if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() <= 65535) return std::nullopt;
        return "invalid value: integer `" + value.dump() + "`, expected u16";
      }
      if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        if (number >= 0 && number <= 65535) return std::nullopt;
        return "invalid value: integer `" + value.dump() + "`, expected u16";
      }
      if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::floor(number) == number && number >= 0 && number <= 65535) return std::nullopt;
      }
      return "invalid type: " + describe(value) + ", expected u16";
    }
    case ArgType::Value:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

// Keys are checked in spec order and the first failure returns. Extra keys in args are ignored,
// and with an empty spec even a non-object args passes. A non-object args fails on the first key
// as missing, e.g. "invalid args `port` for command `demarrer_serveur_wifi`: command
// demarrer_serveur_wifi missing required key port".
std::optional<std::string> check_arguments(const std::string& command, const std::vector<ArgSpec>& spec,
                                           const Json& args, std::map<std::string, Json>& taken) {
  for (const auto& arg : spec) {
    const std::string prefix = "invalid args `" + arg.key + "` for command `" + command + "`: ";
    const auto found = args.is_object() ? args.find(arg.key) : args.end();
    if (!args.is_object() || found == args.end()) {
      return prefix + "command " + command + " missing required key " + arg.key;
    }
    if (auto problem = mismatch(*found, arg.type)) return prefix + *problem;
    if (arg.type == ArgType::Port) {
      // Reading the port through double covers all three accepted number forms; storing it as a
      // 16-bit integer lets CommandArgs::port read 8080.0 as 8080.
      taken[arg.key] = static_cast<std::uint16_t>(found->get<double>());
    } else {
      taken[arg.key] = *found;
    }
  }
  return std::nullopt;
}

// Both runners are held by reference and must outlive the dispatcher; without a search runner,
// search_runner_ refers to runner.
Dispatcher::Dispatcher(std::vector<NativeCommand> table, CommandServices services, TaskRunner& runner,
                       TaskRunner* search_runner)
    : table_(std::move(table)),
      services_(services),
      runner_(runner),
      search_runner_(search_runner != nullptr ? *search_runner : runner) {}

bool Dispatcher::dispatch_command(const std::string& name, const Json& args, Reply reply) const {
  const NativeCommand* command = nullptr;
  for (const auto& row : table_) {
    if (row.signature.name == name) {
      command = &row;
      break;
    }
  }
  if (command == nullptr) return false;

  std::map<std::string, Json> taken;
  if (auto refusal = check_arguments(command->signature.name, command->signature.args, args, taken)) {
    reply(CommandAnswer::failure(*refusal));
    return true;
  }

  // Sync bodies run on the calling thread, and their rejections carry no lost_prefix.
  if (command->signature.mode == RunMode::Sync) {
    CommandAnswer answer;
    try {
      answer = command->body(services_, CommandArgs(std::move(taken)));
    } catch (const std::exception& error) {
      answer = CommandAnswer::failure(error.what());
    } catch (...) {
      answer = CommandAnswer::failure("erreur inconnue");
    }
    reply(std::move(answer));
    return true;
  }

  TaskRunner& lane = command->signature.mode == RunMode::AsyncSearch ? search_runner_ : runner_;
  // The task captures a pointer into table_, so the dispatcher must outlive every posted task;
  // services are copied, while the checked arguments and reply are moved in.
  lane.post([command, services = services_, taken = std::move(taken), reply = std::move(reply)]() mutable {
    CommandAnswer answer;
    try {
      answer = command->body(services, CommandArgs(std::move(taken)));
    } catch (const std::exception& error) {
      answer = CommandAnswer::failure(command->signature.lost_prefix + error.what());
    } catch (...) {
      answer = CommandAnswer::failure(command->signature.lost_prefix + "erreur inconnue");
    }
    reply(std::move(answer));
  });
  return true;
}

void Dispatcher::invoke(const std::string& name, const Json& args, Reply reply) const {
  // The reply is moved into dispatch_command only when it takes the call, so keep a copy.
  Reply fallback = reply;
  if (!dispatch_command(name, args, std::move(reply))) {
    fallback(CommandAnswer::failure(command_not_found_text(name)));
  }
}

}  // namespace talvek
