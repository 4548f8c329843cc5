#pragma once
// The thin socket layer around the team server's core: the listener, the accept loop and one
// short-lived thread per connection.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "team/router.hpp"
#include "team/team_settings.hpp"
#include "team/wifi_state.hpp"

namespace talvek {

class EmbeddedFiles;

// Reads one request from a connected socket: nothing when no answer is due.
std::optional<WifiRequest> read_wifi_request(int fd, const TeamSettings& settings);

// Reads one request, answers it, closes nothing (the caller owns the socket). Never throws.
void handle_wifi_request(int fd, WifiRuntime::Guarded& shared, const TeamSettings& settings, const EmbeddedFiles* files);

struct StartOutcome {
  bool ok = false;
  std::string text;  // the status JSON, or the French failure
};

// demarrer_serveur_wifi: refresh the state, bind (port, the nine next, then any), start the
// accept loop and the discovery responder.
StartOutcome start_wifi_server(WifiRuntime& runtime, std::uint16_t port, const std::string& snapshot_json,
                               std::shared_ptr<const TeamSettings> settings, const EmbeddedFiles* files);

}  // namespace talvek
