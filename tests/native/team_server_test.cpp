// Over loopback sockets only; run inside a private network namespace.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <thread>

#include "core/dispatcher.hpp"
#include "core/task_runner.hpp"
#include "team/discovery.hpp"
#include "team/server.hpp"
#include "team/sockets.hpp"
#include "team/team_commands.hpp"
#include "native_test_support.hpp"
#include "team_socket_support.hpp"
#include "team_support.hpp"
#include "update/update_targets.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;
using namespace std::chrono_literals;

// Longer than any test waits: a deadline or time-out set to it never ends anything in a test.
constexpr int kLongerThanTheTest = 10 * 60 * 1000;

int listen_on(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool udp_port_taken(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  const bool taken = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
  ::close(fd);
  return taken;
}

// Waits until something holds the UDP port (the responder thread starts after the command returns).
void wait_until_bound(std::uint16_t port) {
  eventually([port] { return udp_port_taken(port); });
}

// Waits until nothing takes connections on the TCP port: the stopped server has closed it.
bool wait_until_closed(std::uint16_t port) {
  return eventually([port] {
    const int fd = connect_to(port);
    if (fd >= 0) ::close(fd);
    return fd < 0;
  });
}


TEST(TeamServer, AnswersOverLoopbackAndClosesItsPortWhenStopped) {
  Server server;
  const Json status = server.start();
  EXPECT_EQ(status["actif"], true);
  EXPECT_EQ(status["url_base"], "http://127.0.0.1:" + std::to_string(server.port));
  const std::string answer = http_exchange(server.port, "GET /api/wifi/info HTTP/1.1\r\nHost: x\r\n\r\n");
  const std::string body = R"({"app_nom":"TALVEK Foyora","app_version":"2.2.0","mode_principal":true,"revision":3,"structure_nom":"Foyer Espoir"})";
  EXPECT_EQ(answer, response_head(200, "application/json; charset=utf-8", body.size()) + body);

  const std::string page = http_exchange(server.port, "GET /rejoindre-equipe?invite=123456 HTTP/1.1\r\n\r\n");
  EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"));
  EXPECT_NE(page.find(R"(<meta name="talvek-wifi-host" content="1" />)"), std::string::npos);

  server.runtime.running->store(false);
  EXPECT_TRUE(wait_until_closed(server.port)) << "the listener is closed";
}

TEST(TeamServer, OwnerIdentityIsServedWithInfoAndSnapshotAndOutlivesARestart) {
  Server server;
  const auto info = [&] {
    const std::string answer = http_exchange(server.port, "GET /api/wifi/info HTTP/1.1\r\n\r\n");
    return Json::parse(answer.substr(answer.find("\r\n\r\n") + 4));
  };
  server.start();
  EXPECT_FALSE(info().contains("identifiant_maitre"));

  Json snapshot = seeded_snapshot();
  snapshot["identifiant_maitre"] = "c-owner";
  server.runtime.running->store(false);
  ASSERT_TRUE(wait_until_closed(server.port));
  server.start(0, snapshot);
  const Json first = info();
  EXPECT_EQ(first["identifiant_maitre"], "c-owner");
  for (const char* key : {"app_nom", "app_version", "mode_principal", "revision", "structure_nom"}) {
    EXPECT_TRUE(first.contains(key)) << key;
  }
  const Json collaborator = server.json(server.get("/api/wifi/snapshot", "", server.login("moussa")));
  EXPECT_EQ(collaborator["identifiant_maitre"], "c-owner");
  EXPECT_EQ(collaborator["ok"], true);

  // Sharing stopped and started again; a snapshot without the key, an empty one or one of another
  // type never wipes the identity already known.
  server.runtime.running->store(false);
  ASSERT_TRUE(wait_until_closed(server.port));
  server.start(0, seeded_snapshot());
  EXPECT_EQ(info()["identifiant_maitre"], "c-owner");
  for (const Json& value : {Json(""), Json(42)}) {
    snapshot["identifiant_maitre"] = value;
    {
      const std::lock_guard lock(server.runtime.shared->mutex);
      apply_snapshot(server.state(), snapshot);
    }
    EXPECT_EQ(info()["identifiant_maitre"], "c-owner");
  }
}

TEST(TeamServer, PortFallsBackPastTakenPorts) {
  const int first = listen_on(47820);
  const int second = listen_on(47821);
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  Server server;
  server.settings->default_port = 47820;
  const Json status = server.start(0);
  EXPECT_EQ(status["port"], 47822);
  EXPECT_EQ(status["url_base"], "http://127.0.0.1:47822");
  EXPECT_EQ(server.state().port, 47822);
  // Already running: only the state is refreshed.
  EXPECT_EQ(Json::parse(start_wifi_server(server.runtime, 47820, "{}", server.settings, nullptr).text)["port"], 47822);
  server.runtime.running->store(false);
  ::close(first);
  ::close(second);

  Server last;
  EXPECT_NE(last.start(65535)["port"], 65535);
}

TEST(TeamServer, OversizedHeadIsNeverAnsweredAndEarlyClosesDoNotHurt) {
  Server server;
  server.start();
  EXPECT_EQ(http_exchange(server.port, "GET /" + std::string(70'000, 'a')), "");
  // A head that ends within the first 65,535 bytes is answered even if more bytes came with it.
  const std::string head = "GET /api/wifi/info HTTP/1.1\r\nX-Pad: " + std::string(60'000, 'p') + "\r\n\r\n";
  EXPECT_TRUE(http_exchange(server.port, head + std::string(8'000, 'b')).starts_with("HTTP/1.1 200 OK"));

  for (int i = 0; i < 3; ++i) {
    const int fd = connect_to(server.port);
    if (i == 1) ::send(fd, "GET /api/wi", 11, MSG_NOSIGNAL);
    ::close(fd);
  }
  EXPECT_TRUE(http_exchange(server.port, "OPTIONS /x HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 204 No Content\r\n"));
}

TEST(TeamServer, ConnectionsBeyondTheCapAreAnsweredBusy) {
  Server server;
  server.settings->max_connections = 4;
  // The idle connections keep their places until they close, however slow the machine.
  server.settings->head_deadline_ms = kLongerThanTheTest;
  server.settings->request_deadline_ms = kLongerThanTheTest;
  server.settings->io_timeout_ms = kLongerThanTheTest;
  server.start();
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) idle.push_back(connect_to(server.port));
  // Taken in the order they connected: the fifth finds every place held.
  const int extra = connect_to(server.port);
  ::send(extra, "GET /api/wifi/info HTTP/1.1\r\n\r\n", 31, MSG_NOSIGNAL);
  const std::string busy = read_all(extra);
  EXPECT_TRUE(busy.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << busy;
  EXPECT_TRUE(busy.ends_with(R"({"erreur":"Appareil maître occupé : réessayez dans un instant.","ok":false})")) << busy;
  ::close(extra);
  for (int fd : idle) ::close(fd);
  // The places come back as the server sees the idle connections close.
  std::string answer;
  EXPECT_TRUE(eventually([&] {
    answer = http_exchange(server.port, "GET /api/wifi/info HTTP/1.1\r\n\r\n");
    return !answer.starts_with("HTTP/1.1 503");
  }));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
}

TEST(TeamServer, SlowRequestsAreCutAtTheDeadline) {
  // The whole request's deadline, and the head's own, shorter one. Every other wait of the server is
  // longer than the client's, so the connection closes only if the deadline under test ends it.
  for (const auto& [head_ms, request_ms] : {std::pair{kLongerThanTheTest, 300}, std::pair{300, kLongerThanTheTest}}) {
    Server server;
    server.settings->head_deadline_ms = head_ms;
    server.settings->request_deadline_ms = request_ms;
    server.settings->io_timeout_ms = kLongerThanTheTest;
    server.start();
    const int fd = connect_to(server.port);
    ::send(fd, "GET /api/wifi/info HTTP/1.1\r\n", 29, MSG_NOSIGNAL);
    EXPECT_EQ(read_until_closed(fd), std::optional<std::string>("")) << "closed without an answer; head " << head_ms;
    ::close(fd);
  }
}

// Peak resident memory of a process, in KiB.
std::uint64_t peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  return 0;
}


// The server alone in a child process, killed at the end; its address space capped when asked,
// as prlimit --as would. The child inherits the address space this process reserved so far.
struct ForkedServer {
  pid_t pid = -1;
  std::uint16_t port = 0;

  explicit ForkedServer(const TempHome& home, std::optional<rlim_t> address_space_cap = std::nullopt,
                        const std::function<void(TeamSettings&)>& adjust = {}) {
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      if (address_space_cap) {
        const rlimit cap{*address_space_cap, *address_space_cap};
        ::setrlimit(RLIMIT_AS, &cap);
      }
      WifiRuntime runtime;
      auto settings = std::make_shared<TeamSettings>(loopback_team_settings(home.env()));
      settings->discovery_port = free_port(SOCK_DGRAM);
      if (adjust) adjust(*settings);
      const auto outcome = start_wifi_server(runtime, free_port(SOCK_STREAM), seeded_snapshot().dump(), settings,
                                             &EmbeddedFiles::built_in());
      const std::uint16_t bound = outcome.ok ? Json::parse(outcome.text)["port"].get<std::uint16_t>() : 0;
      (void)!::write(channel[1], &bound, sizeof bound);
      for (;;) ::pause();
    }
    ::close(channel[1]);
    if (pid > 0 && ::read(channel[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) port = 0;
    ::close(channel[0]);
  }
  ~ForkedServer() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  bool running() const { return ::waitpid(pid, nullptr, WNOHANG) == 0; }
};

TEST(TeamServer, MemoryBombUnderAOneGigabyteLimitLeavesTheServerAnswering) {
  TempHome home;
  const ForkedServer server(home, 1ull << 30);
  ASSERT_GT(server.pid, 0);
  ASSERT_NE(server.port, 0);
  const pid_t child = server.pid;
  const std::uint16_t port = server.port;

  // 4 MiB of empty objects: as a tree, well over a hundred megabytes each.
  std::string bomb = "[";
  while (bomb.size() < kMaxBodyBytes - 3) bomb += "{},";
  bomb += "{}]";
  bomb.resize(kMaxBodyBytes - 1);
  bomb += "]";
  std::map<std::string, int> statuses;
  std::mutex statuses_mutex;
  for (const std::string path : {"/api/wifi/login", "/api/wifi/mutate"}) {
    std::vector<std::thread> bombers;
    for (int i = 0; i < 64; ++i) {
      bombers.emplace_back([&, i] {
        // Eight devices, eight connections each: as many as the server lets in.
        const int fd = connect_from("127.0.0." + std::to_string(2 + i % 8), port);
        if (fd < 0) return;
        const std::string head = "POST " + path + " HTTP/1.1\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n\r\n";
        send_all(fd, head) && send_all(fd, bomb);
        ::shutdown(fd, SHUT_WR);
        const std::string answer = read_all(fd);
        ::close(fd);
        std::lock_guard lock(statuses_mutex);
        ++statuses[path + " " + (answer.empty() ? "(closed)" : status_line(answer))];
      });
    }
    for (auto& bomber : bombers) bomber.join();
    EXPECT_TRUE(server.running()) << "the server is still running after " << path;
    // The bombs' connections may still be reading off what was sent, each holding its place.
    std::string info;
    EXPECT_TRUE(eventually([&] {
      info = http_exchange(port, "GET /api/wifi/info HTTP/1.1\r\n\r\n");
      return info.starts_with("HTTP/1.1 200 OK");
    })) << path << " " << info.substr(0, 300);
  }
  const std::uint64_t peak = peak_resident_kib(child);
  std::cout << "[ memory   ] peak resident memory of the server under the memory bomb: " << peak / 1024 << " MiB ("
            << peak << " KiB)\n";
  for (const auto& [what, count] : statuses) std::cout << "[ memory   ] " << count << " x " << what << "\n";
  RecordProperty("peak_resident_kib", std::to_string(peak));
  EXPECT_GT(statuses["/api/wifi/login HTTP/1.1 413 Payload Too Large"], 0);
  EXPECT_LT(peak, 256u * 1024) << "KiB";
}

// A field of /proc/<pid>/status, in KiB.
std::uint64_t status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::stoull(line.substr(field.size()));
  }
  return 0;
}

std::size_t thread_count(pid_t pid) {
  const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
  std::error_code error;
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(tasks, error), {}));
}

// The soft limit only, so that it can be lifted again.
void cap_address_space(pid_t pid, rlim_t bytes) {
  const rlimit cap{bytes, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &cap, nullptr), 0) << std::strerror(errno);
}

// Eight connections from eight devices, each held open before its head ends until every one has
// its thread (or one was refused); then the answers, in order.
std::vector<std::string> answers_of_eight_held_connections(const ForkedServer& server, std::size_t idle_threads) {
  // The threads of earlier connections end first, so that each new one is seen.
  for (int round = 0; round < 600 && thread_count(server.pid) > idle_threads; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::size_t threads_before = thread_count(server.pid);
  std::vector<int> held;
  for (int i = 0; i < 8; ++i) {
    const int fd = connect_from("127.0.0." + std::to_string(2 + i), server.port);
    if (fd < 0) break;
    send_all(fd, "GET /api/wifi/info HTTP/1.1\r\n");
    held.push_back(fd);
  }
  for (int round = 0; round < 600 && thread_count(server.pid) < threads_before + held.size(); ++round) {
    std::vector<pollfd> refused;
    for (const int fd : held) refused.push_back({fd, POLLIN, 0});
    if (::poll(refused.data(), refused.size(), 100) > 0) break;
  }
  std::vector<std::string> answers;
  for (const int fd : held) {
    send_all(fd, "\r\n");
    answers.push_back(status_line(read_all(fd)));
    ::close(fd);
  }
  return answers;
}

TEST(TeamServer, ShortOfAddressSpaceTheServerRefusesAndStaysUpAndEightOpenConnectionsNeedLittle) {
  TempHome home;
  const ForkedServer server(home, std::nullopt, [](TeamSettings& settings) {
    // Connections held open below must not reach their deadlines.
    settings.head_deadline_ms = 120'000;
    settings.request_deadline_ms = 120'000;
    settings.io_timeout_ms = 120'000;
  });
  ASSERT_NE(server.port, 0);
  const std::size_t idle_threads = thread_count(server.pid);
  const std::string info = "GET /api/wifi/info HTTP/1.1\r\n\r\n";
  ASSERT_TRUE(http_exchange(server.port, info).starts_with("HTTP/1.1 200 OK"));
  const std::string ok = "HTTP/1.1 200 OK";
  const std::string busy = "HTTP/1.1 503 Service Unavailable";

  // Not a page to spare: the connections that cannot have a thread are told the server is busy,
  // and the server goes on.
  cap_address_space(server.pid, status_kib(server.pid, "VmSize:") * 1024);
  const auto starved = answers_of_eight_held_connections(server, idle_threads);
  EXPECT_EQ(starved.size(), 8u);
  EXPECT_GT(std::count(starved.begin(), starved.end(), busy), 0);
  EXPECT_EQ(std::count(starved.begin(), starved.end(), ok) + std::count(starved.begin(), starved.end(), busy), 8);
  EXPECT_TRUE(server.running());
  cap_address_space(server.pid, RLIM_INFINITY);
  EXPECT_TRUE(http_exchange(server.port, info).starts_with(ok));

  // 40 MiB to spare, less than five threads with a default stack of 8 MiB need: eight connections
  // held open at once all get their thread and their answer.
  cap_address_space(server.pid, (status_kib(server.pid, "VmSize:") + 40 * 1024) * 1024);
  EXPECT_EQ(answers_of_eight_held_connections(server, idle_threads), std::vector<std::string>(8, ok));
  cap_address_space(server.pid, RLIM_INFINITY);
  EXPECT_TRUE(http_exchange(server.port, info).starts_with(ok));
  EXPECT_TRUE(server.running());
}


TEST(TeamServer, RecordsAboveOneMebibyteAreRefusedAndTheServerStaysSmall) {
  TempHome home;
  const ForkedServer server(home);
  ASSERT_NE(server.port, 0);
  const std::string token = token_over_loopback(server.port, "moussa");
  ASSERT_FALSE(token.empty());
  // A record just under the limit still goes through the transport.
  const std::string stored = http_exchange(server.port, post_request("/api/wifi/mutate", change_of("juste", 1'048'000), token));
  EXPECT_TRUE(stored.starts_with("HTTP/1.1 200 OK")) << stored.substr(0, 200);
  const std::uint64_t before = peak_resident_kib(server.pid);

  // Forty records of 3 MiB, five devices at a time.
  std::atomic<int> refused{0};
  std::vector<std::thread> senders;
  for (int device = 0; device < 5; ++device) {
    senders.emplace_back([&, device] {
      for (int i = 0; i < 8; ++i) {
        const std::string op = "gros-" + std::to_string(device) + "-" + std::to_string(i);
        const std::string answer = http_exchange_from("127.0.0." + std::to_string(2 + device), server.port,
                                                      post_request("/api/wifi/mutate", change_of(op, 3u << 20), token));
        if (answer.starts_with("HTTP/1.1 400 Bad Request") &&
            answer_body(answer) == Json{{"erreur", "Fiche trop volumineuse : réduisez les textes saisis."}, {"ok", false}}) {
          ++refused;
        }
      }
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(refused.load(), 40);
  EXPECT_TRUE(server.running());
  EXPECT_TRUE(http_exchange(server.port, "GET /api/wifi/info HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
  const Json snapshot =
      answer_body(http_exchange(server.port, "GET /api/wifi/snapshot HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
  EXPECT_EQ(snapshot["tables"]["economat_vivres_dons_nature"].size(), 1u) << "only the record under the limit";
  const std::uint64_t peak = peak_resident_kib(server.pid);
  std::cout << "[ memory   ] peak resident memory of the server: " << before / 1024 << " MiB before the forty records, "
            << peak / 1024 << " MiB after\n";
  EXPECT_LT(peak, before + 16u * 1024) << "KiB: the refused records were never held";
}

TEST(TeamServer, TwoHundredRecordsJustUnderOneMebibyteFromOneMemberLeaveTheServerSmallAndAnswering) {
  TempHome home;
  const ForkedServer server(home);
  ASSERT_NE(server.port, 0);
  const std::string member = token_over_loopback(server.port, "moussa");
  const std::string other = token_over_loopback(server.port, "patron");
  ASSERT_FALSE(member.empty());
  ASSERT_FALSE(other.empty());
  const std::string first = http_exchange(server.port, post_request("/api/wifi/mutate", change_of("flot-000", 1'040'000), member));
  ASSERT_TRUE(first.starts_with("HTTP/1.1 200 OK")) << first.substr(0, 200);
  const std::uint64_t before = peak_resident_kib(server.pid);

  std::map<std::string, int> statuses;
  for (int i = 1; i < 200; ++i) {
    const std::string op = "flot-" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i);
    const std::string answer = http_exchange(server.port, post_request("/api/wifi/mutate", change_of(op, 1'040'000), member));
    ++statuses[answer.empty() ? "(closed)" : status_line(answer)];
    if (answer.starts_with("HTTP/1.1 503")) {
      EXPECT_EQ(answer_body(answer)["erreur"],
                "Trop de données envoyées en peu de temps : la modification reste en attente et sera renvoyée automatiquement.");
    }
  }
  for (const auto& [what, count] : statuses) std::cout << "[ budget   ] " << count << " x " << what << "\n";
  EXPECT_EQ(statuses["HTTP/1.1 200 OK"], 15) << "sixteen records of about 1,040,200 bytes fit 16 MiB";
  EXPECT_EQ(statuses["HTTP/1.1 503 Service Unavailable"], 184);

  EXPECT_TRUE(server.running());
  EXPECT_TRUE(http_exchange(server.port, "GET /api/wifi/info HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK"));
  const std::string others = http_exchange(server.port, post_request("/api/wifi/mutate", change_of("autre-000", 1'000), other));
  EXPECT_TRUE(others.starts_with("HTTP/1.1 200 OK")) << "another member still writes: " << others.substr(0, 200);
  const Json snapshot =
      answer_body(http_exchange(server.port, "GET /api/wifi/snapshot HTTP/1.1\r\nAuthorization: Bearer " + member + "\r\n\r\n"));
  EXPECT_EQ(snapshot["tables"]["economat_vivres_dons_nature"].size(), 17u);
  const std::uint64_t peak = peak_resident_kib(server.pid);
  std::cout << "[ memory   ] peak resident memory of the server: " << before / 1024 << " MiB after the first record, "
            << peak / 1024 << " MiB after two hundred\n";
  RecordProperty("peak_resident_kib", std::to_string(peak));
  // The sixteen records are held twice (served copy, queue for the owner) and copied while the state
  // file and the answers are written: about 100 MiB here, where two hundred records took gigabytes.
  EXPECT_LT(peak, before + 160u * 1024) << "KiB";
}

TEST(TeamServer, LargeChangesFromSixtyFourConnectionsUnderAnAddressSpaceCapAreRefusedBusyAndTheServerGoesOn) {
  TempHome home;
  const ForkedServer server(home);
  ASSERT_NE(server.port, 0);
  const std::vector<std::string> flooders = {token_over_loopback(server.port, "patron"), token_over_loopback(server.port, "moussa")};
  const std::string honest = token_over_loopback(server.port, "fatou");
  for (const std::string& token : flooders) ASSERT_FALSE(token.empty());
  ASSERT_FALSE(honest.empty());

  // 64 MiB to spare, as prlimit --as at the server's size plus 64 MB: far less than sixty-four
  // changes of 1 MB each cost while they are read, parsed, stored, journalled and answered.
  cap_address_space(server.pid, (status_kib(server.pid, "VmSize:") + 64 * 1024) * 1024);
  std::map<std::string, int> statuses;
  std::mutex statuses_mutex;
  std::vector<std::thread> senders;
  for (int i = 0; i < 64; ++i) {
    senders.emplace_back([&, i] {
      // Eight devices, eight connections each: as many as the server lets in.
      const std::string source = "127.0.0." + std::to_string(2 + i % 8);
      for (int round = 0; round < 16; ++round) {
        const std::string op = "gros-" + std::to_string(i) + "-" + std::to_string(round);
        const std::string answer = http_exchange_from(
            source, server.port, post_request("/api/wifi/mutate", change_of(op, 1'000'000), flooders[static_cast<std::size_t>(i % 2)]));
        std::lock_guard lock(statuses_mutex);
        ++statuses[answer.empty() ? "(closed)" : status_line(answer)];
      }
    });
  }
  for (auto& sender : senders) sender.join();
  for (const auto& [what, count] : statuses) std::cout << "[ memory   ] " << count << " x " << what << "\n";
  ASSERT_TRUE(server.running()) << "a failure to allocate ended the server";
  EXPECT_GT(statuses["HTTP/1.1 503 Service Unavailable"], 0);
  EXPECT_EQ(statuses["HTTP/1.1 200 OK"] + statuses["HTTP/1.1 503 Service Unavailable"], 1024) << "every change is answered";

  // Still under the cap, the memory of the flood is free again once its connections have ended: a
  // member's ordinary change is stored (sent again, as its device does, while the server is busy).
  std::string answer;
  EXPECT_TRUE(eventually([&] {
    answer = http_exchange_from("127.0.0.20", server.port, post_request("/api/wifi/mutate", change_of("ordinaire", 500), honest));
    return !answer.starts_with("HTTP/1.1 503");
  }));
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer.substr(0, 300);
  EXPECT_TRUE(server.running());
}

// Sends a request at `bytes_per_second`, a slice every 50 ms on a fixed schedule (a slice sent late
// is caught up with, as a link's buffer would), then reads the answer, as a browser does once its
// upload ends. With `stop_after`, it stops sending there and waits for the server for up to
// `stop`, then sends the rest. Sending ends early when the server has closed the connection.
std::string paced_exchange(const std::string& source, std::uint16_t port, const std::string& raw, std::size_t bytes_per_second,
                           std::size_t stop_after = std::string::npos, std::chrono::milliseconds stop = 0ms) {
  const int fd = connect_from(source, port);
  if (fd < 0) return "";
  constexpr auto kSlice = 50ms;
  const std::size_t slice = std::max<std::size_t>(1, bytes_per_second / 20);
  auto next = std::chrono::steady_clock::now();
  for (std::size_t sent = 0; sent < raw.size();) {
    if (sent == stop_after) {
      pollfd item{fd, POLLIN, 0};
      ::poll(&item, 1, static_cast<int>(stop.count()));
      next = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_until(next);
    next += kSlice;
    std::size_t size = std::min(slice, raw.size() - sent);
    if (sent < stop_after) size = std::min(size, stop_after - sent);
    if (!send_all(fd, std::string_view(raw).substr(sent, size))) break;
    sent += size;
  }
  std::string answer = read_until_closed(fd).value_or("");
  ::close(fd);
  return answer;
}

TEST(TeamServer, ChangesArrivingSlowlyButSteadilyAreStoredAndOneThatStopsIsCut) {
  // The server's own bounds, as the owner's PC runs it.
  TempHome home;
  const ForkedServer server(home);
  ASSERT_NE(server.port, 0);
  const std::string token = token_over_loopback(server.port, "moussa");
  ASSERT_FALSE(token.empty());
  struct Case {
    std::string op;
    std::size_t text_bytes;
    std::size_t bytes_per_second;
    std::size_t stop_after;  // npos: never stops
    std::string answer;
  };
  std::vector<Case> cases = {{"lent-700", 700'000, 40'000, std::string::npos, {}},
                             {"lent-300", 300'000, 20'000, std::string::npos, {}},
                             // Sends a third of its body, then nothing for 15 s.
                             {"arrete", 300'000, 20'000, 100'000, {}}};
  std::vector<std::thread> senders;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    senders.emplace_back([&, i] {
      Case& c = cases[i];
      c.answer = paced_exchange("127.0.0." + std::to_string(2 + i), server.port,
                                post_request("/api/wifi/mutate", change_of(c.op, c.text_bytes), token), c.bytes_per_second,
                                c.stop_after, 15s);
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_TRUE(cases[0].answer.starts_with("HTTP/1.1 200 OK")) << cases[0].answer.substr(0, 300);
  EXPECT_TRUE(cases[1].answer.starts_with("HTTP/1.1 200 OK")) << cases[1].answer.substr(0, 300);
  // Stopped, it is cut and answered as a change to send again, not as one too large for the link.
  EXPECT_TRUE(cases[2].answer.starts_with("HTTP/1.1 503")) << cases[2].answer.substr(0, 300);
  EXPECT_EQ(answer_body(cases[2].answer), (Json{{"erreur", kChangeCutShort}, {"ok", false}}));

  const Json snapshot =
      answer_body(http_exchange(server.port, "GET /api/wifi/snapshot HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
  std::map<std::string, std::size_t> stored;
  for (const Json& record : snapshot["tables"]["economat_vivres_dons_nature"]) {
    stored[record["id"].get<std::string>()] = record["designation_denree"].get<std::string>().size();
  }
  EXPECT_EQ(stored, (std::map<std::string, std::size_t>{{"lent-300", 300'000}, {"lent-700", 700'000}}));
}

TEST(TeamServer, AChangeThatCannotArriveInTimeAtItsRateIsToldSoWhileItsSenderIsStillSending) {
  // Bounds made small so the test is short: 2 s in all, 0.2 s of grace.
  Server server;
  server.settings->request_deadline_ms = 2000;
  server.settings->body_grace_ms = 200;
  // A sender held up by a loaded machine is not taken for one that stopped.
  server.settings->io_timeout_ms = 60'000;
  server.start();
  const Json login = {{"identifiant", "moussa"}, {"pin_hash_hex", hex('a', 64)}};
  const std::string token = answer_body(http_exchange(server.port, post_request("/api/wifi/login", login.dump()))).value("token", "");
  ASSERT_FALSE(token.empty());
  // 40 KB at 4 KB/s needs ten times the bound; the sender reads the answer only once its upload
  // ends, as a browser does, so the answer must outlive the rest of the body.
  const std::string answer =
      paced_exchange("127.0.0.2", server.port, post_request("/api/wifi/mutate", change_of("trop-lent", 40'000), token), 4'000);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 503")) << answer.substr(0, 300);
  EXPECT_EQ(answer_body(answer), (Json{{"erreur", kChangeTooSlowForLink}, {"lien_trop_lent", true}, {"ok", false}}));
  // The same change at a rate that brings it in within the bound is stored.
  const std::string stored =
      http_exchange_from("127.0.0.2", server.port, post_request("/api/wifi/mutate", change_of("trop-lent", 40'000), token));
  EXPECT_TRUE(stored.starts_with("HTTP/1.1 200 OK")) << stored.substr(0, 300);
}

TEST(TeamServer, WrongCodesFromOneDeviceLeaveTheOthersFree) {
  Server server;
  server.start();
  auto join_from = [&](const std::string& source, const std::string& code) {
    return http_exchange_from(source, server.port, post_request("/api/wifi/rejoindre", Json{{"code", code}}.dump()));
  };
  int not_found = 0;
  int held = 0;
  for (int i = 0; i < 25; ++i) {
    const std::string answer = join_from("127.0.0.2", std::to_string(800000 + i));
    not_found += answer.starts_with("HTTP/1.1 404 Not Found");
    held += answer.starts_with("HTTP/1.1 403 Forbidden");
  }
  EXPECT_EQ(not_found, 20);
  EXPECT_EQ(held, 5);
  const std::string joined = join_from("127.0.0.1", "222222");
  EXPECT_TRUE(joined.starts_with("HTTP/1.1 200 OK")) << joined;
  EXPECT_EQ(answer_body(joined)["attente_approbation"], true);
  const std::string still_held = join_from("127.0.0.2", "222222");
  EXPECT_TRUE(still_held.starts_with("HTTP/1.1 403 Forbidden")) << still_held;
  EXPECT_EQ(answer_body(still_held)["erreur"], "Trop de tentatives : réessayez dans quelques minutes.");
}

TEST(TeamServer, AFloodOfWrongDiscoveryCodesFromForgedSourcesLeavesDiscoveryOpen) {
  Server server;
  server.start();
  wait_until_bound(server.settings->discovery_port);
  const sockaddr_in responder = loopback(server.settings->discovery_port);
  // 5,000 datagrams with wrong codes from fifty source addresses.
  for (int source = 0; source < 50; ++source) {
    const int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const auto from = ipv4_address("127.0.4." + std::to_string(source + 1), 0);
    ASSERT_EQ(::bind(udp, reinterpret_cast<const sockaddr*>(&*from), sizeof *from), 0);
    for (int i = 0; i < 100; ++i) {
      const std::string datagram = "TALVEK_DISCOVER|com.talvek.foyora|" + std::to_string(600000 + source * 100 + i);
      ::sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&responder), sizeof responder);
    }
    ::close(udp);
  }
  // A datagram sent while the flood still fills the loopback queue may be dropped, as on any
  // network: one answer first tells that the queue has drained.
  {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const timeval wait{0, 50'000};
    ::setsockopt(probe, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    EXPECT_TRUE(eventually([&] {
      const std::string datagram = "TALVEK_DISCOVER||";
      ::sendto(probe, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&responder), sizeof responder);
      char buffer[1024];
      return ::recv(probe, buffer, sizeof buffer, 0) > 0;
    }));
    ::close(probe);
  }
  // The valid code and no code are both answered over UDP (the HTTP probe's answer has no "pkg"),
  // and the flood looked up no more than twenty codes. A loaded machine may hold the responder's
  // thread back a while: the client waits far longer than on a LAN (it reads the first answer).
  TeamSettings client = *server.settings;
  client.client_wait_ms = 60'000;
  for (const std::string code : {"123456", ""}) {
    const Json found = Json::parse(discover_master("com.talvek.foyora", code, client));
    EXPECT_EQ(found["pkg"], "com.talvek.foyora") << code;
    EXPECT_EQ(found["url_base"], "http://127.0.0.1:" + std::to_string(server.port)) << code;
  }
  {
    std::lock_guard lock(server.runtime.shared->mutex);
    EXPECT_EQ(server.state().discovery_throttle.failures.total, 20u);
  }
  const std::string joined = http_exchange(server.port, post_request("/api/wifi/rejoindre", R"({"code":"222222"})"));
  EXPECT_TRUE(joined.starts_with("HTTP/1.1 200 OK")) << joined;
}

TEST(TeamServer, AJoinFloodFromFiftyAddressesBlocksTheCodesUntilTheOwnerRenews) {
  Server server;
  server.start();
  std::vector<std::thread> senders;
  std::atomic<int> not_found{0};
  for (int source = 0; source < 50; ++source) {
    senders.emplace_back([&, source] {
      for (int i = 0; i < 20; ++i) {
        const std::string answer = http_exchange_from("127.0.5." + std::to_string(source + 1), server.port,
                                                      post_request("/api/wifi/rejoindre", Json{{"code", std::to_string(500000 + source * 20 + i)}}.dump()));
        not_found += answer.starts_with("HTTP/1.1 404 Not Found");
      }
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(not_found.load(), 1'000);

  const std::string blocked = http_exchange_from("127.0.6.1", server.port, post_request("/api/wifi/rejoindre", R"({"code":"123456"})"));
  EXPECT_TRUE(blocked.starts_with("HTTP/1.1 403 Forbidden")) << blocked;
  const Json status = Json::parse(etat_serveur_wifi(server.runtime, *server.settings));
  // 123456 has expired by the system clock: it could let nobody in anyway.
  EXPECT_EQ(status["codes_epuises"], Json({"222222", "333333"}));

  // The owner renews: the next newcomer joins at once with the new code.
  Json renewed = seeded_snapshot();
  renewed["invitations"].push_back(
      {{"code", "481516"}, {"statut", "active"}, {"collaborateur_id", "c-op"}, {"identifiant", "moussa"}, {"expire_le_ms", 0}});
  std::string error;
  ASSERT_TRUE(maj_snapshot_wifi(server.runtime, renewed.dump(), error)) << error;
  const std::string joined = http_exchange_from("127.0.6.1", server.port, post_request("/api/wifi/rejoindre", R"({"code":"481516"})"));
  EXPECT_TRUE(joined.starts_with("HTTP/1.1 200 OK")) << joined;
}

// What the team server keeps on disk: every file of its folder.
std::uintmax_t state_folder_bytes(const std::filesystem::path& state_file) {
  std::uintmax_t total = 0;
  std::error_code ignored;
  for (const auto& item : std::filesystem::directory_iterator(state_file.parent_path(), ignored)) total += item.file_size(ignored);
  return total;
}

// A journal whose flushes wait at a gate the test opens and closes: what the server does while
// the disk is busy can then be seen whatever the machine's speed.
class GatedJournal final : public StateJournal {
 public:
  void close_gate() {
    std::lock_guard lock(gate_mutex_);
    open_ = false;
  }
  void open_gate() {
    {
      std::lock_guard lock(gate_mutex_);
      open_ = true;
    }
    gate_changed_.notify_all();
  }
  // Whether a flush is waiting at the closed gate, after a generous wait for one.
  bool wait_until_held() {
    std::unique_lock lock(gate_mutex_);
    return gate_changed_.wait_for(lock, 60s, [this] { return held_ > 0; });
  }

 protected:
  bool flush_lines(int fd) override {
    {
      std::unique_lock lock(gate_mutex_);
      ++held_;
      gate_changed_.notify_all();
      gate_changed_.wait(lock, [this] { return open_; });
      --held_;
    }
    return StateJournal::flush_lines(fd);
  }

 private:
  std::mutex gate_mutex_;
  std::condition_variable gate_changed_;
  bool open_ = true;
  int held_ = 0;
};

TEST(TeamServer, AFloodOfLoginsNeitherGrowsTheStateFileNorSlowsAnHonestLogin) {
  Server server;
  const auto journal = std::make_shared<GatedJournal>();
  server.state().journal = journal;
  server.start();
  const auto reconnect = [&](const std::string& source, const std::string& label) {
    return http_exchange_from(source, server.port,
                              post_request("/api/wifi/reconnexion", Json{{"identifiant", "moussa"}, {"reconnect_secret", hex('9', 64)}, {"device_label", label}}.dump()));
  };
  const auto honest_login = [&] {
    return http_exchange_from(
        "127.0.0.3", server.port,
        post_request("/api/wifi/login", Json{{"identifiant", "awa"}, {"pin_hash_hex", hex('a', 64)}, {"mot_de_passe_hash_hex", hex('b', 64)}}.dump()));
  };
  ASSERT_TRUE(reconnect("127.0.0.2", "Téléphone Android").starts_with("HTTP/1.1 200 OK"));
  const std::size_t durable_at_start = server.home.durable_state().dump().size();

  // Reconnections of one member with its own secret, from eight connections at once: one device
  // with three labels, then twenty addresses; at least 1,200, and on until the honest member is
  // done, so the flood is still running whenever that member is answered.
  std::atomic<bool> honest_done{false};
  std::atomic<int> sent{0};
  std::atomic<int> granted{0};
  std::atomic<int> busy{0};
  std::vector<std::thread> flood;
  journal->close_gate();
  for (int t = 0; t < 8; ++t) {
    flood.emplace_back([&, t] {
      for (int i = 0; i < 150 || !honest_done; ++i) {
        const bool one_device = i < 75;
        const std::string source = one_device ? "127.0.0.2" : "127.0.9." + std::to_string(1 + (t * 150 + i) % 20);
        const std::string label = one_device ? std::vector<std::string>{"Téléphone Android", "iPhone / iPad", "Ordinateur Mac"}[i % 3]
                                             : "Téléphone Android";
        const std::string answer = reconnect(source, label);
        ++sent;
        granted += answer.starts_with("HTTP/1.1 200 OK");
        // Eight at once from one address is the cap: one may come before the last one has left.
        busy += answer.starts_with("HTTP/1.1 503");
      }
    });
  }

  // The disk is held with the flood's first flush waiting on it. The honest member's login is
  // taken in meanwhile (its session is in the state), and answered only once the gate opens and
  // its session is on disk.
  const bool flood_held = journal->wait_until_held();
  auto first = std::async(std::launch::async, honest_login);
  const auto holds_session_of_awa = [&] {
    std::unique_lock lock(server.runtime.shared->mutex, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    const auto& sessions = server.state().sessions;
    return std::any_of(sessions.begin(), sessions.end(), [](const Json& session) { return session["identifiant"] == "awa"; });
  };
  const bool taken_in = flood_held && eventually(holds_session_of_awa);
  const bool answered_before_disk = first.wait_for(0s) == std::future_status::ready;
  journal->open_gate();
  const std::string first_answer = first.get();

  // Then the member logs in again and again while the flood goes on; each answer comes while the
  // flood has made only a small part of its reconnections.
  std::vector<std::string> refused;
  int most_flood_during_one = 0;
  for (int i = 0; i < 19; ++i) {
    const int before = granted.load();
    const std::string answer = honest_login();
    most_flood_during_one = std::max(most_flood_during_one, granted.load() - before);
    if (!answer.starts_with("HTTP/1.1 200 OK")) refused.push_back(answer);
    std::this_thread::sleep_for(50ms);
  }
  honest_done = true;
  for (auto& thread : flood) thread.join();

  EXPECT_TRUE(flood_held) << "no flush of the flood reached the disk";
  EXPECT_TRUE(taken_in) << "the honest login waited for the flood's flush before it was even taken in";
  EXPECT_FALSE(answered_before_disk) << "answered before its session was on disk: " << first_answer;
  EXPECT_TRUE(first_answer.starts_with("HTTP/1.1 200 OK")) << first_answer;
  EXPECT_EQ(refused, std::vector<std::string>());
  std::cout << "[ flood    ] " << granted.load() << " of " << sent.load() << " reconnections granted; at most "
            << most_flood_during_one << " granted during one honest login\n";
  EXPECT_LT(most_flood_during_one, 600);
  EXPECT_GE(sent.load(), 1'200);
  EXPECT_EQ(granted.load() + busy.load(), sent.load());
  EXPECT_GT(granted.load() * 6, sent.load() * 5);

  // The member holds five sessions at most; the owner's screen shows one row per device.
  const Json status = Json::parse(etat_serveur_wifi(server.runtime, *server.settings));
  std::size_t rows_of_moussa = 0;
  for (const Json& session : status["sessions"]) rows_of_moussa += session["identifiant"] == "moussa";
  EXPECT_EQ(rows_of_moussa, 5u);
  EXPECT_EQ(status["sessions"].size(), 6u);
  // Five sessions and a sixth member's take little room, however many logins there were; each
  // login adds a line of one member's sessions to the journal, which is folded into the state
  // file once it has grown to 1 MiB.
  EXPECT_LT(server.home.durable_state().dump().size(), durable_at_start + 6 * 1'024);
  EXPECT_LT(state_folder_bytes(server.home.state_file()), durable_at_start + (1u << 20) + 16 * 1'024);
}

TEST(TeamServer, ASecondDeviceNeverReceivesTheFirstDevicesRequest) {
  Server server;
  server.start();
  // Same code, same label: only the address tells the two devices apart.
  auto ask_from = [&](const std::string& source) {
    const std::string body = R"({"code":"222222","device_label":"Android · Chrome"})";
    return answer_body(http_exchange_from(source, server.port, post_request("/api/wifi/rejoindre", body)));
  };
  const Json first = ask_from("127.0.0.1");
  const Json second = ask_from("127.0.0.2");
  ASSERT_EQ(first["attente_approbation"], true);
  ASSERT_EQ(second["attente_approbation"], true);
  const std::string first_id = first["demande_id"];
  EXPECT_NE(second["demande_id"], first_id);
  EXPECT_EQ(ask_from("127.0.0.1")["demande_id"], first_id) << "the first device asking again";

  decider_demande_wifi(server.runtime, first_id, true, *server.settings);
  auto poll_from = [&](const std::string& source, const std::string& id) {
    return answer_body(http_exchange_from(source, server.port, "GET /api/wifi/statut-demande?demande_id=" + id + " HTTP/1.1\r\n\r\n"));
  };
  const Json accepted = poll_from("127.0.0.1", first_id);
  EXPECT_EQ(accepted["statut"], "acceptee");
  const std::string token = accepted.value("token", "");
  EXPECT_EQ(token.size(), 64u);
  const std::string snapshot = http_exchange(server.port, "GET /api/wifi/snapshot HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
  EXPECT_TRUE(snapshot.starts_with("HTTP/1.1 200 OK"));
  const Json waiting = poll_from("127.0.0.2", second["demande_id"]);
  EXPECT_EQ(waiting, (Json{{"ok", true}, {"statut", "en_attente"}}));
}

TEST(TeamServer, FiveHundredSlowClientsLeaveRoomForEveryoneElse) {
  Server server;
  // The slow connections the server takes in keep their places for as long as the test runs.
  server.settings->head_deadline_ms = kLongerThanTheTest;
  server.settings->request_deadline_ms = kLongerThanTheTest;
  server.settings->io_timeout_ms = kLongerThanTheTest;
  server.start();
  std::vector<int> slow;
  for (int i = 0; i < 500; ++i) {
    const int fd = connect_from("127.0.0.2", server.port, false);
    if (fd >= 0) slow.push_back(fd);
  }
  ASSERT_EQ(slow.size(), 500u);
  std::atomic<bool> done{false};
  std::thread dripper([&] {
    // A head that never ends, one byte a second on every connection.
    const std::string head = "GET /api/wifi/info HTTP/1.1\r\nX-Goutte: ";
    for (std::size_t round = 0; !done; ++round) {
      const char byte = round < head.size() ? head[round] : 'g';
      for (int fd : slow) ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(50ms);
    }
  });
  // Another device asks again and again until the server has turned away every slow connection
  // beyond the eight one address may hold; each of its requests must be answered.
  std::vector<bool> turned_away(slow.size(), false);
  int busy = 0;
  const auto count_turned_away = [&] {
    for (std::size_t i = 0; i < slow.size(); ++i) {
      char buffer[256] = {};
      if (!turned_away[i] && ::recv(slow[i], buffer, sizeof buffer - 1, MSG_DONTWAIT) > 0 &&
          std::string(buffer).starts_with("HTTP/1.1 503")) {
        turned_away[i] = true;
        ++busy;
      }
    }
  };
  int asked = 0;
  int answered = 0;
  eventually([&] {
    ++asked;
    const int fd = connect_from("127.0.0.1", server.port);
    if (fd >= 0) {
      send_all(fd, "GET /api/wifi/info HTTP/1.1\r\n\r\n");
      if (read_all(fd).starts_with("HTTP/1.1 200 OK")) ++answered;
      ::close(fd);
    }
    count_turned_away();
    std::this_thread::sleep_for(20ms);
    return asked >= 20 && busy >= 492;
  });
  done = true;
  dripper.join();
  for (int fd : slow) ::close(fd);
  std::cout << "[ slow     ] " << answered << " of " << asked << " info requests answered; " << busy
            << " of 500 slow connections told the server is busy\n";
  EXPECT_EQ(answered, asked);
  EXPECT_GE(busy, 450);
}

TEST(TeamServer, SmallEndpointsTakeSmallBodies) {
  Server server;
  server.start();
  auto login_of_size = [&](std::size_t size) {
    std::string body = R"({"identifiant":"moussa","pin_hash_hex":")" + hex('a', 64) + "\"}";
    body.append(size - body.size(), ' ');
    return http_exchange(server.port, "POST /api/wifi/login HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\n\r\n" + body);
  };
  const std::string granted = login_of_size(8'192);
  ASSERT_TRUE(granted.starts_with("HTTP/1.1 200 OK")) << granted;
  const std::string token = Json::parse(granted.substr(granted.find("\r\n\r\n") + 4))["token"];
  const std::string refused = login_of_size(8'193);
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 413 Payload Too Large")) << refused;
  EXPECT_TRUE(refused.ends_with(R"({"erreur":"Requête trop volumineuse pour l'appareil maître.","ok":false})")) << refused;
  // A change as large as the transport allows is refused before it is read, with the reason.
  std::string record = R"({"type":"upsert","table":"enfants_pensionnaires_orphelinat","op_uuid":"big","record":{"id":"e9","photo":")";
  record += std::string(kMaxBodyBytes - record.size() - 3, 'x') + "\"}}";
  const std::string refused_record = http_exchange(server.port, post_request("/api/wifi/mutate", record, token));
  EXPECT_TRUE(refused_record.starts_with("HTTP/1.1 400 Bad Request")) << refused_record.substr(0, 200);
  EXPECT_EQ(answer_body(refused_record)["erreur"], "Fiche trop volumineuse : réduisez les textes saisis.");
}

TEST(TeamServer, CommandsThroughTheDispatcher) {
  Server server;
  WorkerPool pool(1);
  CommandServices services{&server.runtime, &EmbeddedFiles::built_in()};
  services.team = server.settings.get();
  const Dispatcher dispatcher(build_command_table(), services, pool);
  auto call = [&](const std::string& name, const Json& args) {
    std::promise<CommandAnswer> promise;
    auto future = promise.get_future();
    dispatcher.invoke(name, args, [&](CommandAnswer answer) { promise.set_value(std::move(answer)); });
    return future.get();
  };
  auto answer = call("demarrer_serveur_wifi", {{"port", 0}, {"snapshotJson", seeded_snapshot().dump()}});
  ASSERT_TRUE(answer.ok) << answer.error;
  const std::uint16_t port = Json::parse(*answer.value)["port"];
  EXPECT_EQ(Json::parse(*call("etat_serveur_wifi", Json::object()).value)["actif"], true);
  answer = call("maj_snapshot_wifi", {{"snapshotJson", "{}"}});
  EXPECT_EQ(*answer.value, R"({"ok":true,"revision":4})");
  answer = call("maj_snapshot_wifi", {{"snapshotJson", "{x"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.error.starts_with("Snapshot JSON invalide : ")) << answer.error;

  const std::string login = R"({"identifiant":"moussa","pin_hash_hex":")" + hex('a', 64) + "\"}";
  const std::string raw = http_exchange(port, "POST /api/wifi/login HTTP/1.1\r\nContent-Length: " + std::to_string(login.size()) +
                                             "\r\n\r\n" + login);
  const std::string token = Json::parse(raw.substr(raw.find("\r\n\r\n") + 4))["token"];
  EXPECT_FALSE(call("revoquer_session_wifi", {{"token", token + " "}}).value.has_value());
  EXPECT_FALSE(is_true(server.state().sessions.back(), "revoquee"));
  call("revoquer_session_wifi", {{"token", token}});
  EXPECT_TRUE(is_true(server.state().sessions.back(), "revoquee"));
  const std::string refused = http_exchange(port, "GET /api/wifi/snapshot HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n");
  EXPECT_TRUE(refused.starts_with("HTTP/1.1 401 Unauthorized")) << refused;

  EXPECT_EQ(*call("confirmer_mutations_wifi", {{"opUuids", Json::array()}}).value, R"({"ok":true,"restantes":0,"revision_confirmation":0})");
  answer = call("confirmer_mutations_wifi", {{"opUuids", "op-1"}});
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, kConfirmationNotAList);

  EXPECT_FALSE(call("arreter_serveur_wifi", Json::object()).value.has_value());
  EXPECT_EQ(Json::parse(*call("etat_serveur_wifi", Json::object()).value)["url_base"], "");
  EXPECT_TRUE(wait_until_closed(port));
}

TEST(TeamDiscovery, DatagramMatchingTable) {
  TeamFixture fixture;
  const TeamSettings settings = fixture.loopback();
  struct Case {
    std::string datagram;
    bool answered;
  };
  const std::vector<Case> cases = {
      {"TALVEK_DISCOVER|", true},
      {"  TALVEK_DISCOVER| com.talvek.foyora | 123456 \n", true},
      {"TALVEK_DISCOVER|COM.TALVEK.FOYORA|", true},
      {"talvek_discover|com.talvek.foyora|", false},
      {"TALVEK_DISCOVER|com.autre.app|", false},
      {"TALVEK_DISCOVER||333333|ignored", true},
      {"TALVEK_DISCOVER", false},
  };
  fixture.state().invitations[2]["statut"] = "annulee";
  for (const auto& c : cases) {
    const auto reply = answer_discovery_datagram(*fixture.runtime.shared, c.datagram, settings);
    EXPECT_EQ(reply.has_value(), c.answered) << c.datagram;
    if (reply) {
      EXPECT_EQ(*reply, R"({"ok":true,"pkg":"com.talvek.foyora","structure_nom":"Foyer Espoir","url_base":"http://127.0.0.1:47820"})");
    }
  }
  // While the budget lasts, a code nobody has gets no answer: a client looking for its own owner
  // among several finds the one holding its code.
  const std::uint64_t counted = fixture.state().discovery_throttle.failures.total;
  for (std::size_t i = counted; i < 20; ++i) {
    EXPECT_FALSE(answer_discovery_datagram(*fixture.runtime.shared, "TALVEK_DISCOVER||" + std::to_string(700000 + i), settings));
  }
  // Twenty unknown codes in 15 minutes, no more than one address may try by joining: then every
  // datagram is answered as one without a code, which tells nothing about any code.
  for (const std::string code : {"123456", "700099", "999999"}) {
    EXPECT_TRUE(answer_discovery_datagram(*fixture.runtime.shared, "TALVEK_DISCOVER|com.talvek.foyora|" + code, settings)) << code;
  }
  EXPECT_EQ(fixture.state().discovery_throttle.failures.total, 20u) << "nothing more is looked up";
  EXPECT_EQ(fixture.state().join_throttle.wrong_codes, 20u) << "and those looked up count against the codes' budgets";
  EXPECT_FALSE(answer_discovery_datagram(*fixture.runtime.shared, "TALVEK_DISCOVER|com.autre.app|123456", settings));
  EXPECT_EQ(fixture.post("/api/wifi/rejoindre", {{"code", "123456"}}).status, 200) << "joining is not held back";
  fixture.time.advance(900'000);
  EXPECT_FALSE(answer_discovery_datagram(*fixture.runtime.shared, "TALVEK_DISCOVER||700099", settings));
}

TEST(TeamDiscovery, UsableRepliesOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"ok":true,"url_base":"http://192.168.1.5:47820"})", true},
      {R"({"ok":true,"url_base":"http://127.0.0.1:1"})", true},
      {R"({"ok":false,"url_base":"http://192.168.1.5:47820"})", false},
      {R"({"ok":true,"url_base":"https://192.168.1.5:47820"})", false},
      {R"({"ok":true,"url_base":"http://evil.example:47820"})", false},
      {R"({"ok":true,"url_base":"http://1.2.3.4:0"})", false},
      {R"({"ok":true,"url_base":"http://1.2.3.4:70000"})", false},
      {R"({"ok":true,"url_base":"http://1.2.3.4:80/x"})", false},
      {R"({"ok":true})", false},
      {R"([1])", false},
      {R"({"ok":true,"url_base":"http://1.2.3.4:80")", false},
  };
  for (const auto& [text, usable] : cases) EXPECT_EQ(is_usable_discovery_reply(text), usable) << text;
}

TEST(TeamDiscovery, ClientFindsTheResponderOverLoopback) {
  Server server;
  server.start();
  wait_until_bound(server.settings->discovery_port);
  // A loaded machine may hold the responder's thread back a while: the client reads the first
  // answer, however long it takes.
  TeamSettings patient = *server.settings;
  patient.client_wait_ms = 60'000;
  const std::string found = discover_master(" com.talvek.foyora ", " 123456 ", patient);
  EXPECT_EQ(Json::parse(found)["url_base"], "http://127.0.0.1:" + std::to_string(server.port));
  EXPECT_EQ(Json::parse(found)["pkg"], "com.talvek.foyora");
  // A code nobody has: no UDP answer; the HTTP probe still finds the info endpoint, however long a
  // loaded machine takes to answer it.
  TeamSettings patient_probe = *server.settings;
  patient_probe.probe_timeout_ms = 60'000;
  patient_probe.probe_deadline_ms = 60'000;
  EXPECT_EQ(discover_master("com.talvek.foyora", "999999", patient_probe),
            R"({"ok":true,"url_base":"http://127.0.0.1:)" + std::to_string(server.port) + "\"}");
  server.runtime.running->store(false);
  ASSERT_TRUE(wait_until_closed(server.port));
  ASSERT_TRUE(eventually([&] { return !udp_port_taken(server.settings->discovery_port); }));
  EXPECT_EQ(discover_master("com.talvek.foyora", "", *server.settings), R"({"ok":false})");
}

TEST(TeamDiscovery, AnAnswerThatIsNotUsableLeadsToTheProbe) {
  Server server;
  // A stranger on the discovery port answers with text that names no server.
  const int stranger = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(server.settings->discovery_port);
  ASSERT_EQ(::bind(stranger, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::atomic<bool> replied{false};
  std::thread replier([stranger, &replied] {
    char buffer[512];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ::setsockopt(stranger, SOL_SOCKET, SO_RCVTIMEO, &kClientWait, sizeof kClientWait);
    if (::recvfrom(stranger, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length) > 0) {
      const std::string reply = R"({"ok":true,"url_base":"http://evil.example:80"})";
      replied = ::sendto(stranger, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&from), length) > 0;
    }
  });
  // The owner's server runs on the probe port with its responder unable to bind. The client waits
  // for a datagram far longer than on a LAN: it reads the stranger's answer whatever the load.
  server.start();
  TeamSettings client = *server.settings;
  client.client_wait_ms = 60'000;
  client.probe_timeout_ms = 60'000;
  client.probe_deadline_ms = 60'000;
  const std::string found = discover_master("", "", client);
  replier.join();
  ::close(stranger);
  EXPECT_TRUE(replied);
  EXPECT_EQ(found, R"({"ok":true,"url_base":"http://127.0.0.1:)" + std::to_string(server.port) + "\"}");
}

TEST(TeamDiscovery, ADrippingHostIsLeftAtItsDeadlineAndUpdateChecksDoNotWait) {
  Server server;
  // No single read waits long enough to end a probe: only the probe's whole deadline can.
  server.settings->probe_timeout_ms = kLongerThanTheTest;
  server.settings->probe_deadline_ms = 1000;
  // A host on the probe port that accepts and then answers one byte every 250 ms, for as long as
  // the test lets it.
  const int listener = listen_on(server.settings->probe_port);
  ASSERT_GE(listener, 0);
  std::atomic<bool> done{false};
  std::atomic<int> accepted{0};
  std::vector<std::thread> drips;
  std::thread host([&] {
    while (!done) {
      pollfd item{listener, POLLIN, 0};
      if (::poll(&item, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted;
      drips.emplace_back([fd, &done] {
        while (!done && ::send(fd, "H", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(250ms);
        ::close(fd);
      });
    }
  });
  const auto let_the_host_go = [&] {
    if (done.exchange(true)) return;
    host.join();
    // Connections not taken yet are reset with the listener.
    ::close(listener);
    for (auto& drip : drips) drip.join();
  };

  // The datagram finds nobody; the probe goes to the host and leaves it at its deadline.
  auto alone = std::async(std::launch::async, [&] { return discover_master("com.talvek.foyora", "", *server.settings); });
  const bool left = alone.wait_for(60s) == std::future_status::ready;
  if (!left) let_the_host_go();
  EXPECT_TRUE(left) << "the search stayed with the dripping host past its deadline";
  EXPECT_EQ(alone.get(), R"({"ok":false})");
  EXPECT_EQ(accepted.load(), 1) << "the probe reached the host";

  // Four searches held by the host for as long as the test likes, then an update check: it is
  // answered while they are all still held.
  server.settings->probe_deadline_ms = kLongerThanTheTest;
  RecordingLauncher launcher;
  launcher.stand_in("curl", [](const std::vector<std::string>&) {
    ProcessOutcome outcome;
    outcome.exit_code = 0;
    outcome.out = "{}\n200";
    return outcome;
  });
  const UpdateTargets targets{{"maj.example.invalid"}, {}};
  std::promise<CommandAnswer> checked;
  WorkerPool pool(4);
  WorkerPool searches(2);
  CommandServices services{&server.runtime, &EmbeddedFiles::built_in()};
  services.team = server.settings.get();
  services.launcher = &launcher;
  services.update = &targets;
  const Dispatcher dispatcher(build_command_table(), services, pool, &searches);
  std::vector<std::future<CommandAnswer>> found;
  std::vector<std::shared_ptr<std::promise<CommandAnswer>>> promises;
  for (int i = 0; i < 4; ++i) {
    promises.push_back(std::make_shared<std::promise<CommandAnswer>>());
    found.push_back(promises.back()->get_future());
    dispatcher.invoke("decouvrir_maitre_wifi", {{"pkg", "com.talvek.foyora"}, {"code", ""}},
                      [promise = promises.back()](CommandAnswer answer) { promise->set_value(std::move(answer)); });
  }
  // The two searches that may run at once are with the host.
  const bool searches_held = eventually([&] { return accepted.load() >= 3; });
  dispatcher.invoke("verifier_manifeste_maj_http", {{"url", "https://maj.example.invalid/wp-json/talvek/v2/update/manifest"}},
                    [&](CommandAnswer answer) { checked.set_value(std::move(answer)); });
  auto check = checked.get_future();
  const bool check_answered = check.wait_for(60s) == std::future_status::ready;
  const bool none_ended = std::none_of(found.begin(), found.end(),
                                       [](const auto& search) { return search.wait_for(0s) == std::future_status::ready; });
  let_the_host_go();
  EXPECT_TRUE(searches_held);
  ASSERT_TRUE(check_answered) << "the update check waited for the searches";
  EXPECT_TRUE(none_ended) << "a search ended before the update check was answered";
  EXPECT_EQ(*check.get().value, R"({"body":"{}","error":"","status":200})");
  for (auto& search : found) {
    ASSERT_EQ(search.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(*search.get().value, R"({"ok":false})");
  }
}

}  // namespace
}  // namespace talvek
