#include "team/server.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>

#include "core/emergency_memory.hpp"
#include "team/discovery.hpp"
#include "team/endpoints.hpp"
#include "team/team_values.hpp"
#include "team/sockets.hpp"

namespace talvek {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 4096;

// Waits for readable data until `deadline`, never more than the per-read time-out.
bool wait_readable(int fd, SteadyClock::time_point deadline, int io_timeout_ms) {
  // Rounded up: a wait that gives up reports a deadline that has passed.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return false;
  pollfd item{fd, POLLIN, 0};
  int result;
  do {
    result = ::poll(&item, 1, static_cast<int>(std::min<long long>(left, io_timeout_ms)));
  } while (result < 0 && errno == EINTR);
  return result > 0;
}

// Receives one chunk; nothing on error, time-out or end of stream.
std::optional<std::size_t> receive_chunk(int fd, std::string& buffer, SteadyClock::time_point deadline, int io_timeout_ms) {
  if (!wait_readable(fd, deadline, io_timeout_ms)) return std::nullopt;
  char chunk[kChunk];
  ssize_t n;
  do {
    n = ::recv(fd, chunk, sizeof chunk, 0);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return std::nullopt;
  buffer.append(chunk, static_cast<std::size_t>(n));
  return static_cast<std::size_t>(n);
}

// Whether bytes come again within the stall time: a body cut at its due time may be arriving
// slowly, or may have stopped.
bool still_arriving(int fd, int io_timeout_ms) {
  if (!wait_readable(fd, SteadyClock::now() + std::chrono::milliseconds(io_timeout_ms), io_timeout_ms)) return false;
  char byte;
  ssize_t n;
  do {
    n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// When a body of `wanted` bytes with `received` of them in must be cut. Without a session, at the
// end of the grace period: a login or a join carries a few short texts. With one, the grace
// period, then the time its share of the bytes earns at the pace that brings the whole body in by
// the request's bound. Each byte received moves the deadline on, so a body arriving steadily is
// never cut, and one that cannot arrive in time at the rate it shows is cut as soon as it falls
// behind that pace.
SteadyClock::time_point body_due(SteadyClock::time_point started, const TeamSettings& settings, std::size_t received,
                                 std::size_t wanted, bool session) {
  const auto bound = std::chrono::milliseconds(settings.request_deadline_ms);
  const auto grace = std::min(bound, std::chrono::milliseconds(settings.body_grace_ms));
  if (!session) return started + grace;
  if (wanted == 0) return started + bound;
  const auto earned = std::chrono::duration_cast<std::chrono::milliseconds>(
      (bound - grace) * (static_cast<double>(std::min(received, wanted)) / static_cast<double>(wanted)));
  return started + std::min(bound, grace + earned);
}

HttpAnswer change_too_slow_answer() {
  return json_answer(503, Json{{"erreur", kChangeTooSlowForLink}, {"lien_trop_lent", true}, {"ok", false}});
}

// The answer to a connection the server cannot take, formed once at the start: refusing must not
// need memory, since running short of it is one reason to refuse.
const std::string& busy_wire() {
  // Never destroyed: the accept loop may still refuse a connection while the process exits.
  static const std::string& wire = *new std::string(serialize_answer(error_answer(503, kServerBusy)));
  return wire;
}

// Answers 503 without waiting for anything, so the accept loop is never held up. What the client
// already sent is read off first: closing over unread bytes would reset the connection and lose
// the answer.
void refuse_busy(int fd) {
  const std::string& wire = busy_wire();
  ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(fd, SHUT_WR);
  char sink[4096];
  for (int i = 0; i < 16 && ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; ++i) {
  }
}

// A connection's thread needs little stack: bodies are parsed only up to a bounded depth, and every
// buffer lives on the heap. With the default stack (often 8 MiB), the sixty-four connections the
// server admits would reserve half a gigabyte of address space.
constexpr std::size_t kConnectionStackBytes = 2u << 20;

// Runs `work` on a detached thread with a connection's stack; false, with nothing started, when no
// thread or no memory could be had.
template <typename Work>
bool start_connection_thread(Work&& work) {
  using Job = std::decay_t<Work>;
  std::unique_ptr<Job> job(new (std::nothrow) Job(std::forward<Work>(work)));
  if (!job) return false;
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) != 0) return false;
  ::pthread_attr_setstacksize(&attributes, kConnectionStackBytes);
  ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int started = ::pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        const std::unique_ptr<Job> owned(static_cast<Job*>(argument));
        (*owned)();
        return nullptr;
      },
      job.get());
  ::pthread_attr_destroy(&attributes);
  if (started != 0) return false;
  // The thread owns the job from here on.
  job.release();
  return true;
}

void accept_loop(Socket listener, std::shared_ptr<std::atomic<bool>> running,
                 std::shared_ptr<WifiRuntime::Guarded> shared, std::shared_ptr<const TeamSettings> settings,
                 const EmbeddedFiles* files, std::shared_ptr<ConnectionLedger> ledger) {
  while (running->load()) {
    pollfd item{listener.get(), POLLIN, 0};
    const int ready = ::poll(&item, 1, settings->accept_poll_ms);
    if (ready <= 0) continue;
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    Socket client(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC));
    if (!client.valid()) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) std::this_thread::sleep_for(std::chrono::milliseconds(60));
      continue;
    }
    const std::uint32_t address = peer.sin_addr.s_addr;
    // Short of memory, the server refuses this connection and goes on listening: nothing thrown
    // here may end the loop, nor the process. While an allocation failed a moment ago, no new
    // work is taken, so that what runs can finish.
    std::optional<std::uint64_t> place;
    if (!short_of_memory()) {
      try {
        place = ledger->admit(address, client.get());
      } catch (...) {
      }
    }
    if (!place) {
      refuse_busy(client.get());
      continue;
    }
    bool started = false;
    try {
      started = start_connection_thread([fd = client.get(), shared, settings, files, ledger, id = *place,
                                         source = dotted(peer.sin_addr)] {
        Socket connection(fd);
        const std::size_t body_bytes = handle_wifi_request(connection.get(), *shared, *settings, files, *ledger, id, source);
        // The place is given back before the socket closes: the ledger may cut the connection
        // until then, and must never reach a number the system has handed to another socket.
        const bool last_of_large = ledger->leave(id, body_bytes >= kLargeBodyBytes);
        connection.reset();
        // Once the last of a flood of large requests has ended, the memory they freed goes back to
        // the system rather than stay in the allocator's free lists.
        if (last_of_large) ::malloc_trim(0);
      });
    } catch (...) {
    }
    if (started) {
      // The thread owns the connection from here on.
      client.release();
    } else {
      // No thread to serve it: the client hears that the server is busy.
      refuse_busy(client.get());
      ledger->leave(*place);
    }
  }
}

// Binds a non-blocking TCP listener; the errno of the failure otherwise.
std::variant<Socket, int> bind_listener(const std::string& address, std::uint16_t port) {
  Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return errno;
  const int one = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const auto where = ipv4_address(address, port);
  if (!where) return EINVAL;
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*where), sizeof *where) != 0) return errno;
  if (::listen(listener.get(), 128) != 0) return errno;
  return listener;
}

}  // namespace

bool BodyReservation::take(std::size_t bytes) {
  if (!ledger_.reserve(connection_, bytes)) return false;
  bytes_ += bytes;
  return true;
}

bool needs_session(const WifiRequest& request) {
  return (request.method == "POST" && request.path == "/api/wifi/mutate") ||
         (request.method == "GET" && request.path == "/api/wifi/snapshot");
}

ReadOutcome read_wifi_request(int fd, const TeamSettings& settings, BodyReservation& reservation, const HeadCheck& check) {
  const auto started = SteadyClock::now();
  const auto head_deadline = started + std::chrono::milliseconds(std::min(settings.request_deadline_ms, settings.head_deadline_ms));
  std::string buffer;
  std::optional<std::size_t> head_end;
  while (!(head_end = find_head_end(buffer))) {
    if (buffer.size() > kMaxHeadBytes) return {};
    if (!receive_chunk(fd, buffer, head_deadline, settings.io_timeout_ms)) return {};
  }
  auto request = parse_head(std::string_view(buffer).substr(0, *head_end));
  if (!request) return {};
  // Only what the endpoint reads is held, within its own limit and the server's shared budget.
  const std::uint64_t limit = endpoint_body_limit(request->method, request->path);
  if (request->content_length > limit && limit > 0) {
    const std::size_t received = buffer.size() - *head_end;
    return {std::nullopt, body_too_large_answer(request->path),
            request->content_length > received ? request->content_length - received : 0};
  }
  HeadVerdict verdict = check ? check(*request) : HeadVerdict{};
  if (verdict.refusal) {
    const std::size_t received = buffer.size() - *head_end;
    return {std::nullopt, std::move(verdict.refusal),
            request->content_length > received ? request->content_length - received : 0};
  }
  const auto wanted = static_cast<std::size_t>(std::min(request->content_length, limit));
  if (wanted > 0 && (short_of_memory() || !reservation.take(wanted))) return {std::nullopt, error_answer(503, kServerBusy)};
  // The whole body's room at once: one allocation, which fails before anything was read into it.
  std::string body;
  body.reserve(wanted + kChunk);
  body.append(buffer, *head_end, wanted);
  buffer.clear();
  buffer.shrink_to_fit();
  bool too_slow = false;
  while (body.size() < wanted) {
    const auto due = body_due(started, settings, body.size(), wanted, verdict.session);
    if (receive_chunk(fd, body, due, settings.io_timeout_ms)) continue;
    too_slow = SteadyClock::now() >= due && still_arriving(fd, settings.io_timeout_ms);
    break;
  }
  if (body.size() < wanted && request->path == "/api/wifi/mutate") {
    // Still arriving, too slowly to make it: sent again over this link it would be cut again. The
    // rest is read off after the answer, so the device hears it.
    if (too_slow) return {std::nullopt, change_too_slow_answer(), request->content_length - body.size()};
    // A change cut short is no change: read as one, it would be refused, and its device would drop
    // it. It is answered as one to send again.
    return {std::nullopt, error_answer(503, kChangeCutShort)};
  }
  if (body.size() > wanted) body.resize(wanted);
  request->body = std::move(body);
  return {std::move(request), std::nullopt};
}

std::size_t handle_wifi_request(int fd, WifiRuntime::Guarded& shared, const TeamSettings& settings, const EmbeddedFiles* files,
                                ConnectionLedger& ledger, std::uint64_t connection, const std::string& client_address) {
  // No request, however malformed, may end the process: everything is caught here. A request the
  // server could not finish (short of memory, most likely) is answered busy, with an answer formed
  // beforehand, so that its device keeps the change and sends it again.
  std::size_t body_bytes = 0;
  bool answered = false;
  try {
    const auto started = SteadyClock::now();
    set_timeouts(fd, settings.io_timeout_ms, settings.io_timeout_ms);
    BodyReservation reservation(ledger, connection);
    // A member's endpoint holds nothing for a request without a valid session, and one account
    // holds no more than its share: both are known from the head, before any of the body.
    const HeadCheck check = [&](const WifiRequest& request) -> HeadVerdict {
      if (!needs_session(request)) return {};
      std::string account;
      {
        std::lock_guard lock(shared.mutex);
        auto checked = validate_session(shared.state, request.bearer_token, settings.clock());
        if (auto* refusal = std::get_if<SessionRefusal>(&checked)) return {error_answer(401, refusal->message)};
        account = text_of(std::get<ValidSession>(checked).account, "id");
      }
      if (!ledger.claim(connection, account)) return {error_answer(503, kServerBusy)};
      return {std::nullopt, true};
    };
    auto outcome = read_wifi_request(fd, settings, reservation, check);
    ledger.set_working(connection, true);
    std::optional<HttpAnswer> answer = std::move(outcome.early_answer);
    if (outcome.request) {
      body_bytes = outcome.request->body.size();
      outcome.request->client_address = client_address;
      const TeamContext context{settings.clock, settings.env, files};
      answer = route(shared, *outcome.request, context);
    }
    if (!answer) return body_bytes;
    answered = true;
    if (send_all(fd, response_head(answer->status, answer->content_type, answer->body.size()))) send_all(fd, answer->body);
    ledger.set_working(connection, false);
    if (outcome.unread_body > 0) {
      // Closing over bytes still on their way would reset the connection, and the client could
      // lose the answer: they are read off and dropped, for the grace period at most (within the
      // request's bound). Longer, they would keep a slow device's link busy with bytes nobody reads.
      ::shutdown(fd, SHUT_WR);
      // Nothing of it is kept: the shared budget has its room back at once.
      reservation.give_back();
      const auto deadline = std::min(started + std::chrono::milliseconds(settings.request_deadline_ms),
                                     SteadyClock::now() + std::chrono::milliseconds(settings.body_grace_ms));
      std::string sink;
      for (std::uint64_t left = outcome.unread_body; left > 0;) {
        sink.clear();
        const auto n = receive_chunk(fd, sink, deadline, settings.io_timeout_ms);
        if (!n) break;
        left -= std::min<std::uint64_t>(left, *n);
      }
    }
  } catch (...) {
    if (!answered) {
      const std::string& wire = busy_wire();
      send_all(fd, wire);
    }
  }
  return body_bytes;
}

StartOutcome start_wifi_server(WifiRuntime& runtime, std::uint16_t port, const std::string& snapshot_json,
                               std::shared_ptr<const TeamSettings> settings, const EmbeddedFiles* files) {
  Json snapshot = Json::parse(snapshot_json, nullptr, false);
  {
    std::lock_guard lock(runtime.shared->mutex);
    if (!snapshot.is_discarded()) {
      journal_owner_data_shows(runtime.shared->state, settings->env, apply_snapshot(runtime.shared->state, std::move(snapshot)));
      runtime.shared->state.last_snapshot_text.clear();
      reload_wifi_state(runtime.shared->state, settings->env, settings->clock());
    }
  }
  if (runtime.running->load()) {
    std::lock_guard lock(runtime.shared->mutex);
    return {true, wifi_status_json(runtime.shared->state, true, settings->clock())};
  }

  const std::uint16_t first = port == 0 ? settings->default_port : port;
  const std::uint32_t end = std::min<std::uint32_t>(std::uint32_t{first} + 10, 65535);
  Socket listener;
  for (std::uint32_t candidate = first; candidate < end && !listener.valid(); ++candidate) {
    if (auto bound = bind_listener(settings->listen_address, static_cast<std::uint16_t>(candidate)); bound.index() == 0) {
      listener = std::move(std::get<Socket>(bound));
    }
  }
  if (!listener.valid()) {
    auto bound = bind_listener(settings->listen_address, 0);
    if (bound.index() == 1) return {false, "Impossible d'ouvrir le port Wi-Fi local : " + system_error_text(std::get<int>(bound))};
    listener = std::move(std::get<Socket>(bound));
  }
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return {false, "Adresse locale indisponible : " + system_error_text(errno)};
  }
  const std::uint16_t bound_port = ntohs(local.sin_port);
  const int flags = ::fcntl(listener.get(), F_GETFL, 0);
  if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return {false, "Configuration socket impossible : " + system_error_text(errno)};
  }
  const std::string ip = detect_local_ipv4(*settings);
  {
    std::lock_guard lock(runtime.shared->mutex);
    runtime.shared->state.ip = ip;
    runtime.shared->state.port = bound_port;
  }
  // A connection given up for a newcomer is cut on its reading side: its thread, waiting for
  // bytes, sees the end of the stream and leaves.
  auto ledger = std::make_shared<ConnectionLedger>(ledger_limits(*settings), [](int fd) { ::shutdown(fd, SHUT_RD); });
  // Formed while memory is plentiful: refusing must never need any.
  busy_wire();
  runtime.running->store(true);
  try {
    std::thread(accept_loop, std::move(listener), runtime.running, runtime.shared, settings, files, std::move(ledger)).detach();
  } catch (const std::system_error& failure) {
    // No thread to listen: the server is not running, and the owner is told why.
    runtime.running->store(false);
    return {false, "Impossible d'ouvrir le port Wi-Fi local : " + system_error_text(failure.code().value())};
  } catch (...) {
    runtime.running->store(false);
    return {false, "Impossible d'ouvrir le port Wi-Fi local : " + system_error_text(ENOMEM)};
  }
  try {
    std::thread(discovery_responder, runtime.running, runtime.shared, settings).detach();
  } catch (...) {
    // Without its responder the server still serves: members find it by its address.
  }
  std::lock_guard lock(runtime.shared->mutex);
  return {true, wifi_status_json(runtime.shared->state, true, settings->clock())};
}

}  // namespace talvek
