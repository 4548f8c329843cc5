#pragma once
// How many of one member's versions of one record may wait on the owner side by side: past the
// bound, her next version is refused until the owner has answered the earlier ones, so a flood of
// versions of one record never reaches the owner's dialog.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "core/json.hpp"
#include "team/wifi_state.hpp"

namespace talvek {

// Her versions of one record (her deletion included) the owner may have to answer at once.
inline constexpr std::size_t kMaxUnansweredVersions = 10;

inline constexpr const char* kVersionsAwaitOwner =
    "Le poste patron n'a pas encore tranché vos versions précédentes de cette fiche ; celle-ci n'a pas été envoyée et "
    "reste sur votre appareil.";
// The key a refusal of that kind carries, so that her phone offers to send the version again once the owner has answered.
inline constexpr const char* kVersionsAwaitOwnerKey = "versions_en_attente";

// A member's withdrawal of her versions of one record (she took another version in her dialog):
// {"type": "retrait", "table", "id", "op_uuid", "retire_ops": [her operations], "utilisateur"},
// queued for the owner like her changes.
inline constexpr const char* kWithdrawalType = "retrait";
inline constexpr const char* kWithdrawnOpsKey = "retire_ops";
// More than a chain of hers could ever hold: a longer list is no withdrawal of a phone.
inline constexpr std::size_t kMaxWithdrawnOps = 64;

// A member's version as the bound sees it: what it was made from, and its own number.
struct VersionName {
  std::string op_uuid;
  // The operation of her version it was made from, when her phone named one.
  std::string depuis_op;
  // The version number it was made from.
  std::optional<std::uint64_t> base;
  // Its own number, for a version of a record the owner serves (not one deleted there).
  std::optional<std::uint64_t> version;
};

// Whether `incoming`, from the member `auteur` (her account's identifiant), would stand past the
// bound beside her unanswered versions of that record: those queued for the owner, those the owner
// has taken in and not yet shown its answer to, those its snapshot names as held in its conflicts,
// and her accepted version its data does not serve yet. One made from another of hers (a chain)
// takes that one's place and does not count beside it.
bool versions_past_bound(const WifiState& state, const std::string& auteur, const std::string& table, const std::string& id,
                         const VersionName& incoming);

// Her unanswered versions of that record, by operation, wherever the server knows them from
// (queued, confirmed and not yet answered, held in the owner's conflicts, accepted ahead of its data),
// withdrawn ones included.
std::set<std::string> unanswered_versions_of(const WifiState& state, const std::string& auteur, const std::string& table,
                                             const std::string& id);

// The operations members have withdrawn while the owner has not answered the withdrawal yet (it is
// queued, or confirmed and not yet answered by a snapshot): none is named as waiting nor counted.
std::set<std::string> withdrawn_versions(const WifiState& state);

// The name of a queued change ({"type", "table", "record" or "id", "op_uuid", "utilisateur", ...})
// kept in unanswered_confirmed once the owner has confirmed it: no record, only what the bound counts.
Json confirmed_change_name(const Json& mutation);

// The names of the members' versions the owner's snapshot says it holds in its conflicts
// ("versions_tenues": {"auteur", "table", "id", "op_uuid", "depuis_op"?, "base_version"?,
// "version_enregistrement"?} each); entries lacking a table, an id, an operation or an author are dropped.
std::vector<Json> held_version_names_of(const Json& snapshot);

}  // namespace talvek
