#pragma once
// The thin socket layer around the team server's core: the listener, the accept loop and one
// short-lived thread per connection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "team/router.hpp"
#include "team/team_settings.hpp"
#include "team/wifi_state.hpp"

namespace talvek {

class EmbeddedFiles;

// Request-body bytes held at once by all the connections of one server.
class BodyBudget {
 public:
  explicit BodyBudget(std::size_t limit) : limit_(limit) {}
  bool reserve(std::size_t bytes);
  void release(std::size_t bytes) { held_.fetch_sub(bytes); }
  std::size_t held() const { return held_.load(); }

 private:
  std::atomic<std::size_t> held_{0};
  std::size_t limit_;
};

// Bytes taken from a budget for one request, given back when it ends.
class BodyReservation {
 public:
  explicit BodyReservation(BodyBudget& budget) : budget_(budget) {}
  ~BodyReservation() { give_back(); }
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;
  bool take(std::size_t bytes);
  void give_back() {
    budget_.release(bytes_);
    bytes_ = 0;
  }

 private:
  BodyBudget& budget_;
  std::size_t bytes_ = 0;
};

// Reading one connection gives a request, an answer due before any routing, or neither (the
// connection is then closed without an answer).
struct ReadOutcome {
  std::optional<WifiRequest> request;
  std::optional<HttpAnswer> early_answer;
  // Body bytes announced but not read, with an early answer.
  std::uint64_t unread_body = 0;
};
ReadOutcome read_wifi_request(int fd, const TeamSettings& settings, BodyReservation& reservation);

// A request body from this size on is large: once the last one has ended, the memory freed is
// given back to the system.
inline constexpr std::size_t kLargeBodyBytes = 256u << 10;

// Reads one request from `client_address`, answers it, closes nothing (the caller owns the
// socket). Never throws. Returns the bytes of body it read.
std::size_t handle_wifi_request(int fd, WifiRuntime::Guarded& shared, const TeamSettings& settings, const EmbeddedFiles* files,
                         BodyBudget& budget, const std::string& client_address);

struct StartOutcome {
  bool ok = false;
  std::string text;  // the status JSON, or the French failure
};

// demarrer_serveur_wifi: refresh the state, bind (port, the nine next, then any), start the
// accept loop and the discovery responder.
StartOutcome start_wifi_server(WifiRuntime& runtime, std::uint16_t port, const std::string& snapshot_json,
                               std::shared_ptr<const TeamSettings> settings, const EmbeddedFiles* files);

}  // namespace talvek
