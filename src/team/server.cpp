#include "team/server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <variant>

#include "team/discovery.hpp"
#include "team/sockets.hpp"

namespace talvek {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::size_t kChunk = 4096;

// Waits for readable data until `deadline`, never more than the per-read time-out.
bool wait_readable(int fd, SteadyClock::time_point deadline, int io_timeout_ms) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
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

void accept_loop(Socket listener, std::shared_ptr<std::atomic<bool>> running,
                 std::shared_ptr<WifiRuntime::Guarded> shared, std::shared_ptr<const TeamSettings> settings,
                 const EmbeddedFiles* files) {
  auto open_connections = std::make_shared<std::atomic<std::size_t>>(0);
  while (running->load()) {
    pollfd item{listener.get(), POLLIN, 0};
    const int ready = ::poll(&item, 1, settings->accept_poll_ms);
    if (ready <= 0) continue;
    Socket client(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) std::this_thread::sleep_for(std::chrono::milliseconds(60));
      continue;
    }
    // Past the cap the connection is closed at once rather than holding a thread.
    if (open_connections->fetch_add(1) >= settings->max_connections) {
      open_connections->fetch_sub(1);
      continue;
    }
    try {
      std::thread([fd = client.release(), shared, settings, files, open_connections] {
        Socket connection(fd);
        handle_wifi_request(connection.get(), *shared, *settings, files);
        connection.reset();
        open_connections->fetch_sub(1);
      }).detach();
    } catch (...) {
      open_connections->fetch_sub(1);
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

std::optional<WifiRequest> read_wifi_request(int fd, const TeamSettings& settings) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(settings.request_deadline_ms);
  std::string buffer;
  std::optional<std::size_t> head_end;
  while (!(head_end = find_head_end(buffer))) {
    if (buffer.size() > kMaxHeadBytes) return std::nullopt;
    if (!receive_chunk(fd, buffer, deadline, settings.io_timeout_ms)) return std::nullopt;
  }
  auto request = parse_head(std::string_view(buffer).substr(0, *head_end));
  if (!request) return std::nullopt;
  std::string body = buffer.substr(*head_end);
  while (body.size() < request->content_length) {
    if (!receive_chunk(fd, body, deadline, settings.io_timeout_ms)) break;
  }
  if (body.size() > request->content_length) body.resize(static_cast<std::size_t>(request->content_length));
  request->body = std::move(body);
  return request;
}

void handle_wifi_request(int fd, WifiRuntime::Guarded& shared, const TeamSettings& settings, const EmbeddedFiles* files) {
  // No request, however malformed, may end the process: everything is caught here.
  try {
    set_timeouts(fd, settings.io_timeout_ms, settings.io_timeout_ms);
    const auto request = read_wifi_request(fd, settings);
    if (!request) return;
    const TeamContext context{settings.clock, settings.env, files};
    const HttpAnswer answer = route(shared, *request, context);
    if (send_all(fd, response_head(answer.status, answer.content_type, answer.body.size()))) send_all(fd, answer.body);
  } catch (...) {
  }
}

StartOutcome start_wifi_server(WifiRuntime& runtime, std::uint16_t port, const std::string& snapshot_json,
                               std::shared_ptr<const TeamSettings> settings, const EmbeddedFiles* files) {
  const Json snapshot = Json::parse(snapshot_json, nullptr, false);
  {
    std::lock_guard lock(runtime.shared->mutex);
    if (!snapshot.is_discarded()) {
      apply_snapshot(runtime.shared->state, snapshot);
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
  runtime.running->store(true);
  std::thread(accept_loop, std::move(listener), runtime.running, runtime.shared, settings, files).detach();
  std::thread(discovery_responder, runtime.running, runtime.shared, settings).detach();
  std::lock_guard lock(runtime.shared->mutex);
  return {true, wifi_status_json(runtime.shared->state, true, settings->clock())};
}

}  // namespace talvek
