#pragma once
// Downloading, verifying and starting an update installer.
#include <string>
#include <string_view>

#include "core/dispatcher.hpp"
#include "platform/folders.hpp"

namespace talvek {

class ProcessLauncher;
struct UpdateTargets;

// Any address on one of the publisher's hosts.
bool download_url_allowed(const UpdateTargets& targets, std::string_view url);

// sanitize_name with the installer's fallback, and ".exe" appended unless it already ends so
// (compared in lower case).
std::string installer_file_name(std::string_view requested);

// SHA-256 of `bytes`, 64 lower-case hexadecimal characters.
std::string compute_sha256_hex(std::string_view bytes);

// Equal length and equal bytes, decided once after every byte was looked at.
bool digests_match(std::string_view actual, std::string_view expected);

// The blocking work: download into the private updates folder, check size, "MZ" and digest,
// then hand the file to xdg-open. Any refusal deletes the file.
CommandAnswer download_verify_launch_installer(const EnvReader& env, ProcessLauncher& launcher,
                                               const UpdateTargets& targets, const std::string& url,
                                               std::string_view file_name, std::string_view expected);

// The body of `telecharger_et_lancer_maj_exe`.
CommandAnswer download_and_launch_update(const EnvReader& env, ProcessLauncher& launcher,
                                         const UpdateTargets& targets, const std::string& url,
                                         std::string_view file_name, std::string_view expected_sha256);

}  // namespace talvek
