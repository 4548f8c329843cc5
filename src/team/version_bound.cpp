/*
 * Enforces the bound on one member's unanswered versions of one record. names_of_unanswered
 * gathers VersionName entries from the queued mutations, unanswered_confirmed, both owner-held
 * lists and accepted_ahead, and add_name merges them by operation. versions_past_bound drops
 * withdrawn operations and the incoming one, then counts those that no later version in a chain
 * replaces. confirmed_change_name and held_version_names_of build the slim JSON names that these
 * lists hold.
 */
#include "team/version_bound.hpp"

#include <map>

#include "team/team_values.hpp"

namespace talvek {
namespace {

// The record a queued change is about: an upsert's record id, a deletion's id.
std::string change_target(const Json& change) {
  // An upsert with no record reads its id from an empty object, which gives "" and so matches no
  // record.
  if (text_of(change, "type") == "upsert") return text_of(change.value("record", Json::object()), "id");
  return text_of(change, "id");
}

// A queued (or confirmed) change as the bound names it: an edit of a record deleted on the owner's
// side carries no number of its own, and a deletion none either.
VersionName name_of_change(const Json& change) {
  VersionName name{text_of(change, "op_uuid"), text_of(change, "depuis_op"), whole_number_of(change, "base_version"), std::nullopt};
  // A version left for the owner to decide, or a deletion, gets no number from a record.
  if (text_of(change, "type") == "upsert" && !is_true(change, kOwnerDecidesKey)) {
    name.version = whole_number_of(change.value("record", Json::object()), "version_enregistrement");
  }
  // A top-level number, as confirmed_change_name writes it, overrides the record's number.
  if (const auto given = whole_number_of(change, "version_enregistrement")) name.version = given;
  return name;
}

// What a snapshot names of a version held in the owner's conflicts.
VersionName name_of_held(const Json& held) {
  VersionName name{text_of(held, "op_uuid"), text_of(held, "depuis_op"), whole_number_of(held, "base_version"),
                   whole_number_of(held, "version_enregistrement")};
  // The record's number is read only when the entry gives none at top level.
  if (const auto record = held.find("record"); !name.version && record != held.end() && record->is_object()) {
    name.version = whole_number_of(*record, "version_enregistrement");
  }
  return name;
}

// One version named from several places: what any of them tells of it is kept.
void add_name(std::map<std::string, VersionName>& names, VersionName name) {
  // A name with no operation cannot be merged or erased by operation, so it is left out.
  if (name.op_uuid.empty()) return;
  // The first name seen wins, and later ones only fill missing fields. Example: a queued change
  // naming depuis_op "a" plus a held entry with version 5 give one name holding both.
  auto [found, fresh] = names.try_emplace(name.op_uuid, name);
  if (fresh) return;
  VersionName& known = found->second;
  if (known.depuis_op.empty()) known.depuis_op = name.depuis_op;
  if (!known.base) known.base = name.base;
  if (!known.version) known.version = name.version;
}

// `later` was made from `earlier`: it names it, or (a page loaded before phones named it) it was
// made from exactly its number. A base claimed above every version replaces nothing.
bool made_from(const VersionName& later, const VersionName& earlier) {
  if (later.op_uuid == earlier.op_uuid) return false;
  // When depuis_op is given it alone decides, and base is ignored.
  if (!later.depuis_op.empty()) return later.depuis_op == earlier.op_uuid;
  // Example: a base of 4 against a version of 4 gives true. A base of 9 above every known version
  // matches none.
  return later.base && earlier.version && *later.base == *earlier.version;
}

bool names_record(const Json& entry, std::string_view key, const std::string& auteur, const std::string& table, const std::string& id) {
  return text_of(entry, key) == auteur && text_of(entry, "table") == table && text_of(entry, "id") == id;
}

bool is_withdrawal(const Json& change) { return text_of(change, "type") == kWithdrawalType; }

std::map<std::string, VersionName> names_of_unanswered(const WifiState& state, const std::string& auteur, const std::string& table,
                                                       const std::string& id) {
  std::map<std::string, VersionName> names;
  for (const Json& change : state.mutations) {
    // A withdrawal is not a version, so it names nothing here.
    if (is_withdrawal(change)) continue;
    if (text_of(change, "utilisateur") == auteur && text_of(change, "table") == table && change_target(change) == id) {
      add_name(names, name_of_change(change));
    }
  }
  for (const Json& change : state.unanswered_confirmed) {
    // A confirmed withdrawal carries retire_ops, which is how it is told apart from a confirmed
    // version.
    if (!change.contains(kWithdrawnOpsKey) && names_record(change, "utilisateur", auteur, table, id)) add_name(names, name_of_change(change));
  }
  for (const Json& held : state.owner_held_versions) {
    if (names_record(held, "auteur", auteur, table, id)) add_name(names, name_of_held(held));
  }
  for (const Json& held : state.owner_held_names) {
    if (names_record(held, "auteur", auteur, table, id)) add_name(names, name_of_held(held));
  }
  if (const auto ahead = state.accepted_ahead.find({table, id});
      ahead != state.accepted_ahead.end() && text_of(ahead->second, "modifie_par") == auteur) {
    // An accepted version counts only when its author modified it, and it names only its own
    // number.
    add_name(names, VersionName{text_of(ahead->second, "op_uuid"), "", std::nullopt, whole_number_of(ahead->second, "version_enregistrement")});
  }
  return names;
}

}  // namespace

std::set<std::string> withdrawn_versions(const WifiState& state) {
  std::set<std::string> withdrawn;
  const auto take = [&](const Json& change) {
    const auto ops = change.find(kWithdrawnOpsKey);
    // Entries without the key, or with a non-array, add nothing; non-string elements are skipped.
    if (ops == change.end() || !ops->is_array()) return;
    for (const Json& op : *ops) {
      if (op.is_string()) withdrawn.insert(op.get<std::string>());
    }
  };
  for (const Json& change : state.mutations) {
    if (is_withdrawal(change)) take(change);
  }
  for (const Json& change : state.unanswered_confirmed) take(change);
  return withdrawn;
}

std::set<std::string> unanswered_versions_of(const WifiState& state, const std::string& auteur, const std::string& table,
                                             const std::string& id) {
  std::set<std::string> ops;
  for (const auto& [op_uuid, name] : names_of_unanswered(state, auteur, table, id)) ops.insert(op_uuid);
  return ops;
}

bool versions_past_bound(const WifiState& state, const std::string& auteur, const std::string& table, const std::string& id,
                         const VersionName& incoming) {
  std::map<std::string, VersionName> names = names_of_unanswered(state, auteur, table, id);
  // Versions she withdrew wait on nobody.
  for (const std::string& op_uuid : withdrawn_versions(state)) names.erase(op_uuid);
  // A change sent again is answered before the bound is met; one named here already does not count twice.
  names.erase(incoming.op_uuid);
  // standing can reach at most names.size() + 1, so with fewer names than the bound it can never
  // pass it.
  if (names.size() < kMaxUnansweredVersions) return false;
  // Starts at 1 for the incoming version. Each named version counts unless the incoming one or
  // another named one was made from it. Example: 10 names where one was made from another give 1 +
  // 9 = 10, which is allowed; 10 independent names give 11, which is refused.
  std::size_t standing = 1;
  for (const auto& [op_uuid, name] : names) {
    bool replaced = made_from(incoming, name);
    for (auto other = names.begin(); !replaced && other != names.end(); ++other) replaced = made_from(other->second, name);
    if (!replaced) ++standing;
  }
  return standing > kMaxUnansweredVersions;
}

Json confirmed_change_name(const Json& mutation) {
  if (is_withdrawal(mutation)) {
    // Keeps retire_ops, so that withdrawn_versions still finds the withdrawal once it is confirmed
    // and names_of_unanswered skips it.
    return Json{{kWithdrawnOpsKey, mutation.value(kWithdrawnOpsKey, Json::array())},
                {"id", text_of(mutation, "id")},
                {"op_uuid", text_of(mutation, "op_uuid")},
                {"table", text_of(mutation, "table")},
                {"utilisateur", text_of(mutation, "utilisateur")}};
  }
  Json name = {{"id", change_target(mutation)},
               {"op_uuid", text_of(mutation, "op_uuid")},
               {"table", text_of(mutation, "table")},
               {"utilisateur", text_of(mutation, "utilisateur")}};
  // Optional fields are written only when known, and name_of_change later reads
  // version_enregistrement from the top level.
  const VersionName known = name_of_change(mutation);
  if (!known.depuis_op.empty()) name["depuis_op"] = known.depuis_op;
  if (known.base) name["base_version"] = *known.base;
  if (known.version) name["version_enregistrement"] = *known.version;
  return name;
}

std::vector<Json> held_version_names_of(const Json& snapshot) {
  std::vector<Json> names;
  const auto given = snapshot.find("versions_tenues");
  if (given == snapshot.end() || !given->is_array()) return names;
  for (const Json& entry : *given) {
    if (!entry.is_object()) continue;
    Json name = Json::object();
    // Fields are read in order and reading stops at the first empty one. Example: an entry without
    // "id" stops at size 2 and is dropped on the next check.
    for (const char* key : {"auteur", "table", "id", "op_uuid"}) {
      const std::string value = text_of(entry, key);
      if (value.empty()) break;
      name[key] = value;
    }
    if (name.size() < 4) continue;
    if (const std::string depuis = text_of(entry, "depuis_op"); !depuis.empty()) name["depuis_op"] = depuis;
    for (const char* key : {"base_version", "version_enregistrement"}) {
      // A number that is not whole, or is negative, is left out rather than written as 0.
      if (const auto number = whole_number_of(entry, key)) name[key] = *number;
    }
    names.push_back(std::move(name));
  }
  return names;
}

}  // namespace talvek
