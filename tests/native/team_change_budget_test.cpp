// The volume budget of members' changes: what one account, and all accounts together, may add
// to what the owner holds within 15 minutes, and how many changes one account may make a minute.
#include <gtest/gtest.h>

#include <cstdio>

#include "team/team_commands.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

constexpr const char* kStore = "economat_vivres_dons_nature";
constexpr const char* kMutate = "/api/wifi/mutate";
constexpr std::size_t kHeavyText = 1'040'000;

const Json kBudgetSpent = {
    {"erreur", "Trop de données envoyées en peu de temps : la modification reste en attente et sera renvoyée automatiquement."},
    {"ok", false}};

// Operation and record identifiers of one width, so every heavy record weighs the same.
std::string op_name(const std::string& who, int i) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03d", i);
  return who + "-" + digits;
}

// About 1,040,200 bytes as stored: 16 fit an account's 16 MiB and 32 the 32 MiB of all accounts.
Json change_of(const std::string& op, std::size_t text_bytes = kHeavyText, const std::string& table = kStore) {
  return {{"type", "upsert"}, {"table", table}, {"op_uuid", op}, {"record", {{"id", op}, {"designation_denree", std::string(text_bytes, 'r')}}}};
}

// The owner's device takes and stores the changes every 2 seconds, so the queue stays short.
void owner_pulls(TeamFixture& fixture) { pull_and_confirm(fixture.runtime, fixture.loopback()); }

// Sends heavy changes from `token` until one is not accepted; how many were.
int send_until_refused(TeamFixture& fixture, const std::string& token, const std::string& who, HttpAnswer& last) {
  int accepted = 0;
  for (; accepted < 100; ++accepted) {
    last = fixture.post(kMutate, change_of(op_name(who, accepted)), token);
    if (last.status != 200) break;
    owner_pulls(fixture);
  }
  return accepted;
}

TEST(TeamChangeBudget, AMemberMeetsItsBudgetWhileOthersWriteAndWritesAgainOnceTheWindowHasPassed) {
  TeamFixture fixture;
  const std::string member = fixture.login("moussa");
  const std::string other = fixture.login("patron");
  ASSERT_FALSE(member.empty());
  ASSERT_FALSE(other.empty());

  HttpAnswer refused;
  EXPECT_EQ(send_until_refused(fixture, member, "moussa", refused), 16);
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(fixture.json(refused), kBudgetSpent);
  const std::uint64_t revision = fixture.state().revision;
  EXPECT_EQ(fixture.state().tables[kStore].size(), 16u) << "nothing of the refused change is kept";
  EXPECT_TRUE(fixture.state().mutations.empty());

  EXPECT_EQ(fixture.post(kMutate, change_of("patron-000"), other).status, 200) << "another member still writes";
  owner_pulls(fixture);
  const std::uint64_t revision_after_other = fixture.state().revision;

  // The member's device sends the waiting change again every minute: still refused, never counted.
  const Json waiting = change_of(op_name("moussa", 16));
  for (int minute = 1; minute <= 14; ++minute) {
    fixture.time.advance(60'000);
    EXPECT_EQ(fixture.post(kMutate, waiting, member).status, 503) << minute;
  }
  fixture.time.advance(59'999);
  EXPECT_EQ(fixture.post(kMutate, waiting, member).status, 503) << "one millisecond before the window has passed";
  EXPECT_GT(revision_after_other, revision);
  EXPECT_EQ(fixture.state().revision, revision_after_other) << "nothing of the refusals is kept";

  fixture.time.advance(1);
  const auto sent = fixture.post(kMutate, waiting, member);
  ASSERT_EQ(sent.status, 200) << sent.body.substr(0, 200);
  EXPECT_FALSE(fixture.json(sent).contains("idempotent")) << "applied now, not taken for done";
  owner_pulls(fixture);
  ASSERT_EQ(fixture.state().change_budget.by_account.size(), 1u) << "the other member's bytes have left the window";
  // The fourteen refusals weigh nothing: a whole budget is free again.
  HttpAnswer last;
  EXPECT_EQ(send_until_refused(fixture, member, "moussa-bis", last), 15);
  EXPECT_EQ(last.status, 503);
}

TEST(TeamChangeBudget, TheCeilingForAllMembersHoldsAcrossAccounts) {
  TeamFixture fixture;
  const std::vector<std::string> who = {"moussa", "fatou", "patron"};
  std::vector<std::string> tokens;
  for (const std::string& identifiant : who) {
    tokens.push_back(fixture.login(identifiant));
    ASSERT_FALSE(tokens.back().empty()) << identifiant;
  }
  int accepted = 0;
  HttpAnswer answer;
  for (int i = 0; i < 48; ++i) {
    answer = fixture.post(kMutate, change_of(op_name(who[i % 3], i)), tokens[i % 3]);
    if (answer.status != 200) break;
    ++accepted;
    owner_pulls(fixture);
  }
  EXPECT_EQ(accepted, 32) << "eleven at most from each, below an account's sixteen";
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(fixture.json(answer), kBudgetSpent);
  const auto awa = fixture.post("/api/wifi/login", {{"identifiant", "awa"}, {"pin_hash_hex", hex('a', 64)}, {"mot_de_passe_hash_hex", hex('b', 64)}});
  tokens.push_back(fixture.json(awa)["token"]);
  for (const std::string& token : tokens) {
    EXPECT_EQ(fixture.post(kMutate, change_of("encore-000"), token).status, 503) << "a member who sent nothing yet waits too";
  }

  fixture.time.advance(900'000);
  for (std::size_t i = 0; i < who.size(); ++i) {
    tokens[i] = fixture.login(who[i]);
    EXPECT_EQ(fixture.post(kMutate, change_of(op_name(who[i], 100)), tokens[i]).status, 200) << who[i];
  }
}

TEST(TeamChangeBudget, DeletesAndRefusedChangesAreNotCounted) {
  TeamFixture fixture;
  const std::string token = fixture.login("patron");
  // Sixteen heavy records, then the exact room that is left.
  std::size_t stored_bytes = 0;
  for (int i = 0; i < 16; ++i) {
    const auto answer = fixture.post(kMutate, change_of(op_name("lourd", i)), token);
    ASSERT_EQ(answer.status, 200);
    stored_bytes = dump_json(fixture.json(answer)["record"]).size();
    owner_pulls(fixture);
  }
  const std::size_t overhead = stored_bytes - kHeavyText;
  const std::size_t room = (16u << 20) - 16 * stored_bytes;

  const Json nowhere_change = change_of(op_name("disque", 0));
  struct Case {
    std::string label;
    Json body;
    std::uint16_t status;
  };
  Json conflict = change_of(op_name("vieux", 0), kHeavyText, "enfants_pensionnaires_orphelinat");
  conflict["record"]["id"] = "e1";
  conflict["base_version"] = 3;
  Json composite = change_of(op_name("liste", 0));
  composite["record"]["photos"] = Json::array({"a"});
  const std::vector<Case> cases = {
      {"a delete", {{"type", "delete"}, {"table", kStore}, {"op_uuid", "suppr-1"}, {"id", op_name("lourd", 0)}}, 200},
      {"a change based on an older version", conflict, 409},
      {"a record holding a list", composite, 400},
  };
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      Json body = c.body;
      if (c.label == "a delete") body["op_uuid"] = "suppr-" + std::to_string(round);
      EXPECT_EQ(fixture.post(kMutate, body, token).status, c.status) << c.label;
    }
    // A change the state file cannot hold is refused too, and so not counted.
    fixture.context.env = [](std::string_view) { return std::optional<std::string>(); };
    EXPECT_EQ(fixture.post(kMutate, nowhere_change, token).status, 503);
    fixture.context.env = fixture.home.env();
    owner_pulls(fixture);
  }

  const auto filled = fixture.post(kMutate, change_of(op_name("plein", 0), room - overhead), token);
  ASSERT_EQ(filled.status, 200) << "exactly the room left: " << filled.body.substr(0, 200);
  EXPECT_EQ(dump_json(fixture.json(filled)["record"]).size(), room);
  owner_pulls(fixture);
  const auto beyond = fixture.post(kMutate, change_of(op_name("plein", 1), 1), token);
  EXPECT_EQ(beyond.status, 503);
  EXPECT_EQ(fixture.json(beyond), kBudgetSpent);
  EXPECT_EQ(fixture.post(kMutate, {{"type", "delete"}, {"table", kStore}, {"op_uuid", "suppr-9"}, {"id", op_name("lourd", 1)}}, token).status, 200)
      << "deletes still go through a spent budget";
}

TEST(TeamChangeBudget, EachMemberMakesAtMostThreeHundredChangesAMinuteHoweverSmall) {
  TeamFixture fixture;
  const std::string member = fixture.login("moussa");
  const std::string owner = fixture.login("patron");
  const Json kRateSpent = {
      {"erreur", "Trop de modifications envoyées en peu de temps : la modification reste en attente et sera renvoyée automatiquement."},
      {"ok", false}};
  // Each its own record: a member's unanswered versions of one record are bounded on their own.
  auto tiny = [](const std::string& op) {
    return Json{{"type", "upsert"}, {"table", kStore}, {"op_uuid", op}, {"record", {{"id", op}, {"quantite", 1}}}};
  };
  // A thousand tiny changes at once: three hundred go through, the others wait on the device.
  int accepted = 0;
  HttpAnswer last;
  for (int i = 0; i < 1'000; ++i) {
    last = fixture.post(kMutate, tiny(op_name("petit", i)), member);
    if (last.status == 200) ++accepted;
    if (i % 100 == 99) owner_pulls(fixture);
  }
  EXPECT_EQ(accepted, 300);
  EXPECT_EQ(last.status, 503);
  EXPECT_EQ(fixture.json(last), kRateSpent);
  EXPECT_EQ(fixture.json(fixture.post(kMutate, tiny(op_name("petit", 7)), member)), kRateSpent)
      << "a change sent again counts as one: the device sends it again later";

  // Another member is not held back; its deletions count as changes too.
  for (int i = 0; i < 299; ++i) {
    ASSERT_EQ(fixture.post(kMutate, {{"type", "delete"}, {"table", kStore}, {"op_uuid", op_name("suppr", i)}, {"id", "x"}}, owner).status, 200);
  }
  EXPECT_EQ(fixture.post(kMutate, tiny("patron-1"), owner).status, 200);
  EXPECT_EQ(fixture.json(fixture.post(kMutate, tiny("patron-2"), owner)), kRateSpent);

  // A minute later each may go on.
  fixture.time.advance(59'999);
  EXPECT_EQ(fixture.post(kMutate, tiny("encore-1"), member).status, 503);
  fixture.time.advance(1);
  EXPECT_EQ(fixture.post(kMutate, tiny("encore-2"), member).status, 200);
  EXPECT_EQ(fixture.post(kMutate, tiny("patron-3"), owner).status, 200);
  const auto again = fixture.post(kMutate, tiny(op_name("petit", 7)), member);
  EXPECT_EQ(again.status, 200);
  EXPECT_TRUE(fixture.json(again).value("idempotent", false));
}

// A change sent again, however often, costs the server what a first send costs: it meets the
// member's rate and byte budget (by what it carries), is answered 503 once they are spent, and its
// answer does not carry the record back. Other members are not held back.
TEST(TeamChangeBudget, ChangesSentAgainCountAgainstTheSameBudgetAndComeBackWithoutTheirRecord) {
  TeamFixture fixture;
  const std::string member = fixture.login("moussa");
  const std::string other = fixture.login("patron");
  const Json heavy = change_of(op_name("lourd", 0));
  ASSERT_EQ(fixture.post(kMutate, heavy, member).status, 200);
  owner_pulls(fixture);
  const std::uint64_t revision = fixture.state().revision;

  int done = 0;
  HttpAnswer answer;
  for (; done < 40; ++done) {
    answer = fixture.post(kMutate, heavy, member);
    if (answer.status != 200) break;
    const Json done = fixture.json(answer);
    EXPECT_FALSE(done.contains("record")) << "the record does not come back";
    EXPECT_EQ(done.value("idempotent", false), true);
    EXPECT_EQ(done.value("revision", 0u), revision);
  }
  EXPECT_EQ(done, 15) << "the first send and fifteen more fill the member's 16 MiB";
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(fixture.json(answer), kBudgetSpent);
  EXPECT_EQ(fixture.state().revision, revision) << "nothing changes";
  EXPECT_TRUE(fixture.state().mutations.empty());
  EXPECT_EQ(fixture.post(kMutate, change_of(op_name("patron", 0), 1'000), other).status, 200) << "another member still writes";

  // Once the window has passed, the change sent again is answered done.
  fixture.time.advance(900'000);
  EXPECT_TRUE(fixture.json(fixture.post(kMutate, heavy, fixture.login("moussa"))).value("idempotent", false));
}

}  // namespace
}  // namespace talvek
