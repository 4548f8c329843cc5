// Load on the team server over loopback: collaborators' changes from several threads while the
// owner pulls and pushes snapshots, then (with --serve) a server left running for wrk.
//   talvek-team-load                 changes: 8 threads x 250 distinct + 10 % duplicates
//   talvek-team-load --serve SECONDS  serves on 127.0.0.1 and prints "port <n>"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assets/embedded_files.hpp"
#include "team/server.hpp"
#include "team/team_commands.hpp"
#include "team/team_settings.hpp"

namespace {

using talvek::Json;
using namespace std::chrono_literals;

constexpr int kThreads = 8;
constexpr int kDistinctPerThread = 250;
constexpr int kDuplicatesPerThread = kDistinctPerThread / 10;
constexpr const char* kTable = "enfants_pensionnaires_orphelinat";

std::string request(std::uint16_t port, const std::string& raw) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      std::this_thread::sleep_for(2ms);
      continue;
    }
    ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[16384];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    // Closed at once when the connection cap is reached: try again.
    if (!answer.empty()) return answer;
    std::this_thread::sleep_for(2ms);
  }
  return "";
}

Json post(std::uint16_t port, const std::string& path, const Json& body, const std::string& token = "") {
  const std::string text = body.dump();
  std::string raw = "POST " + path + " HTTP/1.1\r\nHost: bench\r\nContent-Length: " + std::to_string(text.size()) + "\r\n";
  if (!token.empty()) raw += "Authorization: Bearer " + token + "\r\n";
  const std::string answer = request(port, raw + "\r\n" + text);
  const auto body_start = answer.find("\r\n\r\n");
  if (body_start == std::string::npos) return Json();
  return Json::parse(answer.substr(body_start + 4), nullptr, false);
}

Json snapshot(const std::vector<Json>& rows) {
  Json comptes = Json::array();
  for (int i = 0; i < kThreads; ++i) {
    const std::string n = std::to_string(i);
    comptes.push_back({{"id", std::string("c").append(n)},
                       {"identifiant", std::string("collab").append(n)},
                       {"role", "gestionnaire"},
                       {"actif", true},
                       {"pin_hash_hex", std::string(64, 'a')}});
  }
  return Json{{"identifiant_paquet", "com.talvek.foyora"},
              {"structure", {{"nomOrganisme", "Banc d'essai"}}},
              {"comptes", comptes},
              {"tables", {{kTable, rows}}},
              {"tombstones", Json::array()}};
}

struct Bench {
  std::filesystem::path home;
  talvek::WifiRuntime runtime;
  std::shared_ptr<talvek::TeamSettings> settings;
  std::uint16_t port = 0;

  Bench() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvek-bench-XXXXXX").string();
    home = ::mkdtemp(pattern.data());
    settings = std::make_shared<talvek::TeamSettings>(talvek::loopback_team_settings(
        [root = home](std::string_view name) -> std::optional<std::string> {
          if (name == "XDG_DATA_HOME") return root.string();
          return std::nullopt;
        }));
    settings->default_port = 0;  // any free port
    settings->discovery_port = 0;
    // wrk's 32 connections all come from 127.0.0.1: this measures throughput, not the per-device cap.
    settings->max_connections_per_address = settings->max_connections;
    const auto outcome = talvek::start_wifi_server(runtime, 0, snapshot({}).dump(), settings, &talvek::EmbeddedFiles::built_in());
    if (!outcome.ok) {
      std::fprintf(stderr, "%s\n", outcome.text.c_str());
      std::exit(1);
    }
    port = Json::parse(outcome.text)["port"];
  }
  ~Bench() {
    runtime.running->store(false);
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
  }
};

int run_changes() {
  Bench bench;
  std::vector<std::string> tokens;
  for (int i = 0; i < kThreads; ++i) {
    const Json grant = post(bench.port, "/api/wifi/login",
                            {{"identifiant", "collab" + std::to_string(i)}, {"pin_hash_hex", std::string(64, 'a')}});
    tokens.push_back(grant.value("token", ""));
  }

  std::mutex sent_mutex;
  std::set<std::string> acknowledged;  // distinct changes answered as applied
  std::atomic<int> idempotent{0}, refused{0}, requests{0};
  std::atomic<bool> clients_done{false};

  // The owner: pulls, applies to its own copy, pushes a full snapshot every 50 ms.
  std::map<std::string, int> pulled;  // op_uuid -> times handed over
  std::map<std::string, Json> owner_rows;
  auto owner_round = [&] {
    const Json pull = Json::parse(talvek::tirer_mutations_wifi(bench.runtime, *bench.settings));
    for (const Json& change : pull["mutations"]) {
      ++pulled[change["op_uuid"].get<std::string>()];
      owner_rows[change["record"]["id"].get<std::string>()] = change["record"];
    }
    std::vector<Json> rows;
    for (const auto& [id, row] : owner_rows) rows.push_back(row);
    std::string error;
    talvek::maj_snapshot_wifi(bench.runtime, snapshot(rows).dump(), error);
  };
  std::thread owner([&] {
    while (!clients_done.load()) {
      owner_round();
      std::this_thread::sleep_for(50ms);
    }
  });

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      auto send = [&](const std::string& op, int n) {
        const Json body = {{"type", "upsert"},
                           {"table", kTable},
                           {"op_uuid", op},
                           {"record", {{"id", "r-" + std::to_string(t) + "-" + std::to_string(n)}, {"nom_enfant", "Enfant"}}}};
        const Json answer = post(bench.port, "/api/wifi/mutate", body, tokens[t]);
        ++requests;
        if (answer.is_object() && answer.value("idempotent", false)) {
          ++idempotent;
        } else if (answer.is_object() && answer.value("ok", false)) {
          std::lock_guard lock(sent_mutex);
          acknowledged.insert(op);
        } else {
          ++refused;
        }
      };
      for (int n = 0; n < kDistinctPerThread; ++n) {
        const std::string op = "op-" + std::to_string(t) + "-" + std::to_string(n);
        send(op, n);
        // One change in ten is sent again, as a client does when an answer got lost.
        if (n % 10 == 9) send(op, n);
      }
    });
  }
  for (auto& client : clients) client.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  clients_done.store(true);
  owner.join();
  owner_round();

  int duplicates_applied = 0;
  for (const auto& [op, times] : pulled) duplicates_applied += times - 1;
  int lost = 0;
  for (const auto& op : acknowledged) lost += pulled.contains(op) ? 0 : 1;
  std::printf("distinct sent: %d\n", kThreads * kDistinctPerThread);
  std::printf("acknowledged: %zu\n", acknowledged.size());
  std::printf("duplicates sent: %d (answered idempotent: %d)\n", kThreads * kDuplicatesPerThread, idempotent.load());
  std::printf("refused: %d\n", refused.load());
  std::printf("pulled: %zu\n", pulled.size());
  std::printf("duplicates applied: %d\n", duplicates_applied);
  std::printf("lost: %d\n", lost);
  std::printf("mutate requests per second: %.0f\n", requests.load() / seconds);
  return duplicates_applied == 0 && lost == 0 && refused == 0 ? 0 : 1;
}

int run_serve(int seconds) {
  Bench bench;
  std::printf("port %u\n", bench.port);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--serve") == 0) return run_serve(std::atoi(argv[2]));
  return run_changes();
}
