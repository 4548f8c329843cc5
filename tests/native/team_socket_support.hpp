#pragma once
// Loopback clients of the team server for the tests that talk to it over sockets: connections from
// chosen loopback addresses, raw requests and their answers, and a server started in this process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "team/server.hpp"
#include "team/sockets.hpp"
#include "team_support.hpp"

namespace talvek::testing {

// How long a client waits for an answer: generous, since a loaded machine may take seconds. A test
// that must see no answer relies on the server closing the connection, never on this running out.
inline constexpr timeval kClientWait{60, 0};

inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// A port the system says is free now, for the given socket type.
inline std::uint16_t free_port(int type) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

inline int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kClientWait, sizeof kClientWait);
  return fd;
}

// Reads until the server closes the connection: what it sent, or nothing when the client's own wait
// ran out first.
inline std::optional<std::string> read_until_closed(int fd) {
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno == ECONNRESET) {
      return out;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
}

inline std::string read_all(int fd) {
  std::string out;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// One request on a fresh connection; the whole answer as received.
inline std::string http_exchange(std::uint16_t port, const std::string& raw) {
  const int fd = connect_to(port);
  if (fd < 0) return "";
  ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL);
  std::string answer = read_all(fd);
  ::close(fd);
  return answer;
}

// A client socket from a given loopback source address, connected (or, non-blocking, connecting).
inline int connect_from(const std::string& source, std::uint16_t port, bool wait = true) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait ? 0 : SOCK_NONBLOCK), 0);
  const auto from = ipv4_address(source, 0);
  const sockaddr_in address = loopback(port);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*from), sizeof *from) != 0 ||
      (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && (wait || errno != EINPROGRESS))) {
    ::close(fd);
    return -1;
  }
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kClientWait, sizeof kClientWait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kClientWait, sizeof kClientWait);
  return fd;
}

// One request on a fresh connection from a given loopback source address.
inline std::string http_exchange_from(const std::string& source, std::uint16_t port, const std::string& raw) {
  const int fd = connect_from(source, port);
  if (fd < 0) return "";
  send_all(fd, raw);
  std::string answer = read_all(fd);
  ::close(fd);
  return answer;
}

inline std::string post_request(const std::string& path, const std::string& body, const std::string& token = "") {
  std::string raw = "POST " + path + " HTTP/1.1\r\n";
  if (!token.empty()) raw += "Authorization: Bearer " + token + "\r\n";
  return raw + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The JSON body of a whole answer as received.
inline Json answer_body(const std::string& answer) {
  const auto head_end = answer.find("\r\n\r\n");
  return head_end == std::string::npos ? Json() : Json::parse(answer.substr(head_end + 4), nullptr, false);
}

struct Server : TeamFixture {
  std::shared_ptr<TeamSettings> settings = std::make_shared<TeamSettings>(loopback());
  std::uint16_t port = 0;

  Server() {
    settings->clock = system_now_ms;
    settings->default_port = free_port(SOCK_STREAM);
    settings->discovery_port = free_port(SOCK_DGRAM);
    settings->probe_port = settings->default_port;
  }
  // The server's threads each hold its state, and see the flag within their wait (a few hundred ms
  // at most): the test ends only once they have let go of it, so that none still runs while the
  // process exits and tears down what they may touch.
  ~Server() {
    runtime.running->store(false);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (runtime.shared.use_count() > 1 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  Json start(std::uint16_t requested = 0, const Json& snapshot = seeded_snapshot()) {
    const auto outcome = start_wifi_server(runtime, requested, snapshot.dump(), settings, &EmbeddedFiles::built_in());
    EXPECT_TRUE(outcome.ok) << outcome.text;
    const Json status = Json::parse(outcome.text);
    port = status["port"].get<std::uint16_t>();
    return status;
  }
};

inline std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// A session token for a seeded account, through the login endpoint.
inline std::string token_over_loopback(std::uint16_t port, const std::string& identifiant) {
  const Json login = {{"identifiant", identifiant}, {"pin_hash_hex", hex('a', 64)}};
  return answer_body(http_exchange(port, post_request("/api/wifi/login", login.dump()))).value("token", "");
}

// A change whose record carries `text_bytes` of text.
inline std::string change_of(const std::string& op, std::size_t text_bytes) {
  return Json{{"type", "upsert"},
              {"table", "economat_vivres_dons_nature"},
              {"op_uuid", op},
              {"record", {{"id", op}, {"designation_denree", std::string(text_bytes, 'r')}}}}
      .dump();
}

}  // namespace talvek::testing
