#include "update/manifest_fetch.hpp"

#include <cstdint>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "platform/process.hpp"
#include "update/update_targets.hpp"

namespace talvek {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// An unsigned 16-bit decimal with at most one leading '+'; 0 when it is anything else.
std::uint16_t parse_status(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return 0;
  }
  return static_cast<std::uint16_t>(value);
}

std::string fetch_result(const std::string& body, const std::string& error, std::uint16_t status) {
  return dump_json(Json{{"body", body}, {"error", error}, {"status", status}});
}

}  // namespace

bool manifest_url_allowed(const UpdateTargets& targets, std::string_view url) {
  return url_has_allowed_prefix(targets, url,
                                {"/wp-json/talvek/v2/update/manifest", "/index.php?rest_route=/talvek/v2/update/manifest"});
}

std::string curl_get_json(ProcessLauncher& launcher, const UpdateTargets& targets, const std::string& url) {
  std::vector<std::string> arguments = curl_base_arguments(targets);
  for (const char* argument : {"--silent", "--show-error", "--location", "--max-time", "12", "--user-agent",
                               "TALVEK-App/2.1", "-H", "Accept: application/json", "-w", "\n%{http_code}"}) {
    arguments.emplace_back(argument);
  }
  arguments.push_back(url);

  // curl's own limit covers the transfer; the kill a little later covers a curl stuck before it
  // counts (a name lookup that never returns), so the call never outlasts its 12 seconds by much.
  const ProcessOutcome outcome = launcher.run(arguments, true, kCurlCallLimit);
  if (outcome.start_error) return fetch_result("", "curl.exe: " + *outcome.start_error, 0);
  if (outcome.timed_out) return fetch_result("", "curl: (28) Operation timed out", 0);
  if (outcome.exit_code != 0) return fetch_result("", trim(to_valid_utf8(outcome.err)), 0);

  const std::string text = to_valid_utf8(outcome.out);
  const auto last_line = text.rfind('\n');
  if (last_line == std::string::npos) return fetch_result(trim(text), "", 0);
  const std::string status = trim(std::string_view(text).substr(last_line + 1));
  return fetch_result(trim(std::string_view(text).substr(0, last_line)), "", parse_status(status));
}

CommandAnswer fetch_update_manifest(ProcessLauncher& launcher, const UpdateTargets& targets, const std::string& url) {
  // The address is checked as it will be fetched.
  const std::string target = normalize_url_path(url);
  if (!manifest_url_allowed(targets, target)) {
    return CommandAnswer::failure("Destination manifeste non autorisée (UNI-33).");
  }
  return CommandAnswer::text(curl_get_json(launcher, targets, target));
}

}  // namespace talvek
