/*
 * Tests the command telecharger_et_lancer_maj_exe against a local PublisherSite. The command
 * checks the URL and the expected digest, downloads with curl into a private updates folder under
 * the cache home, and rejects downloads that are too small, oversized, of the wrong kind or whose
 * SHA-256 differs. A verified file is handed to xdg-open. The fixture routes every process through
 * a RecordingLauncher, so a test can read the exact command lines, make curl or xdg-open fail, or
 * stand in for them. Failure tests check both the French error text and whether the installer file
 * is left on disk.
 */
#include <sys/stat.h>

#include <fstream>

#include "publisher_site.hpp"
#include "update/installer.hpp"

namespace talvek {
namespace {

using testing::fake_env;
using testing::invoke_command;
using testing::PublisherSite;
using testing::read_file;
using testing::RecordingLauncher;
using testing::TempDir;
using testing::write_file;

// Builds a fake installer of exactly size bytes: MZ followed by a fixed byte pattern, so one size
// always gives the same bytes and digest. For example, 4096 gives MZ plus 4094 pattern bytes.
std::string installer_bytes(std::size_t size) {
  std::string bytes = "MZ";
  for (std::size_t i = 2; i < size; ++i) bytes += static_cast<char>((i * 31) & 0xFF);
  return bytes;
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    // setup.exe is the good installer. small.exe has the right start but only 500 bytes, and
    // page.html is 5000 bytes of markup, which gives the too-small and wrong-content failures.
    write_file(site.files() + "/setup.exe", installer_bytes(4096));
    write_file(site.files() + "/small.exe", installer_bytes(500));
    write_file(site.files() + "/page.html", std::string(5000, '<'));
    // The digest is computed from the same generator, so it matches setup.exe byte for byte.
    digest = compute_sha256_hex(installer_bytes(4096));
    launcher.stand_in("xdg-open", nullptr);
  }

  // HOME and XDG_CACHE_HOME both lie under the fixture's TempDir, so the updates folder is created
  // inside it. services.update supplies the site's allowed hosts and CA file.
  CommandAnswer install(const std::string& url, const std::string& name, const std::string& expected) {
    CommandServices services;
    services.env = fake_env({{"HOME", (home / "home").string()}, {"XDG_CACHE_HOME", (home / "cache").string()}});
    services.launcher = &launcher;
    services.update = &site.targets();
    return invoke_command(services, "telecharger_et_lancer_maj_exe",
                          {{"url", url}, {"nomFichier", name}, {"sha256Attendu", expected}});
  }

  std::filesystem::path updates() const { return home / "cache/TALVEK/updates"; }
  // The path the tests expect for the name they pass, which installer_file_name keeps unchanged.
  std::filesystem::path installer() const { return updates() / "Foyora Setup 2.3.exe"; }
  // Seeds the destination with known content, so a test can tell whether the command left,
  // replaced or removed the file at that path.
  void leave_earlier_file() const { write_file(installer(), "earlier"); }

  PublisherSite site;
  TempDir home;
  RecordingLauncher launcher;
  std::string digest;
};

// Upper-casing the digest and adding a trailing space shows the expected digest is compared after
// case folding and trimming. The answer still reports the lower-case digest.
TEST_F(Installer, VerifiedInstallerIsHandedToXdgOpen) {
  std::string shouting = digest;
  for (auto& c : shouting) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto answer = install(site.url("/files/setup.exe"), "Foyora Setup 2.3.exe", shouting + " ");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, dump_json(Json{{"message",
                                          "Installeur Windows vérifié (SHA-256 conforme) et lancé. Vos données sont "
                                          "intégralement conservées."},
                                         {"ok", true},
                                         {"path", installer().string()},
                                         {"sha256", digest}}));
  // dump_json output is compared as text; this check pins the key order with message first.
  EXPECT_TRUE(answer.value->starts_with("{\"message\":"));
  EXPECT_EQ(read_file(installer()), installer_bytes(4096));
  struct stat info {};
  ::stat(updates().c_str(), &info);
  // Only the updates folder itself is checked for 0700 here; the folders test covers its parents.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  const auto calls = launcher.calls();
  ASSERT_EQ(calls.size(), 2u);
  // curl gets the site's CA file, a 180 s limit and the 512 MiB size cap. It writes straight to
  // the final installer path given after -o, with the URL as the last argument.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"run", "curl", "--globoff", "--cacert", site.targets().ca_file, "--fail",
                                                "--silent", "--show-error", "--location", "--max-time", "180",
                                                "--max-filesize", "536870912", "--user-agent",
                                                "TALVEK-App/2.1", "-o", installer().string(),
                                                site.url("/files/setup.exe")}));
  // The installer is started rather than run, so the command does not wait for it to finish.
  EXPECT_EQ(calls[1], (std::vector<std::string>{"start", "xdg-open", installer().string()}));
  EXPECT_NE(site.requests().find("GET /files/setup.exe | TALVEK-App/2.1"), std::string::npos);
}

TEST_F(Installer, RefusedBeforeAnyFileOrProcessIsTouched) {
  // Keeps what follows the first ten characters of site.host(), the port, to rebuild the same
  // address with other host spellings.
  const std::string port = site.host().substr(10);
  struct Case {
    std::string url, expected_sha256, message;
  };
  // The URL rows carry a valid digest, so the destination check alone must refuse them. The last
  // rows use a good URL with a digest one character short, one long, or empty.
  const Case cases[] = {
      {"http://" + site.host() + "/files/setup.exe", digest, "Destination de téléchargement non autorisée (UNI-33)."},
      {"https://127.0.0.1:" + port + "/files/setup.exe", digest, "Destination de téléchargement non autorisée (UNI-33)."},
      {"https://LOCALHOST:" + port + "/files/setup.exe", digest, "Destination de téléchargement non autorisée (UNI-33)."},
      {"https://" + site.host() + ".example.org/files/setup.exe", digest,
       "Destination de téléchargement non autorisée (UNI-33)."},
      {"https://" + site.host(), digest, "Destination de téléchargement non autorisée (UNI-33)."},
      {site.url("/files/setup.exe"), digest.substr(1), "Empreinte SHA-256 attendue invalide."},
      {site.url("/files/setup.exe"), digest + "0", "Empreinte SHA-256 attendue invalide."},
      {site.url("/files/setup.exe"), "", "Empreinte SHA-256 attendue invalide."},
  };
  // The earlier file is written once, and each refusal must leave it untouched. This shows the
  // checks run before the folder or the file is prepared.
  leave_earlier_file();
  for (const auto& c : cases) {
    EXPECT_EQ(install(c.url, "Foyora Setup 2.3.exe", c.expected_sha256).error, c.message) << c.url;
    EXPECT_EQ(read_file(installer()), "earlier");
  }
  EXPECT_TRUE(launcher.calls().empty());
  EXPECT_EQ(site.requests(), "");
}

TEST_F(Installer, EveryFailureRowLeavesTheFileAsStated) {
  // Only the last hex digit changes: 1 if it was 0, otherwise 0. The digest keeps its length and
  // form yet never matches.
  const std::string wrong = std::string(digest.begin(), digest.end() - 1) + (digest.back() == '0' ? '1' : '0');
  // This has the right length but no hex digit. The test expects it to pass the early check and to
  // fail only at the comparison after the download.
  const std::string beyond_hex(64, 'z');
  struct Case {
    std::string what, path, expected_sha256, message;
    bool file_afterwards;
  };
  const Case cases[] = {
      {"404 from the server", "/files/absent.exe", digest, "Téléchargement interrompu. Appuyez sur Réessayer.", false},
      {"500 bytes", "/files/small.exe", digest,
       "Installeur invalide supprimé automatiquement. Vos données sont intactes.", false},
      {"an HTML page", "/files/page.html", digest,
       "Installeur invalide supprimé automatiquement. Vos données sont intactes.", false},
      {"one character off", "/files/setup.exe", wrong,
       "Contrôle SHA-256 refusé : fichier supprimé automatiquement. Vos données sont intactes.", false},
      {"not hexadecimal", "/files/setup.exe", beyond_hex,
       "Contrôle SHA-256 refusé : fichier supprimé automatiquement. Vos données sont intactes.", false},
  };
  for (const auto& c : cases) {
    // The earlier file is written again before each row, so file_afterwards shows that each
    // failure deleted the destination, even a file that existed before the run.
    leave_earlier_file();
    EXPECT_EQ(install(site.url(c.path), "Foyora Setup 2.3.exe", c.expected_sha256).error, c.message) << c.what;
    EXPECT_EQ(std::filesystem::exists(installer()), c.file_afterwards) << c.what;
  }
  EXPECT_TRUE(launcher.calls_of("xdg-open").empty());
  // One curl call per row shows that every row got past the early checks and failed only after
  // downloading.
  EXPECT_EQ(launcher.calls_of("curl").size(), std::size(cases));
}

TEST_F(Installer, UnreachableHostDeletesThePartialFile) {
  // Allows only localhost:1, so the URL passes the destination check while curl is expected to
  // fail to connect.
  UpdateTargets closed = site.targets();
  closed.hosts = {"localhost:1"};
  leave_earlier_file();
  CommandServices services;
  // Only XDG_CACHE_HOME is set, which is enough to place the updates folder without HOME.
  services.env = fake_env({{"XDG_CACHE_HOME", (home / "cache").string()}});
  services.launcher = &launcher;
  services.update = &closed;
  const auto answer = invoke_command(services, "telecharger_et_lancer_maj_exe",
                                     {{"url", "https://localhost:1/setup.exe"},
                                      {"nomFichier", "Foyora Setup 2.3.exe"},
                                      {"sha256Attendu", digest}});
  EXPECT_EQ(answer.error, "Téléchargement interrompu. Appuyez sur Réessayer.");
  EXPECT_FALSE(std::filesystem::exists(installer()));
}

TEST_F(Installer, UpdatesFolderThatCannotBeCreated) {
  // A regular file where the parent folder should be makes folder creation fail with the Not a
  // directory text, and that file must survive.
  write_file(home / "cache/TALVEK", "a file where the folder should be");
  EXPECT_EQ(install(site.url("/files/setup.exe"), "x.exe", digest).error,
            "Dossier updates inaccessible : Not a directory");
  EXPECT_EQ(read_file(home / "cache/TALVEK"), "a file where the folder should be");
  EXPECT_TRUE(launcher.calls().empty());
}

TEST_F(Installer, CurlThatCannotStartFollowsTheDeletionOfTheEarlierFile) {
  leave_earlier_file();
  // curl fails to start, yet the earlier file is gone, so the destination is cleared before curl
  // is launched.
  launcher.fail("curl", "No such file or directory");
  EXPECT_EQ(install(site.url("/files/setup.exe"), "Foyora Setup 2.3.exe", digest).error,
            "Téléchargement impossible : No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(installer()));
}

TEST_F(Installer, UnreadableDownloadIsKept) {
  // A "download" that left a folder at the path: reading it fails.
  launcher.stand_in("curl", [](const std::vector<std::string>& argv) {
    std::filesystem::create_directory(argv[argv.size() - 2]);
    ProcessOutcome outcome;
    outcome.exit_code = 0;
    return outcome;
  });
  EXPECT_EQ(install(site.url("/files/setup.exe"), "Foyora Setup 2.3.exe", digest).error,
            "Lecture du fichier impossible : Is a directory");
  // When the download cannot be read, the path is left in place; here it is still the directory.
  EXPECT_TRUE(std::filesystem::is_directory(installer()));
  EXPECT_TRUE(launcher.calls_of("xdg-open").empty());
}

TEST_F(Installer, DownloadLargerThanAnyInstallerIsDeleted) {
  // What a server that ignores --max-filesize could leave: "MZ", then 512 MiB and one byte (sparse).
  launcher.stand_in("curl", [](const std::vector<std::string>& argv) {
    const std::string path = argv[argv.size() - 2];
    std::ofstream(path, std::ios::binary) << "MZ";
    // One byte past the 512 MiB cap, with a valid MZ start, so only the length can cause the
    // rejection and the deletion.
    std::filesystem::resize_file(path, 536'870'913);
    ProcessOutcome outcome;
    outcome.exit_code = 0;
    return outcome;
  });
  EXPECT_EQ(install(site.url("/files/setup.exe"), "Foyora Setup 2.3.exe", digest).error,
            "Installeur invalide supprimé automatiquement. Vos données sont intactes.");
  EXPECT_FALSE(std::filesystem::exists(installer()));
  EXPECT_TRUE(launcher.calls_of("xdg-open").empty());
}

TEST_F(Installer, InstallerThatCannotBeOpenedIsKept) {
  // If xdg-open cannot start, the verified installer is kept so it can still be opened by hand.
  launcher.fail("xdg-open", "No such file or directory");
  EXPECT_EQ(install(site.url("/files/setup.exe"), "Foyora Setup 2.3.exe", digest).error,
            "Ouverture de l'installeur impossible : No such file or directory");
  EXPECT_EQ(read_file(installer()), installer_bytes(4096));
}

TEST_F(Installer, LostWorkIsReportedAsInterrupted) {
  // An exception thrown by the launcher inside the posted work becomes an interrupted error that
  // carries its message, instead of escaping dispatch.
  launcher.stand_in("curl", [](const std::vector<std::string>&) -> ProcessOutcome {
    throw std::runtime_error("annulée");
  });
  EXPECT_EQ(install(site.url("/files/setup.exe"), "x.exe", digest).error, "Tâche interrompue : annulée");
}

TEST(InstallerName, KeepsItsCaseAndEndsInExe) {
  const std::pair<std::string, std::string> cases[] = {
      {"Foyora Setup 2.3.exe", "Foyora Setup 2.3.exe"},
      {"mise à jour", "mise _ jour.exe"},
      {"", "talvek-update-setup.exe"},
      {"...", "talvek-update-setup.exe"},
      {"Setup.EXE", "Setup.EXE"},
      {"setup", "setup.exe"},
      {"setup.msi", "setup.msi.exe"},
      {"../../bin/setup.exe", "_.._bin_setup.exe"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(installer_file_name(input), expected) << input;
}

// digests_match must compare the whole strings: a change in the first or last character, a shorter
// string and an empty one all fail.
TEST(InstallerDigest, KnownValuesAndWholeComparison) {
  EXPECT_EQ(compute_sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(compute_sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string a = compute_sha256_hex("abc");
  EXPECT_TRUE(digests_match(a, a));
  std::string first_off = a;
  first_off[0] = '0';
  EXPECT_FALSE(digests_match(a, first_off));
  EXPECT_FALSE(digests_match(a, a.substr(0, 63) + "0"));
  EXPECT_FALSE(digests_match(a, a.substr(0, 63)));
  EXPECT_FALSE(digests_match(a, ""));
}

}  // namespace
}  // namespace talvek
