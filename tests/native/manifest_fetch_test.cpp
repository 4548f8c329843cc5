#include "publisher_site.hpp"
#include "update/manifest_fetch.hpp"
#include "update/update_targets.hpp"

namespace talvek {
namespace {

using testing::invoke_command;
using testing::PublisherSite;
using testing::RecordingLauncher;

// The path an allowed URL must have. The refusal rows show the match is case-sensitive and needs
// the whole final segment.
constexpr const char* kManifestPath = "/wp-json/talvek/v2/update/manifest";

class ManifestFetch : public ::testing::Test {
 protected:
  // Only a launcher and the site's targets are passed; a fetch needs no environment.
  CommandAnswer fetch(const std::string& url) {
    CommandServices services;
    services.launcher = &launcher;
    services.update = &site.targets();
    return invoke_command(services, "verifier_manifeste_maj_http", {{"url", url}});
  }

  PublisherSite site;
  RecordingLauncher launcher;
};

TEST_F(ManifestFetch, RefusalsNeverReachTheServer) {
  const std::string query = "?app=foyora&current=2.2.0&platform=windows";
  // The rows cover plain http, an upper-case or truncated path, another path on the right host,
  // and the same port under other host spellings. They also cover the host turned into userinfo
  // before @example.org, paths that leave the manifest path once plain or percent-encoded dot
  // segments are resolved, and an empty URL.
  const std::string refused[] = {
      "http://" + site.host() + kManifestPath + query,
      "https://" + site.host() + "/WP-JSON/talvek/v2/update/manifest" + query,
      "https://" + site.host() + "/wp-json/talvek/v2/update/manifes",
      "https://" + site.host() + "/files/setup.exe",
      "https://127.0.0.1:" + site.host().substr(10) + kManifestPath,
      "https://LOCALHOST:" + site.host().substr(10) + kManifestPath,
      "https://" + site.host() + "@example.org" + kManifestPath,
      // Dot segments are resolved before the check, as curl resolves them before sending.
      "https://" + site.host() + kManifestPath + "/../../../../files/setup.exe",
      "https://" + site.host() + kManifestPath + "/%2e%2E/%2E./x",
      "https://" + site.host() + kManifestPath + "/..",
      "",
  };
  for (const auto& url : refused) {
    EXPECT_EQ(fetch(url).error, "Destination manifeste non autorisée (UNI-33).") << url;
  }
  EXPECT_TRUE(launcher.calls().empty());
  EXPECT_EQ(site.requests(), "");
}

// The built-in targets hold two hosts, the www form first, and configure no CA file.
TEST_F(ManifestFetch, PublisherHostsComeFromTheConfiguration) {
  const auto& targets = publisher_update_targets();
  ASSERT_EQ(targets.hosts.size(), 2u);
  EXPECT_EQ(targets.hosts[0], "www." + targets.hosts[1]);
  EXPECT_TRUE(targets.ca_file.empty());
  const std::string www = "https://" + targets.hosts[0];
  const std::string bare = "https://" + targets.hosts[1];
  EXPECT_TRUE(manifest_url_allowed(targets, www + kManifestPath + "?app=foyora&current=2.2.0&platform=windows"));
  // The index.php form with rest_route is accepted as well. A shorter REST path or a doubled www
  // prefix is refused.
  EXPECT_TRUE(manifest_url_allowed(targets, bare + "/index.php?rest_route=/talvek/v2/update/manifest&app=foyora"));
  EXPECT_FALSE(manifest_url_allowed(targets, bare + "/wp-json/talvek/v2/update"));
  EXPECT_FALSE(manifest_url_allowed(targets, "https://www.www." + targets.hosts[1] + kManifestPath));
}

TEST_F(ManifestFetch, ReadsTheManifestWithStatusAndTrimmedBody) {
  const auto answer = fetch(site.url(kManifestPath) + "?app=foyora&current=2.2.0&platform=windows");
  ASSERT_TRUE(answer.ok) << answer.error;
  // The status comes from curl's -w line. The body is embedded as a JSON string and the keys come
  // out sorted.
  EXPECT_EQ(answer.value, R"({"body":"{\"ok\":false,\"message\":\"à jour\"}","error":"","status":200})");
  // Each request line records the path with its query, the user agent and the Accept header, which
  // proves both headers are sent.
  EXPECT_EQ(site.requests(),
            "GET /wp-json/talvek/v2/update/manifest?app=foyora&current=2.2.0&platform=windows | TALVEK-App/2.1 | "
            "application/json\n");

  // The case=redirect request must end with the same manifest answer as the direct one.
  const auto second = fetch(site.url("/index.php?rest_route=/talvek/v2/update/manifest&case=redirect"));
  EXPECT_EQ(second.value, R"({"body":"{\"ok\":false,\"message\":\"à jour\"}","error":"","status":200})");
}

TEST_F(ManifestFetch, BracesAndBracketsAreOneRequestAndDotSegmentsAreResolvedFirst) {
  // Without --globoff curl would make six requests of this address.
  fetch(site.url(kManifestPath) + "?app={a,b}&n=[1-3]");
  EXPECT_EQ(site.requests(), "GET /wp-json/talvek/v2/update/manifest?app={a,b}&n=[1-3] | TALVEK-App/2.1 | application/json\n");
  const auto calls = launcher.calls();
  ASSERT_EQ(calls.size(), 1u);
  // Index 0 is run and 1 is curl, so index 2 puts --globoff before every other option.
  EXPECT_EQ(calls[0][2], "--globoff");

  // An address that stays within the allowed path after resolution is fetched in its resolved form.
  const auto answer = fetch(site.url("/wp-json/talvek/v2/update/x/./../manifest?app=foyora"));
  ASSERT_TRUE(answer.ok) << answer.error;
  // x/./../manifest resolves to manifest, and curl receives the resolved form as its last
  // argument.
  EXPECT_EQ(launcher.calls().back().back(), site.url(kManifestPath) + "?app=foyora");
}

// The cases show . and .. resolved only within the path, with %2e decoded in either case, and no
// climbing above the root. A trailing slash is kept where a final dot or .. is removed. Empty
// segments and ... stay as ordinary names. The query, the fragment and a missing path are left
// untouched.
TEST(UrlNormalisation, DotSegmentsOfThePathOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://h/a/b/../c", "https://h/a/c"},
      {"https://h/a/./b/.", "https://h/a/b/"},
      {"https://h/a/%2E%2e/b", "https://h/b"},
      {"https://h/../../a", "https://h/a"},
      {"https://h/a/..", "https://h/"},
      {"https://h/a/b?x=/../y#/../z", "https://h/a/b?x=/../y#/../z"},
      {"https://h", "https://h"},
      {"https://h?x=1", "https://h?x=1"},
      {"https://h/a/...", "https://h/a/..."},
      {"https://h/a//b/../c", "https://h/a//c"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(normalize_url_path(url), expected) << url;
}

TEST_F(ManifestFetch, ErrorStatusAndUnreachableHostTravelInTheResult) {
  // A 404 is not a command error: the page body and status come back with an empty error.
  EXPECT_EQ(fetch(site.url(kManifestPath) + "?case=missing").value,
            R"({"body":"<h1>Introuvable</h1>","error":"","status":404})");

  UpdateTargets closed = site.targets();
  closed.hosts = {"localhost:1"};
  CommandServices services;
  services.launcher = &launcher;
  services.update = &closed;
  const auto answer = invoke_command(services, "verifier_manifeste_maj_http",
                                     {{"url", std::string("https://localhost:1") + kManifestPath}});
  // A failed connection is still ok true, with status 0, an empty body, and curl's error text kept
  // on a single line.
  ASSERT_TRUE(answer.ok);
  const Json result = Json::parse(*answer.value);
  EXPECT_EQ(result["status"], 0);
  EXPECT_EQ(result["body"], "");
  const std::string error = result["error"];
  EXPECT_TRUE(error.starts_with("curl: (7)")) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

TEST_F(ManifestFetch, InvalidUtf8IsReplacedAndKeysStaySorted) {
  const auto answer = fetch(site.url(kManifestPath) + "?case=bytes");
  // Bytes in the body that are not valid UTF-8 come out replaced, so the answer stays valid JSON
  // with sorted keys.
  EXPECT_EQ(answer.value, "{\"body\":\"{\xEF\xBF\xBD\xEF\xBF\xBD\\\"\xEF\xBF\xBD}\",\"error\":\"\",\"status\":200}");
}

TEST_F(ManifestFetch, MissingCurlStillResolves) {
  launcher.fail("curl", "No such file or directory");
  const auto answer = fetch(site.url(kManifestPath));
  ASSERT_TRUE(answer.ok);
  // A curl that cannot start shows in the error field as curl.exe followed by the start error,
  // with status 0, and the answer stays ok.
  EXPECT_EQ(answer.value, R"({"body":"","error":"curl.exe: No such file or directory","status":0})");
}

TEST_F(ManifestFetch, LostWorkIsReportedAsInterrupted) {
  launcher.stand_in("curl", [](const std::vector<std::string>&) -> ProcessOutcome {
    throw std::runtime_error("plus de mémoire");
  });
  // An exception from the launcher becomes an interrupted error rather than a JSON answer.
  EXPECT_EQ(fetch(site.url(kManifestPath)).error, "Tâche interrompue : plus de mémoire");
}

TEST_F(ManifestFetch, SendsExactlyTheseArguments) {
  launcher.stand_in("curl", [](const std::vector<std::string>&) {
    ProcessOutcome outcome;
    outcome.exit_code = 0;
    outcome.out = "{}\n200";
    return outcome;
  });
  const std::string url = site.url(kManifestPath);
  fetch(url);
  // Unlike the download, this has no --fail, a 12 s limit and an Accept header. -w adds a line
  // feed and the status code after the body.
  EXPECT_EQ(launcher.calls(),
            (std::vector<std::vector<std::string>>{{"run", "curl", "--globoff", "--cacert", site.targets().ca_file, "--silent",
                                                    "--show-error", "--location", "--max-time", "12", "--user-agent",
                                                    "TALVEK-App/2.1", "-H", "Accept: application/json", "-w",
                                                    "\n%{http_code}", url}}));
}

// Stdout is split at its last line feed. The trimmed part after it gives the status only if it is
// digits with an optional leading plus and at most 65535; otherwise the status is 0. The trimmed
// part before it is the body. With no line feed, the whole trimmed output is the body and the
// status is 0. A non-zero exit drops the body and keeps trimmed stderr as the error; stderr is
// ignored on exit 0.
TEST_F(ManifestFetch, ReadsTheStatusAfterTheLastLineFeed) {
  struct Case {
    int exit_code;
    std::string out, err, expected;
  };
  const Case cases[] = {
      {0, "  a\nb  \n 204 ", "", R"({"body":"a\nb","error":"","status":204})"},
      {0, "x\n+200", "", R"({"body":"x","error":"","status":200})"},
      {0, "x\n65535", "", R"({"body":"x","error":"","status":65535})"},
      {0, "x\n65536", "", R"({"body":"x","error":"","status":0})"},
      {0, "x\n+", "", R"({"body":"x","error":"","status":0})"},
      {0, "x\n-1", "", R"({"body":"x","error":"","status":0})"},
      {0, "x\n2 0", "", R"({"body":"x","error":"","status":0})"},
      {0, "x\n", "", R"({"body":"x","error":"","status":0})"},
      {0, "  sans saut  ", "ignored", R"({"body":"sans saut","error":"","status":0})"},
      {6, "dropped\n000", "  curl: (6) Could not resolve host: x\n", R"({"body":"","error":"curl: (6) Could not resolve host: x","status":0})"},
      {28, "", "curl: (28) \xff", "{\"body\":\"\",\"error\":\"curl: (28) \xEF\xBF\xBD\",\"status\":0}"},
  };
  for (const auto& c : cases) {
    RecordingLauncher fake;
    fake.stand_in("curl", [&](const std::vector<std::string>&) {
      ProcessOutcome outcome;
      outcome.exit_code = c.exit_code;
      outcome.out = c.out;
      outcome.err = c.err;
      return outcome;
    });
    EXPECT_EQ(curl_get_json(fake, site.targets(), site.url(kManifestPath)), c.expected) << c.out;
  }
}

}  // namespace
}  // namespace talvek
