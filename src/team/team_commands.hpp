#pragma once
// The owner's commands over the team server, and their registration in the command table.
#include <map>
#include <string>

#include "core/dispatcher.hpp"
#include "team/team_settings.hpp"
#include "team/wifi_state.hpp"

namespace talvek {

std::string etat_serveur_wifi(WifiRuntime& runtime, const TeamSettings& settings);
// The acknowledgement, or nothing with `error` set when the text is not JSON.
std::optional<std::string> maj_snapshot_wifi(WifiRuntime& runtime, const std::string& snapshot_json, std::string& error);
std::string tirer_mutations_wifi(WifiRuntime& runtime, const TeamSettings& settings);
std::string decider_demande_wifi(WifiRuntime& runtime, const std::string& demande_id, bool accepter,
                                 const TeamSettings& settings);
void revoquer_session_wifi(WifiRuntime& runtime, const std::string& token, const TeamSettings& settings);

// Adds the bodies of the team commands (start, status, snapshot, pull, decide, revoke, discover).
void add_team_commands(std::map<std::string, CommandBody>& bodies);

}  // namespace talvek
