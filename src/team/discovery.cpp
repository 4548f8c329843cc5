/*
 * Lets an owner's server be found on the local network and tells collaborators where it is.
 * discovery_responder reads UDP datagrams in a loop and hands each one to
 * answer_discovery_datagram. That function checks the prefix, the package and the invitation code
 * under shared.mutex, then replies with the server's url_base. discover_master sends one datagram
 * with the package and code to the configured and subnet broadcast targets, and accepts one reply
 * that passes is_usable_discovery_reply. If that fails, it probes the listed hosts over HTTP. Both
 * sides use detect_local_ipv4, which reads the address the kernel would route from.
 */
#include "team/discovery.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "team/endpoints.hpp"
#include "team/sockets.hpp"

namespace talvek {
namespace {

// Datagrams longer than this are dropped rather than answered from a truncated read.
constexpr std::size_t kResponderReceive = 512;
constexpr std::size_t kClientReceive = 1024;
// The minimum gap between two local-address lookups made while answering datagrams.
constexpr std::uint64_t kAddressCheckMs = 1'000;

// Folds only A-Z, by adding 32, so any other byte must match exactly; "Com.App" equals "com.app".
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Port 0 lets the kernel choose one. On a bad address or a failed bind the socket is reset before
// it is returned, so callers check valid().
Socket udp_socket(const std::string& address, std::uint16_t port) {
  Socket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return socket;
  const auto where = ipv4_address(address, port);
  if (!where || ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*where), sizeof *where) != 0) socket.reset();
  return socket;
}

// Connects within the time-out; an invalid socket otherwise.
Socket connect_with_timeout(const std::string& host, std::uint16_t port, int timeout_ms) {
  const auto where = ipv4_address(host, port);
  if (!where) return Socket();
  // The socket is non-blocking so that connect returns EINPROGRESS and poll can bound the wait.
  Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return socket;
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*where), sizeof *where) != 0) {
    if (errno != EINPROGRESS) return Socket();
    pollfd item{socket.get(), POLLOUT, 0};
    if (::poll(&item, 1, timeout_ms) <= 0) return Socket();
    int error = 0;
    socklen_t length = sizeof error;
    // Being writable does not mean the connection succeeded; SO_ERROR holds its outcome.
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return Socket();
  }
  // Blocking mode is restored so that later send and recv calls wait instead of failing at once
  // with EAGAIN.
  const int flags = ::fcntl(socket.get(), F_GETFL, 0);
  ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK);
  return socket;
}

// Empty pieces are kept, a trailing one included: "A||B|" gives A, "", B, "". Text with no bar
// gives one piece.
std::vector<std::string> split_at_bars(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto bar = text.find('|', start);
    pieces.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return pieces;
}

// Asks the host's HTTP info endpoint, and only a body containing "mode_principal":true counts. The
// result has the same shape as a discovery reply.
std::optional<std::string> probe_host(const std::string& host, const TeamSettings& settings) {
  // Each read has its own time-out, but a host that drips one byte at a time must not keep the
  // probe for longer than its whole deadline either.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.probe_deadline_ms);
  auto left_ms = [&deadline] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  };
  // The connect wait is the smaller of probe_timeout_ms and the time left, with a floor of 1 ms.
  // With an 800 ms time-out and 300 ms left, it waits 300 ms.
  Socket socket = connect_with_timeout(host, settings.probe_port, static_cast<int>(std::min<long long>(settings.probe_timeout_ms, std::max<long long>(left_ms(), 1))));
  if (!socket.valid()) return std::nullopt;
  set_timeouts(socket.get(), settings.probe_timeout_ms, settings.probe_timeout_ms);
  send_all(socket.get(), "GET /api/wifi/info HTTP/1.1\r\nHost: local\r\nConnection: close\r\n\r\n");
  std::string received;
  char chunk[4096];
  // Bounded: the info answer is small, and a peer that streams forever is cut off.
  while (received.size() < 1'048'576) {
    const long long left = left_ms();
    if (left <= 0) break;
    const int wait = static_cast<int>(std::min<long long>(settings.probe_timeout_ms, left));
    set_timeouts(socket.get(), wait, wait);
    const ssize_t n = ::recv(socket.get(), chunk, sizeof chunk, 0);
    // Zero means the peer closed the connection, as Connection: close asks. Below zero is an error
    // or a time-out.
    if (n <= 0) break;
    received.append(chunk, static_cast<std::size_t>(n));
  }
  // A plain substring search over the whole response, headers included; no JSON is parsed.
  if (valid_utf8(received).find("\"mode_principal\":true") == std::string::npos) return std::nullopt;
  return dump_json(Json{{"ok", true}, {"url_base", "http://" + host + ":" + std::to_string(settings.probe_port)}});
}

}  // namespace

std::string detect_local_ipv4(const TeamSettings& settings) {
  // Probes are tried in order, and the first one that yields a usable address wins.
  for (const std::string& probe : settings.route_probes) {
    Socket socket = udp_socket("0.0.0.0", 0);
    const auto where = ipv4_address(probe, settings.route_probe_port);
    if (!socket.valid() || !where) continue;
    // A UDP connect only picks a route and a local address; getsockname then reads the address the
    // kernel chose.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*where), sizeof *where) != 0) continue;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) continue;
    const std::uint32_t address = ntohl(local.sin_addr.s_addr);
    const bool loopback = (address >> 24) == 127;
    const bool link_local = (address >> 16) == 0xA9FE;
    if (!loopback && !link_local && address != 0) return dotted(local.sin_addr);
  }
  return "127.0.0.1";
}

std::optional<std::string> answer_discovery_datagram(WifiRuntime::Guarded& shared, std::string_view datagram,
                                                     const TeamSettings& settings) {
  const std::string text = trim_unicode(valid_utf8(datagram));
  // After the split, pieces[0] is "TALVEK_DISCOVER", pieces[1] the package and pieces[2] the code;
  // a missing piece is read as empty.
  if (text.size() < kDiscoveryPrefix.size() || !text.starts_with(kDiscoveryPrefix)) return std::nullopt;
  const auto pieces = split_at_bars(text);
  const std::string package = pieces.size() > 1 ? trim_unicode(pieces[1]) : std::string();
  const std::string code = pieces.size() > 2 ? trim_unicode(pieces[2]) : std::string();

  const std::uint64_t now = settings.clock();
  bool check_address = false;
  {
    std::lock_guard lock(shared.mutex);
    WifiState& state = shared.state;
    // An empty package on either side matches anything; otherwise the two are compared ignoring
    // ASCII case.
    const bool package_matches = package.empty() || state.identifiant_paquet.empty() ||
                                 ascii_equal_ignoring_case(package, state.identifiant_paquet);
    if (!package_matches) return std::nullopt;
    // Codes are looked up while their budget lasts; once a flood has spent it, every datagram is
    // answered as one without a code is, so the answer tells nothing and discovery stays open.
    if (!code.empty() && !code_budget_spent(state.discovery_throttle, kDiscoveryCodeBudget, now)) {
      // Codes are compared exactly, case included, against each invitation's "code" text.
      const bool known = std::any_of(state.invitations.begin(), state.invitations.end(),
                                     [&](const Json& invitation) { return text_of(invitation, "code") == code; });
      if (!known) {
        record_code_failure(state.discovery_throttle, now);
        // A wrong code looked up here counts against every code's budget as a join's does.
        ++state.join_throttle.wrong_codes;
        return std::nullopt;
      }
    }
    // The address is re-checked when it was never checked (0), when the clock went backwards, or
    // when 1000 ms have passed. With the last check at 5000, now 5600 skips and now 6000 checks.
    check_address = state.ip_checked_ms == 0 || now < state.ip_checked_ms || now - state.ip_checked_ms >= kAddressCheckMs;
    // Zero means "never checked", so a clock reading of 0 is stored as 1.
    if (check_address) state.ip_checked_ms = now == 0 ? 1 : now;
  }
  // Looking the address up opens sockets: never under the lock, and at most once a second however
  // many datagrams come.
  const std::string ip = check_address ? detect_local_ipv4(settings) : std::string("127.0.0.1");
  // The lock is taken again because the state may have changed while it was released, so the reply
  // reads it fresh.
  std::lock_guard lock(shared.mutex);
  WifiState& state = shared.state;
  if (ip != "127.0.0.1") state.ip = ip;
  return dump_json(Json{{"ok", true},
                        {"pkg", state.identifiant_paquet},
                        {"structure_nom", structure_nom(state)},
                        {"url_base", "http://" + state.ip + ":" + std::to_string(state.port)}});
}

void discovery_responder(std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<WifiRuntime::Guarded> shared,
                         std::shared_ptr<const TeamSettings> settings) {
  // Any exception ends the thread quietly, and an unbindable port returns at once.
  try {
    Socket socket = udp_socket(settings->listen_address, settings->discovery_port);
    if (!socket.valid()) return;
    // The receive time-out makes recvfrom return now and then, so that running is read again and
    // the thread can stop.
    set_timeouts(socket.get(), settings->responder_wait_ms, settings->responder_wait_ms);
    char buffer[kResponderReceive];
    while (running->load()) {
      sockaddr_in sender{};
      socklen_t length = sizeof sender;
      // MSG_TRUNC makes recvfrom report a datagram's real length, so an oversized one shows as n
      // above 512 and is skipped.
      const ssize_t n = ::recvfrom(socket.get(), buffer, sizeof buffer, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sender), &length);
      if (n < 0 || static_cast<std::size_t>(n) > sizeof buffer) continue;
      // A datagram that cannot be answered (short of memory, say) is dropped; the next is read.
      try {
        const auto reply = answer_discovery_datagram(*shared, std::string_view(buffer, static_cast<std::size_t>(n)), *settings);
        if (reply) {
          ::sendto(socket.get(), reply->data(), reply->size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sender), length);
        }
      } catch (...) {
      }
    }
  } catch (...) {
  }
}

bool is_usable_discovery_reply(std::string_view text) {
  // The parse does not throw; malformed text gives a value that is not an object.
  const Json reply = Json::parse(text, nullptr, false);
  if (!reply.is_object() || !is_true(reply, "ok")) return false;
  const std::string url = text_of(reply, "url_base");
  constexpr std::string_view scheme = "http://";
  if (!url.starts_with(scheme)) return false;
  const std::string rest = url.substr(scheme.size());
  const auto colon = rest.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = rest.substr(0, colon);
  const std::string port = rest.substr(colon + 1);
  in_addr address{};
  if (inet_pton(AF_INET, host.c_str(), &address) != 1) return false;
  // Five digits at most keeps stoul in range; 0 and anything above 65535 are refused next.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long number = std::stoul(port);
  return number >= 1 && number <= 65535;
}

std::string discover_master(const std::string& package_id, const std::string& code, const TeamSettings& settings) {
  Socket socket = udp_socket("0.0.0.0", 0);
  if (socket.valid()) {
    const int one = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    set_timeouts(socket.get(), settings.client_wait_ms, settings.client_wait_ms);
    // The datagram is the prefix, the package, a bar and the code, e.g.
    // "TALVEK_DISCOVER|pkg|1234".
    const std::string datagram = std::string(kDiscoveryPrefix) + trim_unicode(package_id) + "|" + trim_unicode(code);
    std::vector<std::string> targets = settings.broadcast_targets;
    const std::string local = detect_local_ipv4(settings);
    if (settings.subnet_broadcast && local != "127.0.0.1" && local.find('.') != std::string::npos) {
      targets.push_back(local.substr(0, local.rfind('.')) + ".255");
    }
    targets.insert(targets.end(), settings.discovery_targets.begin(), settings.discovery_targets.end());
    for (const std::string& target : targets) {
      if (const auto where = ipv4_address(target, settings.discovery_port)) {
        ::sendto(socket.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&*where),
                 sizeof *where);
      }
    }
    char buffer[kClientReceive];
    // Only the first reply is read. If it is unusable or the wait times out, the HTTP probes
    // follow.
    const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, MSG_TRUNC);
    if (n > 0 && static_cast<std::size_t>(n) <= sizeof buffer) {
      const std::string text = trim_unicode(valid_utf8(std::string_view(buffer, static_cast<std::size_t>(n))));
      if (text.starts_with("{") && is_usable_discovery_reply(text)) return text;
    }
  }
  // Each host is probed in turn, each with its own deadline, and the first owner found is
  // returned.
  for (const std::string& host : settings.probe_hosts) {
    if (auto found = probe_host(host, settings)) return *found;
  }
  // Neither the broadcast nor any probe found a server.
  return dump_json(Json{{"ok", false}});
}

}  // namespace talvek
