#pragma once
// The team server's pure core: one parsed request in, one answer out, against the shared state.
#include <optional>
#include <string>
#include <string_view>

#include "platform/folders.hpp"
#include "team/http.hpp"
#include "team/team_values.hpp"
#include "team/wifi_state.hpp"

namespace talvek {

class EmbeddedFiles;

// What a request may reach besides the state: the time, the environment (state file) and the
// embedded front end.
struct TeamContext {
  Clock clock;
  EnvReader env;
  const EmbeddedFiles* files = nullptr;
};

// Takes the state's lock only for "/api/wifi/" endpoints, and releases it before returning, so
// the caller writes the answer without holding it.
HttpAnswer route(WifiRuntime::Guarded& shared, const WifiRequest& request, const TeamContext& context);

// How many body bytes the request's endpoint may be sent: none where it reads no body.
std::uint64_t endpoint_body_limit(std::string_view method, std::string_view path);
// The answer to a body announced larger than its endpoint's limit, given before the body is read.
HttpAnswer body_too_large_answer(std::string_view path);

struct StaticAsset {
  std::string content;
  std::string content_type;
};
std::optional<StaticAsset> serve_static_asset(const EmbeddedFiles& files, std::string_view path);
std::string inject_wifi_host_meta(std::string html);
// Gives the served page a root base address, so that it loads whole under any path.
std::string address_page_from_root(std::string html);

}  // namespace talvek
