// Devices that open connections and never finish their requests, beside an honest member: over
// loopback sockets only; run inside a private network namespace. The server keeps its real counts
// of connections and bytes.
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

#include "native_test_support.hpp"
#include "team_socket_support.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;
using namespace std::chrono_literals;

// Connections that each send `head`, then `step` bytes of body every 100 ms, never all of it; each
// opens again 20 ms after the server answers or closes it.
class Squat {
 public:
  Squat(std::uint16_t port, const std::vector<std::string>& addresses, int per_address, std::string head, std::size_t step)
      : head_(std::move(head)), step_(step) {
    for (const std::string& address : addresses) {
      for (int i = 0; i < per_address; ++i) threads_.emplace_back([this, address, port] { hold(address, port); });
    }
  }
  ~Squat() {
    running_ = false;
    for (auto& thread : threads_) thread.join();
  }
  // Heads sent so far: once there is one per connection, every connection has held its place.
  int heads_sent() const { return heads_.load(); }

 private:
  void hold(const std::string& address, std::uint16_t port) {
    while (running_) {
      const int fd = connect_from(address, port);
      if (fd < 0) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      if (send_all(fd, head_)) ++heads_;
      for (;;) {
        pollfd item{fd, POLLIN, 0};
        if (!running_ || ::poll(&item, 1, 100) != 0) break;
        if (!send_all(fd, std::string(step_, 'x'))) break;
      }
      ::close(fd);
      // Back at once, as a device would be, yet leaving the shared machine some breath.
      std::this_thread::sleep_for(20ms);
    }
  }
  std::string head_;
  std::size_t step_;
  std::atomic<bool> running_{true};
  std::atomic<int> heads_{0};
  std::vector<std::thread> threads_;
};

std::string announced_post(const std::string& path, std::size_t length, const std::string& token) {
  std::string raw = "POST " + path + " HTTP/1.1\r\n";
  if (!token.empty()) raw += "Authorization: Bearer " + token + "\r\n";
  return raw + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

// What an honest member and a new phone get from the server, request by request, one round every
// 100 ms: her change, a colleague's login, her snapshot read and, when asked, the join page.
struct Honest {
  std::map<std::string, int> asked;
  std::map<std::string, int> ok;
  double longest_without_a_stored_write_ms = 0;

  void run(std::uint16_t port, const std::string& token, int rounds, bool join_page) {
    const Json login = {{"identifiant", "lecteur1"}, {"pin_hash_hex", hex('a', 64)}};
    auto last_stored = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
      const auto started = std::chrono::steady_clock::now();
      const std::string op = "honnete-" + std::to_string(round);
      if (count("write", http_exchange_from("127.0.0.2", port, post_request("/api/wifi/mutate", change_of(op, 200), token)))) {
        last_stored = std::chrono::steady_clock::now();
      }
      count("login", http_exchange_from("127.0.0.3", port, post_request("/api/wifi/login", login.dump())));
      count("read", http_exchange_from("127.0.0.2", port,
                                       "GET /api/wifi/snapshot HTTP/1.1\r\nAuthorization: Bearer " + token + "\r\n\r\n"));
      if (join_page) count("join page", http_exchange_from("127.0.0.4", port, "GET /rejoindre-equipe HTTP/1.1\r\n\r\n"));
      const auto now = std::chrono::steady_clock::now();
      longest_without_a_stored_write_ms =
          std::max(longest_without_a_stored_write_ms, std::chrono::duration<double, std::milli>(now - last_stored).count());
      std::this_thread::sleep_until(started + 100ms);
    }
  }
  bool count(const std::string& what, const std::string& answer) {
    ++asked[what];
    const bool done = answer.starts_with("HTTP/1.1 200 OK");
    if (done) ++ok[what];
    return done;
  }
  double share(const std::string& what) { return asked[what] == 0 ? 0.0 : static_cast<double>(ok[what]) / asked[what]; }
  void print(const std::string& squat) {
    std::cout << "[ squat    ] " << squat << ":";
    for (const auto& [what, n] : asked) std::cout << " " << what << " " << ok[what] << "/" << n;
    std::cout << "; longest time without a stored write " << longest_without_a_stored_write_ms << " ms\n";
  }
};

// Waits until every squatting connection has sent its head once: from then on they hold what the
// server lets them hold.
void wait_for_squat(const Squat& squat, int connections) {
  ASSERT_TRUE(eventually([&] { return squat.heads_sent() >= connections; }));
  std::this_thread::sleep_for(300ms);
}

TEST(TeamSquat, ChangesAnnouncedWithoutAValidSessionHoldNothingAndOneMembersHoldOnlyHerShare) {
  // Two devices, eight connections each, announce changes of 1 MiB (16 MiB: the whole budget) and
  // send them just ahead of the pace that keeps a change with a session going, never finishing.
  enum class Squatter { without_session, signed_out, member };
  for (const auto& [what, squatter] : std::vector<std::pair<const char*, Squatter>>{
           {"no session", Squatter::without_session}, {"a signed-out token", Squatter::signed_out}, {"one member's token", Squatter::member}}) {
    SCOPED_TRACE(what);
    // A server of its own: her large changes of another run do not weigh on this one's reads.
    Server server;
    server.start();
    const std::string honest = token_over_loopback(server.port, "patron");
    ASSERT_FALSE(honest.empty());
    std::string token;
    if (squatter != Squatter::without_session) token = token_over_loopback(server.port, "moussa");
    if (squatter == Squatter::signed_out) {
      ASSERT_TRUE(http_exchange(server.port, post_request("/api/wifi/logout", "", token)).starts_with("HTTP/1.1 200 OK"));
    }
    ASSERT_EQ(token.empty(), squatter == Squatter::without_session);
    Honest measured;
    std::vector<std::string> large;
    {
      Squat squat(server.port, {"127.0.0.10", "127.0.0.11"}, 8, announced_post("/api/wifi/mutate", 1u << 20, token), 4'000);
      wait_for_squat(squat, 16);
      measured.run(server.port, honest, 30, false);
      // Then her own large changes, three at once: the room the squatters leave her.
      std::vector<std::thread> senders;
      large.resize(3);
      for (std::size_t i = 0; i < large.size(); ++i) {
        senders.emplace_back([&, i] {
          const std::string op = "gros-" + std::to_string(i);
          large[i] = http_exchange_from("127.0.0.5", server.port, post_request("/api/wifi/mutate", change_of(op, 1'000'000), honest));
        });
      }
      for (auto& sender : senders) sender.join();
    }
    measured.print(what);
    for (const char* asked : {"write", "login", "read"}) EXPECT_GE(measured.share(asked), 0.9) << asked;
    for (const std::string& answer : large) EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer.substr(0, 300);
  }
}

TEST(TeamSquat, EightDevicesHoldingEightConnectionsEachLeaveRoomForMembersAndANewPhone) {
  // 8 addresses x 8 connections: every place the server has. Each announces 2,000 bytes and sends
  // one byte every 100 ms: a login never finished, or a change with one member's valid session.
  Server server;
  server.start();
  const std::string honest = token_over_loopback(server.port, "patron");
  const std::string member = token_over_loopback(server.port, "moussa");
  ASSERT_FALSE(honest.empty());
  ASSERT_FALSE(member.empty());
  std::vector<std::string> addresses;
  for (int i = 0; i < 8; ++i) addresses.push_back("127.0.1." + std::to_string(10 + i));
  for (const auto& [what, head] : std::vector<std::pair<std::string, std::string>>{
           {"logins never finished", announced_post("/api/wifi/login", 2'000, "")},
           {"changes with one member's session", announced_post("/api/wifi/mutate", 2'000, member)}}) {
    SCOPED_TRACE(what);
    Honest measured;
    {
      Squat squat(server.port, addresses, 8, head, 1);
      wait_for_squat(squat, 64);
      measured.run(server.port, honest, 30, true);
    }
    measured.print(what);
    for (const char* asked : {"write", "login", "read", "join page"}) EXPECT_GE(measured.share(asked), 0.5) << asked;
  }
}

}  // namespace
}  // namespace talvek
