/*
 * Checks the EmbeddedFiles table against the built web folder TALVEK_DIST_DIR. Every file must
 * come back byte-identical through both read and lookup, with no extra entries. Unknown paths fall
 * back to index.html, entries are sorted by key, and identical files share one stored offset.
 * content_type_for chooses a type by extension first and by leading bytes second.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "assets/embedded_files.hpp"

namespace talvek {
namespace {

namespace fs = std::filesystem;

// Opened in binary mode so the bytes compared are exactly those on disk, with no newline
// translation.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const EmbeddedFiles& files() { return EmbeddedFiles::built_in(); }

TEST(EmbeddedFiles, EveryBuiltFileComesBackByteIdentical) {
  std::size_t count = 0;
  for (const auto& item : fs::recursive_directory_iterator(TALVEK_DIST_DIR)) {
    if (!item.is_regular_file()) continue;
    // Keys are "/" plus the folder-relative path with forward slashes; for example,
    // icones/menu.svg becomes "/icones/menu.svg".
    const std::string key = std::string("/").append(fs::relative(item.path(), TALVEK_DIST_DIR).generic_string());
    const auto content = files().read(key);
    ASSERT_TRUE(content.has_value()) << key;
    EXPECT_EQ(*content, read_file(item.path())) << key;
    const auto asset = files().lookup(key);
    ASSERT_TRUE(asset.has_value()) << key;
    EXPECT_EQ(asset->content, *content) << key;
    ++count;
  }
  // Matching counts shows the table holds no entry beyond the folder's files.
  EXPECT_EQ(count, files().entries().size());
}

TEST(EmbeddedFiles, LookupFallsBackToThePage) {
  const std::string page = read_file(fs::path(TALVEK_DIST_DIR) / "index.html");
  struct Case {
    const char* path;
    bool is_page;
    const char* type;
  };
  // The root, the empty path and unknown routes (with or without a trailing slash) serve
  // index.html, while files that exist keep their own contents and types.
  const Case cases[] = {
      {"/", true, "text/html"},
      {"", true, "text/html"},
      {"/index.html", true, "text/html"},
      {"/rejoindre-equipe", true, "text/html"},
      {"/rejoindre-equipe/", true, "text/html"},
      {"/icones/menu.svg", false, "image/svg+xml"},
      {"/icon-512.png", false, "image/png"},
      {"/favicon.ico", false, "image/vnd.microsoft.icon"},
      // The type follows the name asked for, even when the page stands in for a missing file.
      {"/assets/x.js", true, "text/javascript"},
  };
  for (const auto& c : cases) {
    const auto asset = files().lookup(c.path);
    ASSERT_TRUE(asset.has_value()) << c.path;
    EXPECT_EQ(asset->content == page, c.is_page) << c.path;
    EXPECT_EQ(asset->content_type, c.type) << c.path;
  }
}

TEST(EmbeddedFiles, TableIsSortedAndSharesIdenticalContents) {
  const auto entries = files().entries();
  for (std::size_t i = 1; i < entries.size(); ++i) {
    // Strict ordering also rules out duplicate keys.
    EXPECT_LT(std::string_view(entries[i - 1].key), std::string_view(entries[i].key));
  }
  const EmbeddedEntry* a = nullptr;
  const EmbeddedEntry* b = nullptr;
  for (const auto& entry : entries) {
    if (std::string_view(entry.key) == "/favicon.svg") a = &entry;
    if (std::string_view(entry.key) == "/medias/logos/favicon.svg") b = &entry;
  }
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Equal offsets show the two identical files are stored only once.
  EXPECT_EQ(a->offset, b->offset);
  EXPECT_EQ(files().read("/favicon.svg"), files().read("/medias/logos/favicon.svg"));
}

TEST(EmbeddedFiles, ContentTypeByExtensionThenSignature) {
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  const std::string ico("\0\0\1\0\1\0", 6);
  struct Case {
    std::string name;
    std::string bytes;
    const char* type;
  };
  // The extension wins over the content and is matched regardless of case: "a.html" holding PNG
  // bytes is HTML, and "a.JS" is JavaScript. Without an extension, leading bytes decide (PNG, ICO,
  // or a doctype after spaces); otherwise the result is octet-stream. An unknown ".xyz" gives
  // text/html, and "dir.d/file" shows that a dot in a folder name is not an extension.
  const std::vector<Case> cases = {
      {"a.html", png, "text/html"},
      {"a.JS", "", "text/javascript"},
      {"a.mjs", "", "text/javascript"},
      {"a.css", "", "text/css"},
      {"a.less", "", "text/css"},
      {"a.sass", "", "text/css"},
      {"a.styl", "", "text/css"},
      {"a.json", "", "application/json"},
      {"a.jsonld", "", "application/ld+json"},
      {"a.csv", "", "text/csv"},
      {"a.svg", "", "image/svg+xml"},
      {"a.txt", png, "text/plain"},
      {"logo", png, "image/png"},
      {"icone.dat", ico, "image/vnd.microsoft.icon"},
      {"page", "  <!DOCTYPE html><html></html>", "text/html"},
      {"notes", "hello", "application/octet-stream"},
      {"data.bin", "hello", "application/octet-stream"},
      {"a.ico", "hello", "image/vnd.microsoft.icon"},
      {"a.mp4", "hello", "video/mp4"},
      {"a.rtf", "hello", "application/rtf"},
      {"a.xyz", "hello", "text/html"},
      {"font.woff2", "wOF2rest", "font/woff2"},
      {"dir.d/file", "hello", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.name, c.bytes), c.type) << c.name;
}

}  // namespace
}  // namespace talvek
