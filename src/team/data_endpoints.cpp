// Info, the collaborator's snapshot and collaborators' changes.
#include <algorithm>
#include <array>
#include <set>

#include "team/endpoints.hpp"
#include "team/version_bound.hpp"

namespace talvek {
namespace {

// Operation identifiers are UUIDs and record identifiers UUIDs or short example names: these
// bounds leave room for any identifier a device makes, and none for one that fills the state file.
constexpr std::size_t kOpUuidMaxBytes = 128;
constexpr std::size_t kRecordIdMaxBytes = 1024;
constexpr const char* kIdentifierTooLong = "Identifiant d'opération ou de fiche trop long.";
// The owner's device takes a change whose identifier it knows for one it already has, and skips it.
constexpr const char* kOperationReused =
    "Modification refusée : son identifiant d'opération désigne déjà une autre modification. Enregistrez-la de nouveau.";
constexpr const char* kOwnerDecides =
    "Cette fiche a été supprimée sur le poste patron : votre version lui est transmise et c'est lui qui décidera de la "
    "garder ou non.";

// A member's deletion of the record waits on the owner (the owner never deleted it): the edit is
// answered with that member's name, not as a deletion made on the owner's PC.
std::string member_deletion_waits(const std::string& nom) {
  return "Cette fiche a été supprimée par " + nom +
         " ; sa suppression attend la décision du patron : votre version lui est transmise et il décidera.";
}

constexpr std::array<std::string_view, 5> kModuleTables = {
    "enfants_pensionnaires_orphelinat", "scolarite_apprentissage_orphelinat", "economat_vivres_dons_nature",
    "personnel_gardes_benevoles_orphelinat", "dons_parrainages_caisse_orphelinat"};

// Rights by allow-list: a role not named here only reads.
bool role_may_write(const std::string& role) {
  return role == "proprietaire" || role == "gestionnaire" || role == "operateur";
}
bool role_may_delete(const std::string& role) { return role == "proprietaire" || role == "gestionnaire"; }

Json tables_object(const WifiState& state) {
  Json tables = Json::object();
  for (const auto& [name, rows] : state.tables) tables[name] = rows;
  return tables;
}

// The first record with that id in the table the owner shares, as served.
Json* find_row(WifiState& state, const std::string& table, const std::string& id) {
  const auto found = state.tables.find(table);
  if (found == state.tables.end() || !found->second.is_array()) return nullptr;
  for (Json& row : found->second) {
    if (row.is_object() && text_of(row, "id") == id) return &row;
  }
  return nullptr;
}

// Compared in place, without copying the id out.
bool id_matches_row(const Json& row, const std::string& id) {
  if (!row.is_object()) return false;
  const auto found = row.find("id");
  return found != row.end() && found->is_string() && found->get_ref<const std::string&>() == id;
}

using RecordKey = std::pair<std::string, std::string>;

void remove_tombstones_of(std::vector<Json>& tombstones, const std::string& table, const std::string& id) {
  std::erase_if(tombstones, [&](const Json& marker) { return is_tombstone_of(marker, table, id); });
}

constexpr const char* kVersionOutOfRange = "Numéro de version hors limites.";

// The largest whole number the front end holds exactly (2^53 − 1).
constexpr std::uint64_t kMaxSafeInteger = 9'007'199'254'740'991;

// A number the front end cannot hold exactly, written as a whole number or too large for 64 bits.
bool beyond_safe_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() > kMaxSafeInteger;
  if (value.is_number_float()) return value.get<double>() > static_cast<double>(kMaxSafeInteger);
  return false;
}

// Whatever the state takes in once a step is on file must not fail for want of memory: the room
// for it is made beforehand, when a failure still leaves nothing changed.
void make_room_for_change(WifiState& state, bool awaited) {
  state.mutations.reserve(state.mutations.size() + 1);
  if (awaited) state.deletions_awaiting_owner.reserve(state.deletions_awaiting_owner.size() + 1);
}

// Makes an accepted change durable: its step goes to the state's journal, then the state takes
// it in (the queue for the owner, the operation and its digest, the revision, and for a deletion
// the marker awaiting the owner's data). Every answer given after it carries the returned journal
// position in its DurableAnswer, so that the member hears "done" only once the disk holds the
// change. Nothing when the step could not be written: nothing of the change is then left.
std::optional<std::uint64_t> record_applied(WifiState& state, const std::string& op_uuid, const std::string& account_id,
                                            const std::string& empreinte, Json mutation, const EnvReader& env,
                                            const Json& marker = nullptr, Json awaited = nullptr) {
  make_room_for_change(state, awaited.is_object());
  const auto position = state.journal->append(
      state, env, journal_change(op_uuid, mutation, account_id, empreinte, state.revision + 1, marker, awaited));
  if (!position) return std::nullopt;
  try {
    state.applied_ops.remember(account_id, op_uuid, KnownOperation{empreinte, is_true(mutation, kOwnerDecidesKey)});
  } catch (...) {
    // The step is on file but the state did not take it: the files are written afresh from the
    // state before anything else, and the member, answered busy, sends the change again.
    state.journal->rewrite_before_next();
    throw;
  }
  if (awaited.is_object()) {
    std::erase_if(state.deletions_awaiting_owner, [&](const Json& held) {
      return is_tombstone_of(held.value("marqueur", Json()), text_of(marker, "table"), text_of(marker, "id"));
    });
    state.deletions_awaiting_owner.push_back(std::move(awaited));
  }
  state.mutations.push_back(std::move(mutation));
  ++state.revision;
  return position;
}

// The member whose deletion of that record waits on the owner (still queued, or stored by the
// owner but not yet shown by its data), by the name the team knows her; none when the record's
// marker is the owner's own.
std::optional<std::string> waiting_deletion_author(const WifiState& state, const std::string& table, const std::string& id) {
  std::string auteur;
  for (const Json& entry : state.deletions_awaiting_owner) {
    const Json& marker = entry.value("marqueur", Json());
    if (is_tombstone_of(marker, table, id)) auteur = text_of(marker, "deleted_by");
  }
  for (const Json& entry : state.mutations) {
    if (text_of(entry, "type") == "delete" && text_of(entry, "table") == table && text_of(entry, "id") == id) {
      auteur = text_of(entry, "utilisateur");
    }
  }
  if (auteur.empty()) return std::nullopt;
  for (const Json& account : state.comptes) {
    if (account.is_object() && text_of(account, "identifiant") == auteur) {
      const std::string nom = text_of(account, "nom_complet");
      if (!nom.empty()) return nom;
    }
  }
  return auteur;
}

// What a member is told when her edit of a deleted record goes to the owner for its decision.
std::string owner_decides_message(const WifiState& state, const std::string& table, const std::string& id) {
  const auto auteur = waiting_deletion_author(state, table, id);
  return auteur ? member_deletion_waits(*auteur) : std::string(kOwnerDecides);
}

// Counts an accepted change against its member's rate and, for a record, byte budget. A failure to
// count (short of memory) only lets this one change through uncounted.
void count_change(ChangeBudget& budget, const std::string& account_id, std::uint64_t bytes, std::uint64_t now_ms) noexcept {
  try {
    if (bytes > 0) record_change_bytes(budget, account_id, bytes, now_ms);
    record_change(budget, account_id, now_ms);
  } catch (...) {
  }
}

// A change sent again: answered as done, as the first time, once the disk holds what it relies on.
// It costs what a first send costs, against the same rate and byte budget (`bytes`, what it
// carried), and its answer does not carry the record back: the device holds what it sent.
DurableAnswer already_done(WifiState& state, const std::string& account_id, std::uint64_t bytes, bool owner_decides,
                           const EnvReader& env, std::uint64_t now_ms, const std::string& decides_message = kOwnerDecides) {
  if (bytes > 0 && !change_fits_budget(state.change_budget, account_id, bytes, now_ms)) return error_answer(503, kChangeBudgetSpent);
  const auto settled = state.journal->settle(state, env);
  if (!settled) return error_answer(503, kNotStored);
  Json answer = {{"idempotent", true}, {"ok", true}, {"revision", state.revision}};
  if (owner_decides) {
    answer[kOwnerDecidesKey] = true;
    answer["message"] = decides_message;
  }
  HttpAnswer written = json_answer(200, answer);
  count_change(state.change_budget, account_id, bytes, now_ms);
  return {std::move(written), *settled, true};
}

// Every field of a record holds text, a number, a boolean or null: the first one holding an object
// or a list, which every device would fail to show.
std::optional<std::string> first_composite_field(const Json& record) {
  for (const auto& [key, value] : record.items()) {
    if (value.is_object() || value.is_array()) return key;
  }
  return std::nullopt;
}

// The team as members name one another's versions: names and roles, nothing that opens a session.
Json team_members(const WifiState& state) {
  Json members = Json::array();
  for (const Json& account : state.comptes) {
    if (!account.is_object()) continue;
    Json member = Json::object();
    for (const char* key : {"identifiant", "nom_complet", "nom_affiche", "role"}) {
      if (const auto found = account.find(key); found != account.end() && found->is_string()) member[key] = *found;
    }
    if (member.contains("identifiant")) members.push_back(std::move(member));
  }
  return members;
}

// The record a write must be based on: the served one, or the version the server accepted last
// when the owner's snapshot does not serve it yet. Null when neither exists.
const Json* latest_accepted(const WifiState& state, const Json* stored, const std::string& table, const std::string& id) {
  const auto ahead = state.accepted_ahead.find({table, id});
  if (ahead == state.accepted_ahead.end()) return stored;
  if (stored == nullptr) return &ahead->second;
  const auto version = [](const Json& record) { return whole_number_of(record, "version_enregistrement").value_or(1); };
  return version(ahead->second) > version(*stored) ? &ahead->second : stored;
}

// Refused as a rule of the owner's server (not a conflict, not a busy server): her phone keeps it
// aside and offers to send it again once the owner has answered.
HttpAnswer versions_await_owner() {
  return json_answer(400, Json{{"erreur", kVersionsAwaitOwner}, {"ok", false}, {kVersionsAwaitOwnerKey, true}});
}

// The operation a change says it was made from, as the queue for the owner keeps it.
std::string made_from_op(const Json& body) {
  std::string depuis = text_of(body, "depuis_op");
  return depuis.size() <= kOpUuidMaxBytes ? depuis : std::string();
}

HttpAnswer version_conflict(const WifiState& state, const Json& current) {
  return json_answer(409, Json{{"conflict", true},
                               {"current", current},
                               {"erreur", "Conflit de version : cette fiche a été modifiée ailleurs."},
                               {"ok", false},
                               {"revision", state.revision}});
}

// The owner's identity is added once the owner has sent it; the other keys are always there.
Json with_owner_identity(Json answer, const WifiState& state) {
  if (!state.identifiant_maitre.empty()) answer["identifiant_maitre"] = state.identifiant_maitre;
  return answer;
}

// Her own versions and deletions the owner holds in a conflict, as its snapshot names them, then
// her versions the server accepted that the owner's data does not serve yet (the owner has not
// taken them in, or keeps them out): her phone shows them as waiting on the owner, never the
// owner's record as if hers were gone.
Json waiting_on_owner_for(const WifiState& state, const std::string& identifiant) {
  Json waiting = Json::array();
  if (identifiant.empty()) return waiting;
  std::set<std::string> named;
  // Those she withdrew wait on nobody, whatever the owner's last snapshot still names.
  const std::set<std::string> withdrawn = withdrawn_versions(state);
  for (const Json& held : state.owner_held_versions) {
    if (text_of(held, "auteur") != identifiant || withdrawn.contains(text_of(held, "op_uuid"))) continue;
    named.insert(text_of(held, "op_uuid"));
    waiting.push_back(held);
  }
  for (const auto& [key, record] : state.accepted_ahead) {
    const std::string op_uuid = text_of(record, "op_uuid");
    if (text_of(record, "modifie_par") != identifiant || op_uuid.empty() || named.contains(op_uuid) || withdrawn.contains(op_uuid)) continue;
    const auto rows = state.tables.find(key.first);
    const Json* served = nullptr;
    if (rows != state.tables.end() && rows->second.is_array()) {
      for (const Json& row : rows->second) {
        if (id_matches_row(row, key.second)) {
          served = &row;
          break;
        }
      }
    }
    if (served != nullptr && text_of(*served, "op_uuid") == op_uuid) continue;
    waiting.push_back(Json{{"auteur", identifiant}, {"id", key.second}, {"op_uuid", op_uuid}, {"record", record}, {"table", key.first}});
  }
  return waiting;
}

// Her choice of another version over hers, in her dialog: of the operations she names, those that
// are her unanswered versions of that record are withdrawn. They are no longer named to her as
// waiting nor counted in her bound, and the withdrawal is queued for the owner, which drops them
// from its conflict and never applies them. Operations that are not hers there change nothing.
DurableAnswer withdraw_versions(WifiState& state, const Json& body, const std::string& utilisateur, const std::string& account_id,
                                const std::string& empreinte, const TeamContext& context, std::uint64_t now_ms) {
  const std::string table = text_of(body, "table");
  const std::string op_uuid = text_of(body, "op_uuid");
  const std::string id = text_of(body, "id");
  if (id.empty()) return error_answer(400, "Identifiant de la fiche manquant.");
  if (id.size() > kRecordIdMaxBytes) return error_answer(400, kIdentifierTooLong);
  const auto named = body.find(kWithdrawnOpsKey);
  if (named == body.end() || !named->is_array() || named->empty() || named->size() > kMaxWithdrawnOps) {
    return error_answer(400, "Liste des versions à retirer invalide.");
  }
  std::set<std::string> asked;
  for (const Json& op : *named) {
    if (!op.is_string() || op.get_ref<const std::string&>().empty()) return error_answer(400, "Liste des versions à retirer invalide.");
    if (op.get_ref<const std::string&>().size() > kOpUuidMaxBytes) return error_answer(400, kIdentifierTooLong);
    asked.insert(op.get<std::string>());
  }
  const std::set<std::string> hers = unanswered_versions_of(state, utilisateur, table, id);
  const std::set<std::string> already = withdrawn_versions(state);
  Json withdrawn = Json::array();
  for (const std::string& op : asked) {
    if (hers.contains(op) && !already.contains(op)) withdrawn.push_back(op);
  }
  if (withdrawn.empty()) {
    // Counted all the same, so a flood of them meets the change rate.
    record_change(state.change_budget, account_id, now_ms);
    return json_answer(200, Json{{"ok", true}, {"retirees", 0}, {"revision", state.revision}});
  }
  const std::size_t count = withdrawn.size();
  Json mutation = {{"id", id},        {"op_uuid", op_uuid},   {kWithdrawnOpsKey, withdrawn},
                   {"table", table},  {"type", kWithdrawalType}, {"utilisateur", utilisateur}};
  const auto durable_at = record_applied(state, op_uuid, account_id, empreinte, std::move(mutation), context.env);
  if (!durable_at) return error_answer(503, kNotStored);
  count_change(state.change_budget, account_id, 0, now_ms);
  // Her withdrawn version is no longer what the next write must be based on.
  if (const auto ahead = state.accepted_ahead.find({table, id});
      ahead != state.accepted_ahead.end() && asked.contains(text_of(ahead->second, "op_uuid")) && hers.contains(text_of(ahead->second, "op_uuid"))) {
    state.accepted_ahead.erase(ahead);
  }
  return {json_answer(200, Json{{"ok", true}, {"retirees", count}, {"revision", state.revision}}), *durable_at, true};
}

}  // namespace

bool is_module_table(std::string_view table) {
  return std::find(kModuleTables.begin(), kModuleTables.end(), table) != kModuleTables.end();
}

HttpAnswer handle_info(const WifiState& state) {
  return json_answer(200, with_owner_identity(Json{{"app_nom", state.app_nom},
                                                   {"app_version", state.app_version},
                                                   {"mode_principal", true},
                                                   {"revision", state.revision},
                                                   {"structure_nom", structure_nom(state)}},
                                              state));
}

HttpAnswer handle_snapshot(WifiState& state, const WifiRequest& request, std::uint64_t now_ms) {
  auto checked = validate_session(state, request.bearer_token, now_ms);
  if (auto* refusal = std::get_if<SessionRefusal>(&checked)) return error_answer(401, refusal->message);
  const Json& account = std::get<ValidSession>(checked).account;
  // Until the owner's records have arrived, empty tables would read as "everything deleted": the
  // device keeps what it shows and asks again.
  if (!state.owner_records_known) return error_answer(503, kServerBusy);
  Json answer = Json{{"compte", sanitize_compte(account)},
                     {"membres", team_members(state)},
                     {"ok", true},
                     {"revision", state.revision},
                     {"structure", state.structure},
                     {"tables", tables_object(state)},
                     {"tombstones", state.tombstones}};
  const Json waiting = waiting_on_owner_for(state, text_of(account, "identifiant"));
  if (!waiting.empty()) answer["attente_patron"] = waiting;
  return json_answer(200, with_owner_identity(std::move(answer), state));
}

DurableAnswer handle_mutate(WifiState& state, const WifiRequest& request, const Json& body, const TeamContext& context) {
  return handle_mutate(state, request, body, change_digest(body), context);
}

DurableAnswer handle_mutate(WifiState& state, const WifiRequest& request, const Json& body, const std::string& empreinte,
                            const TeamContext& context) {
  const std::uint64_t now_ms = context.clock();
  auto checked = validate_session(state, request.bearer_token, now_ms);
  if (auto* refusal = std::get_if<SessionRefusal>(&checked)) return error_answer(401, refusal->message);
  const Json& account = std::get<ValidSession>(checked).account;
  const std::string role = text_of(account, "role", "lecteur");
  const std::string utilisateur = text_of(account, "identifiant", "collab");
  const std::string type = text_of(body, "type");
  const std::string table = text_of(body, "table");
  const std::string op_uuid = text_of(body, "op_uuid");

  if (!role_may_write(role)) return error_answer(403, "Rôle Lecteur : accès strictement en lecture seule.");
  if (type == "delete" && !role_may_delete(role)) {
    return error_answer(403, "Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire.");
  }
  if (table.empty() || op_uuid.empty()) return error_answer(400, "Paramètres de mutation incomplets (table/op_uuid).");
  if (op_uuid.size() > kOpUuidMaxBytes) return error_answer(400, kIdentifierTooLong);
  // Accounts, settings and the journal stay the owner's alone.
  if (!is_module_table(table)) return error_answer(400, "Table non autorisée : seules les fiches des modules peuvent être modifiées.");
  const std::string account_id = text_of(account, "id");
  // A change sent again meets the rate as a first send does.
  if ((type == "upsert" || type == "delete" || type == kWithdrawalType) && !change_rate_allows(state.change_budget, account_id, now_ms)) {
    return error_answer(503, kChangeRateSpent);
  }
  const std::uint64_t sent_bytes = type == "upsert" ? request.body.size() : 0;
  if (const KnownOperation* known = state.applied_ops.find(op_uuid)) {
    // The owner's device skips a change whose identifier it knows: another change under it must
    // not be answered "saved" and served. An older state file named some without their content.
    if (!known->empreinte.empty() && known->empreinte != empreinte) return error_answer(400, kOperationReused);
    const std::string target = type == "upsert" ? text_of(body.value("record", Json::object()), "id") : text_of(body, "id");
    return already_done(state, account_id, sent_bytes, known->owner_decides, context.env, now_ms,
                        known->owner_decides ? owner_decides_message(state, table, target) : std::string());
  }
  if (type == kWithdrawalType) return withdraw_versions(state, body, utilisateur, account_id, empreinte, context, now_ms);
  const std::string now = iso8601_from_ms(now_ms);

  if (type == "upsert") {
    if (!body.contains("record") || !body["record"].is_object()) return error_answer(400, "Enregistrement manquant.");
    Json record = body["record"];
    const std::string id = text_of(record, "id");
    if (id.empty()) return error_answer(400, "Identifiant d'enregistrement manquant.");
    if (id.size() > kRecordIdMaxBytes) return error_answer(400, kIdentifierTooLong);
    if (dump_json(record).size() > kMaxRecordBytes) return error_answer(400, kRecordTooLarge);
    if (const auto field = first_composite_field(record)) {
      return error_answer(400, "Valeur refusée pour le champ « " + cut_code_points(*field, 60) +
                                   " » : une fiche ne contient que du texte, des nombres, vrai ou faux, ou une valeur vide.");
    }
    const auto base = whole_number_of(body, "base_version");
    if (beyond_safe_integer(body.value("base_version", Json()))) return error_answer(400, kVersionOutOfRange);
    const auto table_entry = state.tables.find(table);
    if (table_entry != state.tables.end() && !table_entry->second.is_array()) {
      return error_answer(400, "Table non autorisée : seules les fiches des modules peuvent être modifiées.");
    }
    Json* stored = find_row(state, table, id);
    if (stored != nullptr && text_of(*stored, "op_uuid") == op_uuid) {
      // The served record is this operation's own, so the owner's device holds it as done: sent
      // again with nothing new, it is; with other content, it would be skipped there.
      if (!record_within(record, *stored)) return error_answer(400, kOperationReused);
      return already_done(state, account_id, sent_bytes, false, context.env, now_ms);
    }
    std::uint64_t version = 1;
    std::string cree_le = now;
    const Json* latest = latest_accepted(state, stored, table, id);
    if (latest != nullptr) {
      const std::uint64_t current = std::min(whole_number_of(*latest, "version_enregistrement").value_or(1), kMaxSafeInteger);
      // A forced write ("keep mine") replaces only the version its author was shown: over a
      // newer one, even one accepted a moment before and not served yet, it meets the conflict
      // like any stale write, and its author sees that version.
      if (base && *base < current) return version_conflict(state, *latest);
      // The owner's device stores its own version plus one when it takes the change in, so the
      // server does the same: a base above it (a version the owner never gave) does not lift it.
      // At the most the front end holds exactly, the version stays there rather than lock the record.
      version = current >= kMaxSafeInteger ? kMaxSafeInteger : current + 1;
      cree_le = text_of(*latest, "cree_le", now);
    }
    record["version_enregistrement"] = version;
    record["op_uuid"] = op_uuid;
    record["cree_le"] = cree_le;
    record["modifie_le"] = now;
    record["est_formation"] = false;
    // Only the owner's examples step makes examples: a member cannot mark a record as one.
    record["est_exemple"] = false;
    // Who wrote this version, so that every device names it by its author.
    record["modifie_par"] = utilisateur;
    // A record deleted on the owner's side comes back only if the owner chooses to restore it:
    // the change goes to the owner, marked so, and no member is served the record meanwhile. A
    // forced change is no exception.
    const bool owner_decides = stored == nullptr && has_tombstone(state.tombstones, table, id);
    const std::optional<std::uint64_t> kept_base = latest != nullptr ? base : std::nullopt;
    if (versions_past_bound(state, utilisateur, table, id, VersionName{op_uuid, made_from_op(body), kept_base, std::nullopt})) {
      return versions_await_owner();
    }
    // Counted as stored, so an op_uuid as long as the body allows weighs too.
    const std::uint64_t bytes = dump_json(record).size();
    if (!change_fits_budget(state.change_budget, account_id, bytes, now_ms)) return error_answer(503, kChangeBudgetSpent);
    Json mutation = {{"op_uuid", op_uuid}, {"record", record}, {"table", table}, {"type", "upsert"}, {"utilisateur", utilisateur}};
    if (owner_decides) mutation[kOwnerDecidesKey] = true;
    // What the member's version was made from, so that the owner's dialog lets a later version take
    // the place of her earlier one only when it was made from it.
    if (kept_base) mutation["base_version"] = *kept_base;
    if (const std::string depuis = made_from_op(body); !depuis.empty()) mutation["depuis_op"] = depuis;
    // Everything the served copy takes in is made before the change is on file (see make_room_for_change).
    HttpAnswer answer = owner_decides
                            ? json_answer(200, Json{{kOwnerDecidesKey, true},
                                                    {"message", owner_decides_message(state, table, id)},
                                                    {"ok", true},
                                                    {"revision", state.revision + 1}})
                            : json_answer(200, Json{{"ok", true}, {"record", record}, {"revision", state.revision + 1}});
    std::map<RecordKey, Json> ahead;
    // The table, when the owner's data has none yet: added only once the change is on file.
    std::map<std::string, Json> new_table;
    Json* rows = nullptr;
    if (!owner_decides) {
      ahead.emplace(RecordKey{table, id}, record);
      if (stored == nullptr) {
        const auto found = state.tables.find(table);
        rows = found != state.tables.end() ? &found->second : &new_table.emplace(table, Json::array()).first->second;
        rows->get_ref<Json::array_t&>().reserve(rows->size() + 1);
      }
    }
    const auto durable_at = record_applied(state, op_uuid, account_id, empreinte, std::move(mutation), context.env);
    if (!durable_at) return error_answer(503, kNotStored);
    count_change(state.change_budget, account_id, bytes, now_ms);
    if (!owner_decides) {
      if (const auto held = state.accepted_ahead.find({table, id}); held != state.accepted_ahead.end()) {
        held->second = std::move(ahead.begin()->second);
      } else {
        state.accepted_ahead.insert(ahead.extract(ahead.begin()));
      }
      if (stored != nullptr) {
        *stored = std::move(record);
      } else {
        rows->push_back(std::move(record));
        if (!new_table.empty()) state.tables.insert(new_table.extract(new_table.begin()));
      }
      remove_tombstones_of(state.tombstones, table, id);
    }
    return {std::move(answer), *durable_at, true};
  }
  if (type == "delete") {
    const std::string id = text_of(body, "id");
    if (id.empty()) return error_answer(400, "Identifiant à supprimer manquant.");
    if (id.size() > kRecordIdMaxBytes) return error_answer(400, kIdentifierTooLong);
    // Before the owner's records have arrived the server cannot tell whether this one exists:
    // the device keeps the deletion and sends it again.
    if (!state.owner_records_known) return error_answer(503, kNotStored);
    // Nothing to delete (it never existed, or is gone already): nothing is journalled, queued or
    // marked, so deletions of made-up ids cost the disk nothing and push no real marker out.
    // Counted all the same, so a flood of them meets the change rate.
    const Json* held = find_row(state, table, id);
    if (held == nullptr) {
      record_change(state.change_budget, account_id, now_ms);
      return json_answer(200, Json{{"deja_absente", true}, {"ok", true}, {"revision", state.revision}});
    }
    // A deletion removes only the version its author was shown, when it names one.
    if (beyond_safe_integer(body.value("base_version", Json()))) return error_answer(400, kVersionOutOfRange);
    if (const auto base = whole_number_of(body, "base_version")) {
      const Json* latest = latest_accepted(state, held, table, id);
      if (*base < whole_number_of(*latest, "version_enregistrement").value_or(1)) return version_conflict(state, *latest);
    }
    Json marker = {{"deleted_at", now}, {"deleted_by", utilisateur}, {"id", id}, {"table", table}};
    // The owner stores the deletion before it applies it: until its data no longer holds this
    // version, the marker stays whatever snapshot comes meanwhile.
    const std::uint64_t removed = whole_number_of(*held, "version_enregistrement").value_or(1);
    // A deletion is one of her versions too.
    if (versions_past_bound(state, utilisateur, table, id, VersionName{op_uuid, made_from_op(body), removed, std::nullopt})) {
      return versions_await_owner();
    }
    Json awaited = {{"marqueur", marker}, {"op_uuid", op_uuid}, {"version", removed}};
    HttpAnswer answer = json_answer(200, Json{{"ok", true}, {"revision", state.revision + 1}});
    state.tombstones.reserve(state.tombstones.size() + 1);
    // The owner applies it only over the version it removed here, as it does an edit.
    const auto durable_at = record_applied(state, op_uuid, account_id, empreinte,
                                           Json{{"base_version", removed},
                                                {"id", id},
                                                {"op_uuid", op_uuid},
                                                {"table", table},
                                                {"type", "delete"},
                                                {"utilisateur", utilisateur}},
                                           context.env, marker, std::move(awaited));
    if (!durable_at) return error_answer(503, kNotStored);
    count_change(state.change_budget, account_id, 0, now_ms);
    std::erase_if(state.tables.at(table).get_ref<Json::array_t&>(), [&](const Json& row) { return id_matches_row(row, id); });
    state.accepted_ahead.erase({table, id});
    // Every marker of a real record is kept: none is dropped to make room for others.
    remove_tombstones_of(state.tombstones, table, id);
    state.tombstones.push_back(std::move(marker));
    return {std::move(answer), *durable_at, true};
  }
  return error_answer(400, "Type de mutation inconnu.");
}

}  // namespace talvek
