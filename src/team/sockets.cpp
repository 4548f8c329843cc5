/*
 * Helpers over POSIX sockets: closing an owned descriptor, converting between dotted IPv4 text and
 * addresses, setting millisecond timeouts, sending until done, and formatting errno text.
 */
#include "team/sockets.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talvek {

void Socket::reset() {
  if (fd_ >= 0) ::close(fd_);
  // -1 means no descriptor, so a later reset or destructor never closes twice.
  fd_ = -1;
}

std::optional<sockaddr_in> ipv4_address(std::string_view text, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  // The copy gives inet_pton a NUL-terminated string; only a return of 1 means valid dotted text.
  if (inet_pton(AF_INET, std::string(text).c_str(), &address.sin_addr) != 1) return std::nullopt;
  return address;
}

std::string dotted(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

void set_timeouts(int fd, int read_ms, int write_ms) {
  // For example, 2500 ms becomes 2 s and 500000 µs.
  const timeval read{read_ms / 1000, (read_ms % 1000) * 1000};
  const timeval write{write_ms / 1000, (write_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &read, sizeof read);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &write, sizeof write);
}

bool send_all(int fd, std::string_view data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A send interrupted by a signal is retried; zero or any other error returns false.
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string system_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

}  // namespace talvek
