// The team server killed right after a burst of answers: every change it answered as done is
// found again after a restart, and the state file reads back. Over loopback sockets only; run
// inside a private network namespace.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <thread>

#include "assets/embedded_files.hpp"
#include "team/server.hpp"
#include "team/sockets.hpp"
#include "team/team_commands.hpp"
#include "team_support.hpp"

extern char** environ;

namespace talvek {
namespace {

using namespace talvek::testing;
using namespace std::chrono_literals;

constexpr const char* kHomeVariable = "TALVEK_CRASH_SERVER_HOME";

// Not a test of its own: the server process that the crash test starts and kills.
TEST(TeamCrash, ServerProcess) {
  const char* home = std::getenv(kHomeVariable);
  if (home == nullptr) GTEST_SKIP() << "run as its own process by TeamCrash.EveryAnsweredChangeSurvivesAKill";
  auto settings = std::make_shared<TeamSettings>(loopback_team_settings([root = std::string(home)](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return root + "/data";
    return std::nullopt;
  }));
  settings->default_port = 0;
  settings->discovery_port = 0;
  settings->max_connections_per_address = settings->max_connections;
  WifiRuntime runtime;
  const auto outcome = start_wifi_server(runtime, 0, seeded_snapshot().dump(), settings, &EmbeddedFiles::built_in());
  ASSERT_TRUE(outcome.ok) << outcome.text;
  std::printf("port %u\n", Json::parse(outcome.text)["port"].get<unsigned>());
  std::fflush(stdout);
  // The owner's commands, one JSON line each on stdin, answered on a line of their own.
  for (std::string line; std::getline(std::cin, line);) {
    const Json call = Json::parse(line, nullptr, false);
    const std::string name = call.is_object() ? call.value("cmd", "") : "";
    std::string answer;
    if (name == "tirer_mutations_wifi") {
      answer = tirer_mutations_wifi(runtime, *settings);
    } else if (name == "confirmer_mutations_wifi") {
      std::string error;
      answer = confirmer_mutations_wifi(runtime, call["opUuids"], *settings, error).value_or(error);
    } else if (name == "maj_snapshot_wifi") {
      std::string error;
      answer = maj_snapshot_wifi(runtime, call.value("snapshotJson", ""), error, settings->env).value_or(error);
    }
    std::printf("answer %s\n", answer.c_str());
    std::fflush(stdout);
  }
  for (;;) std::this_thread::sleep_for(1s);
}

std::string http_round_trip(std::uint16_t port, const std::string& raw) {
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const auto address = ipv4_address("127.0.0.1", port);
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) return "";
  set_timeouts(socket.get(), 3000, 3000);
  send_all(socket.get(), raw);
  std::string answer;
  char buffer[8192];
  for (ssize_t n; (n = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  return answer;
}

struct Answer {
  int status = 0;
  Json body;
};

Answer exchange(std::uint16_t port, const std::string& path, const Json& body, const std::string& token) {
  const std::string text = body.dump();
  std::string raw = "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
  if (!token.empty()) raw += "Authorization: Bearer " + token + "\r\n";
  const std::string answer = http_round_trip(port, raw + "\r\n" + text);
  const auto head_end = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12 || head_end == std::string::npos) return {};
  return {std::atoi(answer.substr(9, 3).c_str()), Json::parse(answer.substr(head_end + 4), nullptr, false)};
}

// The body of a 200 answer; null for any other.
Json post(std::uint16_t port, const std::string& path, const Json& body, const std::string& token = "") {
  Answer answer = exchange(port, path, body, token);
  return answer.status == 200 ? std::move(answer.body) : Json();
}

Json get(std::uint16_t port, const std::string& path, const std::string& token) {
  const std::string answer = http_round_trip(port, "GET " + path + " HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
  const auto head_end = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 200") || head_end == std::string::npos) return Json();
  return Json::parse(answer.substr(head_end + 4), nullptr, false);
}

struct ServerProcess {
  pid_t pid = -1;
  std::uint16_t port = 0;
  int commands = -1;
  int words = -1;

  explicit ServerProcess(const TempHome& home) {
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(in, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    const std::string variable = std::string(kHomeVariable) + "=" + home.root.string();
    std::vector<std::string> environment = {variable};
    for (char** item = environ; *item != nullptr; ++item) environment.emplace_back(*item);
    std::vector<char*> envp;
    for (auto& item : environment) envp.push_back(item.data());
    envp.push_back(nullptr);
    std::string program = "/proc/self/exe";
    std::string filter = "--gtest_filter=TeamCrash.ServerProcess";
    char* argv[] = {program.data(), filter.data(), nullptr};
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    words = out[0];
    commands = in[1];
    if (spawned != 0) {
      pid = -1;
      return;
    }
    // The child's first words on its own line: "port <n>".
    const std::string first = line_starting_with("port ");
    if (!first.empty()) port = static_cast<std::uint16_t>(std::stoul(first));
  }
  // The rest of the child's next line that starts with `prefix`; empty when the child is gone.
  std::string line_starting_with(const std::string& prefix) {
    std::string seen;
    char c;
    while (::read(words, &c, 1) == 1) {
      if (c != '\n') {
        seen.push_back(c);
      } else if (seen.starts_with(prefix)) {
        return seen.substr(prefix.size());
      } else {
        seen.clear();
      }
    }
    return "";
  }
  // One of the owner's commands, run by the server process.
  Json command(const std::string& name, const Json& args = Json::object()) {
    Json call = args;
    call["cmd"] = name;
    const std::string line = call.dump() + "\n";
    if (::write(commands, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return Json();
    return Json::parse(line_starting_with("answer "), nullptr, false);
  }
  void kill() {
    if (pid < 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~ServerProcess() {
    kill();
    for (const int fd : {commands, words}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

std::string login(const ServerProcess& server, const std::string& member) {
  const Json grant = post(server.port, "/api/wifi/login", {{"identifiant", member}, {"pin_hash_hex", hex('a', 64)}});
  return grant.is_object() ? grant.value("token", "") : "";
}

std::vector<std::string> op_uuids(const Json& pull) {
  std::vector<std::string> ids;
  if (pull.is_object() && pull["mutations"].is_array()) {
    for (const Json& change : pull["mutations"]) ids.push_back(change.value("op_uuid", ""));
  }
  return ids;
}

TEST(TeamCrash, EveryAnsweredChangeSurvivesAKill) {
  // Several rounds, each killed at another moment, some in the middle of the state file's rewrite
  // (records of 2 KiB fill the journal's 1 MiB within a few hundred changes).
  for (int round = 0; round < 4; ++round) {
    TempHome home;
    ServerProcess server(home);
    ASSERT_NE(server.port, 0) << "round " << round;
    std::vector<std::string> tokens;
    for (const char* member : {"patron", "moussa", "fatou"}) {
      const Json grant = post(server.port, "/api/wifi/login", {{"identifiant", member}, {"pin_hash_hex", hex('a', 64)}});
      if (grant.is_object() && grant.contains("token")) tokens.push_back(grant["token"]);
    }
    ASSERT_EQ(tokens.size(), 3u);

    std::mutex answered_mutex;
    std::set<std::string> answered;
    std::atomic<bool> killed{false};
    std::vector<std::thread> members;
    // Three members send changes without a pause until the kill.
    for (int m = 0; m < 3; ++m) {
      members.emplace_back([&, m] {
        for (int n = 0; !killed.load(); ++n) {
          const std::string op = "op-" + std::to_string(m) + "-" + std::to_string(n);
          const Json change = {{"type", "upsert"},
                               {"table", "economat_vivres_dons_nature"},
                               {"op_uuid", op},
                               {"record", {{"id", "r-" + std::to_string(m) + "-" + std::to_string(n % 50)}, {"note", std::string(2'048, 'n')}}}};
          const Json answer = post(server.port, "/api/wifi/mutate", change, tokens[m]);
          if (answer.is_object() && answer.value("ok", false) && !answer.contains("idempotent")) {
            std::lock_guard lock(answered_mutex);
            answered.insert(op);
          }
        }
      });
    }
    // Each round is killed later than the one before: after more answers, not after a set time,
    // which a busy machine would fill with far fewer changes.
    const std::size_t wanted = 60 + 150 * static_cast<std::size_t>(round);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      {
        std::lock_guard lock(answered_mutex);
        if (answered.size() >= wanted) break;
      }
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
      // Killed right after the last answers it gave.
      std::lock_guard lock(answered_mutex);
      server.kill();
      killed = true;
    }
    for (auto& member : members) member.join();
    ASSERT_GT(answered.size(), 50u) << "round " << round;

    // The restart reads the state file, whole, and its journal.
    ASSERT_TRUE(Json::parse(std::ifstream(home.state_file()), nullptr, false).is_object()) << "round " << round;
    ASSERT_TRUE(read_durable_state(home.state_file())) << "round " << round;
    WifiRuntime runtime;
    TeamSettings settings = loopback_team_settings(home.env());
    {
      std::lock_guard lock(runtime.shared->mutex);
      apply_snapshot(runtime.shared->state, seeded_snapshot());
      reload_wifi_state(runtime.shared->state, settings.env, system_now_ms());
    }
    // Every slice of the queue, each confirmed so that the next comes.
    std::set<std::string> queued;
    for (bool more = true; more;) {
      const Json pulled = Json::parse(tirer_mutations_wifi(runtime, settings));
      Json ops = Json::array();
      for (const Json& change : pulled["mutations"]) {
        queued.insert(change["op_uuid"]);
        ops.push_back(change["op_uuid"]);
      }
      std::string error;
      ASSERT_TRUE(confirmer_mutations_wifi(runtime, ops, settings, error)) << error;
      more = pulled.value("encore", false);
    }
    std::size_t lost = 0;
    for (const std::string& op : answered) lost += queued.contains(op) ? 0 : 1;
    std::cout << "[ round " << round << "  ] " << answered.size() << " changes answered, " << queued.size() << " found after the kill\n";
    EXPECT_EQ(lost, 0u) << "round " << round;
  }
}

// The owner's process dies between its pull and its own write, and the server is killed too:
// the changes come again until the owner says it stored them, and that word outlives a kill.
TEST(TeamCrash, HandedOverChangesComeAgainUntilTheOwnerConfirmsThem) {
  TempHome home;
  std::vector<std::string> sent;
  {
    ServerProcess server(home);
    ASSERT_NE(server.port, 0);
    const std::string token = login(server, "moussa");
    ASSERT_FALSE(token.empty());
    for (const char* op : {"op-a", "op-b", "op-c"}) {
      const Json change = {{"type", "upsert"}, {"table", "economat_vivres_dons_nature"}, {"op_uuid", op}, {"record", {{"id", op}}}};
      ASSERT_EQ(post(server.port, "/api/wifi/mutate", change, token).value("ok", false), true) << op;
      sent.push_back(op);
    }
    EXPECT_EQ(op_uuids(server.command("tirer_mutations_wifi")), sent);
    server.kill();  // before the owner's word
  }
  {
    ServerProcess server(home);
    ASSERT_NE(server.port, 0);
    EXPECT_EQ(op_uuids(server.command("tirer_mutations_wifi")), sent) << "the same changes, in the same order";
    EXPECT_EQ(server.command("confirmer_mutations_wifi", {{"opUuids", {"op-a", "op-b"}}}).value("restantes", -1), 1);
    EXPECT_EQ(op_uuids(server.command("tirer_mutations_wifi")), std::vector<std::string>{"op-c"});
    server.kill();  // right after the confirmation's answer
  }
  ServerProcess server(home);
  ASSERT_NE(server.port, 0);
  EXPECT_EQ(op_uuids(server.command("tirer_mutations_wifi")), std::vector<std::string>{"op-c"}) << "the confirmation held";
}

// A member's deletion, then a kill of the owner's process: before the owner pulled it, or once the
// owner said it stored it but before its page applied it. Restarted with the owner's snapshot,
// which still holds the record, the server keeps the deletion: a stale edit is not a plain
// success, and nobody is served the record.
TEST(TeamCrash, ADeletionStillMeetsAStaleEditAfterAKill) {
  struct Case {
    std::string label;
    bool confirmed;
    std::vector<std::string> left_for_the_owner;
  };
  const std::vector<Case> cases = {
      {"not pulled yet", false, {"op-del", "op-stale"}},
      {"stored by the owner, not applied", true, {"op-stale"}},
  };
  const Json removal = {{"type", "delete"}, {"table", "enfants_pensionnaires_orphelinat"}, {"op_uuid", "op-del"}, {"id", "e1"}};
  for (const Case& c : cases) {
    TempHome home;
    {
      ServerProcess server(home);
      ASSERT_NE(server.port, 0) << c.label;
      const std::string manager = login(server, "patron");
      ASSERT_EQ(post(server.port, "/api/wifi/mutate", removal, manager).value("ok", false), true) << c.label;
      if (c.confirmed) {
        EXPECT_EQ(op_uuids(server.command("tirer_mutations_wifi")), std::vector<std::string>{"op-del"}) << c.label;
        EXPECT_EQ(server.command("confirmer_mutations_wifi", {{"opUuids", {"op-del"}}}).value("restantes", -1), 0) << c.label;
      }
      server.kill();
    }
    ServerProcess server(home);
    ASSERT_NE(server.port, 0) << c.label;
    const std::string member = login(server, "moussa");
    ASSERT_FALSE(member.empty()) << c.label;
    const Json stale = {{"type", "upsert"},
                        {"table", "enfants_pensionnaires_orphelinat"},
                        {"op_uuid", "op-stale"},
                        {"base_version", 5},
                        {"record", {{"id", "e1"}, {"nom_enfant", "Ama (modifiée)"}}}};
    const Json answer = post(server.port, "/api/wifi/mutate", stale, member);
    ASSERT_TRUE(answer.is_object()) << c.label;
    EXPECT_EQ(answer.value("decision_proprietaire", false), true) << c.label << " " << answer.dump();
    EXPECT_FALSE(answer.contains("record")) << c.label << ": not a plain success";
    const Json served = get(server.port, "/api/wifi/snapshot", member);
    ASSERT_TRUE(served.is_object()) << c.label;
    for (const Json& row : served["tables"].value("enfants_pensionnaires_orphelinat", Json::array())) EXPECT_NE(row["id"], "e1") << c.label;
    bool marked = false;
    for (const Json& marker : served["tombstones"]) marked = marked || (marker["id"] == "e1" && marker["deleted_by"] == "patron");
    EXPECT_TRUE(marked) << c.label << " " << served["tombstones"].dump();
    // The owner meets what it has not stored yet: the deletion unless it did, and the edit left
    // to its decision. The deletion sent again by the phone that made it is done already.
    EXPECT_EQ(op_uuids(server.command("tirer_mutations_wifi")), c.left_for_the_owner) << c.label;
    EXPECT_EQ(post(server.port, "/api/wifi/mutate", removal, login(server, "patron")).value("idempotent", false), true) << c.label;
  }
}

// A member's edit the owner took in but keeps out of its data (in a conflict), then a kill of the
// server with that in its journal only. Restarted with the owner's data, which still serves the
// older version, the server still knows the member's: a stale "keep mine" meets it. Once the
// owner's data serves it, the server goes by that data again, on disk too.
TEST(TeamCrash, AVersionAcceptedAheadOfTheOwnerOutlivesAKill) {
  TempHome home;
  const Json edit = {{"type", "upsert"},
                     {"table", "enfants_pensionnaires_orphelinat"},
                     {"op_uuid", "op-a"},
                     {"base_version", 5},
                     {"record", {{"id", "e1"}, {"nom_enfant", "Ama A."}}}};
  Json accepted;
  {
    ServerProcess server(home);
    ASSERT_NE(server.port, 0);
    accepted = post(server.port, "/api/wifi/mutate", edit, login(server, "moussa")).value("record", Json());
    ASSERT_EQ(accepted.value("version_enregistrement", 0), 6) << accepted.dump();
    EXPECT_EQ(op_uuids(server.command("tirer_mutations_wifi")), std::vector<std::string>{"op-a"});
    EXPECT_EQ(server.command("confirmer_mutations_wifi", {{"opUuids", {"op-a"}}}).value("restantes", -1), 0);
    EXPECT_EQ(server.command("maj_snapshot_wifi", {{"snapshotJson", seeded_snapshot().dump()}}).value("ok", false), true);
    server.kill();
  }
  const Json written = Json::parse(std::ifstream(home.state_file()), nullptr, false);
  ASSERT_TRUE(written.is_object());
  EXPECT_EQ(written.value("accepted_ahead", Json::array()), Json::array()) << "the journal alone holds it";

  ServerProcess server(home);
  ASSERT_NE(server.port, 0);
  const std::string patron = login(server, "patron");
  const Json keep = {{"type", "upsert"},
                     {"table", "enfants_pensionnaires_orphelinat"},
                     {"op_uuid", "op-b"},
                     {"base_version", 5},
                     {"force", true},
                     {"record", {{"id", "e1"}, {"nom_enfant", "Ama B."}}}};
  const Answer stale = exchange(server.port, "/api/wifi/mutate", keep, patron);
  ASSERT_EQ(stale.status, 409) << stale.body.dump();
  EXPECT_EQ(stale.body["current"], accepted);
  EXPECT_TRUE(op_uuids(server.command("tirer_mutations_wifi")).empty());

  // The owner now serves the member's version.
  Json taken = seeded_snapshot();
  taken["tables"]["enfants_pensionnaires_orphelinat"][0] = accepted;
  EXPECT_EQ(server.command("maj_snapshot_wifi", {{"snapshotJson", taken.dump()}}).value("ok", false), true);
  EXPECT_EQ(home.durable_state()["accepted_ahead"], Json::array()) << "gone from disk";
  Json based_on_it = keep;
  based_on_it["op_uuid"] = "op-c";
  based_on_it["base_version"] = 6;
  const Answer fresh = exchange(server.port, "/api/wifi/mutate", based_on_it, patron);
  ASSERT_EQ(fresh.status, 200) << fresh.body.dump();
  EXPECT_EQ(fresh.body["record"]["version_enregistrement"], 7);
}

}  // namespace
}  // namespace talvek
