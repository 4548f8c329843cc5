// Joining with an invitation code, directly or through the owner's approval.
#include "team/endpoints.hpp"

namespace talvek {
namespace {

// Waiting requests one invitation code may gather, and how many of them one address may hold, so
// that a device on the network cannot crowd out the member's own.
constexpr std::size_t kPendingRequestsPerCode = 5;
constexpr std::size_t kPendingRequestsPerAddress = 2;

constexpr const char* kRequestGone = "Demande expirée : saisissez à nouveau un code à 6 chiffres.";
constexpr const char* kTooManyWaiting = "Trop de demandes attendent déjà avec ce code : attendez la réponse du propriétaire.";

// The waiting request this same device (code, label and address) made earlier, if any.
const Json* own_waiting_request(const WifiState& state, const std::string& code, const std::string& label, const std::string& address) {
  // A request matches only while its status is still en_attente, and only when demande_sources
  // holds the same address for its id. A request with no recorded source never matches, so its
  // device gets a new request.
  for (const Json& request : state.demandes) {
    if (!request.is_object() || text_of(request, "code") != code || text_of(request, "statut") != "en_attente" ||
        text_of(request, "device_label") != label) {
      continue;
    }
    const auto source = state.demande_sources.find(text_of(request, "id"));
    if (source != state.demande_sources.end() && source->second == address) return &request;
  }
  return nullptr;
}

// Whether the code, or this address with it, already has as many requests waiting as it may.
bool too_many_waiting(const WifiState& state, const std::string& code, const std::string& address, std::uint64_t now) {
  // Counts only requests still pending at `now` under this code, so expired ones free their place.
  // Example: with two pending requests from this address, the address is refused even when the
  // code holds fewer than five.
  std::size_t for_code = 0;
  std::size_t for_address = 0;
  for (const Json& request : state.demandes) {
    if (!is_pending_request(request, now) || text_of(request, "code") != code) continue;
    ++for_code;
    const auto source = state.demande_sources.find(text_of(request, "id"));
    if (source != state.demande_sources.end() && source->second == address) ++for_address;
  }
  return for_code >= kPendingRequestsPerCode || for_address >= kPendingRequestsPerAddress;
}

}  // namespace

// Accounts are tried in list order, and the first match by id or by identifier wins. Only the
// stored identifier is lower-cased here, so callers pass `identifier` already lower-cased, as
// invitation_account does. An account whose identifiant is missing or not text matches by id
// alone.
Json* find_compte(std::vector<Json>& comptes, const std::string& id, const std::string& identifier) {
  for (Json& account : comptes) {
    if (!account.is_object()) continue;
    if (text_of(account, "id") == id) return &account;
    if (account.contains("identifiant") && account["identifiant"].is_string() &&
        lower_unicode(account["identifiant"].get_ref<const std::string&>()) == identifier) {
      return &account;
    }
  }
  return nullptr;
}

Json* invitation_account(std::vector<Json>& comptes, const Json& invitation) {
  return find_compte(comptes, text_of(invitation, "collaborateur_id"), lower_unicode(text_of(invitation, "identifiant")));
}

HttpAnswer handle_rejoindre(WifiState& state, const Json& body, const std::string& client_address, std::uint64_t now) {
  const std::string code = trim_unicode(text_of(body, "code"));
  const std::string label = device_label_of(body);

  // The address is checked before the code is looked up. Only an unknown code counts as a failure
  // for that address; a found code with a refused status does not.
  if (join_source_held(state.join_throttle, client_address, now)) return error_answer(403, kTooManyAttempts);
  Json* invitation = nullptr;
  for (Json& candidate : state.invitations) {
    if (candidate.is_object() && text_of(candidate, "code") == code) {
      invitation = &candidate;
      break;
    }
  }
  if (invitation == nullptr) {
    record_join_code_failure(state.join_throttle, client_address, now);
    return error_answer(404, "Code d'invitation introuvable sur l'appareil maître.");
  }
  // Checked after the lookup, so an unknown code answers 404 whatever its budget.
  if (code_budget_exhausted(state.join_throttle, code)) return error_answer(403, kCodeExhausted);
  const std::string statut = text_of(*invitation, "statut");
  // Only consumed and cancelled invitations are refused by status. A reserved one goes on, so a
  // code already entered once can be entered again.
  if (statut == "consommee") return error_answer(400, "Cette invitation a déjà été utilisée.");
  if (statut == "annulee") return error_answer(400, "Cette invitation a été annulée.");
  // An expiry of 0, or a missing one, means no limit. A passed expiry is written back as expiree
  // and flagged through invitations_dirty.
  const std::uint64_t expiry = whole_number_of(*invitation, "expire_le_ms").value_or(0);
  if (expiry != 0 && expiry < now) {
    (*invitation)["statut"] = "expiree";
    state.invitations_dirty = true;
    return error_answer(400, "Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire.");
  }
  const Json* account = invitation_account(state.comptes, *invitation);
  if (account == nullptr) return error_answer(404, "Compte collaborateur associé introuvable.");
  if (!is_true(*account, "actif")) return error_answer(403, "Ce compte collaborateur a été révoqué.");
  // Either the invitation or the account can ask for the express path, where the device waits for
  // the owner's approval instead of logging in with a password.
  const bool express = is_true(*invitation, "express") || is_true(*account, "express_wifi");
  // Another device with the same code gets a request of its own, so that accepting one device
  // never hands its token to the others; only the same device finds its request again.
  const Json* own = express ? own_waiting_request(state, code, label, client_address) : nullptr;
  // A device coming back to its own request is never counted against the limits, since it adds no
  // request.
  if (express && own == nullptr && too_many_waiting(state, code, client_address, now)) {
    return error_answer(403, kTooManyWaiting);
  }
  (*invitation)["statut"] = "reservee";
  state.invitations_dirty = true;

  const std::string role = text_of(*account, "role", "operateur");
  if (express) {
    std::string request_id;
    if (own != nullptr) {
      request_id = text_of(*own, "id");
    } else {
      // The id is the dem- prefix and 16 characters of a fresh token. The address is kept beside
      // it in demande_sources, outside the request, for own_waiting_request and too_many_waiting.
      request_id = "dem-" + generate_token().substr(0, 16);
      state.demandes.push_back(Json{{"id", request_id},
                                    {"code", code},
                                    {"collaborateur_id", text_of(*account, "id")},
                                    {"identifiant", text_of(*account, "identifiant")},
                                    {"nom_complet", text_of(*account, "nom_complet")},
                                    {"role", role},
                                    {"device_label", label},
                                    {"statut", "en_attente"},
                                    {"cree_le_ms", now}});
      state.demande_sources[request_id] = client_address;
    }
    // demande_id is what handle_statut_demande reads from the query to report the owner's
    // decision.
    return json_answer(200, Json{{"attente_approbation", true},
                                 {"demande_id", request_id},
                                 {"identifiant", text_of(*account, "identifiant")},
                                 {"nom_complet", text_of(*account, "nom_complet")},
                                 {"ok", true},
                                 {"role", role},
                                 {"structure_nom", structure_nom(state)}});
  }
  // Without express, the answer gives what a password login needs next: the account's salt,
  // whether a password is set, and whether first access is flagged. First access is true only when
  // premier_acces is a boolean true.
  const Json premier = account->value("premier_acces", Json());
  return json_answer(200, Json{{"a_mot_de_passe", !text_of(*account, "mot_de_passe_hash_hex").empty()},
                               {"identifiant", text_of(*account, "identifiant")},
                               {"nom_complet", text_of(*account, "nom_complet")},
                               {"ok", true},
                               {"premier_acces", premier.is_boolean() && premier.get<bool>()},
                               {"role", role},
                               {"sel_hex", text_of(*account, "sel_hex")}});
}

HttpAnswer handle_statut_demande(WifiState& state, const WifiRequest& request) {
  // A missing or unknown id answers the same 404 as an expired request.
  const std::string id = trim_unicode(query_param(request.query, "demande_id"));
  const Json* demande = find_by_id(state.demandes, id);
  if (demande == nullptr) return error_answer(404, kRequestGone);
  const std::string statut = text_of(*demande, "statut", "en_attente");
  if (statut == "acceptee") {
    // The token and reconnect secret are those stored on the request. They are given only while
    // the account still exists and is active.
    const Json* account = find_by_id(state.comptes, text_of(*demande, "collaborateur_id"));
    if (account == nullptr || !is_true(*account, "actif")) return error_answer(403, "Ce compte a été retiré par le patron.");
    return json_answer(200, Json{{"compte", sanitize_compte(*account)},
                                 {"ok", true},
                                 {"reconnect_secret", text_of(*demande, "reconnect_secret")},
                                 {"revision", state.revision},
                                 {"statut", "acceptee"},
                                 {"structure", state.structure},
                                 {"token", text_of(*demande, "token")}});
  }
  if (statut == "en_attente") return json_answer(200, Json{{"ok", true}, {"statut", "en_attente"}});
  // A refusal is a 200 with ok false, unlike a request that is gone, which is a 404.
  if (statut == "refusee") {
    return json_answer(200, Json{{"erreur", "Le patron a refusé cette demande : rapprochez-vous de lui si besoin."},
                                 {"ok", false},
                                 {"statut", "refusee"}});
  }
  return error_answer(404, kRequestGone);
}

}  // namespace talvek
