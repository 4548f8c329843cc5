/*
 * Resolves per-user folders through an injectable environment reader: an XDG variable when it is
 * absolute, otherwise a path under HOME. The Documents folder comes from user-dirs.dirs in the
 * config folder, with $HOME expanded. saved_files_base and updates_folder build on these lookups,
 * and ensure_private_folder creates a folder chain, then checks that its last part is a real
 * directory owned by the effective user with mode 0700.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/folders.hpp"

namespace talvek {
namespace {

// The value of one `KEY="value"` line of user-dirs.dirs, with the shell escapes undone.
std::optional<std::string> user_dirs_value(const std::filesystem::path& file, std::string_view key) {
  // A missing or unreadable file gives nothing, and documents_folder then falls back to
  // ~/Documents.
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::optional<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view rest = line;
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    // The key must be followed directly by '='. Leading blanks are skipped, but "XDG_DOCUMENTS_DIR
    // =" does not match, nor does a longer key that starts with the same text.
    if (!rest.starts_with(key) || rest.substr(key.size(), 1) != "=") continue;
    rest.remove_prefix(key.size() + 1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.remove_suffix(1);
    // Only double-quoted values count; an unquoted one is skipped.
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') continue;
    rest = rest.substr(1, rest.size() - 2);
    std::string value;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      // A backslash makes the next character literal; a lone backslash at the end is kept as is.
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      value += rest[i];
    }
    found = value;  // like the shell that sources the file, the last assignment wins
  }
  return found;
}

}  // namespace

EnvReader process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::filesystem::path> xdg_folder(const EnvReader& env, std::string_view variable,
                                                std::string_view fallback_under_home) {
  // An empty or relative value is ignored: XDG_DATA_HOME=data falls through to HOME.
  if (auto value = env(variable); value && !value->empty()) {
    std::filesystem::path path(*value);
    if (path.is_absolute()) return path;
  }
  if (auto home = env("HOME"); home && !home->empty()) {
    std::filesystem::path path(*home);
    if (path.is_absolute()) return path / fallback_under_home;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> data_home(const EnvReader& env) {
  return xdg_folder(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> cache_home(const EnvReader& env) {
  return xdg_folder(env, "XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> config_home(const EnvReader& env) {
  return xdg_folder(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> documents_folder(const EnvReader& env) {
  std::optional<std::filesystem::path> home;
  // An empty or relative HOME leaves home unset, so no $HOME expansion or ~/Documents fallback
  // happens.
  if (auto value = env("HOME"); value && std::filesystem::path(*value).is_absolute()) home = *value;
  if (auto config = config_home(env)) {
    if (auto value = user_dirs_value(*config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR")) {
      std::string_view text = *value;
      // Only "$HOME" exactly, or a "$HOME/" prefix, is expanded. A value such as "${HOME}/Docs"
      // stays relative, fails the absolute check and falls through to ~/Documents.
      if (text == "$HOME" && home) return *home;
      if (text.starts_with("$HOME/") && home) return *home / std::string(text.substr(6));
      if (std::filesystem::path(*value).is_absolute()) return std::filesystem::path(*value);
    }
  }
  if (home) return *home / "Documents";
  return std::nullopt;
}

std::optional<std::filesystem::path> saved_files_base(const EnvReader& env) {
  if (auto documents = documents_folder(env)) return documents;
  return data_home(env);
}

std::optional<std::filesystem::path> updates_folder(const EnvReader& env) {
  auto cache = cache_home(env);
  if (!cache) return std::nullopt;
  return *cache / "TALVEK" / "updates";
}

std::optional<std::string> ensure_private_folder(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // Each prefix is created in turn with mode 0700. An existing prefix must be a directory, and
    // stat follows links, so only the final folder is checked for being a link.
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    if (errno != EEXIST) return std::string(std::strerror(errno));
    struct stat info {};
    if (::stat(partial.c_str(), &info) != 0) return std::string(std::strerror(errno));
    if (!S_ISDIR(info.st_mode)) return std::string(std::strerror(ENOTDIR));
  }
  // The folder itself must not be a link another user could point elsewhere.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::string(std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return std::string(std::strerror(ENOTDIR));
  // A folder owned by another user is refused with the text for EACCES rather than changed.
  if (info.st_uid != ::geteuid()) return std::string(std::strerror(EACCES));
  // Any mode other than exactly 0700 is reset, setuid, setgid and sticky bits included.
  if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace talvek
