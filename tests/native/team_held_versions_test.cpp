// The members' versions the owner holds in its conflicts need not travel back to the server: a
// snapshot names a version by its operation alone, and the server serves its author the record it
// accepted from her, or was given once. A version named alone that the server does not hold (it
// started again) is answered as missing, so that the owner's page sends it whole.
#include <gtest/gtest.h>

#include "team/endpoints.hpp"
#include "team/team_commands.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

constexpr const char* kChildren = "enfants_pensionnaires_orphelinat";

// The owner's data, "e1" at version 5, naming these held versions.
Json owner_naming(const Json& held) {
  Json snapshot = seeded_snapshot();
  snapshot["tables"][kChildren] = Json::array({{{"id", "e1"}, {"nom_enfant", "Ama"}, {"version_enregistrement", 5}}});
  snapshot["conflits_membres"] = held;
  return snapshot;
}

Json carried(const std::string& op, const std::string& value) {
  return {{"auteur", "moussa"}, {"table", kChildren}, {"id", "e1"}, {"op_uuid", op}, {"record", {{"id", "e1"}, {"observations", value}, {"op_uuid", op}}}};
}

Json named(const std::string& op, const std::string& auteur = "moussa", const std::string& id = "e1") {
  return {{"auteur", auteur}, {"table", kChildren}, {"id", id}, {"op_uuid", op}};
}

Json push(TeamFixture& fixture, const Json& snapshot) {
  std::string error;
  const auto answer = maj_snapshot_wifi(fixture.runtime, snapshot.dump(), error, fixture.home.env());
  EXPECT_TRUE(answer) << error;
  return answer ? Json::parse(*answer) : Json();
}

// The operations and values of what the server serves the member as waiting on the owner.
std::vector<std::pair<std::string, std::string>> waiting_of(TeamFixture& fixture, const std::string& token) {
  const Json served = fixture.json(fixture.get("/api/wifi/snapshot", "", token));
  std::vector<std::pair<std::string, std::string>> out;
  for (const Json& e : served.value("attente_patron", Json::array())) {
    out.emplace_back(e["op_uuid"].get<std::string>(), e.contains("record") ? e["record"].value("observations", "") : "");
  }
  return out;
}

TEST(TeamHeldVersions, AVersionCarriedOnceIsServedWhileLaterSnapshotsNameItAlone) {
  TeamFixture fixture(owner_naming(Json::array()));
  const std::string moussa = fixture.login("moussa");
  const std::string large(200'000, 'x');

  Json answer = push(fixture, owner_naming(Json::array({carried("a-1", large), carried("a-2", "petit")})));
  EXPECT_EQ(answer["conflits_membres_manquants"], Json::array());
  using Waiting = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(waiting_of(fixture, moussa), (Waiting{{"a-1", large}, {"a-2", "petit"}}));

  // Named alone, again and again: the records stay served; one no longer named goes.
  for (int i = 0; i < 3; ++i) {
    answer = push(fixture, owner_naming(Json::array({named("a-1"), named("a-2")})));
    EXPECT_EQ(answer["conflits_membres_manquants"], Json::array()) << i;
  }
  EXPECT_EQ(waiting_of(fixture, moussa), (Waiting{{"a-1", large}, {"a-2", "petit"}}));
  push(fixture, owner_naming(Json::array({named("a-1")})));
  EXPECT_EQ(waiting_of(fixture, moussa), (Waiting{{"a-1", large}}));

  // The same text pushed again is answered alike without being read again.
  const Json same = owner_naming(Json::array({named("a-1"), named("a-2")}));
  EXPECT_EQ(push(fixture, same)["conflits_membres_manquants"], Json::array({"a-2"}));
  EXPECT_EQ(push(fixture, same)["conflits_membres_manquants"], Json::array({"a-2"}));
  EXPECT_EQ(waiting_of(fixture, moussa), (Waiting{{"a-1", large}}));
}

// Her large versions, pulled and confirmed by the owner (or still queued), then named alone by
// the owner's snapshot: served back to her whole, none missing; the next snapshots still find them.
TEST(TeamHeldVersions, VersionsTheServerAcceptedAreServedWhenTheOwnerNamesThemAlone) {
  TeamFixture fixture(owner_naming(Json::array()));
  const std::string moussa = fixture.login("moussa");
  const std::string large(300'000, 'y');
  using Waiting = std::vector<std::pair<std::string, std::string>>;
  for (const std::string op : {"a-1", "a-2"}) {
    Json edit = child_edit(op, "e1", std::nullopt, false, "Ama");
    edit["record"]["observations"] = op + large;
    ASSERT_EQ(fixture.post("/api/wifi/mutate", edit, moussa).status, 200);
  }
  const TeamSettings settings = fixture.loopback();
  tirer_mutations_wifi(fixture.runtime, settings);
  std::string error;
  ASSERT_TRUE(confirmer_mutations_wifi(fixture.runtime, Json::array({"a-1"}), settings, error)) << error;
  ASSERT_EQ(fixture.state().mutations.size(), 1u) << "a-2 still queued";
  for (int i = 0; i < 2; ++i) {
    const Json answer = push(fixture, owner_naming(Json::array({named("a-1"), named("a-2")})));
    EXPECT_EQ(answer["conflits_membres_manquants"], Json::array()) << i;
    EXPECT_EQ(waiting_of(fixture, moussa), (Waiting{{"a-1", "a-1" + large}, {"a-2", "a-2" + large}})) << i;
  }
}

TEST(TeamHeldVersions, AVersionNamedAloneThatTheServerDoesNotHoldIsAnsweredMissing) {
  struct Case {
    std::string label;
    Json first;   // what the previous snapshot held
    Json second;  // the entry named alone
  };
  const std::vector<Case> cases = {
      {"never carried (a server started again)", Json::array(), named("a-1")},
      {"carried under another author", Json::array({carried("a-1", "v")}), named("a-1", "patron")},
      {"carried for another record", Json::array({carried("a-1", "v")}), named("a-1", "moussa", "e2")},
  };
  for (const Case& c : cases) {
    TeamFixture fixture(owner_naming(c.first));
    const std::string moussa = fixture.login("moussa");
    const Json answer = push(fixture, owner_naming(Json::array({c.second})));
    EXPECT_EQ(answer["conflits_membres_manquants"], Json::array({"a-1"})) << c.label;
    EXPECT_TRUE(waiting_of(fixture, moussa).empty()) << c.label;
    // Sent whole, it is held and served.
    Json whole = carried("a-1", "entier");
    whole["auteur"] = c.second["auteur"];
    whole["id"] = c.second["id"];
    whole["record"]["id"] = c.second["id"];
    EXPECT_EQ(push(fixture, owner_naming(Json::array({whole})))["conflits_membres_manquants"], Json::array()) << c.label;
  }
}

TEST(TeamHeldVersions, ASnapshotThatNamesNoHeldVersionsIsAnsweredAsBefore) {
  TeamFixture fixture(owner_naming(Json::array()));
  Json without = owner_naming(Json::array());
  without.erase("conflits_membres");
  const Json answer = push(fixture, without);
  EXPECT_EQ(answer["ok"], true);
  EXPECT_FALSE(answer.contains("conflits_membres_manquants")) << answer.dump();
}

}  // namespace
}  // namespace talvek
