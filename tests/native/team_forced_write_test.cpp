// A member's write, forced ("keep mine") or not, replaces only the version its author was shown:
// the server checks it against the latest version it accepted, also when the owner's snapshot
// does not serve that version (yet), and names each version's author.
#include <gtest/gtest.h>

#include "team/endpoints.hpp"
#include "team/team_commands.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

constexpr const char* kChildren = "enfants_pensionnaires_orphelinat";

Json removal(const std::string& op, const std::string& id, std::optional<std::uint64_t> base) {
  Json body = {{"type", "delete"}, {"table", kChildren}, {"op_uuid", op}, {"id", id}};
  if (base) body["base_version"] = *base;
  return body;
}

// The owner's snapshot with "e1" at this version and name (the owner's own data, not a member's).
Json owner_snapshot(std::uint64_t version, const std::string& name) {
  Json snapshot = seeded_snapshot();
  snapshot["tables"][kChildren] = Json::array(
      {{{"id", "e1"}, {"nom_enfant", name}, {"version_enregistrement", version}, {"cree_le", "2025-01-01T00:00:00.000Z"}}});
  return snapshot;
}

struct TwoMembers {
  TeamFixture fixture;
  std::string a = fixture.login("moussa");
  std::string b = fixture.login("patron");

  HttpAnswer post(const std::string& token, const Json& body) { return fixture.post("/api/wifi/mutate", body, token); }
  // The owner takes every waiting change in and sends back its data as given.
  void owner_runs(Json snapshot) {
    pull_and_confirm(fixture.runtime, fixture.loopback());
    apply_snapshot(fixture.state(), std::move(snapshot));
  }
  Json served_e1() { return fixture.state().tables[kChildren][0]; }
};

// A's "keep mine" is accepted; the owner takes it in but keeps it aside for its own decision and
// still serves its version 5. B's "keep mine" from a dialog showing version 5 must not pass over
// A's version 6, nor be given version 6 a second time.
TEST(TeamForcedWrite, AForcedWriteMeetsTheVersionAcceptedBeforeEvenWhenTheOwnerStillServesAnOlderOne) {
  TwoMembers t;
  auto answer = t.post(t.a, child_edit("a-keep", "e1", 5, true, "A"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(t.fixture.json(answer)["record"]["version_enregistrement"], 6);
  t.owner_runs(owner_snapshot(5, "Ama"));
  ASSERT_EQ(t.served_e1()["nom_enfant"], "Ama");

  answer = t.post(t.b, child_edit("b-keep", "e1", 5, true, "B"));
  ASSERT_EQ(answer.status, 409) << answer.body;
  const Json current = t.fixture.json(answer)["current"];
  EXPECT_EQ(current["nom_enfant"], "A");
  EXPECT_EQ(current["version_enregistrement"], 6);
  EXPECT_EQ(current["modifie_par"], "moussa");
  EXPECT_TRUE(t.fixture.state().mutations.empty());

  // Kept again over the version B was then shown: the next version, never a second 6.
  answer = t.post(t.b, child_edit("b-keep-2", "e1", 6, true, "B"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(t.fixture.json(answer)["record"]["version_enregistrement"], 7);

  // The owner settles on a version above all of them: the server goes by the owner's data again.
  t.owner_runs(owner_snapshot(8, "Choix du patron"));
  EXPECT_TRUE(t.fixture.state().accepted_ahead.empty());
  answer = t.post(t.a, child_edit("a-late", "e1", 7, false, "A2"));
  ASSERT_EQ(answer.status, 409) << answer.body;
  EXPECT_EQ(t.fixture.json(answer)["current"]["nom_enfant"], "Choix du patron");
  EXPECT_EQ(t.post(t.a, child_edit("a-late-2", "e1", 8, false, "A2")).status, 200);
}

// The same two writes with no owner run between them, then a snapshot the owner built before the
// first one reached it (its pull confirmed the change meanwhile).
TEST(TeamForcedWrite, ASnapshotBuiltBeforeTheAcceptedChangeDoesNotOpenTheWayForAStaleOne) {
  struct Case {
    std::string label;
    bool stale_snapshot_between;
  };
  for (const Case& c : {Case{"one accepted a moment before", false}, Case{"a snapshot built before it", true}}) {
    TwoMembers t;
    ASSERT_EQ(t.post(t.a, child_edit("a-keep", "e1", 5, true, "A")).status, 200) << c.label;
    if (c.stale_snapshot_between) t.owner_runs(owner_snapshot(5, "Ama"));
    const auto answer = t.post(t.b, child_edit("b-keep", "e1", 5, true, "B"));
    ASSERT_EQ(answer.status, 409) << c.label << " " << answer.body;
    EXPECT_EQ(t.fixture.json(answer)["current"]["nom_enfant"], "A") << c.label;
  }
}

// The owner's snapshot takes the member's version as served only from the owner's own data: one
// pushed while the change still waits for the owner lays it over the tables, and must not make
// the server forget it before the owner has taken it in (and perhaps kept it out, in a conflict).
TEST(TeamForcedWrite, ASnapshotPushedWhileTheChangeWaitsDoesNotForgetIt) {
  TwoMembers t;
  ASSERT_EQ(t.post(t.a, child_edit("a-1", "e1", 5, false, "A")).status, 200);
  apply_snapshot(t.fixture.state(), owner_snapshot(5, "Ama"));
  ASSERT_EQ(t.served_e1()["nom_enfant"], "A") << "laid over the owner's data while it waits";
  t.owner_runs(owner_snapshot(5, "Ama"));
  ASSERT_EQ(t.served_e1()["nom_enfant"], "Ama");
  const auto answer = t.post(t.b, child_edit("b-keep", "e1", 5, true, "B"));
  ASSERT_EQ(answer.status, 409) << answer.body;
  EXPECT_EQ(t.fixture.json(answer)["current"]["nom_enfant"], "A");
  EXPECT_EQ(t.fixture.json(answer)["current"]["version_enregistrement"], 6);
}

// A member's version the owner took in but keeps out of its data (in a conflict) outlives a
// restart of the server, from the state file as from the journal: a stale "keep mine" meets it
// rather than take its version number a second time. Once the owner's data serves that version or
// a later one, or deletes the record, the server goes by the owner's data again, on disk too.
TEST(TeamForcedWrite, AVersionAcceptedAheadOfTheOwnerOutlivesARestart) {
  struct Restart {
    std::string label;
    bool folded;             // the journal folded into the state file before the restart
    bool owner_ran_before;  // the owner took the change in before the restart, else after it
  };
  struct Settled {
    std::string label;
    Json snapshot;
    Json write;              // a member's write based on what the owner's data now shows
    std::string answer_key;  // in its answer: "record" when stored and served, else the owner decides
  };
  Json deleted = owner_snapshot(1, "Ama");
  deleted["tables"][kChildren] = Json::array();
  deleted["tombstones"] = Json::array({{{"deleted_at", "2026-01-02T00:00:00.000Z"}, {"deleted_by", "patron"}, {"id", "e1"}, {"table", kChildren}}});
  const std::vector<Settled> settled = {
      {"the owner takes the member's version", owner_snapshot(2, "A"), child_edit("b-2", "e1", 2, false, "B"), "record"},
      {"the owner settles on a later one", owner_snapshot(3, "Choix du patron"), child_edit("b-3", "e1", 3, true, "B"), "record"},
      {"the owner deletes the record", deleted, child_edit("b-4", "e1", 1, true, "B"), "decision_proprietaire"},
  };
  const std::vector<Restart> restarts = {
      {"from the state file", true, true},
      {"from the journal", false, true},
      {"from the state file, the change still waiting for the owner", true, false},
  };
  for (const Restart& r : restarts) {
    for (const Settled& c : settled) {
      const std::string label = r.label + ", " + c.label;
      TwoMembers before;
      apply_snapshot(before.fixture.state(), owner_snapshot(1, "Ama"));
      ASSERT_EQ(before.post(before.a, child_edit("a-1", "e1", 1, false, "A")).status, 200) << label;
      if (r.owner_ran_before) before.owner_runs(owner_snapshot(1, "Ama"));
      ASSERT_EQ(before.fixture.state().accepted_ahead.size(), 1u) << label;
      if (r.folded) ASSERT_TRUE(persist_wifi_state(before.fixture.state(), before.fixture.home.env())) << label;

      // A new process on the same folder, started with the owner's data, which still serves 1.
      const EnvReader env = before.fixture.home.env();
      TeamFixture after(owner_snapshot(1, "Ama"));
      after.context.env = env;
      {
        std::lock_guard lock(after.runtime.shared->mutex);
        reload_wifi_state(after.state(), env, kT0);
      }
      std::string error;
      if (!r.owner_ran_before) {
        TeamSettings settings = loopback_team_settings(env);
        settings.clock = after.time.clock();
        pull_and_confirm(after.runtime, settings);
        ASSERT_TRUE(maj_snapshot_wifi(after.runtime, owner_snapshot(1, "Ama").dump(), error, env)) << label << " " << error;
      }
      const std::string b = after.login("patron");
      auto answer = after.post("/api/wifi/mutate", child_edit("b-1", "e1", 1, true, "B"), b);
      ASSERT_EQ(answer.status, 409) << label << " " << answer.body;
      const Json current = after.json(answer)["current"];
      EXPECT_EQ(current["nom_enfant"], "A") << label;
      EXPECT_EQ(current["version_enregistrement"], 2) << label;
      EXPECT_EQ(current["modifie_par"], "moussa") << label;
      EXPECT_TRUE(after.state().mutations.empty()) << label;

      ASSERT_TRUE(maj_snapshot_wifi(after.runtime, c.snapshot.dump(), error, env)) << label << " " << error;
      EXPECT_TRUE(after.state().accepted_ahead.empty()) << label;
      EXPECT_EQ(before.fixture.home.durable_state()["accepted_ahead"], Json::array()) << label << ": gone from disk";
      answer = after.post("/api/wifi/mutate", c.write, b);
      ASSERT_EQ(answer.status, 200) << label << " " << answer.body;
      EXPECT_TRUE(after.json(answer).contains(c.answer_key)) << label << " " << answer.body;
    }
  }
}

// The owner's data already serves the member's version when the server starts again: the start
// forgets it, on disk too, and a write based on it is taken.
TEST(TeamForcedWrite, ARestartWithTheOwnersDataServingTheVersionForgetsIt) {
  TwoMembers before;
  apply_snapshot(before.fixture.state(), owner_snapshot(1, "Ama"));
  ASSERT_EQ(before.post(before.a, child_edit("a-1", "e1", 1, false, "A")).status, 200);
  before.owner_runs(owner_snapshot(1, "Ama"));
  ASSERT_EQ(before.fixture.home.durable_state()["accepted_ahead"].size(), 1u);

  const EnvReader env = before.fixture.home.env();
  TeamFixture after(owner_snapshot(2, "A"));
  after.context.env = env;
  {
    std::lock_guard lock(after.runtime.shared->mutex);
    reload_wifi_state(after.state(), env, kT0);
  }
  EXPECT_TRUE(after.state().accepted_ahead.empty());
  EXPECT_EQ(before.fixture.home.durable_state()["accepted_ahead"], Json::array());
  const auto answer = after.post("/api/wifi/mutate", child_edit("b-2", "e1", 2, true, "B"), after.login("patron"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(after.json(answer)["record"]["version_enregistrement"], 3);
}

// A new record accepted, then a snapshot the owner built before it: its next edit goes on from
// version 1 rather than starting the record again at 1.
TEST(TeamForcedWrite, ANewRecordNotYetServedKeepsItsVersion) {
  TwoMembers t;
  ASSERT_EQ(t.post(t.a, child_edit("n1", "e-new", std::nullopt, false, "Nouveau")).status, 200);
  t.owner_runs(owner_snapshot(5, "Ama"));
  const auto answer = t.post(t.b, child_edit("n2", "e-new", 1, false, "Nouveau bis"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(t.fixture.json(answer)["record"]["version_enregistrement"], 2);
}

TEST(TeamForcedWrite, ADeletionNamingItsBaseRemovesOnlyThatVersion) {
  struct Case {
    std::string label;
    std::optional<std::uint64_t> base;
    bool accepted_ahead;
    std::uint16_t status;
  };
  const std::vector<Case> cases = {
      {"older base", 4, false, 409},
      {"the version served", 5, false, 200},
      {"no base, as older devices send it", std::nullopt, false, 200},
      {"the version served, older than one accepted since", 5, true, 409},
      {"the version accepted since", 6, true, 200},
  };
  for (const Case& c : cases) {
    TwoMembers t;
    if (c.accepted_ahead) {
      ASSERT_EQ(t.post(t.a, child_edit("a-keep", "e1", 5, true, "A")).status, 200);
      t.owner_runs(owner_snapshot(5, "Ama"));
    }
    const std::uint64_t revision = t.fixture.state().revision;
    const auto answer = t.post(t.b, removal("del-" + c.label, "e1", c.base));
    ASSERT_EQ(answer.status, c.status) << c.label << " " << answer.body;
    if (c.status == 409) {
      EXPECT_EQ(t.fixture.json(answer)["current"]["nom_enfant"], c.accepted_ahead ? "A" : "Ama") << c.label;
      EXPECT_EQ(t.fixture.state().tables[kChildren].size(), 1u) << c.label;
      EXPECT_TRUE(t.fixture.state().tombstones.empty()) << c.label;
      EXPECT_EQ(t.fixture.state().revision, revision) << c.label;
    } else {
      EXPECT_TRUE(t.fixture.state().tables[kChildren].empty()) << c.label;
      EXPECT_EQ(t.fixture.state().tombstones.size(), 1u) << c.label;
      EXPECT_TRUE(t.fixture.state().accepted_ahead.empty()) << c.label;
    }
  }
}

// Every version names its author, whatever the device claims; the members' snapshot names the team
// (names and roles) and nothing that opens a session.
TEST(TeamForcedWrite, VersionsNameTheirAuthorAndTheSnapshotNamesTheTeam) {
  TwoMembers t;
  Json body = child_edit("a1", "e1", 5, false, "A");
  body["record"]["modifie_par"] = "patron";
  const auto answer = t.post(t.a, body);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(t.fixture.json(answer)["record"]["modifie_par"], "moussa");
  EXPECT_EQ(t.fixture.state().mutations.back()["record"]["modifie_par"], "moussa");

  const Json served = t.fixture.json(t.fixture.get("/api/wifi/snapshot", "", t.b));
  ASSERT_TRUE(served["membres"].is_array());
  EXPECT_EQ(served["membres"].size(), t.fixture.state().comptes.size());
  const Json& patron = served["membres"][0];
  EXPECT_EQ(patron["identifiant"], "patron");
  EXPECT_EQ(patron["role"], "proprietaire");
  for (const Json& member : served["membres"]) {
    for (const auto& [key, value] : member.items()) {
      EXPECT_TRUE(key == "identifiant" || key == "nom_complet" || key == "nom_affiche" || key == "role") << key;
    }
  }
}

}  // namespace
}  // namespace talvek
