// Load on the team server over loopback: collaborators' changes from several threads while the
// owner pulls and pushes snapshots, a burst of small changes over a large served copy, and (with
// --serve) a server left running for wrk.
//   talvek-team-load                 changes: 8 threads x 250 distinct + 10 % duplicates, the
//                                    owner confirming what it stored after each pull
//   talvek-team-load --burst [--members N] [--changes N] [--records-mb N] [--queued]
//       N members (5) each send N small changes (1,000) as fast as they can while the server
//       holds about N MiB of records (15): in the owner's snapshot, which the owner pulls and
//       pushes every 2 seconds, or with --queued as members' changes the owner has not pulled
//       yet. Another member sends one change every 100 ms meanwhile. Prints the bytes the process
//       wrote to files per accepted change (write_bytes of /proc/self/io, what reaches the disk
//       by whole pages, and wchar, the bytes handed to write(); the sockets' bytes go through
//       send() and count in neither), their ratio to the state file's size (the state as one
//       file, sampled every 100 ms during the burst), and the honest member's answer times.
//   talvek-team-load --logins        8 connections x 150 reconnections of one member (one device
//                                    with three labels, then twenty addresses) while another
//                                    member logs in every 50 ms: the flood's rate and the other
//                                    member's login times
//   talvek-team-load --resends [SECONDS]  one accepted change of 1 MB sent again from 16
//                                    connections for SECONDS (10) while another member makes an
//                                    ordinary change every 100 ms: the answers to the re-sends,
//                                    the bytes sent back, and the other member's answer times,
//                                    alone (SECONDS / 2 before) and meanwhile
//   talvek-team-load --slow-bodies [N]  N changes of 700 KB (6), each arriving at 40 KB/s, while
//                                    another member makes an ordinary change every 100 ms: that
//                                    member's answer times, alone (5 s before) and meanwhile
//   talvek-team-load --squat [SECONDS]  an honest member's change and snapshot read and a
//                                    colleague's login every 100 ms for SECONDS (10): alone, then
//                                    beside connections held open without finishing (16 changes of
//                                    1 MiB without a session, the same with one member's session,
//                                    8 devices x 8 logins): answer times and share of 200s
//   talvek-team-load --serve SECONDS  serves on 127.0.0.1 and prints "port <n>"
#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

  // With `device_cap` the server keeps its own cap of connections per address; without it wrk's 32
  // connections, all from 127.0.0.1, measure throughput rather than that cap.
  explicit Bench(const Json& first = snapshot({}), bool device_cap = false) {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvek-bench-XXXXXX").string();
    home = ::mkdtemp(pattern.data());
    settings = std::make_shared<talvek::TeamSettings>(talvek::loopback_team_settings(
        [root = home](std::string_view name) -> std::optional<std::string> {
          if (name == "XDG_DATA_HOME") return root.string();
          return std::nullopt;
        }));
    settings->default_port = 0;  // any free port
    settings->discovery_port = 0;
    if (!device_cap) settings->max_connections_per_address = settings->max_connections;
    const auto outcome = talvek::start_wifi_server(runtime, 0, first.dump(), settings, &talvek::EmbeddedFiles::built_in());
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

// The owner's word, once it has stored what it pulled: those changes leave the server's queue.
void confirm_pulled(talvek::WifiRuntime& runtime, const talvek::TeamSettings& settings, const Json& pull) {
  Json stored = Json::array();
  for (const Json& change : pull["mutations"]) stored.push_back(change["op_uuid"]);
  if (stored.empty()) return;
  std::string error;
  if (!talvek::confirmer_mutations_wifi(runtime, stored, settings, error)) std::fprintf(stderr, "%s\n", error.c_str());
}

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
    confirm_pulled(bench.runtime, *bench.settings, pull);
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

struct ProcessWrites {
  std::uint64_t to_disk = 0;     // write_bytes
  std::uint64_t to_write = 0;    // wchar
};

ProcessWrites process_writes() {
  ProcessWrites writes;
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "write_bytes:") writes.to_disk = value;
    if (key == "wchar:") writes.to_write = value;
  }
  return writes;
}

std::uintmax_t size_or_zero(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

constexpr const char* kModuleTables[] = {"enfants_pensionnaires_orphelinat", "scolarite_apprentissage_orphelinat",
                                         "economat_vivres_dons_nature", "personnel_gardes_benevoles_orphelinat",
                                         "dons_parrainages_caisse_orphelinat"};

// About `megabytes` MiB of records of about 1.5 KB, spread over the five module tables.
Json owner_records(int megabytes) {
  Json tables = Json::object();
  const int count = megabytes * 1024 * 1024 / 1'536;
  for (int i = 0; i < count; ++i) {
    const char* table = kModuleTables[i % 5];
    tables[table].push_back({{"id", "fiche-" + std::to_string(i)},
                             {"version_enregistrement", 1},
                             {"cree_le", "2026-01-01T00:00:00.000Z"},
                             {"modifie_le", "2026-01-01T00:00:00.000Z"},
                             {"nom", "Nom " + std::to_string(i)},
                             {"observations", std::string(1'380, 'o')}});
  }
  return tables;
}

int run_burst(int members, int changes, int megabytes, bool queued) {
  std::vector<std::string> names;
  for (int i = 0; i < members; ++i) names.push_back("membre" + std::to_string(i));
  names.push_back("honnete");
  Json comptes = Json::array();
  for (std::size_t i = 0; i < names.size(); ++i) {
    comptes.push_back({{"id", "c-" + names[i]}, {"identifiant", names[i]}, {"role", "gestionnaire"}, {"actif", true},
                       {"pin_hash_hex", std::string(64, 'a')}});
  }
  Json snapshot = {{"identifiant_paquet", "com.talvek.foyora"},
                   {"structure", {{"nomOrganisme", "Banc d'essai"}}},
                   {"comptes", comptes},
                   {"tables", queued ? Json::object() : owner_records(megabytes)},
                   {"tombstones", Json::array()}};

  // The server, as in the other modes, with its state file under the temporary folder (a disk).
  std::string pattern = (std::filesystem::temp_directory_path() / "talvek-bench-XXXXXX").string();
  const std::filesystem::path home = ::mkdtemp(pattern.data());
  auto settings = std::make_shared<talvek::TeamSettings>(talvek::loopback_team_settings(
      [root = home](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_DATA_HOME") return root.string();
        return std::nullopt;
      }));
  settings->default_port = 0;
  settings->discovery_port = 0;
  settings->max_connections_per_address = settings->max_connections;
  talvek::WifiRuntime runtime;
  const auto outcome = talvek::start_wifi_server(runtime, 0, snapshot.dump(), settings, &talvek::EmbeddedFiles::built_in());
  if (!outcome.ok) {
    std::fprintf(stderr, "%s\n", outcome.text.c_str());
    return 1;
  }
  const auto port = Json::parse(outcome.text)["port"].get<std::uint16_t>();
  const auto state_file = home / "TALVEK" / "com.talvek.foyora" / "wifi_state.json";

  std::vector<std::string> tokens;
  for (const std::string& name : names) {
    tokens.push_back(post(port, "/api/wifi/login", {{"identifiant", name}, {"pin_hash_hex", std::string(64, 'a')}}).value("token", ""));
  }
  if (queued) {
    // Members' changes the owner has not pulled yet: they are kept in the state file.
    std::lock_guard lock(runtime.shared->mutex);
    talvek::WifiState& state = runtime.shared->state;
    int n = 0;
    const Json records = owner_records(megabytes);
    for (const auto& [table, rows] : records.items()) {
      for (const Json& row : rows) {
        state.mutations.push_back({{"op_uuid", "attente-" + std::to_string(n++)}, {"record", row}, {"table", table}, {"type", "upsert"},
                                   {"utilisateur", "membre0"}});
      }
    }
    talvek::persist_wifi_state(state, settings->env);
  }

  std::atomic<bool> bursting{true};
  // The owner: every 2 seconds, pulls the changes and pushes its whole snapshot with them.
  std::thread owner;
  if (!queued) {
    owner = std::thread([&] {
      Json rows = snapshot["tables"];
      while (bursting.load()) {
        for (int i = 0; i < 20 && bursting.load(); ++i) std::this_thread::sleep_for(100ms);
        const Json pull = Json::parse(talvek::tirer_mutations_wifi(runtime, *settings));
        for (const Json& change : pull["mutations"]) rows[change["table"].get<std::string>()].push_back(change["record"]);
        confirm_pulled(runtime, *settings, pull);
        Json pushed = snapshot;
        pushed["tables"] = rows;
        std::string error;
        talvek::maj_snapshot_wifi(runtime, pushed.dump(), error);
      }
    });
  }

  // The state file's size during the burst: what the state takes as one file, every 100 ms while
  // it is small; a large one is taken at the start and the end only, since writing it out holds
  // the server's lock as long as the largest answer times measured here.
  std::atomic<bool> senders_done{false};
  double state_bytes_sum = 0;
  int state_samples = 0;
  double last_state_bytes = 0;
  auto sample_state = [&] {
    std::lock_guard lock(runtime.shared->mutex);
    const talvek::WifiState& state = runtime.shared->state;
    last_state_bytes = static_cast<double>(talvek::state_file_object(state).dump().size());
    state_bytes_sum += last_state_bytes;
    ++state_samples;
  };
  sample_state();
  const ProcessWrites before = process_writes();
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> accepted{0}, refused{0};
  std::vector<std::thread> senders;
  for (int m = 0; m < members; ++m) {
    senders.emplace_back([&, m] {
      for (int n = 0; n < changes; ++n) {
        const Json body = {{"type", "upsert"},
                           {"table", "economat_vivres_dons_nature"},
                           {"op_uuid", "rafale-" + std::to_string(m) + "-" + std::to_string(n)},
                           {"record", {{"id", "rafale-" + std::to_string(m) + "-" + std::to_string(n % 100)}, {"quantite", n}}}};
        const Json answer = post(port, "/api/wifi/mutate", body, tokens[static_cast<std::size_t>(m)]);
        (answer.is_object() && answer.value("ok", false) ? accepted : refused) += 1;
      }
    });
  }
  std::vector<double> honest_ms;
  int honest_accepted = 0;
  std::thread honest([&] {
    for (int n = 0; bursting.load(); ++n) {
      const auto asked = std::chrono::steady_clock::now();
      const Json answer = post(port, "/api/wifi/mutate",
                               {{"type", "upsert"},
                                {"table", "dons_parrainages_caisse_orphelinat"},
                                {"op_uuid", "honnete-" + std::to_string(n)},
                                {"record", {{"id", "don-" + std::to_string(n)}, {"montant", 5000}}}},
                               tokens.back());
      const auto answered = std::chrono::steady_clock::now();
      if (!bursting.load()) break;
      honest_ms.push_back(std::chrono::duration<double, std::milli>(answered - asked).count());
      honest_accepted += answer.is_object() && answer.value("ok", false) ? 1 : 0;
      std::this_thread::sleep_until(asked + 100ms);
    }
  });
  std::thread sampler([&] {
    while (!senders_done.load()) {
      if (last_state_bytes < 1024 * 1024) sample_state();
      std::this_thread::sleep_for(100ms);
    }
  });
  for (auto& sender : senders) sender.join();
  const ProcessWrites after = process_writes();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  senders_done.store(true);
  sampler.join();
  bursting.store(false);
  honest.join();
  sample_state();
  const double state_bytes = state_bytes_sum / state_samples;
  const auto journal_bytes = size_or_zero(state_file.parent_path() / "wifi_state.journal");
  if (owner.joinable()) owner.join();
  runtime.running->store(false);
  const int done = accepted.load() + honest_accepted;
  const double disk_per_change = done > 0 ? static_cast<double>(after.to_disk - before.to_disk) / done : 0;
  const double write_per_change = done > 0 ? static_cast<double>(after.to_write - before.to_write) / done : 0;
  std::sort(honest_ms.begin(), honest_ms.end());
  auto percentile = [&](double p) {
    return honest_ms.empty() ? 0.0 : honest_ms[std::min(honest_ms.size() - 1, static_cast<std::size_t>(p * static_cast<double>(honest_ms.size())))];
  };
  std::printf("records on the server: %d MiB %s\n", megabytes, queued ? "queued for the owner (not pulled)" : "in the owner's snapshot, pulled and pushed every 2 s");
  std::printf("burst: %d members x %d changes in %.1f s: %d accepted, %d refused; honest member: %d sent, %d accepted\n", members,
              changes, seconds, accepted.load(), refused.load(), static_cast<int>(honest_ms.size()), honest_accepted);
  std::printf("state file's size, written whole, during the burst: %.0f bytes on average (%d samples); a journal beside it: %ju bytes at the end\n",
              state_bytes, state_samples, static_cast<std::uintmax_t>(journal_bytes));
  std::printf("bytes written per accepted change: %.0f to disk (write_bytes), %.0f through write() (wchar)\n", disk_per_change,
              write_per_change);
  std::printf("ratio to the state file's size: %.3g (write_bytes), %.3g (wchar)\n", state_bytes > 0 ? disk_per_change / state_bytes : 0.0,
              state_bytes > 0 ? write_per_change / state_bytes : 0.0);
  std::printf("honest member's answer time: median %.1f ms, p95 %.1f ms, max %.1f ms\n", percentile(0.5), percentile(0.95),
              honest_ms.empty() ? 0.0 : honest_ms.back());
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;
}

// One request from `source`: `send` writes it on the connected socket, then the answer is read
// until the server closes the connection.
std::string exchange_from(const std::string& source, std::uint16_t port, const std::function<void(int)>& send) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    send(fd);
    char buffer[16384];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::string request_from(const std::string& source, std::uint16_t port, const std::string& raw) {
  return exchange_from(source, port, [&raw](int fd) { ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL); });
}

std::string post_from(const std::string& source, std::uint16_t port, const std::string& path, const Json& body,
                      const std::string& token = "") {
  const std::string text = body.dump();
  const std::string authorization = token.empty() ? "" : "Authorization: Bearer " + token + "\r\n";
  return request_from(source, port,
                      "POST " + path + " HTTP/1.1\r\nHost: bench\r\n" + authorization + "Content-Length: " + std::to_string(text.size()) +
                          "\r\n\r\n" + text);
}

int run_logins() {
  const Json accounts = Json::array({{{"id", "c-flot"}, {"identifiant", "flot"}, {"actif", true}, {"reconnect_secret", std::string(64, '9')}},
                                     {{"id", "c-honnete"}, {"identifiant", "honnete"}, {"actif", true}, {"pin_hash_hex", std::string(64, 'a')}}});
  Json first = snapshot({});
  first["comptes"] = accounts;
  Bench bench(first, true);
  std::atomic<int> granted{0}, busy{0};
  std::atomic<bool> flooding{true};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> flood;
  for (int t = 0; t < 8; ++t) {
    flood.emplace_back([&, t] {
      const char* labels[] = {"Téléphone Android", "iPhone / iPad", "Ordinateur Mac"};
      for (int i = 0; i < 150; ++i) {
        const bool one_device = i < 75;
        const std::string source = one_device ? "127.0.0.2" : "127.0.9." + std::to_string(1 + (t * 150 + i) % 20);
        const std::string answer = post_from(source, bench.port, "/api/wifi/reconnexion",
                                             {{"identifiant", "flot"}, {"reconnect_secret", std::string(64, '9')},
                                              {"device_label", one_device ? labels[i % 3] : labels[0]}});
        if (answer.starts_with("HTTP/1.1 200")) ++granted;
        // Eight at once from one address is the cap: one may come before the last one has left.
        if (answer.starts_with("HTTP/1.1 503")) ++busy;
      }
    });
  }
  std::vector<double> honest_ms;
  int honest_refused = 0;
  std::thread honest([&] {
    while (flooding.load()) {
      const auto asked = std::chrono::steady_clock::now();
      const std::string answer =
          post_from("127.0.0.3", bench.port, "/api/wifi/login", {{"identifiant", "honnete"}, {"pin_hash_hex", std::string(64, 'a')}});
      const auto answered = std::chrono::steady_clock::now();
      if (!flooding.load()) break;
      honest_ms.push_back(std::chrono::duration<double, std::milli>(answered - asked).count());
      honest_refused += answer.starts_with("HTTP/1.1 200") ? 0 : 1;
      std::this_thread::sleep_until(asked + 50ms);
    }
  });
  for (auto& thread : flood) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  flooding.store(false);
  honest.join();
  std::sort(honest_ms.begin(), honest_ms.end());
  auto percentile = [&](double p) {
    return honest_ms.empty() ? 0.0 : honest_ms[std::min(honest_ms.size() - 1, static_cast<std::size_t>(p * static_cast<double>(honest_ms.size())))];
  };
  std::printf("flood: 1200 reconnections of one member in %.1f s (%.0f per second): %d granted, %d answered busy\n", seconds,
              1200 / seconds, granted.load(), busy.load());
  std::printf("another member's logins meanwhile: %zu, %d refused; median %.1f ms, p95 %.1f ms, max %.1f ms\n", honest_ms.size(),
              honest_refused, percentile(0.5), percentile(0.95), honest_ms.empty() ? 0.0 : honest_ms.back());
  return honest_refused == 0 ? 0 : 1;
}

// Two members: one who sends heavy changes, one who makes ordinary changes.
Json two_members() {
  Json first = snapshot({});
  first["comptes"] = Json::array({{{"id", "c-flot"}, {"identifiant", "flot"}, {"role", "gestionnaire"}, {"actif", true},
                                   {"pin_hash_hex", std::string(64, 'a')}},
                                  {{"id", "c-honnete"}, {"identifiant", "honnete"}, {"role", "gestionnaire"}, {"actif", true},
                                   {"pin_hash_hex", std::string(64, 'a')}}});
  return first;
}

std::string token_from(const std::string& source, std::uint16_t port, const std::string& name) {
  const std::string answer = post_from(source, port, "/api/wifi/login", {{"identifiant", name}, {"pin_hash_hex", std::string(64, 'a')}});
  const auto body = answer.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : Json::parse(answer.substr(body + 4), nullptr, false).value("token", "");
}

// The owner's device: pulls, confirms and pushes every 2 seconds until `running` is cleared.
std::thread owner_every_two_seconds(Bench& bench, const Json& first, std::atomic<bool>& running) {
  return std::thread([&bench, first, &running] {
    Json rows = Json::array();
    while (running.load()) {
      for (int i = 0; i < 20 && running.load(); ++i) std::this_thread::sleep_for(100ms);
      const Json pull = Json::parse(talvek::tirer_mutations_wifi(bench.runtime, *bench.settings));
      for (const Json& change : pull["mutations"]) rows.push_back(change["record"]);
      confirm_pulled(bench.runtime, *bench.settings, pull);
      Json pushed = first;
      pushed["tables"] = {{kTable, rows}};
      std::string error;
      talvek::maj_snapshot_wifi(bench.runtime, pushed.dump(), error);
    }
  });
}

// An ordinary member's changes, one every 100 ms from 127.0.0.4: their answer times in ms, and how
// many were refused.
struct AnswerTimes {
  std::vector<double> ms;
  int refused = 0;
};

AnswerTimes honest_changes(std::uint16_t port, const std::string& token, const std::string& label,
                           const std::function<bool()>& go_on) {
  AnswerTimes times;
  for (int n = 0; go_on(); ++n) {
    const Json change = {{"type", "upsert"},
                         {"table", kTable},
                         {"op_uuid", label + "-" + std::to_string(n)},
                         {"record", {{"id", label + "-" + std::to_string(n)}, {"nom_enfant", "Enfant"}}}};
    const auto asked = std::chrono::steady_clock::now();
    const std::string answer = post_from("127.0.0.4", port, "/api/wifi/mutate", change, token);
    times.ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    if (!answer.starts_with("HTTP/1.1 200")) ++times.refused;
    std::this_thread::sleep_until(asked + 100ms);
  }
  return times;
}

AnswerTimes honest_changes_for(std::uint16_t port, const std::string& token, const std::string& label, std::chrono::seconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  return honest_changes(port, token, label, [end] { return std::chrono::steady_clock::now() < end; });
}

double percentile(std::vector<double> times, double p) {
  std::sort(times.begin(), times.end());
  return times.empty() ? 0.0 : times[std::min(times.size() - 1, static_cast<std::size_t>(p * static_cast<double>(times.size())))];
}

void print_answer_times(const char* when, const AnswerTimes& times) {
  std::printf("honest member %s: %zu changes, %d refused; median %.1f ms, p95 %.1f ms, max %.1f ms\n", when, times.ms.size(),
              times.refused, percentile(times.ms, 0.5), percentile(times.ms, 0.95), percentile(times.ms, 1.0));
}

void print_median_ratio(const AnswerTimes& meanwhile, const AnswerTimes& alone) {
  std::printf("median meanwhile / median alone: %.1f\n", percentile(meanwhile.ms, 0.5) / std::max(percentile(alone.ms, 0.5), 0.001));
}

std::string mutate_request(const std::string& token, const std::string& text) {
  return "POST /api/wifi/mutate HTTP/1.1\r\nHost: bench\r\nAuthorization: Bearer " + token +
         "\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
}

// One accepted change of 1 MB sent again and again from 16 connections (two devices of eight),
// while another member makes an ordinary change every 100 ms; the same member's changes alone
// first. The owner pulls, confirms and pushes every 2 seconds throughout.
int run_resends(int seconds) {
  const Json first = two_members();
  Bench bench(first, true);
  const std::string flooder = token_from("127.0.0.2", bench.port, "flot");
  const std::string honest = token_from("127.0.0.4", bench.port, "honnete");
  const Json heavy = {{"type", "upsert"},
                      {"table", kTable},
                      {"op_uuid", "lourd-1"},
                      {"record", {{"id", "lourd"}, {"observations", std::string(1'000'000, 'o')}}}};
  const std::string heavy_text = heavy.dump();
  const std::string heavy_request = mutate_request(flooder, heavy_text);
  if (!request_from("127.0.0.2", bench.port, heavy_request).starts_with("HTTP/1.1 200")) {
    std::fprintf(stderr, "the first send was not accepted\n");
    return 1;
  }

  std::atomic<bool> running{true};
  std::thread owner = owner_every_two_seconds(bench, first, running);
  const AnswerTimes alone = honest_changes_for(bench.port, honest, "seul", std::chrono::seconds(seconds / 2));

  std::atomic<bool> flooding{true};
  std::atomic<int> answered_done{0}, answered_busy{0}, other{0};
  std::atomic<std::uint64_t> bytes_back{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 16; ++t) {
    flood.emplace_back([&, t] {
      const std::string source = t < 8 ? "127.0.0.2" : "127.0.0.3";
      while (flooding.load()) {
        const std::string answer = request_from(source, bench.port, heavy_request);
        bytes_back += answer.size();
        if (answer.starts_with("HTTP/1.1 200")) {
          ++answered_done;
        } else if (answer.starts_with("HTTP/1.1 503")) {
          ++answered_busy;
        } else {
          ++other;
        }
      }
    });
  }
  const AnswerTimes flooded = honest_changes_for(bench.port, honest, "pendant", std::chrono::seconds(seconds));
  flooding.store(false);
  for (auto& thread : flood) thread.join();
  running.store(false);
  owner.join();

  std::printf("one accepted change of %zu bytes sent again from 16 connections for %d s: %d answered done, %d answered 503, %d other; "
              "%.1f MB sent back in all\n",
              heavy_text.size(), seconds, answered_done.load(), answered_busy.load(), other.load(),
              static_cast<double>(bytes_back.load()) / 1e6);
  print_answer_times("alone", alone);
  print_answer_times("meanwhile", flooded);
  print_median_ratio(flooded, alone);
  return 0;
}

// Sends `raw` from `source` at `bytes_per_second`, a slice every 50 ms, then reads the answer.
std::string paced_request_from(const std::string& source, std::uint16_t port, const std::string& raw, std::size_t bytes_per_second) {
  return exchange_from(source, port, [&](int fd) {
    const std::size_t slice = std::max<std::size_t>(1, bytes_per_second / 20);
    auto next = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < raw.size(); sent += slice) {
      std::this_thread::sleep_until(next);
      next += 50ms;
      if (::send(fd, raw.data() + sent, std::min(slice, raw.size() - sent), MSG_NOSIGNAL) < 0) break;
    }
  });
}

// `connections` changes of 700 KB, each arriving at 40 KB/s (about 18 s) from two devices, while
// another member makes an ordinary change every 100 ms; that member's changes alone first (5 s).
int run_slow_bodies(int connections) {
  const Json first = two_members();
  Bench bench(first, true);
  const std::string slow = token_from("127.0.0.2", bench.port, "flot");
  const std::string honest = token_from("127.0.0.4", bench.port, "honnete");
  std::atomic<bool> running{true};
  std::thread owner = owner_every_two_seconds(bench, first, running);
  const AnswerTimes alone = honest_changes_for(bench.port, honest, "seul", 5s);

  std::atomic<int> sending{connections}, stored{0}, other{0}, sent_again{0};
  std::vector<std::thread> senders;
  const auto started = std::chrono::steady_clock::now();
  for (int t = 0; t < connections; ++t) {
    senders.emplace_back([&, t] {
      const std::string op = "lent-" + std::to_string(t);
      const Json change = {{"type", "upsert"},
                           {"table", kTable},
                           {"op_uuid", op},
                           {"record", {{"id", op}, {"observations", std::string(700'000, 'o')}}}};
      std::string answer;
      // Beyond one member's share of the bytes held at once, a change is answered busy and her
      // device sends it again a moment later.
      for (;;) {
        answer = paced_request_from(t % 2 == 0 ? "127.0.0.2" : "127.0.0.3", bench.port, mutate_request(slow, change.dump()), 40'000);
        // Its answer may be lost when the server closes before the rest of its body was sent.
        const bool busy = answer.empty() || (answer.starts_with("HTTP/1.1 503") && answer.find("lien_trop_lent") == std::string::npos);
        if (!busy) break;
        ++sent_again;
        std::this_thread::sleep_for(1s);
      }
      ++(answer.starts_with("HTTP/1.1 200") ? stored : other);
      --sending;
    });
  }
  const AnswerTimes meanwhile = honest_changes(bench.port, honest, "pendant", [&] { return sending.load() > 0; });
  for (auto& thread : senders) thread.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  running.store(false);
  owner.join();

  std::printf("%d changes of 700 KB at 40 KB/s each: %d stored, %d not, %d times answered busy and sent again; the last "
              "answered after %.1f s\n",
              connections, stored.load(), other.load(), sent_again.load(), seconds);
  print_answer_times("alone", alone);
  print_answer_times("meanwhile", meanwhile);
  print_median_ratio(meanwhile, alone);
  return other.load() == 0 ? 0 : 1;
}

// Devices holding connections they never finish: each connection sends `head`, then `step` bytes
// of body every 100 ms, and opens again as soon as the server answers or closes it.
class Squat {
 public:
  Squat(std::uint16_t port, const std::vector<std::string>& sources, int per_source, std::string head, std::size_t step)
      : head_(std::move(head)), step_(step) {
    for (const std::string& source : sources) {
      for (int i = 0; i < per_source; ++i) threads_.emplace_back([this, source, port] { hold(source, port); });
    }
  }
  ~Squat() {
    running_.store(false);
    for (auto& thread : threads_) thread.join();
  }

 private:
  void hold(const std::string& source, std::uint16_t port) {
    while (running_.load()) {
      exchange_from(source, port, [this](int fd) {
        if (::send(fd, head_.data(), head_.size(), MSG_NOSIGNAL) < 0) return;
        const std::string piece(step_, 'x');
        for (;;) {
          pollfd item{fd, POLLIN, 0};
          if (!running_.load() || ::poll(&item, 1, 100) != 0) return;
          if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) return;
        }
      });
      std::this_thread::sleep_for(2ms);
    }
  }
  std::string head_;
  std::size_t step_;
  std::atomic<bool> running_{true};
  std::vector<std::thread> threads_;
};

// One kind of an honest member's requests: answer times in ms and how many were answered 200.
struct Asked {
  std::vector<double> ms;
  int ok = 0;
  void count(const std::chrono::steady_clock::time_point asked, const std::string& answer) {
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
    if (answer.starts_with("HTTP/1.1 200")) ++ok;
  }
  void print(const char* what) const {
    std::printf("  %-6s %3d of %3zu answered 200 (%5.1f %%); median %7.1f ms, p95 %7.1f ms\n", what, ok, ms.size(),
                ms.empty() ? 0.0 : 100.0 * ok / static_cast<double>(ms.size()), percentile(ms, 0.5), percentile(ms, 0.95));
  }
};

// For `seconds`, one round every 100 ms of an honest member's change and snapshot read (from
// 127.0.0.4) and a colleague's login (from 127.0.0.5), while `squat` (when any) holds its
// connections. Prints the answer times and the share of 200s of each.
void honest_rounds(Bench& bench, const std::string& token, const char* label, int seconds) {
  Asked writes, reads, logins;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
    const auto asked = std::chrono::steady_clock::now();
    const std::string op = std::string(label) + "-" + std::to_string(n);
    writes.count(asked, post_from("127.0.0.4", bench.port, "/api/wifi/mutate",
                                  {{"type", "upsert"}, {"table", kTable}, {"op_uuid", op}, {"record", {{"id", op}, {"nom_enfant", "Enfant"}}}},
                                  token));
    const auto read_asked = std::chrono::steady_clock::now();
    reads.count(read_asked, request_from("127.0.0.4", bench.port,
                                         "GET /api/wifi/snapshot HTTP/1.1\r\nHost: bench\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
    const auto login_asked = std::chrono::steady_clock::now();
    logins.count(login_asked,
                 post_from("127.0.0.5", bench.port, "/api/wifi/login", {{"identifiant", "collegue"}, {"pin_hash_hex", std::string(64, 'a')}}));
    std::this_thread::sleep_until(asked + 100ms);
  }
  std::printf("%s:\n", label);
  writes.print("writes");
  reads.print("reads");
  logins.print("logins");
}

std::string announced_post(const std::string& path, std::size_t length, const std::string& token) {
  const std::string authorization = token.empty() ? "" : "Authorization: Bearer " + token + "\r\n";
  return "POST " + path + " HTTP/1.1\r\nHost: bench\r\n" + authorization + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// An honest member's changes, reads and a colleague's logins for `seconds` each: alone; while two
// devices of eight connections each announce changes of 1 MiB (16 MiB in all) and send them at
// 40 KB/s, never finishing, with no session and then with one member's valid session; and while
// eight devices of eight connections each announce logins of 2,000 bytes and send a byte every 100 ms.
int run_squat(int seconds) {
  Json first = two_members();
  first["comptes"].push_back({{"id", "c-collegue"}, {"identifiant", "collegue"}, {"role", "lecteur"}, {"actif", true},
                              {"pin_hash_hex", std::string(64, 'a')}});
  // The honest member of each run is another account: a member makes at most 300 changes a minute.
  for (int run = 0; run < 4; ++run) {
    first["comptes"].push_back({{"id", "c-membre" + std::to_string(run)}, {"identifiant", "membre" + std::to_string(run)},
                                {"role", "gestionnaire"}, {"actif", true}, {"pin_hash_hex", std::string(64, 'a')}});
  }
  Bench bench(first, true);
  const auto honest = [&](int run) { return token_from("127.0.0.4", bench.port, "membre" + std::to_string(run)); };
  const std::string squatter = token_from("127.0.0.2", bench.port, "flot");
  std::atomic<bool> running{true};
  std::thread owner = owner_every_two_seconds(bench, first, running);
  honest_rounds(bench, honest(0), "alone", seconds);
  {
    Squat squat(bench.port, {"127.0.0.2", "127.0.0.3"}, 8, announced_post("/api/wifi/mutate", 1u << 20, ""), 4'000);
    honest_rounds(bench, honest(1), "16 changes of 1 MiB held without a session", seconds);
  }
  {
    Squat squat(bench.port, {"127.0.0.2", "127.0.0.3"}, 8, announced_post("/api/wifi/mutate", 1u << 20, squatter), 4'000);
    honest_rounds(bench, honest(2), "16 changes of 1 MiB held with one member's session", seconds);
  }
  {
    std::vector<std::string> sources;
    for (int i = 0; i < 8; ++i) sources.push_back("127.0.1." + std::to_string(10 + i));
    Squat squat(bench.port, sources, 8, announced_post("/api/wifi/login", 2'000, ""), 1);
    honest_rounds(bench, honest(3), "8 devices x 8 logins of 2,000 bytes never finished", seconds);
  }
  running.store(false);
  owner.join();
  return 0;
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
  if (argc == 2 && std::strcmp(argv[1], "--logins") == 0) return run_logins();
  if (argc >= 2 && std::strcmp(argv[1], "--resends") == 0) return run_resends(argc == 3 ? std::atoi(argv[2]) : 10);
  if (argc >= 2 && std::strcmp(argv[1], "--squat") == 0) return run_squat(argc == 3 ? std::atoi(argv[2]) : 10);
  if (argc >= 2 && std::strcmp(argv[1], "--slow-bodies") == 0) return run_slow_bodies(argc == 3 ? std::atoi(argv[2]) : 6);
  if (argc >= 2 && std::strcmp(argv[1], "--burst") == 0) {
    int members = 5, changes = 1'000, megabytes = 15;
    bool queued = false;
    for (int i = 2; i < argc; ++i) {
      const std::string option = argv[i];
      const bool has_value = i + 1 < argc;
      if (option == "--members" && has_value) members = std::atoi(argv[++i]);
      else if (option == "--changes" && has_value) changes = std::atoi(argv[++i]);
      else if (option == "--records-mb" && has_value) megabytes = std::atoi(argv[++i]);
      else if (option == "--queued") queued = true;
      else {
        std::fprintf(stderr, "unknown option %s\n", option.c_str());
        return 2;
      }
    }
    return run_burst(members, changes, megabytes, queued);
  }
  return run_changes();
}
