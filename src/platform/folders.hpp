#pragma once
// Where the program keeps its per-user files on Linux, from HOME and the XDG variables.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace talvek {

// Reads one environment variable; injectable so that tests choose the folders.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;

EnvReader process_environment();

// An absolute folder from `variable`, else HOME joined with `fallback_under_home`; relative values
// do not count. Nothing when neither gives an absolute path.
std::optional<std::filesystem::path> xdg_folder(const EnvReader& env, std::string_view variable,
                                                std::string_view fallback_under_home);

// $XDG_DATA_HOME, else ~/.local/share: where the program keeps its data.
std::optional<std::filesystem::path> data_home(const EnvReader& env);
// $XDG_CACHE_HOME, else ~/.cache.
std::optional<std::filesystem::path> cache_home(const EnvReader& env);

}  // namespace talvek
