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
// $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> config_home(const EnvReader& env);

// The user's Documents folder: XDG_DOCUMENTS_DIR of user-dirs.dirs in the config folder, else
// ~/Documents. Nothing when neither gives an absolute path.
std::optional<std::filesystem::path> documents_folder(const EnvReader& env);

// Where saved documents go: the Documents folder, else the data folder; never the current
// directory nor a shared temporary folder.
std::optional<std::filesystem::path> saved_files_base(const EnvReader& env);

// The private folder for downloaded installers, under the cache folder.
std::optional<std::filesystem::path> updates_folder(const EnvReader& env);

// Creates `folder` and its missing parents with mode 0700, and makes sure the folder itself is a
// real directory of ours with mode 0700. Returns the system's error text on failure.
std::optional<std::string> ensure_private_folder(const std::filesystem::path& folder);

}  // namespace talvek
