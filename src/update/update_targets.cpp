#include "update/update_targets.hpp"

#include "app_config.hpp"

namespace talvek {

const UpdateTargets& publisher_update_targets() {
  static const UpdateTargets targets{
      {std::string("www.") + config::publisher_host, std::string(config::publisher_host)}, {}};
  return targets;
}

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_dot_segment(std::string_view segment) {
  const std::string lower = ascii_lower(segment);
  // "%2e" counts as a dot, so encoded dot segments are removed too: "/a/%2E%2E/b" becomes "/b".
  return lower == "." || lower == "%2e";
}

bool is_dot_dot_segment(std::string_view segment) {
  const std::string lower = ascii_lower(segment);
  return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// RFC 3986 5.2.4 over a path that begins with "/" (or is empty).
std::string remove_dot_segments(std::string_view path) {
  // Example: "/x/./y/../z" keeps x and z and gives "/x/z"; "/a/b/.." gives "/a/"; "/.." gives "/".
  if (path.empty()) return std::string();
  std::vector<std::string_view> kept;
  bool ends_in_folder = false;
  std::size_t start = 1;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view segment = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    const bool last = slash == std::string_view::npos;
    if (is_dot_segment(segment)) {
      ends_in_folder = last;
    } else if (is_dot_dot_segment(segment)) {
      // A ".." at the root is dropped, so the result never climbs above "/".
      if (!kept.empty()) kept.pop_back();
      ends_in_folder = last;
    } else {
      kept.push_back(segment);
    }
    if (last) break;
    start = slash + 1;
  }
  std::string out;
  for (const auto segment : kept) {
    out += '/';
    out += segment;
  }
  // A trailing slash is kept when the last segment was a dot segment, and a path with nothing left
  // becomes "/".
  if (out.empty() || ends_in_folder) out += '/';
  return out;
}

}  // namespace

std::string normalize_url_path(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  // Text without "://" is returned unchanged, and it then fails the https prefix check.
  if (scheme_end == std::string_view::npos) return std::string(url);
  const std::size_t path_start = url.find_first_of("/?#", scheme_end + 3);
  // A URL with no path, or with a query or fragment before any path, is left as it is.
  if (path_start == std::string_view::npos || url[path_start] != '/') return std::string(url);
  const std::size_t path_end = std::min(url.find_first_of("?#", path_start), url.size());
  return std::string(url.substr(0, path_start)) + remove_dot_segments(url.substr(path_start, path_end - path_start)) +
         std::string(url.substr(path_end));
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
  // --globoff stops curl from reading [] and {} in the URL as ranges or sets.
  std::vector<std::string> arguments{"curl", "--globoff"};
  if (!targets.ca_file.empty()) {
    arguments.push_back("--cacert");
    arguments.push_back(targets.ca_file);
  }
  return arguments;
}

}  // namespace talvek
