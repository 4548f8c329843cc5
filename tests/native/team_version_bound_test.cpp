// One member's versions of one record that the owner has not answered are bounded: past the
// bound, her next one is refused (400, with words that say the owner has not decided yet and a
// key her phone recognises), and nothing changes; a version made from another of hers takes its
// place rather than stand beside it; another member, another record, and her version once the
// owner has answered are taken as usual.
#include <gtest/gtest.h>

#include "team/endpoints.hpp"
#include "team/team_commands.hpp"
#include "team/version_bound.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

constexpr const char* kWords =
    "Le poste patron n'a pas encore tranché vos versions précédentes de cette fiche ; celle-ci n'a pas été envoyée et "
    "reste sur votre appareil.";

// The owner's data: "e1" at version 5 and "e2" at version 3, or without "e1" once it is deleted.
Json owner_data(bool e1_deleted) {
  Json snapshot = seeded_snapshot();
  Json rows = Json::array({{{"id", "e2"}, {"nom_enfant", "Kofi"}, {"version_enregistrement", 3}}});
  if (!e1_deleted) rows.push_back({{"id", "e1"}, {"nom_enfant", "Ama"}, {"version_enregistrement", 5}});
  snapshot["tables"][kChildrenTable] = rows;
  if (e1_deleted) {
    snapshot["tombstones"] =
        Json::array({{{"deleted_at", "2026-01-01T00:00:00.000Z"}, {"deleted_by", "awa"}, {"id", "e1"}, {"table", kChildrenTable}}});
  }
  return snapshot;
}

std::string manager_login(TeamFixture& fixture) {
  const auto login =
      fixture.post("/api/wifi/login", {{"identifiant", "awa"}, {"pin_hash_hex", hex('a', 64)}, {"mot_de_passe_hash_hex", hex('b', 64)}});
  return fixture.json(login).value("token", "");
}

HttpAnswer mutate(TeamFixture& fixture, const std::string& token, const Json& body) {
  return fixture.post("/api/wifi/mutate", body, token);
}

Json made_from(Json body, const std::string& depuis) {
  body["depuis_op"] = depuis;
  return body;
}

// The owner's snapshot built after applying what it confirmed, naming the member versions its
// conflicts hold (`key`: "versions_tenues", or "conflits_membres" as an owner page names them to phones).
void owner_pushes(TeamFixture& fixture, Json snapshot, std::uint64_t applied_through, const std::string& key, const Json& held) {
  snapshot["confirmations_appliquees"] = applied_through;
  if (!key.empty()) snapshot[key] = held;
  std::string error;
  ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, snapshot.dump(), error, fixture.home.env())) << error;
}

// moussa's versions of "e1", each made from nothing of hers, named as the owner's conflicts hold them.
Json held_names(int count, bool with_records) {
  Json held = Json::array();
  for (int i = 1; i <= count; ++i) {
    Json entry = {{"auteur", "moussa"}, {"id", "e1"}, {"op_uuid", "v" + std::to_string(i)}, {"table", kChildrenTable}};
    if (with_records) entry["record"] = {{"id", "e1"}, {"nom_enfant", "V" + std::to_string(i)}, {"version_enregistrement", 5 + i}};
    held.push_back(entry);
  }
  return held;
}

void expect_refused(TeamFixture& fixture, const HttpAnswer& answer, const std::string& label) {
  ASSERT_EQ(answer.status, 400) << label << " " << answer.body;
  const Json body = fixture.json(answer);
  EXPECT_EQ(body["erreur"], kWords) << label;
  EXPECT_EQ(body[kVersionsAwaitOwnerKey], true) << label;
  EXPECT_EQ(body["ok"], false) << label;
}

TEST(TeamVersionBound, PastTheBoundHerNextVersionOfTheRecordIsRefusedWhereverTheEarlierOnesWait) {
  struct Stage {
    std::string label;
    // How far the owner got with her ten versions: 0 not pulled, 1 pulled and confirmed, 2 its
    // data applied and its conflicts named under `key`.
    int step;
    std::string key;
  };
  const std::vector<Stage> stages = {
      {"queued for the owner", 0, ""},
      {"confirmed, not yet shown", 1, ""},
      {"held in the owner's conflicts, named by name", 2, "versions_tenues"},
      {"held in the owner's conflicts, as served to phones", 2, "conflits_membres"},
  };
  for (const Stage& s : stages) {
    TeamFixture fixture(owner_data(false));
    const std::string moussa = fixture.login("moussa");
    const std::string patron = fixture.login("patron");
    for (int i = 1; i <= 10; ++i) {
      const auto answer = mutate(fixture, moussa, child_edit("v" + std::to_string(i), "e1", std::nullopt, false, "V" + std::to_string(i)));
      ASSERT_EQ(answer.status, 200) << s.label << " " << i << " " << answer.body;
    }
    if (s.step >= 1) {
      const std::uint64_t confirmed = owner_pulls_and_confirms(fixture);
      if (s.step >= 2) owner_pushes(fixture, owner_data(false), confirmed, s.key, held_names(10, s.key == "conflits_membres"));
    }
    const std::uint64_t revision = fixture.state().revision;
    const std::size_t queued = fixture.state().mutations.size();

    expect_refused(fixture, mutate(fixture, moussa, child_edit("v11", "e1", std::nullopt, false, "V11")), s.label);
    EXPECT_EQ(fixture.state().revision, revision) << s.label << ": nothing changed";
    EXPECT_EQ(fixture.state().mutations.size(), queued) << s.label;
    EXPECT_EQ(fixture.state().applied_ops.find("v11"), nullptr) << s.label << ": not taken as done";
    expect_refused(fixture, mutate(fixture, moussa, child_edit("v11-bis", "e1", 99, true, "Forcée")), s.label + ", forced");

    // A version made from her latest takes its place; others are not held back.
    EXPECT_EQ(mutate(fixture, moussa, made_from(child_edit("v11-suite", "e1", std::nullopt, false, "Suite"), "v10")).status, 200) << s.label;
    EXPECT_EQ(mutate(fixture, patron, child_edit("p1", "e1", std::nullopt, false, "Patron")).status, 200) << s.label << ": another member";
    EXPECT_EQ(mutate(fixture, moussa, child_edit("k1", "e2", std::nullopt, false, "Kofi M.")).status, 200) << s.label << ": another record";
  }
}

// The flood: she deletes a record, the owner applies the deletion, then she sends version
// after version of it, each made from nothing; her deletion counts while it waits too.
TEST(TeamVersionBound, VersionsOfARecordDeletedOnTheOwnerStopAtTheBound) {
  TeamFixture fixture(owner_data(false));
  const std::string awa = manager_login(fixture);
  ASSERT_FALSE(awa.empty());
  Json deletion = {{"type", "delete"}, {"table", kChildrenTable}, {"op_uuid", "d1"}, {"id", "e1"}};
  ASSERT_EQ(mutate(fixture, awa, deletion).status, 200);
  // Her deletion still queued and nine versions: ten in all.
  for (int i = 1; i <= 9; ++i) {
    const auto answer = mutate(fixture, awa, child_edit("a" + std::to_string(i), "e1", std::nullopt, false, "A"));
    ASSERT_EQ(answer.status, 200) << i << " " << answer.body;
    ASSERT_EQ(fixture.json(answer)["decision_proprietaire"], true) << i;
  }
  expect_refused(fixture, mutate(fixture, awa, child_edit("a10", "e1", std::nullopt, false, "A")), "deletion queued");

  // The owner applies her deletion and holds her nine versions against it.
  const std::uint64_t confirmed = owner_pulls_and_confirms(fixture);
  Json held = Json::array();
  for (int i = 1; i <= 9; ++i) held.push_back({{"auteur", "awa"}, {"id", "e1"}, {"op_uuid", "a" + std::to_string(i)}, {"table", kChildrenTable}});
  owner_pushes(fixture, owner_data(true), confirmed, "versions_tenues", held);
  ASSERT_EQ(mutate(fixture, awa, child_edit("a10", "e1", std::nullopt, false, "A")).status, 200) << "the deletion was answered";
  expect_refused(fixture, mutate(fixture, awa, child_edit("a11", "e1", std::nullopt, false, "A")), "ten versions");
}

// A chain of versions, each made from her previous one (named by its operation, or by an older
// phone through the number it was made from), stands as one.
TEST(TeamVersionBound, AChainOfHerVersionsCountsAsOne) {
  for (const bool by_number : {false, true}) {
    TeamFixture fixture(owner_data(false));
    const std::string moussa = fixture.login("moussa");
    std::string previous;
    std::uint64_t version = 5;
    for (int i = 1; i <= 15; ++i) {
      const std::string op = "c" + std::to_string(i);
      Json body = child_edit(op, "e1", by_number ? std::optional<std::uint64_t>(version) : std::nullopt, false, "C");
      if (!by_number && !previous.empty()) body = made_from(body, previous);
      const auto answer = mutate(fixture, moussa, body);
      ASSERT_EQ(answer.status, 200) << (by_number ? "by number " : "by operation ") << i << " " << answer.body;
      version = fixture.json(answer)["record"]["version_enregistrement"].get<std::uint64_t>();
      previous = op;
    }
  }
}

// Once the owner answers (its snapshot, built after applying what it confirmed, no longer holds
// her versions), the refused version is taken; a snapshot built before it applied them is no answer.
TEST(TeamVersionBound, OnceTheOwnerAnswersTheRefusedVersionIsTaken) {
  TeamFixture fixture(owner_data(false));
  const std::string moussa = fixture.login("moussa");
  for (int i = 1; i <= 10; ++i) {
    ASSERT_EQ(mutate(fixture, moussa, child_edit("v" + std::to_string(i), "e1", std::nullopt, false, "V")).status, 200) << i;
  }
  const std::uint64_t confirmed = owner_pulls_and_confirms(fixture);
  const Json refused = child_edit("v11", "e1", std::nullopt, false, "V11");
  // Built before the owner applied them: it cannot say it holds none.
  Json early = owner_data(false);
  early["versions_tenues"] = Json::array();
  std::string error;
  ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, early.dump(), error, fixture.home.env())) << error;
  expect_refused(fixture, mutate(fixture, moussa, refused), "snapshot built before");

  owner_pushes(fixture, owner_data(false), confirmed, "versions_tenues", Json::array());
  const auto answer = mutate(fixture, moussa, refused);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(fixture.json(answer)["record"]["nom_enfant"], "V11");
  EXPECT_EQ(fixture.state().mutations.back()["op_uuid"], "v11");
}

}  // namespace
}  // namespace talvek
