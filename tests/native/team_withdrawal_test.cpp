// A member who takes another version in her dialog withdraws hers: the server takes the withdrawal
// only for her own unanswered versions of that record, stops naming them to her as waiting and
// counting them in her bound, and passes the withdrawal on to the owner in its pulls until the
// owner confirms it. A withdrawal naming nothing of hers changes nothing.
#include <gtest/gtest.h>

#include "team/endpoints.hpp"
#include "team/team_commands.hpp"
#include "team/version_bound.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

Json owner_data() {
  Json snapshot = seeded_snapshot();
  snapshot["tables"][kChildrenTable] = Json::array({{{"id", "e1"}, {"nom_enfant", "Ama"}, {"version_enregistrement", 5}}});
  return snapshot;
}

Json withdrawal(const std::string& op, const Json& ops, const std::string& id = "e1") {
  return {{"type", "retrait"}, {"table", kChildrenTable}, {"op_uuid", op}, {"id", id}, {"retire_ops", ops}};
}

// The owner's snapshot once it has applied what it confirmed, holding `held` (moussa's versions of
// "e1") in its conflicts, named both as phones are served them and by name.
void owner_holds(TeamFixture& fixture, std::uint64_t applied_through, const std::vector<std::string>& held) {
  Json snapshot = owner_data();
  snapshot["confirmations_appliquees"] = applied_through;
  Json served = Json::array();
  Json names = Json::array();
  for (const std::string& op : held) {
    served.push_back({{"auteur", "moussa"}, {"id", "e1"}, {"op_uuid", op}, {"table", kChildrenTable},
                      {"record", {{"id", "e1"}, {"nom_enfant", op}, {"version_enregistrement", 6}}}});
    names.push_back({{"auteur", "moussa"}, {"id", "e1"}, {"op_uuid", op}, {"table", kChildrenTable}, {"base_version", 5}});
  }
  snapshot["conflits_membres"] = served;
  snapshot["versions_tenues"] = names;
  std::string error;
  ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, snapshot.dump(), error, fixture.home.env())) << error;
}

std::vector<std::string> waiting_ops(TeamFixture& fixture, const std::string& token) {
  const Json snapshot = fixture.json(fixture.get("/api/wifi/snapshot", "", token));
  std::vector<std::string> ops;
  for (const Json& w : snapshot.value("attente_patron", Json::array())) ops.push_back(w.value("op_uuid", ""));
  return ops;
}

Json pulled_withdrawals(TeamFixture& fixture) {
  const Json pull = Json::parse(tirer_mutations_wifi(fixture.runtime, fixture.loopback()));
  Json found = Json::array();
  for (const Json& change : pull["mutations"]) {
    if (change.value("type", "") == "retrait") found.push_back(change);
  }
  return found;
}

TEST(TeamWithdrawal, HerVersionHeldByTheOwnerIsWithdrawnNamedToNobodyAndPassedOnUntilConfirmed) {
  TeamFixture fixture(owner_data());
  const std::string moussa = fixture.login("moussa");
  const std::string patron = fixture.login("patron");
  ASSERT_EQ(fixture.post("/api/wifi/mutate", child_edit("m1", "e1", 5, false, "Ama M."), moussa).status, 200);
  ASSERT_EQ(fixture.post("/api/wifi/mutate", child_edit("p1", "e1", 6, false, "Ama P."), patron).status, 200);
  owner_holds(fixture, owner_pulls_and_confirms(fixture), {"m1"});
  ASSERT_EQ(waiting_ops(fixture, moussa), std::vector<std::string>{"m1"});

  // Another member's operation and an unknown one are ignored; hers is withdrawn.
  const auto answer = fixture.post("/api/wifi/mutate", withdrawal("w1", {"m1", "p1", "inconnue"}), moussa);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(fixture.json(answer)["retirees"], 1);
  EXPECT_TRUE(waiting_ops(fixture, moussa).empty()) << "the owner's last snapshot still names it";

  // The owner is handed it at every pull until it confirms it, naming only her operation.
  for (int pull = 0; pull < 2; ++pull) {
    const Json found = pulled_withdrawals(fixture);
    ASSERT_EQ(found.size(), 1u) << pull;
    EXPECT_EQ(found[0]["retire_ops"], Json::array({"m1"}));
    EXPECT_EQ(found[0]["utilisateur"], "moussa");
    EXPECT_EQ(found[0]["id"], "e1");
  }
  const std::uint64_t confirmed = owner_pulls_and_confirms(fixture);
  EXPECT_TRUE(pulled_withdrawals(fixture).empty());
  EXPECT_TRUE(waiting_ops(fixture, moussa).empty()) << "confirmed, not yet answered";
  owner_holds(fixture, confirmed, {});
  EXPECT_TRUE(waiting_ops(fixture, moussa).empty()) << "answered";

  // Sent again (her phone did not hear the answer): done already, nothing queued twice.
  const auto again = fixture.post("/api/wifi/mutate", withdrawal("w1", {"m1", "p1", "inconnue"}), moussa);
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(fixture.json(again)["idempotent"], true);
  EXPECT_TRUE(pulled_withdrawals(fixture).empty());
  // The same operation naming something else is no resend: it is refused, not taken as done.
  EXPECT_EQ(fixture.post("/api/wifi/mutate", withdrawal("w1", {"m9"}), moussa).status, 400);
}

TEST(TeamWithdrawal, AWithdrawalOfAnotherMembersVersionChangesNothing) {
  TeamFixture fixture(owner_data());
  const std::string moussa = fixture.login("moussa");
  const std::string patron = fixture.login("patron");
  ASSERT_EQ(fixture.post("/api/wifi/mutate", child_edit("m1", "e1", 5, false, "Ama M."), moussa).status, 200);
  owner_holds(fixture, owner_pulls_and_confirms(fixture), {"m1"});
  const std::uint64_t revision = fixture.state().revision;

  const auto answer = fixture.post("/api/wifi/mutate", withdrawal("w-patron", {"m1"}), patron);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(fixture.json(answer)["retirees"], 0);
  EXPECT_EQ(fixture.state().revision, revision);
  EXPECT_TRUE(fixture.state().mutations.empty());
  EXPECT_EQ(waiting_ops(fixture, moussa), std::vector<std::string>{"m1"});
  // Nor does one of hers naming another record.
  EXPECT_EQ(fixture.json(fixture.post("/api/wifi/mutate", withdrawal("w-other", {"m1"}, "e2"), moussa))["retirees"], 0);
  EXPECT_EQ(waiting_ops(fixture, moussa), std::vector<std::string>{"m1"});
}

TEST(TeamWithdrawal, WithdrawnVersionsNoLongerCountInHerBound) {
  for (const bool held_by_owner : {false, true}) {
    const std::string label = held_by_owner ? "held by the owner" : "queued";
    TeamFixture fixture(owner_data());
    const std::string moussa = fixture.login("moussa");
    std::vector<std::string> ops;
    for (int i = 1; i <= 10; ++i) {
      ops.push_back("v" + std::to_string(i));
      ASSERT_EQ(fixture.post("/api/wifi/mutate", child_edit(ops.back(), "e1", std::nullopt, false, "V"), moussa).status, 200) << label;
    }
    if (held_by_owner) owner_holds(fixture, owner_pulls_and_confirms(fixture), ops);
    ASSERT_EQ(fixture.post("/api/wifi/mutate", child_edit("v11", "e1", std::nullopt, false, "V"), moussa).status, 400) << label;

    ASSERT_EQ(fixture.post("/api/wifi/mutate", withdrawal("w1", {"v1", "v2"}), moussa).status, 200) << label;
    const auto answer = fixture.post("/api/wifi/mutate", child_edit("v11", "e1", std::nullopt, false, "V"), moussa);
    EXPECT_EQ(answer.status, 200) << label << " " << answer.body;
  }
}

// Withdrawn before the owner pulled it, her version accepted ahead of the owner's data is no longer
// what the server names as hers, and a restart reads the withdrawal back still queued for the owner.
TEST(TeamWithdrawal, AWithdrawalOfAVersionStillQueuedOutlastsARestart) {
  TeamFixture fixture(owner_data());
  const std::string moussa = fixture.login("moussa");
  ASSERT_EQ(fixture.post("/api/wifi/mutate", child_edit("m1", "e1", 5, false, "Ama M."), moussa).status, 200);
  ASSERT_EQ(fixture.state().accepted_ahead.count({kChildrenTable, "e1"}), 1u);

  ASSERT_EQ(fixture.json(fixture.post("/api/wifi/mutate", withdrawal("w1", {"m1"}), moussa))["retirees"], 1);
  EXPECT_EQ(fixture.state().accepted_ahead.count({kChildrenTable, "e1"}), 0u);
  WifiRuntime again;
  apply_snapshot(again.shared->state, owner_data());
  reload_wifi_state(again.shared->state, fixture.home.env(), fixture.time.clock()());
  EXPECT_EQ(again.shared->state.accepted_ahead.count({kChildrenTable, "e1"}), 0u) << "read back after a restart";
  const Json pull = Json::parse(tirer_mutations_wifi(again, fixture.loopback()));
  ASSERT_EQ(pull["mutations"].size(), 2u) << pull.dump();
  EXPECT_EQ(pull["mutations"][1]["type"], "retrait");
  EXPECT_EQ(pull["mutations"][1]["retire_ops"], Json::array({"m1"}));
}

TEST(TeamWithdrawal, AMalformedWithdrawalIsRefusedAndChangesNothing) {
  struct Case {
    std::string label;
    Json body;
    std::string token_of;
    int status;
  };
  Json too_many = Json::array();
  for (int i = 0; i < 65; ++i) too_many.push_back("m" + std::to_string(i));
  const std::vector<Case> cases = {
      {"no session", withdrawal("w1", {"m1"}), "", 401},
      {"a reader", withdrawal("w1", {"m1"}), "lecteur1", 403},
      {"no record", withdrawal("w1", {"m1"}, ""), "moussa", 400},
      {"no list", {{"type", "retrait"}, {"table", kChildrenTable}, {"op_uuid", "w1"}, {"id", "e1"}}, "moussa", 400},
      {"an empty list", withdrawal("w1", Json::array()), "moussa", 400},
      {"not texts", withdrawal("w1", {1, 2}), "moussa", 400},
      {"too many", withdrawal("w1", too_many), "moussa", 400},
      {"an operation too long", withdrawal("w1", {std::string(129, 'x')}), "moussa", 400},
      {"the owner's own table", {{"type", "retrait"}, {"table", "comptes"}, {"op_uuid", "w1"}, {"id", "e1"}, {"retire_ops", {"m1"}}}, "moussa", 400},
  };
  for (const Case& c : cases) {
    TeamFixture fixture(owner_data());
    const std::string moussa = fixture.login("moussa");
    ASSERT_EQ(fixture.post("/api/wifi/mutate", child_edit("m1", "e1", 5, false, "Ama M."), moussa).status, 200);
    const std::string token = c.token_of.empty() ? "" : fixture.login(c.token_of);
    const std::size_t queued = fixture.state().mutations.size();
    const auto answer = fixture.post("/api/wifi/mutate", c.body, token);
    EXPECT_EQ(answer.status, c.status) << c.label << " " << answer.body;
    EXPECT_EQ(fixture.state().mutations.size(), queued) << c.label;
    EXPECT_TRUE(withdrawn_versions(fixture.state()).empty()) << c.label;
    EXPECT_EQ(fixture.state().accepted_ahead.size(), 1u) << c.label;
  }
}

}  // namespace
}  // namespace talvek
