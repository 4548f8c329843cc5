#include <cstdlib>

#include "platform/folders.hpp"

namespace talvek {

EnvReader process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::optional<std::filesystem::path> xdg_folder(const EnvReader& env, std::string_view variable,
                                                std::string_view fallback_under_home) {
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

}  // namespace talvek
