#pragma once
// Saving a document from the page into the user's Documents folder.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/dispatcher.hpp"
#include "platform/folders.hpp"

namespace talvek {

class ProcessLauncher;

// Writes `bytes` to a temporary name beside `target`, flushes it and renames it over `target`,
// so a failed write never leaves a truncated file in place of a good one. Returns the system's
// error text on failure, with the temporary file removed. `mode` is the new file's permissions
// before the umask.
std::optional<std::string> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                                unsigned mode = 0666);

// Takes each piece of a text in turn; false stops the writing.
using TextSink = std::function<bool(std::string_view)>;
// The same with a text that `produce` gives piece by piece to the sink it is handed (false when
// it stopped), so that a large text is never held whole.
std::optional<std::string> write_file_replacing(const std::filesystem::path& target,
                                                const std::function<bool(const TextSink&)>& produce, unsigned mode = 0666);

// The body of `enregistrer_fichier_local`: the full path as text, or the French refusal.
CommandAnswer save_local_file(const EnvReader& env, ProcessLauncher& launcher, std::string_view folder_name,
                              std::string_view file_name, std::string_view content_base64, bool open_after);

}  // namespace talvek
