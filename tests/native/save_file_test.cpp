/*
 * Drives the "enregistrer_fichier_local" command through invoke_command with a fake environment
 * and a recording launcher, then checks the file on disk, the returned path, the error text and
 * any launch. The command decodes base64 content and cleans the folder and file names. It writes
 * under HOME/Documents or, lacking HOME, directly under XDG_DATA_HOME, and opens the result with
 * xdg-open when asked. A last test calls write_file_replacing directly under a file-size limit, to
 * see that a failed write keeps the old file and leaves no extra entry.
 */
#include <sys/resource.h>

#include <csignal>

#include "files/save_file.hpp"
#include "native_test_support.hpp"

namespace talvek {
namespace {

using testing::fake_env;
using testing::invoke_command;
using testing::read_file;
using testing::RecordingLauncher;
using testing::TempDir;
using testing::write_file;

class SaveFile : public ::testing::Test {
 protected:
  // Only the given variables exist in the environment, so each test chooses whether HOME or
  // XDG_DATA_HOME is set.
  CommandServices services(std::map<std::string, std::string> env) {
    CommandServices result;
    result.env = fake_env(std::move(env));
    result.launcher = &launcher;
    return result;
  }
  CommandServices at_home() { return services({{"HOME", home.path().string()}}); }

  static Json save(const std::string& name, const std::string& base64, bool open_after = false) {
    return {{"dossierApp", "TALVEK Foyora"}, {"nomFichier", name}, {"contenuBase64", base64}, {"ouvrirApres", open_after}};
  }

  // Everything inside the folder, to see that no temporary file is left behind.
  static std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // Sorted so the comparison does not depend on directory order.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDir home;
  RecordingLauncher launcher;
};

TEST_F(SaveFile, LandsInTheApplicationFolderOfDocuments) {
  // Base64 "QUJD" and "REVG" decode to "ABC" and "DEF"; the CR LF between them is skipped, giving
  // "ABCDEF".
  const auto answer = invoke_command(at_home(), "enregistrer_fichier_local", save("rapport-2026.pdf", "QUJD\r\nREVG"));
  ASSERT_TRUE(answer.ok) << answer.error;
  const auto expected = home.path() / "Documents" / "TALVEK Foyora" / "rapport-2026.pdf";
  EXPECT_EQ(answer.value, expected.string());
  EXPECT_EQ(read_file(expected), "ABCDEF");
  EXPECT_TRUE(launcher.calls().empty());
}

TEST_F(SaveFile, CleansNamesSoTheFileStaysInItsFolder) {
  struct Case {
    std::string folder, name, expected;
  };
  // Traced through the name rules: "../.." becomes ".._..", then loses its end dots to leave "_".
  // "..." leaves nothing and takes the file fallback, and an empty folder takes "TALVEK".
  const Case cases[] = {
      {"TALVEK Foyora", "../secret.pdf", "TALVEK Foyora/_secret.pdf"},
      {"TALVEK Foyora", "Reçu don.pdf", "TALVEK Foyora/Re_u don.pdf"},
      {"../..", "...", "_/document-talvek.pdf"},
      {"", "", "TALVEK/document-talvek.pdf"},
  };
  for (const auto& c : cases) {
    Json args = save(c.name, "QUJD");
    args["dossierApp"] = c.folder;
    const auto answer = invoke_command(at_home(), "enregistrer_fichier_local", args);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, (home.path() / "Documents" / c.expected).string()) << c.folder << " | " << c.name;
    EXPECT_EQ(read_file(home.path() / "Documents" / c.expected), "ABC");
  }
}

TEST_F(SaveFile, UsesTheDataFolderWithoutAHome) {
  TempDir data;
  const auto answer =
      invoke_command(services({{"XDG_DATA_HOME", data.path().string()}}), "enregistrer_fichier_local", save("a.csv", ""));
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, (data / "TALVEK Foyora/a.csv").string());
  EXPECT_EQ(read_file(data / "TALVEK Foyora/a.csv"), "");  // empty content, empty file

  // A relative HOME gives no usable folder, so the command fails with the folder-creation error.
  const auto nowhere = invoke_command(services({{"HOME", "relatif"}}), "enregistrer_fichier_local", save("a.csv", ""));
  EXPECT_FALSE(nowhere.ok);
  EXPECT_TRUE(nowhere.error.starts_with("Création dossier impossible : ")) << nowhere.error;
}

TEST_F(SaveFile, InvalidBase64WritesNothing) {
  // Decoding fails before any folder is made, so not even Documents exists.
  const auto answer = invoke_command(at_home(), "enregistrer_fichier_local", save("a.pdf", "QU*D"));
  EXPECT_EQ(answer.error, "Caractère base64 invalide");
  EXPECT_FALSE(std::filesystem::exists(home / "Documents"));
}

TEST_F(SaveFile, FileWhereTheFolderShouldBe) {
  write_file(home / "Documents/TALVEK Foyora", "not a folder");
  const auto answer = invoke_command(at_home(), "enregistrer_fichier_local", save("a.pdf", "QUJD"));
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.error.starts_with("Création dossier impossible : ")) << answer.error;
  EXPECT_GT(answer.error.size(), std::string("Création dossier impossible : ").size());
  EXPECT_EQ(read_file(home / "Documents/TALVEK Foyora"), "not a folder");
}

// The error carries the system's reason, and the folder listing shows no temporary file left after
// the failed replace.
TEST_F(SaveFile, FolderWhereTheFileShouldBeLeavesNoTemporaryFile) {
  std::filesystem::create_directories(home / "Documents/TALVEK Foyora/a.pdf");
  const auto answer = invoke_command(at_home(), "enregistrer_fichier_local", save("a.pdf", "QUJD", true));
  EXPECT_EQ(answer.error, "Écriture fichier impossible : Is a directory");
  EXPECT_EQ(entries(home / "Documents/TALVEK Foyora"), std::vector<std::string>{"a.pdf"});
  EXPECT_TRUE(launcher.calls().empty());  // nothing to open
}

TEST_F(SaveFile, SavingTheSameNameReplacesTheFile) {
  const auto folder = home / "Documents/TALVEK Foyora";
  ASSERT_TRUE(invoke_command(at_home(), "enregistrer_fichier_local", save("a.pdf", "QUJDREVG")).ok);
  // "WFla" decodes to "XYZ"; the second save replaces the first rather than adding a second file.
  ASSERT_TRUE(invoke_command(at_home(), "enregistrer_fichier_local", save("a.pdf", "WFla")).ok);
  EXPECT_EQ(read_file(folder / "a.pdf"), "XYZ");
  EXPECT_EQ(entries(folder), std::vector<std::string>{"a.pdf"});
}

TEST_F(SaveFile, OpensAfterwardsWithXdgOpenAndIgnoresItsFailure) {
  // The launcher failing does not fail the save: the path is still returned, and the call is
  // recorded with its "start" tag.
  launcher.fail("xdg-open", "No such file or directory");
  const auto answer = invoke_command(at_home(), "enregistrer_fichier_local", save("fiche enfant.pdf", "QUJD", true));
  ASSERT_TRUE(answer.ok) << answer.error;
  const auto path = (home / "Documents/TALVEK Foyora/fiche enfant.pdf").string();
  EXPECT_EQ(answer.value, path);
  EXPECT_EQ(launcher.calls(), (std::vector<std::vector<std::string>>{{"start", "xdg-open", path}}));
}

// A write cut short (here by a file-size limit) leaves the earlier document whole.
TEST(WriteFileReplacing, KeepsTheOldFileWhenTheWriteFails) {
  TempDir folder;
  write_file(folder / "a.pdf", "good");
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // With SIGXFSZ ignored, going past the limit makes the write fail with EFBIG ("File too large")
  // instead of killing the test process; the limit and the handler are restored before any
  // assertion.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto failure = write_file_replacing(folder / "a.pdf", std::string(5000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);

  EXPECT_EQ(failure, std::string("File too large"));
  EXPECT_EQ(read_file(folder / "a.pdf"), "good");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  // A missing parent folder reports the system's ENOENT text.
  EXPECT_EQ(write_file_replacing(folder / "missing/a.pdf", "new"), std::string("No such file or directory"));
}

}  // namespace
}  // namespace talvek
