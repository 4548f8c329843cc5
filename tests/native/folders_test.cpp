/*
 * Tests how the folder helpers pick the Documents, data, cache and updates folders from an
 * injected environment, and how ensure_private_folder creates or closes a 0700 folder. Each test
 * builds its environment with fake_env, so no real variable is read. Any user-dirs.dirs file is
 * written into a TempDir that is removed with everything in it at the end. Table-driven cases
 * rewrite the same file in a loop and stream the tested line into the failure message.
 */
#include <sys/stat.h>

#include "native_test_support.hpp"

namespace talvek {
namespace {

using testing::fake_env;
using testing::TempDir;
using testing::write_file;

// XDG_CONFIG_HOME points at the temporary folder, so documents_folder reads user-dirs.dirs from
// there, while HOME is only text that is joined into paths and need not exist.
TEST(Folders, DocumentsFromUserDirsThenHome) {
  TempDir config;
  const auto home = std::string("/home/ana");
  const auto env = fake_env({{"HOME", home}, {"XDG_CONFIG_HOME", config.path().string()}});
  const auto user_dirs = config / "user-dirs.dirs";

  EXPECT_EQ(documents_folder(env), std::filesystem::path("/home/ana/Documents"));  // no file yet

  struct Case {
    std::string line;
    std::string expected;
  };
  // Each row replaces the whole file, so only that row's line is seen. The rows show $HOME
  // expanded, surrounding spaces trimmed and escaped quotes unescaped. Comments, relative or
  // unquoted values and other keys fall back to HOME/Documents, and with two lines the later one
  // wins.
  const Case cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"", "/home/ana/Mes documents"},
      {"  XDG_DOCUMENTS_DIR=\"/srv/docs\"  ", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME\"", "/home/ana"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Dossier \\\"cité\\\"\"", "/home/ana/Dossier \"cité\""},
      {"# XDG_DOCUMENTS_DIR=\"/commented\"", "/home/ana/Documents"},
      {"XDG_DOCUMENTS_DIR=\"relatif/docs\"", "/home/ana/Documents"},  // only absolute paths count
      {"XDG_DOCUMENTS_DIR=/sans/guillemets", "/home/ana/Documents"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"", "/home/ana/Documents"},
      {"XDG_DOCUMENTS_DIR=\"/premier\"\nXDG_DOCUMENTS_DIR=\"/dernier\"", "/dernier"},
  };
  for (const auto& c : cases) {
    // The leading comment line is always present, so every row also checks that a # line is
    // skipped before the tested line.
    write_file(user_dirs, "# written by xdg-user-dirs-update\n" + c.line + "\n");
    EXPECT_EQ(documents_folder(env), std::filesystem::path(c.expected)) << c.line;
  }
}

// An absent XDG_CONFIG_HOME and the relative value rel both lead to HOME/.config/user-dirs.dirs;
// the relative value is ignored rather than resolved against the working folder.
TEST(Folders, ConfigFolderFallsBackToHome) {
  TempDir home;
  write_file(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(documents_folder(fake_env({{"HOME", home.path().string()}})), home.path() / "Docs");
  EXPECT_EQ(documents_folder(fake_env({{"HOME", home.path().string()}, {"XDG_CONFIG_HOME", "rel"}})),
            home.path() / "Docs");
}

// saved_files_base and updates_folder give nullopt rather than a relative path. A relative or
// empty HOME, or no variables at all, yields no folder, while absolute cache and data variables
// replace the HOME-based defaults.
TEST(Folders, NeverRelativeNorTemporary) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::filesystem::path> saved, updates;
  };
  const Case cases[] = {
      {{{"HOME", "/home/ana"}}, "/home/ana/Documents", "/home/ana/.cache/TALVEK/updates"},
      {{{"HOME", "/home/ana"}, {"XDG_CACHE_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}},
       "/home/ana/Documents",
       "/c/TALVEK/updates"},
      // Without a home, the data folder stands in for the Documents folder.
      {{{"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/c"}}, "/d", "/c/TALVEK/updates"},
      {{{"HOME", "maison"}, {"XDG_DATA_HOME", "donnees"}, {"XDG_CACHE_HOME", "cache"}}, std::nullopt, std::nullopt},
      {{{"HOME", ""}}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto env = fake_env(c.env);
    EXPECT_EQ(saved_files_base(env), c.saved);
    EXPECT_EQ(updates_folder(env), c.updates);
  }
  // With XDG_DATA_HOME unset, data_home is HOME/.local/share.
  EXPECT_EQ(data_home(fake_env({{"HOME", "/home/ana"}})), std::filesystem::path("/home/ana/.local/share"));
}

// lstat does not follow links, so this returns the permission and special bits of the path itself.
// If lstat fails, info stays zeroed and the result is 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// ensure_private_folder returns nullopt on success and an errno text otherwise. Missing parents
// are created as well, and an existing folder is closed back to 0700.
TEST(Folders, PrivateFolderIsOursAndClosed) {
  TempDir root;
  const auto folder = root / "cache/TALVEK/updates";
  ASSERT_EQ(ensure_private_folder(folder), std::nullopt);
  EXPECT_EQ(mode_of(folder), 0700u);
  // The intermediate folder is checked too, showing that parents created on the way get the same
  // closed mode.
  EXPECT_EQ(mode_of(root / "cache/TALVEK"), 0700u);

  // An existing folder opened to others is closed again.
  ::chmod(folder.c_str(), 0777);
  ASSERT_EQ(ensure_private_folder(folder), std::nullopt);
  EXPECT_EQ(mode_of(folder), 0700u);

  // A link in place of the folder is refused rather than followed.
  const auto linked = root / "linked";
  std::filesystem::create_directory(root / "elsewhere");
  std::filesystem::create_directory_symlink(root / "elsewhere", linked);
  EXPECT_EQ(ensure_private_folder(linked), std::string("Not a directory"));

  // A file where a folder should be.
  write_file(root / "file", "x");
  EXPECT_EQ(ensure_private_folder(root / "file/updates"), std::string("Not a directory"));
}

}  // namespace
}  // namespace talvek
