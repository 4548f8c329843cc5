#pragma once
// One HTTPS GET of the update manifest through the system's curl.
#include <chrono>
#include <string>
#include <string_view>

#include "core/dispatcher.hpp"

namespace talvek {

class ProcessLauncher;
struct UpdateTargets;

// The publisher's two manifest addresses, on either of its hosts.
bool manifest_url_allowed(const UpdateTargets& targets, std::string_view url);

// curl is given 12 s ("--max-time 12"); a curl still running a second later is killed.
inline constexpr std::chrono::milliseconds kCurlCallLimit{13'000};

// {"body","error","status"} as compact JSON text; network failures travel inside it.
std::string curl_get_json(ProcessLauncher& launcher, const UpdateTargets& targets, const std::string& url);

// The body of `verifier_manifeste_maj_http`.
CommandAnswer fetch_update_manifest(ProcessLauncher& launcher, const UpdateTargets& targets, const std::string& url);

}  // namespace talvek
