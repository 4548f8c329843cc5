#include "team/wifi_state.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>

#include "core/safe_names.hpp"
#include "files/save_file.hpp"
#include "team/team_values.hpp"
#include "team/version_bound.hpp"

namespace talvek {
namespace {

bool id_matches(const Json& row, const std::string& id) {
  return row.is_object() && row.contains("id") && row["id"].is_string() && row["id"].get_ref<const std::string&>() == id;
}

// A record named by its table and its id.
using RecordKey = std::pair<std::string, std::string>;

RecordKey marker_key(const Json& marker) { return {text_of(marker, "table"), text_of(marker, "id")}; }

// The marker an awaited deletion keeps (entries are checked as they come in: see is_awaited_deletion).
const Json& awaited_marker(const Json& entry) {
  // Never destroyed: a connection's thread may still read it while the process exits.
  static const Json& none = *new Json(Json::object());
  const auto found = entry.find("marqueur");
  return found != entry.end() ? *found : none;
}

std::set<RecordKey> marker_keys(const std::vector<Json>& tombstones) {
  std::set<RecordKey> keys;
  for (const Json& marker : tombstones) keys.insert(marker_key(marker));
  return keys;
}

// The owner's markers, with those of members' deletions the owner's list cannot hold yet: those
// still queued for the owner (their markers taken from `held`, the list until now), and those it
// stored but may not have applied. A stale edit of such a record must meet its marker all the same.
std::vector<Json> with_members_deletions(std::vector<Json> owner_markers, const std::vector<Json>& held,
                                         const std::vector<Json>& mutations, const std::vector<Json>& awaiting) {
  std::set<RecordKey> listed;
  std::map<RecordKey, const Json*> held_by_key;
  bool indexed = false;
  const auto index = [&] {
    if (indexed) return;
    listed = marker_keys(owner_markers);
    for (const Json& marker : held) held_by_key.try_emplace(marker_key(marker), &marker);
    indexed = true;
  };
  for (const Json& entry : mutations) {
    if (text_of(entry, "type") != "delete") continue;
    index();
    RecordKey key{text_of(entry, "table"), text_of(entry, "id")};
    if (listed.contains(key)) continue;
    if (const auto found = held_by_key.find(key); found != held_by_key.end()) {
      owner_markers.push_back(*found->second);
      listed.insert(std::move(key));
    }
  }
  for (const Json& entry : awaiting) {
    index();
    const Json& marker = awaited_marker(entry);
    if (listed.insert(marker_key(marker)).second) owner_markers.push_back(marker);
  }
  return owner_markers;
}

// Whether the owner's last snapshot says its data holds every change the owner confirmed: the owner
// builds it after applying what it stored, so it answers every change no longer queued.
bool owner_answered_everything(const WifiState& state) {
  return state.owner_applied_through && *state.owner_applied_through >= state.revision_confirmation;
}

// What the state file and its journal may weigh beyond twice the state before they are written
// afresh once the owner has answered what the server kept for it.
constexpr std::uint64_t kCompactionSlackBytes = 64u << 10;

// A record's version as the change endpoint counts it: 1 when it holds no whole number.
std::uint64_t stored_version(const Json& record) { return whole_number_of(record, "version_enregistrement").value_or(1); }

// Drops the members' deletions the owner's tables show it now holds: the record gone, or back at a
// version above the one deleted (the owner restored it). With `answered` (the owner's data holds
// every change it confirmed), one whose record is still there at the deleted version goes too: the
// owner kept the record, and it is served again. A deletion still queued waits for the owner's pull
// whatever the tables say, and so does one the owner says it holds without its version
// (`owner_holds`). The record of every other one is taken out of `tables`, so that nobody is
// served it. Returns the dropped ones as {"id", "table"}.
Json settle_awaited_deletions(std::vector<Json>& awaiting, std::map<std::string, Json>& tables,
                              const std::vector<Json>& mutations, const std::set<std::string>& owner_holds, bool answered) {
  Json seen = Json::array();
  if (awaiting.empty()) return seen;
  std::set<std::string> queued = owner_holds;
  for (const Json& entry : mutations) {
    if (text_of(entry, "type") == "delete") queued.insert(text_of(entry, "op_uuid"));
  }
  std::vector<Json> kept;
  for (Json& entry : awaiting) {
    const auto [table, id] = marker_key(awaited_marker(entry));
    const auto found = tables.find(table);
    const Json* row = nullptr;
    if (found != tables.end() && found->second.is_array()) {
      for (const Json& candidate : found->second) {
        if (id_matches(candidate, id)) {
          row = &candidate;
          break;
        }
      }
    }
    const bool still_queued = queued.contains(text_of(entry, "op_uuid"));
    if (!still_queued && (answered || row == nullptr || stored_version(*row) > whole_number_of(entry, "version").value_or(1))) {
      seen.push_back(Json{{"id", id}, {"table", table}});
      continue;
    }
    if (row != nullptr) {
      Json rest = Json::array();
      for (Json& candidate : found->second) {
        if (!id_matches(candidate, id)) rest.push_back(std::move(candidate));
      }
      found->second = std::move(rest);
    }
    kept.push_back(std::move(entry));
  }
  awaiting = std::move(kept);
  return seen;
}

// "20260101T000000Z".
std::string compact_utc(std::uint64_t ms) {
  const std::string iso = iso8601_from_ms(ms);
  std::string compact;
  for (const char c : iso.substr(0, 19)) {
    if (c != '-' && c != ':') compact.push_back(c);
  }
  return compact + "Z";
}

// Moves a damaged file to a name of its own beside it, never over another file; the full path it
// is then found at (where it is still, when it cannot be moved).
std::string keep_aside(const std::filesystem::path& path, std::uint64_t now_ms) {
  const std::string base = path.string() + ".endommage-" + compact_utc(now_ms);
  for (int attempt = 1; attempt < 1000; ++attempt) {
    const std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    // A file system that cannot rename without replacing: a second link, then the first goes.
    if ((errno == EINVAL || errno == ENOSYS) && ::link(path.c_str(), target.c_str()) == 0) {
      ::unlink(path.c_str());
      return target;
    }
    if (errno != EEXIST) break;
  }
  return path.string();
}

// now − the given time, 0 when that time is later, now itself when it is not a whole number.
std::uint64_t elapsed_since(const Json& object, std::string_view key, std::uint64_t now_ms) {
  const auto then = whole_number_of(object, key);
  if (!then) return now_ms;
  return *then > now_ms ? 0 : now_ms - *then;
}

}  // namespace

bool is_valid_session(const Json& session, std::uint64_t now_ms) {
  if (is_true(session, "revoquee")) return false;
  const auto expiry = whole_number_of(session, "expire_le_ms");
  return expiry && *expiry > now_ms;
}

bool is_awaited_deletion(const Json& entry) {
  if (!entry.is_object()) return false;
  const Json& marker = awaited_marker(entry);
  return marker.is_object() && !text_of(marker, "table").empty() && !text_of(marker, "id").empty();
}

bool is_tombstone_of(const Json& marker, std::string_view table, std::string_view id) {
  // Compared in place: the owner's list can be long, and every member's new record is looked up in it.
  const auto text_is = [&](std::string_view key, std::string_view expected) {
    const auto found = marker.find(key);
    return found != marker.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
  };
  return marker.is_object() && text_is("table", table) && text_is("id", id);
}

bool has_tombstone(const std::vector<Json>& tombstones, std::string_view table, std::string_view id) {
  return std::any_of(tombstones.begin(), tombstones.end(), [&](const Json& marker) { return is_tombstone_of(marker, table, id); });
}

void lay_mutations_over(std::map<std::string, Json>& tables, const std::vector<Json>& mutations,
                        const std::vector<Json>& tombstones) {
  // Built at the first queued upsert of a record the tables do not hold.
  std::optional<std::set<RecordKey>> marked;
  for (const Json& entry : mutations) {
    const std::string table = text_of(entry, "table");
    if (table.empty()) continue;
    const std::string type = text_of(entry, "type");
    // Left for the owner to decide: until it does, the record stays deleted for every member.
    if (type == "upsert" && is_true(entry, kOwnerDecidesKey)) continue;
    Json& rows = tables.try_emplace(table, Json::array()).first->second;
    if (!rows.is_array()) continue;
    if (type == "upsert") {
      if (!entry.contains("record")) continue;
      const Json& record = entry["record"];
      const std::string id = text_of(record, "id");
      bool replaced = false;
      for (Json& row : rows) {
        if (id_matches(row, id)) {
          // The owner already holds a later version (it stored this change and went on, before
          // saying it stored it): the change must not take the served record back.
          if (stored_version(row) <= stored_version(record)) row = record;
          replaced = true;
          break;
        }
      }
      if (!replaced) {
        // The owner deleted it after this change was accepted: the owner meets the change as a
        // deletion to decide on when it pulls it, and no member is served the record meanwhile.
        if (!marked) marked = marker_keys(tombstones);
        if (!marked->contains(RecordKey{table, id})) rows.push_back(record);
      }
    } else if (type == "delete") {
      const std::string id = text_of(entry, "id");
      Json kept = Json::array();
      for (Json& row : rows) {
        if (!id_matches(row, id)) kept.push_back(std::move(row));
      }
      rows = std::move(kept);
    }
  }
}

namespace {

// The operations of the upserts still queued for the owner.
std::set<std::string_view> queued_upserts(const std::vector<Json>& mutations) {
  std::set<std::string_view> queued;
  for (const Json& entry : mutations) {
    const auto op_uuid = entry.find("op_uuid");
    if (text_of(entry, "type") == "upsert" && op_uuid != entry.end() && op_uuid->is_string()) {
      queued.insert(op_uuid->get_ref<const std::string&>());
    }
  }
  return queued;
}

// Forgets the accepted versions of records the owner's markers hold (the owner decides on any
// later edit of those), and those the owner's tables now serve (or a later one) but for one still
// queued: the tables hold that one only as laid over the owner's data, which may yet keep it out
// (in a conflict) once the owner has taken it in. With `answered` (the owner's data holds every
// change it confirmed), every one no longer queued goes, served or not: the owner has taken it in,
// and kept it, refused it or left it to a conflict of its own; writes are checked against the
// owner's data again. Returns the forgotten ones.
Json forget_served_acceptances(WifiState& state, bool answered) {
  Json served_now = Json::array();
  if (state.accepted_ahead.empty()) return served_now;
  const std::set<RecordKey> marked = marker_keys(state.tombstones);
  const std::set<std::string_view> queued = queued_upserts(state.mutations);
  std::map<std::string, std::map<std::string_view, std::uint64_t>> served;
  for (const auto& [key, record] : state.accepted_ahead) {
    const auto [indexed, fresh] = served.try_emplace(key.first);
    if (!fresh) continue;
    const auto rows = state.tables.find(key.first);
    if (rows == state.tables.end() || !rows->second.is_array()) continue;
    for (const Json& row : rows->second) {
      const auto id = row.is_object() ? row.find("id") : row.end();
      if (id != row.end() && id->is_string()) indexed->second.try_emplace(id->get_ref<const std::string&>(), stored_version(row));
    }
  }
  std::erase_if(state.accepted_ahead, [&](const auto& entry) {
    const auto& [key, record] = entry;
    if (!marked.contains(key)) {
      if (queued.contains(text_of(record, "op_uuid"))) return false;
      const auto& versions = served[key.first];
      const auto found = versions.find(key.second);
      if (!answered && (found == versions.end() || found->second < stored_version(record))) return false;
    }
    served_now.push_back(Json{{"id", key.second}, {"table", key.first}, {"version", stored_version(record)}});
    return true;
  });
  return served_now;
}

// The state file's "accepted_ahead": an entry whose record is still queued for the owner names
// that change's operation ({"op_uuid"}) rather than hold the record a second time; any other holds
// it ({"record", "table"}). Each entry's text goes to `out` in turn.
bool write_accepted_ahead(const WifiState& state, const TextSink& out) {
  if (!out("[")) return false;
  std::map<std::string_view, RecordKey> queued;
  for (const Json& entry : state.mutations) {
    if (text_of(entry, "type") != "upsert" || is_true(entry, kOwnerDecidesKey)) continue;
    const auto op_uuid = entry.find("op_uuid");
    if (op_uuid == entry.end() || !op_uuid->is_string()) continue;
    queued.try_emplace(op_uuid->get_ref<const std::string&>(),
                       RecordKey{text_of(entry, "table"), text_of(entry.value("record", Json::object()), "id")});
  }
  bool first = true;
  for (const auto& [key, record] : state.accepted_ahead) {
    if (!first && !out(",")) return false;
    first = false;
    const std::string op_uuid = text_of(record, "op_uuid");
    const auto found = queued.find(op_uuid);
    const bool written = found != queued.end() && found->second == key
                             ? out(dump_json(Json{{"op_uuid", op_uuid}}))
                             : out("{\"record\":") && out(dump_json(record)) && out(",\"table\":") && out(dump_json(Json(key.first))) &&
                                   out("}");
    if (!written) return false;
  }
  return out("]");
}

// A list's elements, each written as it is held.
bool write_list(const std::vector<Json>& list, const TextSink& out) {
  if (!out("[")) return false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if ((i > 0 && !out(",")) || !out(dump_json(list[i]))) return false;
  }
  return out("]");
}

// The members' versions the owner's snapshot says it holds in its open conflicts: only entries
// that name a table, a record, an operation and an author, with a record or a deletion, are kept.
// An entry may name a version by its operation alone when the server holds its record (the
// owner's page then need not carry megabytes back and forth): the record is taken from the
// versions of the last snapshot, else from the member's change as it was queued. One the server
// does not hold is left out and its operation added to `missing`, so that the owner sends it whole.
std::vector<Json> owner_held_versions_of(const Json& snapshot, WifiState& state, std::vector<std::string>& missing) {
  std::vector<Json> held;
  const auto given = snapshot.find("conflits_membres");
  if (given == snapshot.end() || !given->is_array()) return held;
  // Each known record by operation, with its author, table and id.
  std::map<std::string, Json> recorded;
  for (Json& entry : state.owner_held_versions) {
    const auto record = entry.find("record");
    if (record != entry.end() && record->is_object()) recorded.try_emplace(text_of(entry, "op_uuid"), std::move(entry));
  }
  const auto queued = [&recorded](const Json& change) {
    const auto record = change.find("record");
    if (text_of(change, "type") != "upsert" || record == change.end() || !record->is_object()) return;
    recorded.try_emplace(text_of(change, "op_uuid"), Json{{"auteur", text_of(change, "utilisateur")},
                                                          {"id", text_of(*record, "id")},
                                                          {"record", *record},
                                                          {"table", text_of(change, "table")}});
  };
  for (const auto& [op_uuid, change] : state.handed_over_upserts) queued(change);
  for (const Json& change : state.mutations) queued(change);
  for (const Json& entry : *given) {
    if (!entry.is_object()) continue;
    const std::string table = text_of(entry, "table");
    const std::string id = text_of(entry, "id");
    const std::string op_uuid = text_of(entry, "op_uuid");
    const std::string auteur = text_of(entry, "auteur");
    if (table.empty() || id.empty() || op_uuid.empty() || auteur.empty()) continue;
    Json kept = {{"auteur", auteur}, {"id", id}, {"op_uuid", op_uuid}, {"table", table}};
    if (is_true(entry, "suppression")) {
      kept["suppression"] = true;
    } else if (const auto record = entry.find("record"); record != entry.end()) {
      if (!record->is_object() || text_of(*record, "id") != id) continue;
      kept["record"] = *record;
    } else if (const auto known = recorded.find(op_uuid); known != recorded.end() && text_of(known->second, "auteur") == auteur &&
                                                            text_of(known->second, "table") == table && text_of(known->second, "id") == id) {
      kept["record"] = std::move(known->second["record"]);
      recorded.erase(known);
    } else {
      missing.push_back(op_uuid);
      continue;
    }
    if (const auto base = whole_number_of(entry, "base_version")) kept["base_version"] = *base;
    held.push_back(std::move(kept));
  }
  return held;
}

}  // namespace

void take_accepted_ahead(WifiState& state, const Json& entries) {
  if (!entries.is_array()) return;
  for (const Json& entry : entries) {
    if (!entry.is_object()) continue;
    const std::string table = text_of(entry, "table");
    const auto record = entry.find("record");
    if (table.empty() || record == entry.end() || !record->is_object()) continue;
    std::string id = text_of(*record, "id");
    if (id.empty()) continue;
    state.accepted_ahead.try_emplace(RecordKey{table, std::move(id)}, *record);
  }
}

OwnerDataFindings apply_snapshot(WifiState& state, Json snapshot) {
  OwnerDataFindings findings;
  if (snapshot.is_object()) {
    if (auto it = snapshot.find("app_nom"); it != snapshot.end() && it->is_string()) state.app_nom = *it;
    if (auto it = snapshot.find("app_version"); it != snapshot.end() && it->is_string()) state.app_version = *it;
    if (auto it = snapshot.find("identifiant_paquet"); it != snapshot.end() && it->is_string()) {
      state.identifiant_paquet = *it;
    }
    // A snapshot without it, or with an empty one, keeps the identity already known.
    if (auto it = snapshot.find("identifiant_maitre"); it != snapshot.end() && it->is_string()) {
      if (const auto& identity = it->get_ref<const std::string&>(); !identity.empty()) state.identifiant_maitre = identity;
    }
    if (auto it = snapshot.find("structure"); it != snapshot.end() && it->is_object()) state.structure = std::move(*it);
    if (!state.comptes_dirty) {
      if (auto it = snapshot.find("comptes"); it != snapshot.end() && it->is_array()) {
        state.comptes = std::move(it->get_ref<Json::array_t&>());
        for (Json& session : state.sessions) {
          if (!session.is_object()) continue;
          const std::string compte_id = text_of(session, "compte_id");
          const Json* account = nullptr;
          for (const Json& candidate : state.comptes) {
            if (candidate.is_object() && text_of(candidate, "id") == compte_id) {
              account = &candidate;
              break;
            }
          }
          if (account == nullptr || !is_true(*account, "actif")) session["revoquee"] = true;
        }
      }
    }
    if (!state.invitations_dirty) {
      if (auto it = snapshot.find("invitations"); it != snapshot.end() && it->is_array()) {
        state.invitations = std::move(it->get_ref<Json::array_t&>());
        note_invitation_codes(state.join_throttle, state.invitations);
      }
    }
    std::map<std::string, Json> tables;
    const auto given_tables = snapshot.find("tables");
    const bool has_tables = given_tables != snapshot.end() && given_tables->is_object();
    state.owner_applied_through = has_tables ? whole_number_of(snapshot, "confirmations_appliquees") : std::nullopt;
    if (has_tables) {
      std::vector<std::string> missing;
      state.owner_held_versions = owner_held_versions_of(snapshot, state, missing);
      state.owner_held_names = held_version_names_of(snapshot);
      state.handed_over_upserts.clear();
      const auto named = snapshot.find("conflits_membres");
      state.owner_held_missing = named != snapshot.end() && named->is_array() ? std::optional(std::move(missing)) : std::nullopt;
    }
    state.owner_holds_unbased_deletions.clear();
    if (const auto held = snapshot.find("suppressions_retenues"); has_tables && held != snapshot.end() && held->is_array()) {
      for (const Json& op_uuid : *held) {
        if (op_uuid.is_string()) state.owner_holds_unbased_deletions.insert(op_uuid.get<std::string>());
      }
    }
    const bool answered = owner_answered_everything(state);
    // Its conflicts now name what it confirmed. An owner page that names no held versions at all
    // (an older one) would never answer them: they are not counted beyond its next snapshot.
    if (has_tables && (answered || !snapshot.contains("versions_tenues"))) state.unanswered_confirmed.clear();
    if (has_tables) {
      for (auto& [name, value] : given_tables->items()) tables.emplace(name, std::move(value));
      findings.seen_deletions =
          settle_awaited_deletions(state.deletions_awaiting_owner, tables, state.mutations, state.owner_holds_unbased_deletions, answered);
    }
    if (auto it = snapshot.find("tombstones"); it != snapshot.end() && it->is_array()) {
      state.tombstones = with_members_deletions(std::move(it->get_ref<Json::array_t&>()), state.tombstones, state.mutations,
                                                state.deletions_awaiting_owner);
    }
    if (has_tables) {
      lay_mutations_over(tables, state.mutations, state.tombstones);
      state.tables = std::move(tables);
      state.owner_records_known = true;
      findings.served_acceptances = forget_served_acceptances(state, answered);
    }
  }
  ++state.revision;
  return findings;
}

void journal_owner_data_shows(WifiState& state, const EnvReader& env, const OwnerDataFindings& findings) {
  if ((findings.seen_deletions.empty() && findings.served_acceptances.empty()) || !env) return;
  if (!state.journal->append(state, env, journal_owner_data(findings.seen_deletions, findings.served_acceptances, state.revision))) return;
  // What the server kept for the owner went: once the files weigh well over what the state now
  // holds, they are written afresh and shrink back.
  std::uint64_t live_bytes = 0;
  write_state_file_text(state, {}, [&live_bytes](std::string_view piece) {
    live_bytes += piece.size();
    return true;
  });
  if (state.journal->bytes_on_disk() > 2 * live_bytes + kCompactionSlackBytes) {
    state.journal->rewrite(state, env);
    // The records are gone from the state too: their memory goes back to the system.
    ::malloc_trim(0);
  }
}

std::optional<std::filesystem::path> wifi_state_path(const EnvReader& env, std::string_view package_id) {
  const auto base = data_home(env);
  if (!base) return std::nullopt;
  return *base / "TALVEK" / sanitize_name(package_id, "com.talvek.app") / "wifi_state.json";
}

bool write_state_file_text(const WifiState& state, std::string_view generation, const TextSink& out) {
  // The queue of changes the owner has not stored is kept too, so an acknowledged change survives
  // a crash; and the deletion markers, so a deletion still meets a stale edit after a restart. The
  // operations accepted and the deletions the owner's data may not show yet come first in the
  // text (keys are sorted, as the JSON facility writes an object), so that a file cut short still
  // holds them.
  const auto key = [&](std::string_view name, bool first = false) {
    return out(first ? "{" : ",") && out(dump_json(Json(std::string(name)))) && out(":");
  };
  return key("accepted_ahead", true) && write_accepted_ahead(state, out) && key("applied_op_uuids") &&
         out(dump_json(state.applied_ops.without_content_json())) && key("applied_ops_by_account") &&
         out(dump_json(state.applied_ops.accounts_json())) && key("deletions_awaiting_owner") &&
         write_list(state.deletions_awaiting_owner, out) &&
         (generation.empty() || (key("journal") && out(dump_json(Json(std::string(generation)))))) && key("mutations") &&
         write_list(state.mutations, out) && key("revision") && out(std::to_string(state.revision)) &&
         key("revision_confirmation") && out(std::to_string(state.revision_confirmation)) && key("sessions") &&
         write_list(state.sessions, out) && key("tombstones") && write_list(state.tombstones, out) && out("}");
}

Json state_file_object(const WifiState& state) {
  std::string text;
  write_state_file_text(state, {}, [&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return Json::parse(text);
}

bool persist_wifi_state(const WifiState& state, const EnvReader& env) { return state.journal->rewrite(state, env); }

void reload_wifi_state(WifiState& state, const EnvReader& env, std::uint64_t now) {
  const auto path = wifi_state_path(env, state.identifiant_paquet);
  if (!path) return;
  // A write cut short by a crash leaves its temporary file behind; the start is the time to drop it.
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(path->parent_path(), error)) {
    const std::string name = item.path().filename().string();
    if (name.starts_with(".talvek-") && name.ends_with(".tmp")) {
      std::filesystem::remove(item.path(), error);
    }
  }
  const DurableFiles read = read_durable_files(*path);
  std::string kept_aside;
  if (read.damaged_state) kept_aside = keep_aside(*path, now);
  if (read.damaged_journal) {
    const std::string journal = keep_aside(journal_path_for(*path), now);
    if (kept_aside.empty()) kept_aside = journal;
  }
  if (!kept_aside.empty()) state.fichier_etat_endommage = kept_aside;
  if (!read.state) return;
  const Json& file = *read.state;

  if (auto it = file.find("sessions"); it != file.end() && it->is_array()) {
    // Merged by token: a session this process already holds keeps its in-memory activity and marks.
    std::map<std::string, const Json*> in_memory;
    for (const Json& session : state.sessions) {
      const std::string token = text_of(session, "token");
      if (!token.empty()) in_memory.try_emplace(token, &session);
    }
    std::vector<Json> merged;
    std::set<std::string> seen;
    for (const Json& session : collect_valid_sessions(it->get<std::vector<Json>>(), now)) {
      const std::string token = text_of(session, "token");
      seen.insert(token);
      const auto held = in_memory.find(token);
      if (held == in_memory.end()) {
        merged.push_back(session);
      } else if (is_valid_session(*held->second, now)) {
        merged.push_back(*held->second);
      }
    }
    for (const Json& session : state.sessions) {
      if (!seen.contains(text_of(session, "token")) && is_valid_session(session, now)) merged.push_back(session);
    }
    state.sessions = std::move(merged);
  }
  {
    const Json without_content = file.value("applied_op_uuids", Json());
    const Json by_account = file.value("applied_ops_by_account", Json());
    if (without_content.is_array() || by_account.is_object()) state.applied_ops.load(by_account, without_content);
  }
  bool queue_taken = false;
  if (auto it = file.find("mutations"); it != file.end() && it->is_array() && state.mutations.empty()) {
    for (const Json& item : *it) {
      if (item.is_object()) state.mutations.push_back(item);
    }
    queue_taken = true;
  }
  if (auto it = file.find("deletions_awaiting_owner"); it != file.end() && it->is_array() && state.deletions_awaiting_owner.empty()) {
    for (const Json& item : *it) {
      if (is_awaited_deletion(item)) state.deletions_awaiting_owner.push_back(item);
    }
  }
  if (auto confirmed = whole_number_of(file, "revision_confirmation")) {
    state.revision_confirmation = std::max(state.revision_confirmation, *confirmed);
  }
  // The snapshot this start applied came before the file: what it shows of the deletions the
  // owner stored, and of the versions accepted ahead of it, is judged now.
  OwnerDataFindings findings;
  const bool answered = state.owner_records_known && owner_answered_everything(state);
  if (state.owner_records_known) {
    findings.seen_deletions = settle_awaited_deletions(state.deletions_awaiting_owner, state.tables, state.mutations,
                                                       state.owner_holds_unbased_deletions, answered);
  }
  if (auto it = file.find("tombstones"); it != file.end() && it->is_array()) {
    std::vector<Json> held;
    for (const Json& item : *it) {
      if (item.is_object()) held.push_back(item);
    }
    // The owner's snapshot, when one came, holds the owner's markers; the file adds those of the
    // members' deletions that snapshot cannot hold yet.
    state.tombstones = state.owner_records_known
                           ? with_members_deletions(std::move(state.tombstones), held, state.mutations, state.deletions_awaiting_owner)
                           : std::move(held);
  }
  if (queue_taken) lay_mutations_over(state.tables, state.mutations, state.tombstones);
  if (auto it = file.find("accepted_ahead"); it != file.end() && state.accepted_ahead.empty()) take_accepted_ahead(state, *it);
  if (state.owner_records_known) findings.served_acceptances = forget_served_acceptances(state, answered);
  if (auto revision = whole_number_of(file, "revision")) state.revision = std::max(state.revision, *revision);
  // What could be read goes back under the usual names at once: the next crash finds it there.
  if (!kept_aside.empty()) {
    persist_wifi_state(state, env);
  } else {
    journal_owner_data_shows(state, env, findings);
  }
}

std::string structure_nom(const WifiState& state) {
  const auto it = state.structure.find("nomOrganisme");
  if (it == state.structure.end() || !it->is_string()) return "Mon Entreprise";
  return cut_code_points(it->get_ref<const std::string&>(), kStructureNomMaxCodePoints);
}

std::string wifi_status_json(const WifiState& state, bool actif, std::uint64_t now_ms) {
  Json status = {
      {"actif", actif},
      {"codes_epuises", exhausted_invitation_codes(state.join_throttle, state.invitations, now_ms)},
      {"demandes", collect_pending_requests(state.demandes, now_ms)},
      {"ip", state.ip},
      {"port", state.port},
      {"revision", state.revision},
      {"sessions", collect_connected_sessions(state.sessions, now_ms)},
      {"url_base", actif ? "http://" + state.ip + ":" + std::to_string(state.port) : std::string()},
  };
  if (!state.fichier_etat_endommage.empty()) status["fichier_etat_endommage"] = state.fichier_etat_endommage;
  return dump_json(status);
}

Json sanitize_compte(const Json& account) {
  Json copy = account;
  if (copy.is_object()) {
    for (const char* key : {"sel_hex", "pin_hash_hex", "mot_de_passe_hash_hex", "reconnect_secret"}) copy[key] = "";
  }
  return copy;
}

bool is_connected_session(const Json& session, std::uint64_t now_ms) {
  return is_valid_session(session, now_ms) && elapsed_since(session, "derniere_activite_ms", now_ms) <= kSessionIdleMs;
}

std::vector<Json> collect_connected_sessions(const std::vector<Json>& sessions, std::uint64_t now_ms) {
  std::vector<Json> out;
  for (const Json& session : sessions) {
    if (is_connected_session(session, now_ms)) out.push_back(session);
  }
  return out;
}

bool is_pending_request(const Json& request, std::uint64_t now_ms) {
  const bool waiting = request.is_object() && request.contains("statut") && request["statut"] == "en_attente";
  return waiting && elapsed_since(request, "cree_le_ms", now_ms) <= kRequestPendingMs;
}

std::vector<Json> collect_pending_requests(const std::vector<Json>& requests, std::uint64_t now_ms) {
  std::vector<Json> out;
  for (const Json& request : requests) {
    if (is_pending_request(request, now_ms)) out.push_back(request);
  }
  return out;
}

std::vector<Json> collect_valid_sessions(const std::vector<Json>& sessions, std::uint64_t now_ms) {
  std::vector<Json> out;
  for (const Json& session : sessions) {
    if (is_valid_session(session, now_ms)) out.push_back(session);
  }
  return out;
}

}  // namespace talvek
