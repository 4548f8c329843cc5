// The owner pulls the members' queued changes a slice at a time: the oldest first, about
// kPullSliceBytes of them but never none, "encore" while more remain; a confirmation takes out only
// what it names, and what was handed over but not confirmed comes again first.
#include <gtest/gtest.h>

#include "team/team_commands.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

// A queued member's change of about `bytes` bytes.
Json change_of(const std::string& op, std::size_t bytes) {
  return {{"type", "upsert"},
          {"table", kChildrenTable},
          {"op_uuid", op},
          {"utilisateur", "moussa"},
          {"record", {{"id", "r-" + op}, {"nom_enfant", "Ama"}, {"observations", std::string(bytes, 'x')}}}};
}

std::vector<std::string> ops_of(const Json& pull) {
  std::vector<std::string> out;
  for (const Json& m : pull["mutations"]) out.push_back(m["op_uuid"].get<std::string>());
  return out;
}

TEST(TeamPullSlice, TheQueueGoesOverInBoundedSlicesInItsOrder) {
  constexpr std::size_t kMiB = 1024 * 1024;
  constexpr std::size_t kHalfish = kPullSliceBytes * 9 / 20;
  struct Case {
    std::string label;
    std::vector<std::size_t> sizes;                 // of the queued changes, oldest first
    std::vector<std::vector<std::string>> slices;   // the operations of each pull, confirmed in turn
  };
  const std::vector<Case> cases = {
      {"an empty queue", {}, {{}}},
      {"small changes all at once", {100, 200, 300}, {{"c0", "c1", "c2"}}},
      {"changes of 0.45 slice two by two", {kHalfish, kHalfish, kHalfish, kHalfish, kHalfish},
       {{"c0", "c1"}, {"c2", "c3"}, {"c4"}}},
      {"a change larger than a slice still moves, alone", {100, 3 * kMiB, 100}, {{"c0"}, {"c1"}, {"c2"}}},
      {"a large change first", {3 * kMiB, 100, 100}, {{"c0"}, {"c1", "c2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TeamFixture fixture;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) fixture.state().mutations.push_back(change_of("c" + std::to_string(i), c.sizes[i]));
    const TeamSettings settings = fixture.loopback();
    for (std::size_t s = 0; s < c.slices.size(); ++s) {
      const std::string text = tirer_mutations_wifi(fixture.runtime, settings);
      const Json pull = Json::parse(text);
      EXPECT_EQ(ops_of(pull), c.slices[s]) << "slice " << s;
      EXPECT_EQ(pull["encore"], s + 1 < c.slices.size()) << "slice " << s;
      if (pull["mutations"].size() > 1) EXPECT_LE(pull["mutations"].dump().size(), kPullSliceBytes) << "slice " << s;
      // Not confirmed yet: the same slice comes again.
      EXPECT_EQ(ops_of(Json::parse(tirer_mutations_wifi(fixture.runtime, settings))), c.slices[s]) << "slice " << s;
      if (c.slices[s].empty()) continue;
      std::string error;
      ASSERT_TRUE(confirmer_mutations_wifi(fixture.runtime, Json(c.slices[s]), settings, error)) << error;
    }
    EXPECT_TRUE(fixture.state().mutations.empty());
  }
}

TEST(TeamPullSlice, AConfirmationTakesOutOnlyWhatItNames) {
  TeamFixture fixture;
  const std::size_t large = kPullSliceBytes * 9 / 20;
  for (const std::string op : {"c0", "c1", "c2", "c3"}) fixture.state().mutations.push_back(change_of(op, large));
  const TeamSettings settings = fixture.loopback();
  ASSERT_EQ(ops_of(Json::parse(tirer_mutations_wifi(fixture.runtime, settings))), (std::vector<std::string>{"c0", "c1"}));

  // The owner stored the second of the slice only: the first comes again, ahead of the rest.
  std::string error;
  ASSERT_TRUE(confirmer_mutations_wifi(fixture.runtime, Json::array({"c1"}), settings, error)) << error;
  const Json next = Json::parse(tirer_mutations_wifi(fixture.runtime, settings));
  EXPECT_EQ(ops_of(next), (std::vector<std::string>{"c0", "c2"}));
  EXPECT_EQ(next["encore"], true);
  std::vector<std::string> queued;
  for (const Json& m : fixture.state().mutations) queued.push_back(m["op_uuid"].get<std::string>());
  EXPECT_EQ(queued, (std::vector<std::string>{"c0", "c2", "c3"}));
}

}  // namespace
}  // namespace talvek
