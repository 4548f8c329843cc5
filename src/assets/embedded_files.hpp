#pragma once
// The built front end, compiled into the executable and served by the window's scheme, the team
// server and the test host.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talvek {

struct EmbeddedEntry {
  const char* key;  // "/index.html", "/assets/...", sorted byte-wise
  std::uint32_t offset;
  std::uint32_t compressed_size;
  std::uint32_t size;
};

struct EmbeddedAsset {
  std::string content;
  std::string content_type;
};

// The content type of a served file, from the requested name's extension or else its bytes.
std::string content_type_for(std::string_view requested_name, std::string_view bytes);

class EmbeddedFiles {
 public:
  EmbeddedFiles(std::span<const EmbeddedEntry> entries, const unsigned char* blob);

  // The table compiled into this program.
  static const EmbeddedFiles& built_in();

  // Resolves a request path ("/", "/assets/x.js", "/rejoindre-equipe"): the file itself, then
  // ".html", then "/index.html" under it, then the page; nothing only when even the page is absent.
  std::optional<EmbeddedAsset> lookup(std::string_view request_path) const;

  // The decompressed content of an exact key, or nothing.
  std::optional<std::string> read(std::string_view key) const;

  std::span<const EmbeddedEntry> entries() const { return entries_; }

 private:
  const EmbeddedEntry* find(std::string_view key) const;
  std::span<const EmbeddedEntry> entries_;
  const unsigned char* blob_;
};

}  // namespace talvek
