/*
 * Saves base64 content from the page into a folder under the user's documents base through
 * write_file_replacing. That function writes a uniquely named temporary file beside the target
 * through a 64 KiB buffer, syncs it and renames it over the target; the string form wraps the
 * bytes in a producer that emits them as one piece. save_local_file sanitizes the names, decodes,
 * creates the folder, writes, optionally starts a viewer and answers with the path.
 */
#include "files/save_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/safe_names.hpp"
#include "core/utf8.hpp"
#include "files/base64.hpp"
#include "platform/process.hpp"

namespace talvek {
namespace {

std::string system_error(int code) { return std::strerror(code); }

constexpr std::size_t kWriteBufferBytes = 64u << 10;

// Loops because write may store only part of the bytes; an interrupted call is retried.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> write_file_replacing(const std::filesystem::path& target, std::string_view bytes,
                                                unsigned mode) {
  return write_file_replacing(target, [bytes](const TextSink& out) { return out(bytes); }, mode);
}

std::optional<std::string> write_file_replacing(const std::filesystem::path& target,
                                                const std::function<bool(const TextSink&)>& produce, unsigned mode) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary;
  int fd = -1;
  // O_EXCL makes each name single-use. A name already taken moves the counter on, for up to 100
  // tries, while any other open error stops at once.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = target.parent_path() /
                (".talvek-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp");
    // Documents get 0666 so the user's umask gives them the usual permissions.
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, static_cast<mode_t>(mode));
    if (fd < 0 && errno != EEXIST) return system_error(errno);
  }
  if (fd < 0) return system_error(EEXIST);

  int failure = 0;
  // Written through a buffer of its own, so that the text is never held whole.
  std::string buffer;
  bool written = false;
  try {
    buffer.reserve(kWriteBufferBytes);
    const TextSink out = [&](std::string_view piece) {
      // A piece that would overflow the buffer flushes it first. A piece bigger than the whole
      // buffer is then written directly instead of being copied.
      if (buffer.size() + piece.size() > kWriteBufferBytes) {
        if (!write_all(fd, buffer)) return false;
        buffer.clear();
        if (piece.size() > kWriteBufferBytes) return write_all(fd, piece);
      }
      buffer.append(piece);
      return true;
    };
    // The last write_all empties whatever the buffer still holds.
    written = produce(out) && write_all(fd, buffer);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    // An exception from produce, or from reserving the buffer, removes the temporary file before
    // it propagates.
    throw;
  }
  // Falls back to EIO when errno is zero, since a producer that returned false may leave errno
  // unset.
  if (!written || ::fsync(fd) != 0) failure = errno != 0 ? errno : EIO;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  // The rename happens only after writing, syncing and closing all succeeded, so the target is
  // replaced whole or not at all.
  if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return system_error(failure);
  }
  return std::nullopt;
}

CommandAnswer save_local_file(const EnvReader& env, ProcessLauncher& launcher, std::string_view folder_name,
                              std::string_view file_name, std::string_view content_base64, bool open_after) {
  const std::string folder = sanitize_name(folder_name, "TALVEK");
  const std::string name = sanitize_name(file_name, "document-talvek.pdf");

  const auto bytes = decode_base64(strip_ascii_whitespace(content_base64));
  if (!bytes) return CommandAnswer::failure("Caractère base64 invalide");

  const auto base = saved_files_base(env);
  // Without an absolute base folder, the answer carries the text for ENOENT.
  if (!base) return CommandAnswer::failure("Création dossier impossible : " + system_error(ENOENT));
  const std::filesystem::path directory = *base / folder;
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  // An existing file at the folder's path is reported as not a directory.
  if (!error && !std::filesystem::is_directory(directory)) error = std::make_error_code(std::errc::not_a_directory);
  if (error) return CommandAnswer::failure("Création dossier impossible : " + error.message());

  const std::filesystem::path path = directory / name;
  if (auto failure = write_file_replacing(path, *bytes)) {
    return CommandAnswer::failure("Écriture fichier impossible : " + *failure);
  }
  // The document is saved either way; a viewer that will not start changes nothing.
  if (open_after) (void)launcher.start({"xdg-open", path.string()});
  // The base comes from the environment and may hold any bytes, so the answer is made valid UTF-8.
  return CommandAnswer::text(to_valid_utf8(path.string()));
}

}  // namespace talvek
