// Salt, login, logout and reconnection, and the session check of the protected endpoints.
#include <algorithm>
#include <set>

#include "team/endpoints.hpp"

namespace talvek {
namespace {

// Failures up to the fifth cost nothing; from the fifth on, each one locks the identifier for a
// time that doubles: the fifth gives 60 s, the sixth 120 s, the seventh 240 s, the eighth 480 s,
// and the ninth would give 960 s but is held to the 900 s ceiling.
constexpr std::uint32_t kFreeLoginFailures = 5;
constexpr std::uint64_t kFirstBackOffMs = 60'000;
constexpr std::uint64_t kLongestBackOffMs = 900'000;
// The throttle map never grows past this many identifiers; make_room_for refuses a new one rather
// than exceed it.
constexpr std::size_t kThrottledIdentifiersKept = 4096;

constexpr const char* kCodeOfAnotherAccount = "Ce code d'invitation ne correspond pas à ce compte.";

constexpr const char* kFirstAccess =
    "Premier accès : vous devez définir votre nouveau mot de passe personnel (6+ caractères) et votre nouveau PIN à 6 "
    "chiffres.";

// The first account whose identifier, read as text and lower-cased, equals `identifier`.
std::optional<std::size_t> index_compte_by_identifiant(const std::vector<Json>& comptes, const std::string& identifier) {
  for (std::size_t i = 0; i < comptes.size(); ++i) {
    const Json& account = comptes[i];
    if (account.is_object() && account.contains("identifiant") && account["identifiant"].is_string() &&
        lower_unicode(account["identifiant"].get_ref<const std::string&>()) == identifier) {
      return i;
    }
  }
  return std::nullopt;
}

// The length must be exact, and upper-case hex is refused. Login uses it for 32-character salts
// and 64-character hashes.
bool is_lower_hex(const std::string& text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An identifier with no entry is never blocked. One whose lock time has passed is let through, but
// its failure count stays until a successful login erases it.
bool login_blocked(LoginThrottle& throttle, const std::string& identifier, std::uint64_t now_ms) {
  const auto found = throttle.by_identifier.find(identifier);
  return found != throttle.by_identifier.end() && now_ms < found->second.locked_until_ms;
}

// Makes sure a failure of `identifier` can be counted. Only identifiers of existing accounts get
// here, so made-up names never take room; if there is none all the same, the attempt is refused.
bool make_room_for(LoginThrottle& throttle, const std::string& identifier, std::uint64_t now_ms) {
  // When the map is full, every entry whose lock has already passed is dropped, whether or not it
  // was ever locked. If the map is still full after that, the caller refuses the attempt.
  if (throttle.by_identifier.contains(identifier)) return true;
  if (throttle.by_identifier.size() >= kThrottledIdentifiersKept) {
    std::erase_if(throttle.by_identifier, [now_ms](const auto& item) { return item.second.locked_until_ms <= now_ms; });
    if (throttle.by_identifier.size() >= kThrottledIdentifiersKept) return false;
  }
  throttle.by_identifier.emplace(identifier, LoginThrottle::Entry{});
  return true;
}

void record_login_failure(LoginThrottle& throttle, const std::string& identifier, std::uint64_t now_ms) {
  // operator[] would insert a missing identifier. handle_login calls make_room_for first, so the
  // entry already exists and the cap still holds.
  auto& entry = throttle.by_identifier[identifier];
  ++entry.failures;
  if (entry.failures >= kFreeLoginFailures) {
    // The shift is capped at 10 doublings, so 60'000 << 10 stays far inside 64 bits before the min
    // with the ceiling applies.
    const std::uint32_t doublings = std::min<std::uint32_t>(entry.failures - kFreeLoginFailures, 10);
    entry.locked_until_ms = now_ms + std::min(kFirstBackOffMs << doublings, kLongestBackOffMs);
  }
}

// The account is passed through sanitize_compte, and the token is copied from the session that was
// just made.
HttpAnswer session_grant(const WifiState& state, const Json& account, const Json& session) {
  return json_answer(200, Json{{"compte", sanitize_compte(account)},
                               {"ok", true},
                               {"revision", state.revision},
                               {"structure", state.structure},
                               {"token", session["token"]}});
}

}  // namespace

// A body without a label gets the default one, and any label is cut to 80 code points.
std::string device_label_of(const Json& body) {
  return cut_code_points(text_of(body, "device_label", kDefaultDeviceLabel), 80);
}

// Non-object entries are skipped, and the first match wins. The returned pointer points into
// `list`, so any change to that vector invalidates it.
const Json* find_by_id(const std::vector<Json>& list, const std::string& id) {
  for (const Json& item : list) {
    if (item.is_object() && text_of(item, "id") == id) return &item;
  }
  return nullptr;
}

// Both the creation time and the last activity start at `now_ms`. Expiry is a fixed lifetime from
// creation, whatever activity follows.
Json make_session(const Json& account, std::string device_label, const std::string& address, std::uint64_t now_ms) {
  return Json{{"token", generate_token()},
              {"compte_id", text_of(account, "id")},
              {"identifiant", text_of(account, "identifiant")},
              {"nom_complet", text_of(account, "nom_complet")},
              {"role", text_of(account, "role", "operateur")},
              {"device_label", std::move(device_label)},
              // With the label, what tells one device of a member from another.
              {"adresse", address},
              {"cree_le_ms", now_ms},
              {"derniere_activite_ms", now_ms},
              {"expire_le_ms", now_ms + kSessionLifetimeMs},
              {"revoquee", false}};
}

// An empty token revokes nothing. Sessions that are already revoked are skipped, so the set lists
// each account once, and only the accounts whose sessions changed here.
std::set<std::string> revoke_sessions_with_token(WifiState& state, const std::string& token) {
  std::set<std::string> accounts;
  if (token.empty()) return accounts;
  for (Json& session : state.sessions) {
    const std::string held = text_of(session, "token");
    if (!held.empty() && !is_true(session, "revoquee") && constant_time_equal(held, token)) {
      session["revoquee"] = true;
      accounts.insert(text_of(session, "compte_id"));
    }
  }
  return accounts;
}

// The journal position is what `locked` waits on before answering. Zero, when the append gives no
// position, means the answer is sent without waiting.
std::uint64_t journal_sessions_now(WifiState& state, const EnvReader& env, const std::string& account_id) {
  return state.journal->append(state, env, journal_sessions(state.sessions, account_id, state.revision)).value_or(0);
}

// First the account's sessions from the same address and label are dropped, along with any that
// are no longer valid. Then its oldest sessions are evicted until fewer than kSessionsPerAccount
// remain, which leaves room for the new one. A session with no creation time counts as 0, so it is
// taken as the oldest.
void add_session(WifiState& state, Json session, std::uint64_t now_ms) {
  const std::string account = text_of(session, "compte_id");
  auto same_device = [&](const Json& held) {
    return text_of(held, "adresse") == text_of(session, "adresse") && text_of(held, "device_label") == text_of(session, "device_label");
  };
  std::erase_if(state.sessions, [&](const Json& held) {
    return text_of(held, "compte_id") == account && (same_device(held) || !is_valid_session(held, now_ms));
  });
  for (;;) {
    auto oldest = state.sessions.end();
    std::size_t held = 0;
    for (auto it = state.sessions.begin(); it != state.sessions.end(); ++it) {
      if (text_of(*it, "compte_id") != account) continue;
      ++held;
      if (oldest == state.sessions.end() ||
          whole_number_of(*it, "cree_le_ms").value_or(0) < whole_number_of(*oldest, "cree_le_ms").value_or(0)) {
        oldest = it;
      }
    }
    if (held < kSessionsPerAccount) break;
    state.sessions.erase(oldest);
  }
  state.sessions.push_back(std::move(session));
}

// The salt and the password flag are given to anyone who names an active account. The login
// throttle is not consulted here.
HttpAnswer handle_salt(WifiState& state, const WifiRequest& request) {
  const std::string identifier = lower_unicode(trim_unicode(query_param(request.query, "identifiant")));
  const auto index = index_compte_by_identifiant(state.comptes, identifier);
  if (!index) return error_answer(404, "Identifiant collaborateur introuvable sur l'appareil maître.");
  const Json& account = state.comptes[*index];
  if (!is_true(account, "actif")) return error_answer(403, "Ce compte a été révoqué par le Propriétaire.");
  const Json premier = account.value("premier_acces", Json());
  return json_answer(200, Json{{"a_mot_de_passe", !text_of(account, "mot_de_passe_hash_hex").empty()},
                               {"ok", true},
                               {"premier_acces", premier.is_boolean() && premier.get<bool>()},
                               {"sel_hex", text_of(account, "sel_hex")}});
}

DurableAnswer handle_login(WifiState& state, const Json& body, const std::string& client_address, const TeamContext& context) {
  const std::string identifier = lower_unicode(trim_unicode(text_of(body, "identifiant")));
  const std::string pin = text_of(body, "pin_hash_hex");
  const std::string password = text_of(body, "mot_de_passe_hash_hex");
  const std::string code = trim_unicode(text_of(body, "code_invite"));
  const std::string new_salt = text_of(body, "nouveau_sel_hex");
  const std::string new_pin = text_of(body, "nouveau_pin_hash_hex");
  const std::string new_password = text_of(body, "nouveau_mdp_hash_hex");
  const std::uint64_t now = context.clock();

  // A blocked identifier is refused before any lookup or comparison, so during its lock a right
  // PIN is refused too.
  if (login_blocked(state.login_throttle, identifier, now)) return error_answer(403, kTooManyAttempts);
  const auto index = index_compte_by_identifiant(state.comptes, identifier);
  if (!index) return error_answer(401, "Identifiant introuvable sur l'appareil maître.");
  Json& account = state.comptes[*index];
  if (!is_true(account, "actif")) return error_answer(403, "Ce compte collaborateur a été révoqué par le Propriétaire.");
  // This check comes after the account is found and is active, so identifiers with no account
  // never take a slot in the throttle.
  if (!make_room_for(state.login_throttle, identifier, now)) return error_answer(403, kTooManyAttempts);
  // The empty check keeps an empty PIN from matching an account whose stored hash is also empty.
  if (pin.empty() || !constant_time_equal(pin, text_of(account, "pin_hash_hex"))) {
    record_login_failure(state.login_throttle, identifier, now);
    return error_answer(401, "Code PIN incorrect.");
  }
  const std::string stored_password = text_of(account, "mot_de_passe_hash_hex");
  // The password is compared only when the account has one stored. Otherwise any password sent is
  // ignored.
  if (!stored_password.empty() && !constant_time_equal(password, stored_password)) {
    record_login_failure(state.login_throttle, identifier, now);
    return error_answer(401, "Mot de passe incorrect.");
  }
  // A code spends only this account's own invitation; any other is a wrong code, counted as a
  // join counts it, so that logging in is no way to try or spend codes.
  if (!code.empty()) {
    // Codes are throttled by client address, on the join throttle, not by identifier.
    if (join_source_held(state.join_throttle, client_address, now)) return error_answer(403, kTooManyAttempts);
    const bool own = std::any_of(state.invitations.begin(), state.invitations.end(), [&](const Json& invitation) {
      return invitation.is_object() && text_of(invitation, "code") == code && invitation_account(state.comptes, invitation) == &account;
    });
    if (!own) {
      record_join_code_failure(state.join_throttle, client_address, now);
      return error_answer(403, kCodeOfAnotherAccount);
    }
  }
  // On first access the credentials sent replace the stored ones. A badly formed set gets a 400
  // that is neither counted as a failure nor clears the earlier failures.
  if (is_true(account, "premier_acces")) {
    if (!is_lower_hex(new_salt, 32) || !is_lower_hex(new_pin, 64) || !is_lower_hex(new_password, 64)) {
      return error_answer(400, kFirstAccess);
    }
    account["sel_hex"] = new_salt;
    account["pin_hash_hex"] = new_pin;
    account["mot_de_passe_hash_hex"] = new_password;
    account["premier_acces"] = false;
    state.comptes_dirty = true;
  }
  // Only a login that got this far wipes the identifier's failure count.
  state.login_throttle.by_identifier.erase(identifier);
  // Every invitation carrying this code and belonging to this account is consumed, duplicates
  // included.
  if (!code.empty()) {
    bool changed = false;
    for (Json& invitation : state.invitations) {
      if (invitation.is_object() && text_of(invitation, "code") == code && invitation_account(state.comptes, invitation) == &account) {
        invitation["statut"] = "consommee";
        changed = true;
      }
    }
    if (changed) state.invitations_dirty = true;
  }
  Json session = make_session(account, device_label_of(body), client_address, now);
  add_session(state, session, now);
  // The session is journaled before the answer; the grant goes out once `locked` has waited for
  // this position.
  const std::uint64_t durable_at = journal_sessions_now(state, context.env, text_of(account, "id"));
  return {session_grant(state, account, session), durable_at};
}

// There is no throttle here; the shared secret stands in for the PIN. An unknown account and an
// inactive one get the same "revoque" answer.
DurableAnswer handle_reconnexion(WifiState& state, const Json& body, const std::string& client_address, const TeamContext& context) {
  const std::string identifier = lower_unicode(trim_unicode(text_of(body, "identifiant")));
  const std::string secret = trim_unicode(text_of(body, "reconnect_secret"));
  const auto index = index_compte_by_identifiant(state.comptes, identifier);
  if (!index || !is_true(state.comptes[*index], "actif")) {
    return json_answer(401, Json{{"erreur",
                                  "Votre session a été révoquée par le patron : demandez-lui une nouvelle invitation si "
                                  "besoin."},
                                 {"ok", false},
                                 {"revoque", true}});
  }
  const Json& account = state.comptes[*index];
  const std::string stored = text_of(account, "reconnect_secret");
  // An account without a stored secret can never reconnect, even with an empty secret.
  if (stored.empty() || !constant_time_equal(stored, secret)) {
    return json_answer(
        401, Json{{"erreur", "Votre session a été révoquée : saisissez un nouveau code à 6 chiffres."}, {"ok", false}, {"revoque", true}});
  }
  const std::uint64_t now = context.clock();
  Json session = make_session(account, device_label_of(body), client_address, now);
  add_session(state, session, now);
  const std::uint64_t durable_at = journal_sessions_now(state, context.env, text_of(account, "id"));
  return {session_grant(state, account, session), durable_at};
}

// The answer is 200 for any token. The wait covers the latest of the journal positions written,
// one for each account that was touched.
DurableAnswer handle_logout(WifiState& state, const WifiRequest& request, const TeamContext& context) {
  // Unknown tokens cost nothing: anyone may send them, as often as they like.
  std::uint64_t durable_at = 0;
  for (const std::string& account : revoke_sessions_with_token(state, request.bearer_token)) {
    durable_at = std::max(durable_at, journal_sessions_now(state, context.env, account));
  }
  return {json_answer(200, Json{{"ok", true}}), durable_at};
}

// The checks run in order: token present, session known, not revoked, not expired, not idle,
// account present, account active. Each of expiry, idleness and an inactive account marks the
// session revoked in memory only; nothing is journaled here.
std::variant<ValidSession, SessionRefusal> validate_session(WifiState& state, const std::string& token,
                                                            std::uint64_t now_ms) {
  if (token.empty()) return SessionRefusal{"Jeton de session manquant."};
  // The size of the list serves as "not found". Each comparison runs in constant time, but the
  // scan stops at the first match.
  std::size_t index = state.sessions.size();
  for (std::size_t i = 0; i < state.sessions.size(); ++i) {
    if (constant_time_equal(text_of(state.sessions[i], "token"), token)) {
      index = i;
      break;
    }
  }
  if (index == state.sessions.size()) return SessionRefusal{"Session inconnue ou expirée."};
  Json& session = state.sessions[index];
  if (is_true(session, "revoquee")) return SessionRefusal{"Session révoquée par le Propriétaire."};
  if (whole_number_of(session, "expire_le_ms").value_or(0) < now_ms) {
    session["revoquee"] = true;
    return SessionRefusal{"Session expirée (durée maximale de 24 heures atteinte)."};
  }
  const auto last = whole_number_of(session, "derniere_activite_ms");
  // A session with no activity time counts as idle for `now_ms`, so it fails unless `now_ms` is
  // within kSessionIdleMs. An activity time in the future counts as no idleness at all.
  const std::uint64_t idle = !last ? now_ms : (*last > now_ms ? 0 : now_ms - *last);
  if (idle > kSessionIdleMs) {
    session["revoquee"] = true;
    return SessionRefusal{"Session expirée après 5 minutes d'inactivité."};
  }
  const Json* account = find_by_id(state.comptes, text_of(session, "compte_id"));
  if (account == nullptr) return SessionRefusal{"Compte collaborateur introuvable."};
  if (!is_true(*account, "actif")) {
    session["revoquee"] = true;
    return SessionRefusal{"Ce compte a été révoqué par le Propriétaire."};
  }
  // Activity is refreshed only on success. The returned index holds only while the lock is held
  // and `sessions` is not changed.
  session["derniere_activite_ms"] = now_ms;
  return ValidSession{index, *account};
}

}  // namespace talvek
