#pragma once
// Small POSIX socket helpers shared by the team server and discovery.
#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>

namespace talvek {

// Owns one descriptor and closes it once.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { reset(); }
  Socket(Socket&& other) noexcept : fd_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

std::optional<sockaddr_in> ipv4_address(std::string_view dotted, std::uint16_t port);
std::string dotted(const in_addr& address);
void set_timeouts(int fd, int read_ms, int write_ms);
// Writes everything or stops at the first error; never raises SIGPIPE.
bool send_all(int fd, std::string_view data);
std::string system_error_text(int error);

}  // namespace talvek
