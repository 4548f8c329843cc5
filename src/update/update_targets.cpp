#include "update/update_targets.hpp"

#include "app_config.hpp"

namespace talvek {

const UpdateTargets& publisher_update_targets() {
  static const UpdateTargets targets{
      {std::string("www.") + config::publisher_host, std::string(config::publisher_host)}, {}};
  return targets;
}

bool url_has_allowed_prefix(const UpdateTargets& targets, std::string_view url,
                            const std::vector<std::string_view>& paths) {
  for (const auto& host : targets.hosts) {
    for (const auto path : paths) {
      const std::string prefix = "https://" + host + std::string(path);
      if (url.starts_with(prefix)) return true;
    }
  }
  return false;
}

std::vector<std::string> curl_base_arguments(const UpdateTargets& targets) {
  std::vector<std::string> arguments{"curl"};
  if (!targets.ca_file.empty()) {
    arguments.push_back("--cacert");
    arguments.push_back(targets.ca_file);
  }
  return arguments;
}

}  // namespace talvek
