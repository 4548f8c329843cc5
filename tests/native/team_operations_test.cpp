// Operation identifiers on the team server: one identifier names one change, a change sent again
// is done once and answered as the first time, and the server remembers as long as the owner.
#include <gtest/gtest.h>

#include <mutex>

#include "team/endpoints.hpp"
#include "team/operation_memory.hpp"
#include "team/team_commands.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

constexpr const char* kChildren = "enfants_pensionnaires_orphelinat";
constexpr const char* kReused =
    "Modification refusée : son identifiant d'opération désigne déjà une autre modification. Enregistrez-la de nouveau.";

Json edit(const std::string& op, const std::string& id, const std::string& name, std::optional<std::uint64_t> base = std::nullopt) {
  Json body = {{"type", "upsert"}, {"table", kChildren}, {"op_uuid", op}, {"record", {{"id", id}, {"nom_enfant", name}}}};
  if (base) body["base_version"] = *base;
  return body;
}

// The owner's data: e1 as the owner last saved it, under the owner's own operation.
Json owner_snapshot() {
  Json snapshot = seeded_snapshot();
  snapshot["tables"][kChildren][0]["op_uuid"] = "op-patron";
  return snapshot;
}

// One record as members are served it (null when it is not served).
Json served(TeamFixture& fixture, const std::string& token, const std::string& id) {
  const Json answer = fixture.json(fixture.get("/api/wifi/snapshot", "", token));
  for (const Json& row : answer["tables"].value(kChildren, Json::array())) {
    if (row.value("id", "") == id) return row;
  }
  return nullptr;
}

// A change taken straight through the endpoint, without waiting for the disk's flush: thousands of
// them then take a moment, not a flush each. The clock moves on so that no change meets the rate.
Json mutate_unflushed(TeamFixture& fixture, const std::string& token, const Json& body) {
  fixture.time.advance(250);
  std::lock_guard lock(fixture.runtime.shared->mutex);
  const DurableAnswer answer = handle_mutate(fixture.state(), make_request("POST", "/api/wifi/mutate", body.dump(), token), body, fixture.context);
  EXPECT_EQ(answer.answer.status, 200) << answer.answer.body;
  return Json::parse(answer.answer.body);
}

// `restarted`, made with the owner's snapshot, becomes a new process on the folder of `before`:
// as a start does, it reads the state file and journal after the snapshot.
void restart(TeamFixture& restarted, const TeamFixture& before) {
  restarted.context.env = before.home.env();
  restarted.time.now->store(before.time.now->load());
  std::lock_guard lock(restarted.runtime.shared->mutex);
  reload_wifi_state(restarted.state(), before.home.env(), restarted.time.clock()());
}

// A member's edit under an identifier the owner's device already knows is refused: the owner would
// skip it as done, so no member may be served it. Sent again with nothing new, it is done already.
// Both hold across a restart.
TEST(TeamOperations, AnIdentifierAlreadyKnownNamesOneChangeOnly) {
  TeamFixture fixture(owner_snapshot());
  const std::string moussa = fixture.login("moussa");
  const std::string patron = fixture.login("patron");
  // Earlier changes: the owner's member made e2, moussa made e3.
  ASSERT_EQ(fixture.post("/api/wifi/mutate", edit("op-p1", "e2", "Fifi"), patron).status, 200);
  const Json first = fixture.json(fixture.post("/api/wifi/mutate", edit("op-m0", "e3", "Koku"), moussa));
  ASSERT_EQ(first["ok"], true);

  struct Case {
    std::string label;
    Json body;
    std::uint16_t status;
  };
  auto cases = [&] {
    return std::vector<Case>{
        {"the stored record's own identifier, other content", edit("op-patron", "e1", "Ama (changée)", 5), 400},
        {"another member's identifier", edit("op-p1", "e1", "Ama (changée)", 5), 400},
        {"an earlier identifier of the same member, another record", edit("op-m0", "e1", "Ama (changée)", 5), 400},
        {"an earlier identifier of the same member, its record", edit("op-m0", "e3", "Koku (changé)", 1), 400},
        {"a deletion under an edit's identifier", {{"type", "delete"}, {"table", kChildren}, {"op_uuid", "op-m0"}, {"id", "e3"}}, 400},
        {"the stored record's own identifier, nothing new", edit("op-patron", "e1", "Ama", 5), 200},
        {"the same change sent again", edit("op-m0", "e3", "Koku"), 200},
    };
  };
  auto check = [&](TeamFixture& server, const std::string& when) {
    const std::string token = server.login("patron");
    const Json e1 = served(server, token, "e1");
    const Json e3 = served(server, token, "e3");
    ASSERT_EQ(e1["nom_enfant"], "Ama") << when;
    ASSERT_EQ(e3, first["record"]) << when;
    const std::size_t queued = server.state().mutations.size();
    const std::uint64_t revision = server.state().revision;
    for (const Case& c : cases()) {
      const auto answer = server.post("/api/wifi/mutate", c.body, token);
      const Json body = server.json(answer);
      EXPECT_EQ(answer.status, c.status) << when << ": " << c.label << " " << answer.body;
      if (c.status == 400) {
        EXPECT_EQ(body["erreur"], kReused) << when << ": " << c.label;
      } else {
        // Done already: the device holds what it sent, the record does not come back.
        EXPECT_EQ(body, (Json{{"idempotent", true}, {"ok", true}, {"revision", revision}})) << when << ": " << c.label;
      }
      // Nothing the owner would skip is served or queued: both sides still hold the same records.
      EXPECT_EQ(served(server, token, "e1"), e1) << when << ": " << c.label;
      EXPECT_EQ(served(server, token, "e3"), e3) << when << ": " << c.label;
      EXPECT_EQ(server.state().mutations.size(), queued) << when << ": " << c.label;
      EXPECT_EQ(server.state().revision, revision) << when << ": " << c.label;
    }
  };
  check(fixture, "running");

  // The owner stores both changes; a new process starts from the state file and journal.
  pull_and_confirm(fixture.runtime, fixture.loopback());
  Json stored = owner_snapshot();
  stored["tables"][kChildren].push_back(served(fixture, moussa, "e2"));
  stored["tables"][kChildren].push_back(first["record"]);
  TeamFixture restarted(stored);
  restart(restarted, fixture);
  check(restarted, "after a restart");
}

// A phone whose answer was lost sends its change again after more than 10,000 changes by others,
// some of them on the same record: it hears "done" as the first time, and nothing goes back.
TEST(TeamOperations, TheSameChangeSentAgainAfterTenThousandOthersIsDoneOnce) {
  TeamFixture fixture;
  const TeamSettings settings = fixture.loopback();
  const std::string moussa = fixture.login("moussa");
  const std::string patron = fixture.login("patron");
  const Json change = edit("op-first", "e1", "Kofi", 5);
  const auto first = fixture.post("/api/wifi/mutate", change, moussa);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(fixture.json(first)["record"]["version_enregistrement"], 6);

  std::uint64_t version = 6;
  for (int i = 0; i < 10'001; ++i) {
    // Every tenth on the same record, the others on records of their own.
    const bool same = i % 10 == 0;
    Json other = edit("op-p" + std::to_string(i), "r" + std::to_string(i % 500), "R");
    // Made from the previous version of its record, as a phone makes it.
    if (i >= 500) other["depuis_op"] = "op-p" + std::to_string(i - 500);
    const Json answer = mutate_unflushed(fixture, patron, same ? edit("op-p" + std::to_string(i), "e1", "P" + std::to_string(i), version) : other);
    if (same) version = answer["record"]["version_enregistrement"];
    // The owner's device stores them every two seconds or so.
    if (i % 200 == 199) pull_and_confirm(fixture.runtime, settings);
  }
  pull_and_confirm(fixture.runtime, settings);
  ASSERT_EQ(version, 6u + 1'001u);

  auto sent_again = [&](TeamFixture& server, const std::string& when) {
    const std::string token = server.login("moussa");
    const std::uint64_t revision = server.state().revision;
    const auto answer = server.post("/api/wifi/mutate", change, token);
    ASSERT_EQ(answer.status, 200) << when << " " << answer.body;
    EXPECT_EQ(server.json(answer), (Json{{"idempotent", true}, {"ok", true}, {"revision", revision}})) << when;
    const Json e1 = served(server, token, "e1");
    EXPECT_EQ(e1["nom_enfant"], "P10000") << when << ": nothing reverted";
    EXPECT_EQ(e1["version_enregistrement"], version) << when;
    EXPECT_TRUE(server.state().mutations.empty()) << when << ": nothing queued for the owner";
    EXPECT_EQ(server.state().revision, revision) << when;
    // Another change under that identifier is still refused.
    EXPECT_EQ(server.post("/api/wifi/mutate", edit("op-first", "e1", "Kofi bis", version), token).status, 400) << when;
  };
  sent_again(fixture, "running");

  Json stored = seeded_snapshot();
  stored["tables"] = Json{{kChildren, fixture.state().tables.at(kChildren)}};
  TeamFixture restarted(stored);
  restart(restarted, fixture);
  sent_again(restarted, "after a restart");
}

// The memory itself: a member's operations outlive any number of others' and its own newest
// 10,000 stay; operations an older state file named alone stay until the members' own reach that.
TEST(TeamOperations, EachMembersNewestTenThousandAreKept) {
  OperationMemory memory;
  memory.load(Json(), Json({"ancienne"}));
  memory.remember("a", "a-0", KnownOperation{"0000000000000000"});
  for (int i = 0; i < 20'000; ++i) memory.remember("b", "b-" + std::to_string(i), KnownOperation{"1111111111111111"});
  EXPECT_NE(memory.find("a-0"), nullptr) << "others' changes never push a member's own out";
  EXPECT_EQ(memory.find("b-9999"), nullptr);
  EXPECT_NE(memory.find("b-10000"), nullptr);
  EXPECT_EQ(memory.find("ancienne"), nullptr) << "once the members' own number 10,000";

  OperationMemory fresh;
  fresh.load(Json(), Json({"ancienne"}));
  for (int i = 1; i < 10'000; ++i) fresh.remember("a", "a-" + std::to_string(i), KnownOperation{"0000000000000000"});
  ASSERT_NE(fresh.find("ancienne"), nullptr);
  EXPECT_EQ(fresh.find("ancienne")->empreinte, "") << "known by its identifier alone";
  fresh.remember("a", "a-10000", KnownOperation{"0000000000000000", true});
  EXPECT_EQ(fresh.find("ancienne"), nullptr);
  fresh.remember("a", "a-10001", KnownOperation{"0000000000000000"});
  EXPECT_EQ(fresh.find("a-1"), nullptr);
  EXPECT_NE(fresh.find("a-2"), nullptr);

  // As the state file holds it, and read back.
  OperationMemory read;
  read.load(fresh.accounts_json(), fresh.without_content_json());
  EXPECT_EQ(read.size(), 10'000u);
  EXPECT_EQ(read.accounts_json(), fresh.accounts_json());
  ASSERT_NE(read.find("a-10000"), nullptr);
  EXPECT_TRUE(read.find("a-10000")->owner_decides);
}

// An edit left to the owner's decision, sent again, is answered so again.
TEST(TeamOperations, AnEditLeftToTheOwnerSentAgainIsAnsweredSoAgain) {
  Json deleted = seeded_snapshot();
  deleted["tombstones"] = Json::array({{{"deleted_at", "2025-12-31T00:00:00.000Z"}, {"deleted_by", "patron"}, {"id", "e-parti"}, {"table", kChildren}}});
  TeamFixture fixture(deleted);
  const std::string moussa = fixture.login("moussa");
  const Json change = edit("op-1", "e-parti", "Revenu", 3);
  const Json first = fixture.json(fixture.post("/api/wifi/mutate", change, moussa));
  ASSERT_EQ(first["decision_proprietaire"], true);
  const Json again = fixture.json(fixture.post("/api/wifi/mutate", change, moussa));
  EXPECT_EQ(again["decision_proprietaire"], true);
  EXPECT_EQ(again["message"], first["message"]);
  EXPECT_EQ(again["idempotent"], true);
  EXPECT_EQ(fixture.state().mutations.size(), 1u);
}

// What "the same content" is: the type, the table and the record or id as the member sent them;
// the fields the server sets itself, and the base and force flag, are no part of it.
TEST(TeamOperations, TheDigestOfAChange) {
  const Json base = edit("op", "e1", "Ama", 3);
  struct Case {
    std::string label;
    Json body;
    bool same;
  };
  Json server_fields = base;
  server_fields["record"]["version_enregistrement"] = 9;
  server_fields["record"]["modifie_le"] = "2026-02-02T00:00:00.000Z";
  server_fields["record"]["est_exemple"] = true;
  Json forced = base;
  forced["force"] = true;
  forced["base_version"] = 4;
  Json other_field = base;
  other_field["record"]["age_enfant"] = 7;
  Json other_table = base;
  other_table["table"] = "economat_vivres_dons_nature";
  const std::vector<Case> cases = {
      {"server fields", server_fields, true},
      {"another base, forced", forced, true},
      {"another value", edit("op", "e1", "Ama K.", 3), false},
      {"one more field", other_field, false},
      {"another record", edit("op", "e2", "Ama", 3), false},
      {"another table", other_table, false},
      {"a deletion", {{"type", "delete"}, {"table", kChildren}, {"op_uuid", "op"}, {"id", "e1"}}, false},
  };
  const std::string digest = change_digest(base);
  EXPECT_EQ(digest.size(), 16u);
  for (const Case& c : cases) EXPECT_EQ(change_digest(c.body) == digest, c.same) << c.label;
}

}  // namespace
}  // namespace talvek
