#pragma once
// The "/api/wifi/" endpoints. Each runs with the state's lock held by the caller.
#include <cstdint>
#include <set>
#include <string>
#include <variant>

#include "core/json.hpp"
#include "team/http.hpp"
#include "team/router.hpp"
#include "team/wifi_state.hpp"

namespace talvek {

inline constexpr const char* kTooManyAttempts = "Trop de tentatives : réessayez dans quelques minutes.";
inline constexpr const char* kDefaultDeviceLabel = "Appareil collaborateur";
inline constexpr const char* kCodeExhausted =
    "Ce code d'invitation est bloqué : trop de codes erronés ont été essayés sur le réseau. Demandez un nouveau code au "
    "propriétaire.";

// An answer that goes only once the state's journal holds what the request changed.
struct DurableAnswer {
  DurableAnswer(HttpAnswer given, std::uint64_t position = 0, bool refused = false)
      : answer(std::move(given)), durable_at(position), refused_unless_durable(refused) {}
  HttpAnswer answer;
  // The journal position to wait for; 0: nothing to wait for.
  std::uint64_t durable_at = 0;
  // A change the member must keep and send again when the disk refused it.
  bool refused_unless_durable = false;
};

inline constexpr const char* kNotStored =
    "Modification non enregistrée : l'appareil maître ne peut pas écrire ses données (disque plein ?). Elle reste en "
    "attente et sera renvoyée.";

HttpAnswer handle_salt(WifiState& state, const WifiRequest& request);
DurableAnswer handle_login(WifiState& state, const Json& body, const std::string& client_address, const TeamContext& context);
DurableAnswer handle_logout(WifiState& state, const WifiRequest& request, const TeamContext& context);
DurableAnswer handle_reconnexion(WifiState& state, const Json& body, const std::string& client_address, const TeamContext& context);
HttpAnswer handle_rejoindre(WifiState& state, const Json& body, const std::string& client_address, std::uint64_t now_ms);
HttpAnswer handle_statut_demande(WifiState& state, const WifiRequest& request);
HttpAnswer handle_info(const WifiState& state);
HttpAnswer handle_snapshot(WifiState& state, const WifiRequest& request, std::uint64_t now_ms);
DurableAnswer handle_mutate(WifiState& state, const WifiRequest& request, const Json& body, const TeamContext& context);
// The same with the change's change_digest, worked out before the lock is taken.
DurableAnswer handle_mutate(WifiState& state, const WifiRequest& request, const Json& body, const std::string& empreinte,
                            const TeamContext& context);

struct ValidSession {
  std::size_t index;
  Json account;
};
struct SessionRefusal {
  std::string message;
};
std::variant<ValidSession, SessionRefusal> validate_session(WifiState& state, const std::string& token,
                                                            std::uint64_t now_ms);

// A member holds at most this many sessions, one per device.
inline constexpr std::size_t kSessionsPerAccount = 5;

// A new `TeamSession` for `account` on the device at `address` with `device_label`, not yet added.
Json make_session(const Json& account, std::string device_label, const std::string& address, std::uint64_t now_ms);
// Adds a session in place of that device's earlier one. The account's sessions that can never
// serve again go, and then its oldest ones, so that it holds at most kSessionsPerAccount.
void add_session(WifiState& state, Json session, std::uint64_t now_ms);
// The request's `device_label` as text, or the default, cut to 80 characters.
std::string device_label_of(const Json& body);
const Json* find_by_id(const std::vector<Json>& list, const std::string& id);
// The first account whose id equals `id` or whose lower-cased identifier equals `identifier`.
Json* find_compte(std::vector<Json>& comptes, const std::string& id, const std::string& identifier);
// The account an invitation was made for, found as a join finds it.
Json* invitation_account(std::vector<Json>& comptes, const Json& invitation);

// Marks revoked every live session holding `token` (compared in constant time); the accounts
// whose sessions changed.
std::set<std::string> revoke_sessions_with_token(WifiState& state, const std::string& token);
// Writes one account's sessions as they now are to the state's journal; the position to wait
// for, 0 when the disk refused (a session that is not on disk only costs its device a new login).
std::uint64_t journal_sessions_now(WifiState& state, const EnvReader& env, const std::string& account_id);

// The five module tables: the only ones a collaborator's change may touch.
bool is_module_table(std::string_view table);

}  // namespace talvek
