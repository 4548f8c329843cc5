/*
 * Serves the front end packed into the executable: a table of entries, sorted by key, points into
 * one blob of Brotli-compressed files. lookup normalizes a request path and tries candidate keys
 * in turn. read finds an exact key by binary search and decompresses it. content_type_for picks a
 * type from the requested name's extension, or else from the decoded bytes through sniff. built_in
 * wraps the tables linked in under C names in one shared instance.
 */
#include "assets/embedded_files.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace talvek {

extern "C" const EmbeddedEntry talvek_embedded_entries[];
extern "C" const std::size_t talvek_embedded_count;
extern "C" const unsigned char talvek_embedded_blob[];

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Only the text side is lowercased, so prefix must already be lowercase; a text shorter than
// prefix fails before substr is reached.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == prefix;
}

// A small file-signature table, for names whose extension says nothing.
std::optional<std::string> sniff(std::string_view bytes) {
  struct Signature {
    std::string_view magic;
    std::size_t at;
    const char* type;
  };
  static const std::array<Signature, 11> signatures{{
      {"\x89PNG\r\n\x1a\n", 0, "image/png"},
      {"\xFF\xD8\xFF", 0, "image/jpeg"},
      {"GIF8", 0, "image/gif"},
      {"WEBP", 8, "image/webp"},
      {std::string_view("\x00\x00\x01\x00", 4), 0, "image/vnd.microsoft.icon"},
      {"%PDF-", 0, "application/pdf"},
      {"PK\x03\x04", 0, "application/zip"},
      {"\x1F\x8B", 0, "application/gzip"},
      {"wOFF", 0, "font/woff"},
      {"wOF2", 0, "font/woff2"},
      {"OggS", 0, "audio/ogg"},
  }};
  for (const auto& signature : signatures) {
    // The size check stops substr from throwing when a row's offset lies past the end of a short
    // input, such as the offset-8 row against five bytes.
    if (bytes.size() >= signature.at + signature.magic.size() &&
        bytes.substr(signature.at, signature.magic.size()) == signature.magic) {
      return signature.type;
    }
  }
  std::string_view rest = bytes;
  if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
  while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
  for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<!--"}) {
    if (starts_with_ci(rest, tag)) return "text/html";
  }
  return std::nullopt;
}

}  // namespace

// Only the text after the final dot of the last path segment counts as the extension, lowercased:
// "/a.b/Page.HTML" gives "html", while "a.b/app" has none. Text types are fixed by extension
// alone; every other name tries the bytes first.
std::string content_type_for(std::string_view requested_name, std::string_view bytes) {
  const auto slash = requested_name.rfind('/');
  const std::string_view base = slash == std::string_view::npos ? requested_name : requested_name.substr(slash + 1);
  const auto dot = base.rfind('.');
  const std::string extension = dot == std::string_view::npos ? std::string() : lower(base.substr(dot + 1));

  if (extension == "html") return "text/html";
  if (extension == "js" || extension == "mjs") return "text/javascript";
  if (extension == "css" || extension == "less" || extension == "sass" || extension == "styl") return "text/css";
  if (extension == "json") return "application/json";
  if (extension == "jsonld") return "application/ld+json";
  if (extension == "csv") return "text/csv";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "txt") return "text/plain";

  if (auto sniffed = sniff(bytes)) return *sniffed;
  // A name with no dot, or ending in .bin, whose bytes match nothing is sent as opaque binary; any
  // other unmatched extension, such as .xyz, falls through to text/html.
  if (dot == std::string_view::npos || extension == "bin") return "application/octet-stream";
  if (extension == "ico") return "image/vnd.microsoft.icon";
  if (extension == "mp4") return "video/mp4";
  if (extension == "rtf") return "application/rtf";
  return "text/html";
}

EmbeddedFiles::EmbeddedFiles(std::span<const EmbeddedEntry> entries, const unsigned char* blob)
    : entries_(entries), blob_(blob) {}

const EmbeddedFiles& EmbeddedFiles::built_in() {
  static const EmbeddedFiles files({talvek_embedded_entries, talvek_embedded_count}, talvek_embedded_blob);
  return files;
}

// Binary search needs the entries sorted ascending by key as string_view compares them;
// lower_bound only gives the first key not less than the request, so an exact match is still
// checked.
const EmbeddedEntry* EmbeddedFiles::find(std::string_view key) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const EmbeddedEntry& entry, std::string_view k) { return std::string_view(entry.key) < k; });
  if (it == entries_.end() || std::string_view(it->key) != key) return nullptr;
  return &*it;
}

// Allocates the recorded decompressed size up front and decodes straight into it; a decoder error
// or a byte count other than size throws instead of returning a short file, and that exception
// passes through lookup.
std::optional<std::string> EmbeddedFiles::read(std::string_view key) const {
  const EmbeddedEntry* entry = find(key);
  if (entry == nullptr) return std::nullopt;
  std::string out(entry->size, '\0');
  std::size_t decoded = out.size();
  const auto status = BrotliDecoderDecompress(entry->compressed_size, blob_ + entry->offset, &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size) {
    throw std::runtime_error("contenu intégré illisible : " + std::string(key));
  }
  return out;
}

// Example: "/about/" becomes "about" and tries "/about", "/about.html", "/about/index.html", then
// "/index.html"; "/" becomes "index.html". Only one slash is trimmed at each end.
std::optional<EmbeddedAsset> EmbeddedFiles::lookup(std::string_view request_path) const {
  std::string path(request_path);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "index.html";

  for (const std::string& key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
    if (auto content = read(key)) {
      // The type comes from the requested path, not the key that matched, so "about" served from
      // "/about.html" has no extension and is typed by sniffing its bytes, else as binary.
      std::string type = content_type_for(path, *content);
      return EmbeddedAsset{std::move(*content), std::move(type)};
    }
  }
  return std::nullopt;
}

}  // namespace talvek
