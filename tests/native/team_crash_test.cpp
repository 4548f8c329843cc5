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

Json post(std::uint16_t port, const std::string& path, const Json& body, const std::string& token = "") {
  const std::string text = body.dump();
  std::string raw = "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
  if (!token.empty()) raw += "Authorization: Bearer " + token + "\r\n";
  const std::string answer = http_round_trip(port, raw + "\r\n" + text);
  const auto head_end = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 200") || head_end == std::string::npos) return Json();
  return Json::parse(answer.substr(head_end + 4), nullptr, false);
}

struct ServerProcess {
  pid_t pid = -1;
  std::uint16_t port = 0;

  explicit ServerProcess(const TempHome& home) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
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
    if (spawned != 0) {
      pid = -1;
      ::close(out[0]);
      return;
    }
    // The child's first words on its own line: "port <n>".
    std::string seen;
    char c;
    while (::read(out[0], &c, 1) == 1) {
      if (c == '\n') {
        if (seen.starts_with("port ")) {
          port = static_cast<std::uint16_t>(std::stoul(seen.substr(5)));
          break;
        }
        seen.clear();
      } else {
        seen.push_back(c);
      }
    }
    ::close(out[0]);
  }
  void kill() {
    if (pid < 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~ServerProcess() { kill(); }
};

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
    std::set<std::string> queued;
    const Json pulled = Json::parse(tirer_mutations_wifi(runtime, settings));
    for (const Json& change : pulled["mutations"]) queued.insert(change["op_uuid"]);
    std::size_t lost = 0;
    for (const std::string& op : answered) lost += queued.contains(op) ? 0 : 1;
    std::cout << "[ round " << round << "  ] " << answered.size() << " changes answered, " << queued.size() << " found after the kill\n";
    EXPECT_EQ(lost, 0u) << "round " << round;
  }
}

}  // namespace
}  // namespace talvek
