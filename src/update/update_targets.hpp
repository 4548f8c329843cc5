#pragma once
// Where the update commands may go: the publisher's site, nowhere else.
#include <string>
#include <string_view>
#include <vector>

namespace talvek {

struct UpdateTargets {
  // The publisher's hosts, each possibly with a port: the "www." form, then the bare domain.
  std::vector<std::string> hosts;
  // Tests only: a certificate file curl trusts besides the system's; empty in the application.
  std::string ca_file;
};

// The hosts of the configuration source ("www." + publisher host, publisher host).
const UpdateTargets& publisher_update_targets();

// `url` with the dot segments of its path resolved ("." and "..", also written %2e), as curl and
// servers would resolve them; the query and fragment stay as they are.
std::string normalize_url_path(std::string_view url);

// True when `url` begins with "https://" + one of the hosts + one of `paths`, byte for byte.
// Callers check and fetch the normalised address, so "/../" cannot step outside the paths.
bool url_has_allowed_prefix(const UpdateTargets& targets, std::string_view url,
                            const std::vector<std::string_view>& paths);

// The curl arguments every update request starts with, with the tests' certificate if any, and
// --globoff so that braces and brackets in an address never turn it into several requests.
std::vector<std::string> curl_base_arguments(const UpdateTargets& targets);

}  // namespace talvek
