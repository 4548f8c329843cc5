/*
 * Downloads an update installer with the system's curl into the private updates folder, checks its
 * size, its first two bytes and its SHA-256, and only then hands it to xdg-open.
 * download_and_launch_update normalizes and vets the address, cleans up the expected digest, and
 * passes the normalized address to download_verify_launch_installer, which does the blocking work.
 * check_file reads the saved file once to get its size, head and digest together. A refusal on
 * size, head or digest deletes the file before the failure is returned, and every failure comes
 * back as a user-facing CommandAnswer::failure.
 */
#include "update/installer.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include "core/json.hpp"
#include "core/safe_names.hpp"
#include "core/utf8.hpp"
#include "platform/process.hpp"
#include "update/update_targets.hpp"

namespace talvek {
namespace {

// Anything smaller is refused as an invalid installer.
constexpr std::uint64_t kMinimumInstallerSize = 1024;
// The manifest's size is not among the command's arguments; no installer comes near this.
constexpr std::uint64_t kMaximumInstallerSize = 536'870'912;
// The same cap written as text for curl's --max-filesize; the two constants must stay equal.
constexpr const char* kMaximumInstallerSizeText = "536870912";

std::string system_error(int code) { return std::strerror(code); }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// What reading the downloaded file gave: its size, its first two bytes and its digest.
struct FileCheck {
  // The bytes read, or the stat size when the file was too large to read at all.
  std::uint64_t size = 0;
  // Up to two bytes, gathered across reads in case the first read returns only one.
  std::string head;
  // Left empty when the file was too large to read, so it can never match a 64-character digest.
  std::string sha256;
};

// Two lower-case hex digits per byte, high nibble first: the byte 0x3A gives "3a".
std::string hex_of(const unsigned char* bytes, std::size_t count) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 0x0F];
  }
  return text;
}

// Reads the file in pieces, hashing as it goes, and stops once it passes `limit` bytes; the
// system's error text when it cannot be read.
std::variant<FileCheck, std::string> check_file(const std::filesystem::path& path, std::uint64_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_error(errno);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hasher(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!hasher || EVP_DigestInit_ex(hasher.get(), EVP_sha256(), nullptr) != 1) {
    ::close(fd);
    return system_error(ENOMEM);
  }
  FileCheck check;
  struct stat info {};
  // If fstat fails, this early check is skipped and only the loop's limit applies.
  if (::fstat(fd, &info) == 0 && static_cast<std::uint64_t>(info.st_size) > limit) {
    // Too large whatever it holds: not read at all.
    ::close(fd);
    check.size = static_cast<std::uint64_t>(info.st_size);
    return check;
  }
  char buffer[65536];
  // The loop stops after the read that carries the size past limit, so at most one 64 KiB buffer
  // beyond the limit is hashed; the caller then sees size > limit and refuses the file.
  while (check.size <= limit) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int failure = errno;
      ::close(fd);
      return system_error(failure);
    }
    if (check.head.size() < 2) check.head.append(buffer, std::min<std::size_t>(2 - check.head.size(), static_cast<std::size_t>(n)));
    EVP_DigestUpdate(hasher.get(), buffer, static_cast<std::size_t>(n));
    check.size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  // EVP_MAX_MD_SIZE fits any digest; SHA-256 returns 32 bytes, which become 64 hex characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(hasher.get(), digest, &length);
  check.sha256 = hex_of(digest, length);
  return check;
}

}  // namespace

bool download_url_allowed(const UpdateTargets& targets, std::string_view url) {
  return url_has_allowed_prefix(targets, url, {"/"});
}

std::string installer_file_name(std::string_view requested) {
  std::string name = sanitize_name(requested, "talvek-update-setup.exe");
  std::string lower;
  for (const char c : name) lower += lower_ascii(c);
  // The check ignores case, so "Setup.EXE" keeps its name while "setup" becomes "setup.exe".
  if (!lower.ends_with(".exe")) name += ".exe";
  return name;
}

std::string compute_sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  return hex_of(digest, sizeof digest);
}

// ORs together the XOR of every byte pair, so the loop runs to the end whatever position the first
// difference is at; only a length mismatch returns early.
bool digests_match(std::string_view actual, std::string_view expected) {
  if (actual.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < actual.size(); ++i) {
    difference |= static_cast<unsigned char>(actual[i] ^ expected[i]);
  }
  return difference == 0;
}

CommandAnswer download_verify_launch_installer(const EnvReader& env, ProcessLauncher& launcher,
                                               const UpdateTargets& targets, const std::string& url,
                                               std::string_view file_name, std::string_view expected) {
  const auto folder = updates_folder(env);
  if (!folder) return CommandAnswer::failure("Dossier updates inaccessible : " + system_error(ENOENT));
  if (auto error = ensure_private_folder(*folder)) {
    return CommandAnswer::failure("Dossier updates inaccessible : " + *error);
  }
  const std::filesystem::path path = *folder / installer_file_name(file_name);
  // Removes any earlier file first, so a failed download cannot leave an old installer behind to
  // be checked.
  remove_quietly(path);

  std::vector<std::string> arguments = curl_base_arguments(targets);
  // --fail turns HTTP errors into a non-zero exit instead of a saved error page, --max-time bounds
  // the whole transfer to 180 s, and --max-filesize uses the same cap as the check below.
  for (const char* argument : {"--fail", "--silent", "--show-error", "--location", "--max-time", "180",
                               "--max-filesize", kMaximumInstallerSizeText, "--user-agent", "TALVEK-App/2.1", "-o"}) {
    arguments.emplace_back(argument);
  }
  arguments.push_back(path.string());
  arguments.push_back(url);
  const ProcessOutcome download = launcher.run(arguments, false);
  if (download.start_error) return CommandAnswer::failure("Téléchargement impossible : " + *download.start_error);
  if (download.exit_code != 0) {
    remove_quietly(path);
    return CommandAnswer::failure("Téléchargement interrompu. Appuyez sur Réessayer.");
  }

  auto read = check_file(path, kMaximumInstallerSize);
  if (const auto* error = std::get_if<std::string>(&read)) {
    return CommandAnswer::failure("Lecture du fichier impossible : " + *error);
  }
  const FileCheck& file = std::get<FileCheck>(read);
  // "MZ" is the signature that opens Windows executables; any other start is refused.
  if (file.size < kMinimumInstallerSize || file.size > kMaximumInstallerSize || file.head != "MZ") {
    remove_quietly(path);
    return CommandAnswer::failure("Installeur invalide supprimé automatiquement. Vos données sont intactes.");
  }
  const std::string& digest = file.sha256;
  // The caller has already made expected lower case, which matches hex_of's output.
  if (!digests_match(digest, expected)) {
    remove_quietly(path);
    return CommandAnswer::failure(
        "Contrôle SHA-256 refusé : fichier supprimé automatiquement. Vos données sont intactes.");
  }

  if (auto error = launcher.start({"xdg-open", path.string()})) {
    return CommandAnswer::failure("Ouverture de l'installeur impossible : " + *error);
  }
  return CommandAnswer::text(dump_json(Json{
      {"message", "Installeur Windows vérifié (SHA-256 conforme) et lancé. Vos données sont intégralement conservées."},
      {"ok", true},
      {"path", to_valid_utf8(path.string())},
      {"sha256", digest}}));
}

CommandAnswer download_and_launch_update(const EnvReader& env, ProcessLauncher& launcher,
                                         const UpdateTargets& targets, const std::string& url,
                                         std::string_view file_name, std::string_view expected_sha256) {
  // The address is checked as it will be fetched.
  const std::string target = normalize_url_path(url);
  // The normalized form is vetted, so a "/../" cannot lead out of the allowed prefix after the
  // check.
  if (!download_url_allowed(targets, target)) {
    return CommandAnswer::failure("Destination de téléchargement non autorisée (UNI-33).");
  }
  while (!expected_sha256.empty() && is_space(expected_sha256.front())) expected_sha256.remove_prefix(1);
  while (!expected_sha256.empty() && is_space(expected_sha256.back())) expected_sha256.remove_suffix(1);
  std::string expected;
  // Lower-casing lets an upper-case digest compare equal. Only the length is checked here; non-hex
  // text passes this step but can never match.
  for (const char c : expected_sha256) expected += lower_ascii(c);
  if (expected.size() != 64) return CommandAnswer::failure("Empreinte SHA-256 attendue invalide.");
  return download_verify_launch_installer(env, launcher, targets, target, file_name, expected);
}

}  // namespace talvek
