// What the server keeps for the owner (a member's version accepted ahead of the owner's data, a
// member's deletion awaiting it) stands only until the owner's data answers it: once the owner has
// confirmed the change and pushes a snapshot built after applying what it confirmed, writes are
// checked against the owner's data again, and the state file and its journal shrink back.
#include <gtest/gtest.h>

#include <filesystem>

#include "team/endpoints.hpp"
#include "team/team_commands.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

constexpr const char* kChildren = "enfants_pensionnaires_orphelinat";

// The owner's data: "e1" at this version and name, and what it says it has applied.
Json owner_data(std::uint64_t version, const std::string& name, std::optional<std::uint64_t> applied_through) {
  Json snapshot = seeded_snapshot();
  snapshot["tables"][kChildren] = Json::array(
      {{{"id", "e1"}, {"nom_enfant", name}, {"version_enregistrement", version}, {"cree_le", "2025-01-01T00:00:00.000Z"}}});
  if (applied_through) snapshot["confirmations_appliquees"] = *applied_through;
  return snapshot;
}

void owner_pushes(TeamFixture& fixture, const Json& snapshot) {
  std::string error;
  ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, snapshot.dump(), error, fixture.home.env())) << error;
}

// A new process on the same folder, started with `snapshot` as the start command starts it.
struct Restarted {
  TeamFixture fixture;
  Restarted(const EnvReader& env, Json snapshot) : fixture(std::move(snapshot)) {
    fixture.context.env = env;
    std::lock_guard lock(fixture.runtime.shared->mutex);
    reload_wifi_state(fixture.state(), env, kT0);
  }
};

HttpAnswer mutate(TeamFixture& fixture, const std::string& token, const Json& body) {
  return fixture.post("/api/wifi/mutate", body, token);
}

// A member's amount the owner's rules refuse: the owner pulls it, stores nothing, confirms it and
// pushes its data, where "e1" keeps version 5. From then on a member's edit from the served
// version 5, plain or forced, is stored, and a stale one meets the owner's version; in the same
// process, after a restart from the state file, and after a kill (state file and journal).
TEST(TeamOwnerAnswer, AVersionTheOwnerDidNotKeepStopsStandingOnceItsDataAnswersIt) {
  struct Restart {
    std::string label;
    bool restart;
    bool folded;           // the journal folded into the state file before the restart
    bool answered_before;  // the owner's answering snapshot came before the restart, else at the start
  };
  const std::vector<Restart> restarts = {
      {"no restart", false, false, true},
      {"restart from the state file", true, true, true},
      {"kill: state file and journal", true, false, true},
      {"kill before the answer, answered at the start", true, false, false},
      {"restart before the answer, answered at the start", true, true, false},
  };
  const std::vector<std::pair<std::string, bool>> writes = {{"plain", false}, {"forced", true}};
  for (const Restart& r : restarts) {
    for (const auto& [kind, force] : writes) {
      const std::string label = r.label + ", " + kind;
      TeamFixture before(owner_data(5, "Ama", std::nullopt));
      const std::string refused_author = before.login("moussa");
      auto answer = mutate(before, refused_author, child_edit("refusee", "e1", 5, false, "Montant 1e16"));
      ASSERT_EQ(answer.status, 200) << label << " " << answer.body;
      ASSERT_EQ(before.json(answer)["record"]["version_enregistrement"], 6) << label;
      const std::uint64_t confirmed = owner_pulls_and_confirms(before);
      if (r.answered_before) owner_pushes(before, owner_data(5, "Ama", confirmed));
      if (r.folded) ASSERT_TRUE(persist_wifi_state(before.state(), before.home.env())) << label;

      std::optional<Restarted> after;
      if (r.restart) after.emplace(before.home.env(), owner_data(5, "Ama", confirmed));
      TeamFixture& fixture = after ? after->fixture : before;
      EXPECT_TRUE(fixture.state().accepted_ahead.empty()) << label;
      const std::string member = fixture.login("patron");

      // A stale write meets what the owner holds, not the version nobody holds.
      answer = mutate(fixture, member, child_edit("perimee-" + kind, "e1", 4, false, "Ancienne"));
      ASSERT_EQ(answer.status, 409) << label << " " << answer.body;
      EXPECT_EQ(fixture.json(answer)["current"]["nom_enfant"], "Ama") << label;
      EXPECT_EQ(fixture.json(answer)["current"]["version_enregistrement"], 5) << label;

      answer = mutate(fixture, member, child_edit("servie-" + kind, "e1", 5, force, "Awa"));
      ASSERT_EQ(answer.status, 200) << label << " " << answer.body;
      EXPECT_EQ(fixture.json(answer)["record"]["version_enregistrement"], 6) << label;
      EXPECT_EQ(fixture.json(answer)["record"]["nom_enfant"], "Awa") << label;
      EXPECT_EQ(fixture.state().mutations.back()["op_uuid"], "servie-" + kind) << label << ": queued for the owner";
    }
  }
}

// A snapshot the owner built before it applied the change it confirmed (another push, an invitation
// say, built meanwhile) still holds the older version: it must not clear the member's version.
TEST(TeamOwnerAnswer, ASnapshotBuiltBeforeTheConfirmedChangeWasAppliedLeavesTheVersionStanding) {
  TeamFixture fixture(owner_data(5, "Ama", std::nullopt));
  const std::string a = fixture.login("moussa");
  const std::string b = fixture.login("patron");
  const std::uint64_t before_confirmation =
      Json::parse(tirer_mutations_wifi(fixture.runtime, fixture.loopback()))["revision_confirmation"].get<std::uint64_t>();
  ASSERT_EQ(mutate(fixture, a, child_edit("a-1", "e1", 5, false, "A")).status, 200);
  const std::uint64_t confirmed = owner_pulls_and_confirms(fixture);
  ASSERT_GT(confirmed, before_confirmation);

  struct Case {
    std::string label;
    std::optional<std::uint64_t> applied_through;
  };
  for (const Case& c : {Case{"says nothing of what it applied", std::nullopt},
                        Case{"built before the confirmation", before_confirmation}}) {
    owner_pushes(fixture, owner_data(5, "Ama", c.applied_through));
    const auto answer = mutate(fixture, b, child_edit("b-" + c.label, "e1", 5, true, "B"));
    ASSERT_EQ(answer.status, 409) << c.label << " " << answer.body;
    EXPECT_EQ(fixture.json(answer)["current"]["nom_enfant"], "A") << c.label;
    EXPECT_EQ(fixture.json(answer)["current"]["version_enregistrement"], 6) << c.label;
  }
  // The owner's next snapshot, built once it applied what it confirmed, holds the member's version.
  owner_pushes(fixture, owner_data(6, "A", confirmed));
  EXPECT_TRUE(fixture.state().accepted_ahead.empty());
  EXPECT_EQ(mutate(fixture, b, child_edit("b-6", "e1", 6, false, "B")).status, 200);
}

// The owner kept A's version as a conflict of its own: its data still holds version 5. B's edit
// from the served version is stored and goes to the owner, where it joins the conflict; A's change,
// still queued when a snapshot came, is never let go unanswered.
TEST(TeamOwnerAnswer, AChangeTheOwnerKeptAsAConflictStillReachesTheOwner) {
  TeamFixture fixture(owner_data(5, "Ama", std::nullopt));
  const std::string a = fixture.login("moussa");
  const std::string b = fixture.login("patron");
  ASSERT_EQ(mutate(fixture, a, child_edit("a-1", "e1", 5, false, "A")).status, 200);
  // A snapshot naming an earlier confirmation while A's change waits: it stays queued and standing.
  owner_pushes(fixture, owner_data(5, "Ama", fixture.state().revision_confirmation));
  EXPECT_EQ(fixture.state().accepted_ahead.size(), 1u);
  ASSERT_EQ(fixture.state().mutations.size(), 1u);

  const Json pulled = Json::parse(tirer_mutations_wifi(fixture.runtime, fixture.loopback()));
  ASSERT_EQ(pulled["mutations"].size(), 1u);
  EXPECT_EQ(pulled["mutations"][0]["record"]["nom_enfant"], "A") << "A's version reaches the owner";
  const std::uint64_t confirmed = owner_pulls_and_confirms(fixture);
  owner_pushes(fixture, owner_data(5, "Ama", confirmed));

  const auto answer = mutate(fixture, b, child_edit("b-1", "e1", 5, false, "B"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  const Json next = Json::parse(tirer_mutations_wifi(fixture.runtime, fixture.loopback()));
  ASSERT_EQ(next["mutations"].size(), 1u);
  EXPECT_EQ(next["mutations"][0]["op_uuid"], "b-1");
  EXPECT_EQ(next["mutations"][0]["record"]["version_enregistrement"], 6);
}

// A member's deletion the owner did not apply (it keeps the record at the version deleted) stops
// hiding the record once the owner's data answers it; one still queued keeps it hidden.
TEST(TeamOwnerAnswer, ADeletionTheOwnerDidNotApplyStopsHidingTheRecordOnceAnswered) {
  TeamFixture fixture(owner_data(5, "Ama", std::nullopt));
  const std::string gestionnaire = fixture.login("patron");
  const Json removal = {{"type", "delete"}, {"table", kChildren}, {"op_uuid", "suppr-1"}, {"id", "e1"}, {"base_version", 5}};
  ASSERT_EQ(mutate(fixture, gestionnaire, removal).status, 200);

  owner_pushes(fixture, owner_data(5, "Ama", fixture.state().revision_confirmation));
  EXPECT_TRUE(fixture.state().tables[kChildren].empty()) << "still queued: hidden";
  EXPECT_EQ(fixture.state().tombstones.size(), 1u);

  const std::uint64_t confirmed = owner_pulls_and_confirms(fixture);
  owner_pushes(fixture, owner_data(5, "Ama", std::nullopt));
  EXPECT_TRUE(fixture.state().tables[kChildren].empty()) << "not answered: the owner may apply it yet";

  owner_pushes(fixture, owner_data(5, "Ama", confirmed));
  EXPECT_TRUE(fixture.state().deletions_awaiting_owner.empty());
  ASSERT_EQ(fixture.state().tables[kChildren].size(), 1u);
  EXPECT_EQ(fixture.state().tables[kChildren][0]["nom_enfant"], "Ama");
  EXPECT_TRUE(fixture.state().tombstones.empty());
  EXPECT_EQ(fixture.home.durable_state()["deletions_awaiting_owner"], Json::array()) << "gone from disk";
}

std::uintmax_t size_or_zero(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

// Sixty new records of 20 KB that the owner refuses: pulled, confirmed, and answered by a snapshot
// that does not hold them. The state file and its journal are then no larger than before them,
// save the operations the server remembers (a few dozen bytes each), in the same process and after
// a clean restart.
TEST(TeamOwnerAnswer, RefusedRecordsAnsweredByTheOwnerLeaveTheFilesAsSmallAsBefore) {
  TeamFixture fixture(owner_data(5, "Ama", std::nullopt));
  const std::string member = fixture.login("moussa");
  const auto state_file = fixture.home.state_file();
  const auto journal = state_file.parent_path() / "wifi_state.journal";
  ASSERT_TRUE(persist_wifi_state(fixture.state(), fixture.home.env()));
  const std::uintmax_t before = size_or_zero(state_file) + size_or_zero(journal);

  for (int i = 0; i < 60; ++i) {
    Json body = child_edit("refus-" + std::to_string(i), "nouveau-" + std::to_string(i), std::nullopt, false, "Enfant");
    body["record"]["observations"] = std::string(20'000, 'o');
    ASSERT_EQ(mutate(fixture, member, body).status, 200) << i;
  }
  const std::uintmax_t flooded = size_or_zero(state_file) + size_or_zero(journal);
  ASSERT_GT(flooded, before + 60 * 20'000);

  owner_pushes(fixture, owner_data(5, "Ama", owner_pulls_and_confirms(fixture)));
  EXPECT_TRUE(fixture.state().accepted_ahead.empty());
  EXPECT_TRUE(fixture.state().mutations.empty());
  // What the server must remember of sixty operations, with its digest, is all that stays.
  const std::uintmax_t margin = 60 * 96;
  const std::uintmax_t answered = size_or_zero(state_file) + size_or_zero(journal);
  EXPECT_LE(answered, before + margin) << "before " << before << ", flooded " << flooded;

  // A clean restart reads them back and keeps them as small.
  Restarted after(fixture.home.env(), owner_data(5, "Ama", std::nullopt));
  EXPECT_TRUE(after.fixture.state().accepted_ahead.empty());
  const std::uintmax_t restarted = size_or_zero(state_file) + size_or_zero(journal);
  EXPECT_LE(restarted, before + margin) << "before " << before << ", flooded " << flooded;
  EXPECT_EQ(mutate(after.fixture, after.fixture.login("patron"), child_edit("apres", "nouveau-0", std::nullopt, false, "Libre")).status, 200);
}

}  // namespace
}  // namespace talvek

namespace talvek {
namespace {

Json snapshot_of(TeamFixture& fixture, const std::string& token) {
  const auto answer = fixture.get("/api/wifi/snapshot", "", token);
  EXPECT_EQ(answer.status, 200) << answer.body;
  return fixture.json(answer);
}

// The owner keeps members' versions in conflicts of its own and its snapshot names them: each
// member is served her own (a version with its record, a deletion by its operation), nobody else's,
// and an owner that names none (an older build) leaves every member's snapshot as before.
TEST(TeamOwnerAnswer, EachMemberIsServedHerOwnVersionsTheOwnerHoldsInAConflict) {
  TeamFixture fixture(owner_data(5, "Ama", std::nullopt));
  const std::string moussa = fixture.login("moussa");
  const std::string patron = fixture.login("patron");
  Json edit = child_edit("a-1", "e1", 5, false, "Quantite 9");
  edit["depuis_op"] = "op-v5";
  ASSERT_EQ(mutate(fixture, moussa, edit).status, 200);
  // What the version was made from reaches the owner with it.
  const Json pulled = Json::parse(tirer_mutations_wifi(fixture.runtime, fixture.loopback()));
  ASSERT_EQ(pulled["mutations"].size(), 1u);
  EXPECT_EQ(pulled["mutations"][0]["depuis_op"], "op-v5");
  EXPECT_EQ(pulled["mutations"][0]["base_version"], 5);
  const std::uint64_t confirmed = owner_pulls_and_confirms(fixture);
  // A snapshot the owner built before taking the change in still serves its own record: the member
  // is served hers as waiting on the owner, from what the server accepted.
  owner_pushes(fixture, owner_data(5, "Ama", std::nullopt));
  {
    const Json before = snapshot_of(fixture, moussa);
    EXPECT_EQ(before["tables"][kChildren][0]["nom_enfant"], "Ama");
    ASSERT_EQ(before["attente_patron"].size(), 1u) << before.dump();
    EXPECT_EQ(before["attente_patron"][0]["op_uuid"], "a-1");
    EXPECT_EQ(before["attente_patron"][0]["record"]["nom_enfant"], "Quantite 9");
    EXPECT_FALSE(snapshot_of(fixture, patron).contains("attente_patron")) << "hers alone";
  }

  Json answered = owner_data(5, "Ama", confirmed);
  const Json held_version = {{"auteur", "moussa"}, {"table", kChildren}, {"id", "e1"}, {"op_uuid", "a-1"},
                             {"base_version", 5},  {"record", {{"id", "e1"}, {"nom_enfant", "Quantite 9"}, {"op_uuid", "a-1"}}}};
  const Json held_deletion = {{"auteur", "patron"}, {"table", kChildren}, {"id", "e1"}, {"op_uuid", "d-1"}, {"suppression", true}};
  answered["conflits_membres"] = Json::array({held_version, held_deletion,
                                              // Not kept: no author, a record of another id, neither record nor deletion.
                                              {{"table", kChildren}, {"id", "e1"}, {"op_uuid", "x"}, {"record", {{"id", "e1"}}}},
                                              {{"auteur", "moussa"}, {"table", kChildren}, {"id", "e1"}, {"op_uuid", "y"}, {"record", {{"id", "e2"}}}},
                                              {{"auteur", "moussa"}, {"table", kChildren}, {"id", "e1"}, {"op_uuid", "z"}},
                                              "not an object"});
  owner_pushes(fixture, answered);
  EXPECT_TRUE(fixture.state().accepted_ahead.empty()) << "let go: the owner answered it with a conflict of its own";

  const Json mine = snapshot_of(fixture, moussa);
  EXPECT_EQ(mine["tables"][kChildren][0]["nom_enfant"], "Ama") << "the owner's record is served";
  ASSERT_EQ(mine["attente_patron"].size(), 1u) << mine.dump();
  EXPECT_EQ(mine["attente_patron"][0], held_version);
  const Json theirs = snapshot_of(fixture, patron);
  ASSERT_EQ(theirs["attente_patron"].size(), 1u);
  EXPECT_EQ(theirs["attente_patron"][0]["suppression"], true);
  EXPECT_EQ(theirs["attente_patron"][0]["op_uuid"], "d-1");
  EXPECT_FALSE(theirs["attente_patron"][0].contains("record"));

  // The owner answered: its next snapshot names none, and none is served.
  owner_pushes(fixture, owner_data(6, "Quantite 9", confirmed));
  EXPECT_FALSE(snapshot_of(fixture, moussa).contains("attente_patron"));
  EXPECT_FALSE(snapshot_of(fixture, patron).contains("attente_patron"));

  // A start: the owner's first snapshot names them again.
  Restarted after(fixture.home.env(), answered);
  const std::string again = after.fixture.login("moussa");
  EXPECT_EQ(snapshot_of(after.fixture, again)["attente_patron"][0], held_version);
}

// An edit of a record whose deletion by another member waits on the owner (queued, then stored by
// the owner and not yet applied) names that member's deletion; an edit of a record the owner
// deleted keeps the owner's words. Sent again, the edit is answered with the same words.
TEST(TeamOwnerAnswer, AnEditOfARecordAnotherMemberDeletedNamesThatMembersDeletion) {
  const std::string named =
      "Cette fiche a été supprimée par Nom patron ; sa suppression attend la décision du patron : votre version lui est "
      "transmise et il décidera.";
  TeamFixture fixture(owner_data(5, "Ama", std::nullopt));
  const std::string deleting = fixture.login("patron");
  const std::string editing = fixture.login("moussa");
  const Json removal = {{"type", "delete"}, {"table", kChildren}, {"op_uuid", "suppr-1"}, {"id", "e1"}, {"base_version", 5}};
  ASSERT_EQ(mutate(fixture, deleting, removal).status, 200);

  auto answer = mutate(fixture, editing, child_edit("m-1", "e1", 5, false, "Awa"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(fixture.json(answer)["decision_proprietaire"], true);
  EXPECT_EQ(fixture.json(answer)["message"], named) << "deletion still queued";
  answer = mutate(fixture, editing, child_edit("m-1", "e1", 5, false, "Awa"));
  EXPECT_EQ(fixture.json(answer)["idempotent"], true);
  EXPECT_EQ(fixture.json(answer)["message"], named) << "sent again";

  // The owner stored the deletion (and the edit) but its data still holds the record.
  owner_pulls_and_confirms(fixture);
  owner_pushes(fixture, owner_data(5, "Ama", std::nullopt));
  ASSERT_EQ(fixture.state().deletions_awaiting_owner.size(), 1u);
  answer = mutate(fixture, editing, child_edit("m-2", "e1", 5, false, "Awa 2"));
  EXPECT_EQ(fixture.json(answer)["message"], named) << "deletion stored by the owner, not applied";

  // The owner's own deletion: its marker, no member's deletion waiting.
  Json deleted = seeded_snapshot();
  deleted["tables"][kChildren] = Json::array();
  deleted["tombstones"] = Json::array({{{"table", kChildren}, {"id", "e9"}, {"deleted_by", "patron"}, {"deleted_at", "2025-01-01T00:00:00.000Z"}}});
  TeamFixture owner_side(deleted);
  const std::string member = owner_side.login("moussa");
  answer = mutate(owner_side, member, child_edit("m-3", "e9", 2, false, "Awa"));
  EXPECT_EQ(owner_side.json(answer)["message"],
            "Cette fiche a été supprimée sur le poste patron : votre version lui est transmise et c'est lui qui décidera de la "
            "garder ou non.");
}

}  // namespace
}  // namespace talvek
