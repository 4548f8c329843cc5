#pragma once
// Team-sharing state held by the native side while the owner shares the application.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "files/save_file.hpp"
#include "platform/folders.hpp"
#include "team/change_budget.hpp"
#include "team/code_throttle.hpp"
#include "team/operation_memory.hpp"
#include "team/state_journal.hpp"

namespace talvek {

// Failed logins per identifier: after five, the identifier waits out a back-off that doubles.
struct LoginThrottle {
  struct Entry {
    std::uint32_t failures = 0;
    std::uint64_t locked_until_ms = 0;
  };
  std::map<std::string, Entry> by_identifier;
};

struct WifiState {
  std::string app_nom = "TALVEK";
  std::string app_version = "1.2.0";
  std::string identifiant_paquet = "com.talvek.app";
  // The owner's stable identity, sent by the owner with each snapshot: collaborators key their
  // waiting changes by it rather than by an address that DHCP may change. Empty until known.
  std::string identifiant_maitre;
  std::vector<Json> comptes;
  std::vector<Json> invitations;
  std::vector<Json> tombstones;
  std::vector<Json> sessions;
  std::vector<Json> demandes;
  // Members' changes the owner has not yet said it stored, oldest first: every pull hands them
  // all over, and only the owner's confirmation takes one out.
  std::vector<Json> mutations;
  // The operations already accepted, with what each changed.
  OperationMemory applied_ops;
  // Members' deletions the owner has said it stored but whose snapshot may still hold the record
  // (it stores them before it applies them): {"marqueur": the marker, "version": the version the
  // server deleted}. Until a snapshot no longer holds that record, or holds a later version of it
  // (the owner brought it back), the marker stays and the record is served to nobody.
  std::vector<Json> deletions_awaiting_owner;
  std::string ip = "127.0.0.1";
  Json structure = Json::object();
  // Table name to its value as the owner sent it (a list of records in practice).
  std::map<std::string, Json> tables;
  // Each record a member changed, by table and id, as the server last accepted it, while the
  // owner's own data does not serve that version yet (the owner keeps it in a conflict, or sent a
  // snapshot built before it): a write based on an older version meets it, and no version is given
  // twice, after a restart too.
  std::map<std::pair<std::string, std::string>, Json> accepted_ahead;
  std::uint64_t revision = 1;
  // The revision at which the owner last confirmed changes it stored (confirmer_mutations_wifi);
  // 0 before any. The owner's device learns it from its pulls and confirmations.
  std::uint64_t revision_confirmation = 0;
  // What the owner's last snapshot says of itself ("confirmations_appliquees"): its data holds
  // every change the owner confirmed up to that revision. Once it reaches revision_confirmation,
  // the snapshot answers every change no longer queued, and what the server kept of them goes.
  // Nothing when the snapshot did not say. Memory only.
  std::optional<std::uint64_t> owner_applied_through;
  // The members' versions and deletions the owner holds in open conflicts of its own, as its last
  // snapshot names them ("conflits_membres": {"auteur", "id", "op_uuid", "table", "record" or
  // "suppression"} each; a version whose record the server holds from an earlier snapshot may
  // come without it): each member is served her own, so that her phone says they wait on the
  // owner rather than show the owner's record as hers. Memory only: every snapshot the owner sends,
  // the first one at a start included, names them again; an owner that names none leaves it empty.
  std::vector<Json> owner_held_versions;
  // The names of every member's version the owner holds in an open conflict, as its last snapshot
  // gives them ("versions_tenues"), those of records it deleted included: what the bound on one
  // member's unanswered versions of a record counts. Memory only, named again by every snapshot.
  std::vector<Json> owner_held_names;
  // The names of the changes the owner confirmed it stored, until a snapshot built after applying
  // them answers them (or an owner that does not say so sends its next one): between the two, the
  // bound on unanswered versions still counts them. Memory only.
  std::vector<Json> unanswered_confirmed;
  // The held versions the owner's last snapshot named by their operation alone whose records the
  // server does not hold (it started again since): the owner's page sends them whole again.
  // Nothing when that snapshot named no held versions. Memory only.
  std::optional<std::vector<std::string>> owner_held_missing;
  // Members' versions the owner confirmed it stored, by operation, as they were queued, until its
  // next snapshot: one it holds in a conflict is then named by its operation alone, and its record
  // taken from here. Memory only.
  std::map<std::string, Json> handed_over_upserts;
  // What the owner's last snapshot says it holds of members' deletions without having applied
  // them yet, nor knowing the version each removed ("suppressions_retenues": an earlier build
  // stored them so): their awaited markers stay, whatever the owner's tables show, so that its
  // pulls can name that version. Memory only: the owner says it again with every snapshot.
  std::set<std::string> owner_holds_unbased_deletions;
  std::uint16_t port = 47820;
  // Set once an owner's snapshot holding its records has been applied since the start: until
  // then the server cannot tell which records exist. Memory only (a start applies one first).
  bool owner_records_known = false;
  bool comptes_dirty = false;
  bool invitations_dirty = false;
  // The owner pushes the same text again while nothing changed: it is then neither parsed nor
  // laid over the tables again. Memory only.
  std::string last_snapshot_text;
  // Guessing guards; memory only.
  LoginThrottle login_throttle;
  JoinCodeThrottle join_throttle;
  // Discovery datagrams can come from any forged address: their codes have a budget of their own.
  CodeThrottle discovery_throttle;
  // When discovery last looked the local address up; memory only.
  std::uint64_t ip_checked_ms = 0;
  // What members' accepted records weigh over the last 15 minutes; memory only.
  ChangeBudget change_budget;
  // Where each join request came from, so that only the same device finds its request again.
  std::map<std::string, std::string> demande_sources;
  // Where the start kept a state file or journal it could not read whole (the state file's when
  // both were), so that the owner is told; memory only, so it lasts until the application starts
  // again. Empty when nothing was kept aside.
  std::string fichier_etat_endommage;
  // How what must survive a restart reaches the disk: accepted_ahead, applied_ops,
  // deletions_awaiting_owner, mutations, revision, revision_confirmation, sessions and tombstones,
  // in the state file and its journal. A field added to that list must be written by
  // write_state_file_text and, when it changes between two writes, by a journal step.
  std::shared_ptr<StateJournal> journal = std::make_shared<StateJournal>();
};

// The one piece of native state shared by the commands and the team server's threads.
struct WifiRuntime {
  struct Guarded {
    std::mutex mutex;
    WifiState state;
  };
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Guarded> shared = std::make_shared<Guarded>();
};

inline constexpr std::uint64_t kSessionLifetimeMs = 86'400'000;
inline constexpr std::uint64_t kSessionIdleMs = 300'000;
inline constexpr std::uint64_t kRequestPendingMs = 900'000;

// Everything below is called with the state's mutex held, except wifi_state_path and sanitize_compte.

// What the owner's data was found to show, for journal_owner_data_shows.
struct OwnerDataFindings {
  // The members' deletions it now holds (they left deletions_awaiting_owner), {"id", "table"} each.
  Json seen_deletions = Json::array();
  // The accepted versions it now serves, or marks deleted (they left accepted_ahead),
  // {"id", "table", "version"} each.
  Json served_acceptances = Json::array();
};

// Taken by value: a caller that moves its parsed snapshot in spares a copy of every record under
// the lock.
OwnerDataFindings apply_snapshot(WifiState& state, Json snapshot);
// Writes to the state's journal what the owner's data now shows; a write that fails costs nothing
// but the same findings at the next start.
void journal_owner_data_shows(WifiState& state, const EnvReader& env, const OwnerDataFindings& findings);
// Takes in the accepted versions a state file holds (its "accepted_ahead", its references to
// queued changes resolved), {"record", "table"} each; a record already held is kept.
void take_accepted_ahead(WifiState& state, const Json& entries);
// The key a queued upsert carries when it edits a record deleted on the owner's side: it waits
// for the owner's decision and is served to no member meanwhile.
inline constexpr const char* kOwnerDecidesKey = "decision_proprietaire";

// Whether `entry` can stand in deletions_awaiting_owner: an object whose "marqueur" names a table and an id.
bool is_awaited_deletion(const Json& entry);
// Whether `marker` is the deletion marker of that record.
bool is_tombstone_of(const Json& marker, std::string_view table, std::string_view id);
// Whether `tombstones` hold a deletion marker of that record.
bool has_tombstone(const std::vector<Json>& tombstones, std::string_view table, std::string_view id);
// Lays the queued changes over `tables`, oldest first. An upsert left for the owner's decision is
// never laid, nor one that would bring back a record `tombstones` mark as deleted, nor one over a
// later version of its record.
void lay_mutations_over(std::map<std::string, Json>& tables, const std::vector<Json>& mutations,
                        const std::vector<Json>& tombstones);

std::optional<std::filesystem::path> wifi_state_path(const EnvReader& env, std::string_view package_id);
// The state file's text, given to `out` piece by piece (never more than one record's text at
// once), with the journal's `generation` when it is not empty; false when `out` stopped.
bool write_state_file_text(const WifiState& state, std::string_view generation, const TextSink& out);
// The state file's object: what must survive a restart.
Json state_file_object(const WifiState& state);
// Writes the whole state file durably and starts its journal again; false when any step failed or
// there is no place for it.
bool persist_wifi_state(const WifiState& state, const EnvReader& env);
// Takes back what the state file and its journal hold. A file that cannot be read whole is kept
// aside under a name of its own ("<name>.endommage-<UTC time>"), named in fichier_etat_endommage,
// and what could be read is written anew under the usual names.
void reload_wifi_state(WifiState& state, const EnvReader& env, std::uint64_t now_ms);

// The status; `fichier_etat_endommage` (the full path of the file kept aside) only when the start
// kept one aside.
std::string wifi_status_json(const WifiState& state, bool actif, std::uint64_t now_ms);
Json sanitize_compte(const Json& account);

// Not revoked and not expired: it may still serve, now or after an idle spell.
bool is_valid_session(const Json& session, std::uint64_t now_ms);
bool is_connected_session(const Json& session, std::uint64_t now_ms);
std::vector<Json> collect_connected_sessions(const std::vector<Json>& sessions, std::uint64_t now_ms);
// "en_attente" and at most 15 minutes old: the owner still sees it.
bool is_pending_request(const Json& request, std::uint64_t now_ms);
std::vector<Json> collect_pending_requests(const std::vector<Json>& requests, std::uint64_t now_ms);
std::vector<Json> collect_valid_sessions(const std::vector<Json>& sessions, std::uint64_t now_ms);

// The organisation name is answered to anyone on the network (info, discovery, join): never
// longer than the settings screen lets the owner type it.
inline constexpr std::size_t kStructureNomMaxCodePoints = 120;

// "nomOrganisme" of the organisation settings cut to kStructureNomMaxCodePoints code points,
// "Mon Entreprise" when it is not text.
std::string structure_nom(const WifiState& state);

}  // namespace talvek
