#pragma once
// The owner's commands over the team server, and their registration in the command table.
#include <map>
#include <string>

#include "core/dispatcher.hpp"
#include "team/team_settings.hpp"
#include "team/wifi_state.hpp"

namespace talvek {

std::string etat_serveur_wifi(WifiRuntime& runtime, const TeamSettings& settings);
// The acknowledgement, or nothing with `error` set when the text is not JSON. With `env`, what the
// snapshot shows of members' deletions goes to the state's journal.
std::optional<std::string> maj_snapshot_wifi(WifiRuntime& runtime, const std::string& snapshot_json, std::string& error,
                                             const EnvReader& env = {});
// A pull hands over the queued changes the owner has not confirmed, oldest first, up to about
// kPullSliceBytes of them (always at least one, so that a single larger change still moves), with
// "encore": true when more remain queued after them.
std::string tirer_mutations_wifi(WifiRuntime& runtime, const TeamSettings& settings);
// The owner's page parses a pull in one step: a megabyte at a time keeps it responsive.
inline constexpr std::size_t kPullSliceBytes = 1024 * 1024;

inline constexpr std::size_t kMaxConfirmedAtOnce = 100'000;
inline constexpr const char* kConfirmationNotAList =
    "Confirmation refusée : « opUuids » doit être une liste d'identifiants d'opération (textes).";
inline constexpr const char* kConfirmationTooLong =
    "Confirmation refusée : au plus 100 000 identifiants d'opération à la fois.";
inline constexpr const char* kConfirmationNotStored =
    "Confirmation non enregistrée : l'appareil maître ne peut pas écrire ses données (disque plein ?). Les "
    "modifications restent en attente et seront remises de nouveau.";
// The owner has stored these queued changes (unknown identifiers are ignored): they leave the
// queue, on disk before the answer {"ok":true,"restantes":<changes still queued>}. Nothing, with
// `error` set, for a value that is not a list of texts, or when the disk refuses.
std::optional<std::string> confirmer_mutations_wifi(WifiRuntime& runtime, const Json& op_uuids, const TeamSettings& settings,
                                                    std::string& error);
std::string decider_demande_wifi(WifiRuntime& runtime, const std::string& demande_id, bool accepter,
                                 const TeamSettings& settings);
void revoquer_session_wifi(WifiRuntime& runtime, const std::string& token, const TeamSettings& settings);

// Adds the bodies of the team commands (start, status, snapshot, pull, confirm, decide, revoke, discover).
void add_team_commands(std::map<std::string, CommandBody>& bodies);

}  // namespace talvek
