#pragma once
// One HTTPS GET of the update manifest through the system's curl.
#include <string>
#include <string_view>

#include "core/dispatcher.hpp"

namespace talvek {

class ProcessLauncher;
struct UpdateTargets;

// The publisher's two manifest addresses, on either of its hosts.
bool manifest_url_allowed(const UpdateTargets& targets, std::string_view url);

// {"body","error","status"} as compact JSON text; network failures travel inside it.
std::string curl_get_json(ProcessLauncher& launcher, const UpdateTargets& targets, const std::string& url);

// The body of `verifier_manifeste_maj_http`.
CommandAnswer fetch_update_manifest(ProcessLauncher& launcher, const UpdateTargets& targets, const std::string& url);

}  // namespace talvek
