#pragma once
// The thin socket layer around the team server's core: the listener, the accept loop and one
// short-lived thread per connection.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "team/connection_ledger.hpp"
#include "team/router.hpp"
#include "team/team_settings.hpp"
#include "team/wifi_state.hpp"

namespace talvek {

class EmbeddedFiles;

// Bytes taken for one connection's request body from the server's ledger, given back when it ends.
class BodyReservation {
 public:
  BodyReservation(ConnectionLedger& ledger, std::uint64_t connection) : ledger_(ledger), connection_(connection) {}
  ~BodyReservation() { give_back(); }
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;
  bool take(std::size_t bytes);
  void give_back() {
    ledger_.release(connection_, bytes_);
    bytes_ = 0;
  }

 private:
  ConnectionLedger& ledger_;
  std::uint64_t connection_;
  std::size_t bytes_ = 0;
};

// What the server makes of a request's head before it holds any of its body.
struct HeadVerdict {
  // Answered at once; the body is read off for a short while only.
  std::optional<HttpAnswer> refusal;
  // The request carries a valid session: its body may take as long as it keeps arriving.
  bool session = false;
};
using HeadCheck = std::function<HeadVerdict(const WifiRequest&)>;

// Reading one connection gives a request, an answer due before any routing, or neither (the
// connection is then closed without an answer).
struct ReadOutcome {
  std::optional<WifiRequest> request;
  std::optional<HttpAnswer> early_answer;
  // Body bytes announced but not read, with an early answer.
  std::uint64_t unread_body = 0;
};
ReadOutcome read_wifi_request(int fd, const TeamSettings& settings, BodyReservation& reservation, const HeadCheck& check = {});

// A request body from this size on is large: once the last one has ended, the memory freed is
// given back to the system.
inline constexpr std::size_t kLargeBodyBytes = 256u << 10;

// Whether a request goes to an endpoint that serves members only, behind their session.
bool needs_session(const WifiRequest& request);

// Reads one request on the connection `connection` of `ledger`, from `client_address`, answers it,
// closes nothing (the caller owns the socket). Never throws. Returns the bytes of body it read.
std::size_t handle_wifi_request(int fd, WifiRuntime::Guarded& shared, const TeamSettings& settings, const EmbeddedFiles* files,
                                ConnectionLedger& ledger, std::uint64_t connection, const std::string& client_address);

struct StartOutcome {
  bool ok = false;
  std::string text;  // the status JSON, or the French failure
};

// demarrer_serveur_wifi: refresh the state, bind (port, the nine next, then any), start the
// accept loop and the discovery responder.
StartOutcome start_wifi_server(WifiRuntime& runtime, std::uint16_t port, const std::string& snapshot_json,
                               std::shared_ptr<const TeamSettings> settings, const EmbeddedFiles* files);

}  // namespace talvek
