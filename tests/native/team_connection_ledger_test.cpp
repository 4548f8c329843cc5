// The server's ledger of connections and body bytes, without sockets: `cut` only records whom it
// would end.
#include <gtest/gtest.h>

#include <vector>

#include "team/connection_ledger.hpp"

namespace talvek {
namespace {

// The server's own bounds: 64 places, 8 per address, 16 per account; 16 MiB of bodies, 4 per
// address and per account.
struct Ledger {
  std::vector<int> cut;
  ConnectionLedger ledger{ledger_limits(loopback_team_settings({})), [this](int fd) { cut.push_back(fd); }};
};

// Sockets are numbered by address and rank: 1003 is the fourth connection of address 1.
int socket_of(std::uint32_t address, int rank) { return static_cast<int>(address) * 1000 + rank; }

TEST(TeamConnectionLedger, WhenEveryPlaceIsTakenANewcomerFromALighterAddressTakesTheOldestPlaceOfTheHeaviest) {
  struct Case {
    const char* what;
    std::vector<std::size_t> per_address;  // connections of addresses 1, 2, ... (64 in all)
    std::size_t claimed_of_heaviest;       // of the heaviest address's oldest connections, shown a session
    std::uint32_t newcomer;
    bool last_is_newcomers;                // the last address's connections are the newcomer's own
    int cut;                               // the socket cut, or -1: the newcomer is refused
  };
  const std::vector<Case> cases = {
      {"8 x 8 squat, a new device", {8, 8, 8, 8, 8, 8, 8, 8}, 0, 99, false, socket_of(1, 0)},
      {"the oldest of the heaviest goes, not the oldest of all", {7, 8, 8, 8, 8, 8, 8, 8, 1}, 0, 99, false, socket_of(2, 0)},
      {"a squatter coming back finds none two heavier", {7, 8, 8, 8, 8, 8, 8, 8, 1}, 0, 1, false, -1},
      {"a page loading from six connections still gets in", {8, 8, 8, 8, 8, 8, 8, 2, 6}, 0, 99, true, socket_of(1, 0)},
      {"at seven, it waits", {8, 8, 8, 8, 8, 8, 8, 1, 7}, 0, 99, true, -1},
      {"connections with a session are never cut", {8, 8, 8, 8, 8, 8, 8, 8}, 8, 99, false, socket_of(2, 0)},
      {"sixty-four devices of one connection each", std::vector<std::size_t>(64, 1), 0, 99, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ledger held;
    std::size_t opened = 0;
    for (std::size_t rank = 0; rank < 8; ++rank) {
      for (std::size_t a = 0; a < c.per_address.size(); ++a) {
        if (rank >= c.per_address[a]) continue;
        const auto address = static_cast<std::uint32_t>(a + 1);
        // The newcomer's own address holds its earlier connections: they count among the 64.
        const bool newcomers_own = address == c.per_address.size() && c.last_is_newcomers;
        const auto id = held.ledger.admit(newcomers_own ? 99 : address, socket_of(address, static_cast<int>(rank)));
        ASSERT_TRUE(id.has_value());
        ++opened;
        if (a == 0 && rank < c.claimed_of_heaviest) {
          ASSERT_TRUE(held.ledger.claim(*id, "squatteur"));
        }
      }
    }
    ASSERT_EQ(opened, 64u);
    ASSERT_EQ(held.ledger.connections_held(), 64u);
    const auto admitted = held.ledger.admit(c.newcomer, socket_of(c.newcomer, 99));
    EXPECT_EQ(admitted.has_value(), c.cut >= 0);
    EXPECT_EQ(held.cut, c.cut >= 0 ? std::vector<int>{c.cut} : std::vector<int>{});
    EXPECT_EQ(held.ledger.connections_held(), 64u);
  }
}

TEST(TeamConnectionLedger, AConnectionBeingAnsweredIsNotCutAndACutOneGivesItsPlaceOnceOnly) {
  Ledger held;
  std::vector<std::uint64_t> ids;
  for (std::uint32_t address = 1; address <= 8; ++address) {
    for (int rank = 0; rank < 8; ++rank) ids.push_back(*held.ledger.admit(address, socket_of(address, rank)));
  }
  // Address 1's oldest is being answered: its next one goes instead.
  held.ledger.set_working(ids[0], true);
  ASSERT_TRUE(held.ledger.admit(99, 99'000).has_value());
  EXPECT_EQ(held.cut, std::vector<int>{socket_of(1, 1)});
  // Its thread leaves later: the place it gave was counted once.
  EXPECT_FALSE(held.ledger.leave(ids[1]));
  EXPECT_EQ(held.ledger.connections_held(), 64u);
  EXPECT_FALSE(held.ledger.admit(1, 1'100).has_value()) << "address 1 came back to 7 of 8, none holds two more";
  EXPECT_FALSE(held.ledger.leave(ids[2]));
  EXPECT_TRUE(held.ledger.admit(1, 1'101).has_value()) << "a place given back is free";
}

TEST(TeamConnectionLedger, BodyBytesStayWithinTheBudgetAndEachAddressAndAccountShare) {
  constexpr std::size_t kMiB = 1u << 20;
  Ledger held;
  // One member's changes of 1 MiB, from two devices: four fit her quarter, the fifth does not.
  std::vector<std::uint64_t> hers;
  for (int i = 0; i < 5; ++i) {
    const auto id = *held.ledger.admit(1 + static_cast<std::uint32_t>(i % 2), socket_of(1 + i % 2, i));
    ASSERT_TRUE(held.ledger.claim(id, "awa"));
    hers.push_back(id);
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(held.ledger.reserve(hers[i], kMiB)) << i;
  EXPECT_FALSE(held.ledger.reserve(hers[4], kMiB));
  EXPECT_FALSE(held.ledger.reserve(hers[4], 1));
  // One address without a session: four of its own, whatever account it carries afterwards.
  std::vector<std::uint64_t> device;
  for (int i = 0; i < 5; ++i) device.push_back(*held.ledger.admit(3, socket_of(3, i)));
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(held.ledger.reserve(device[i], kMiB)) << i;
  EXPECT_FALSE(held.ledger.reserve(device[4], 1));
  // Two more addresses fill the server's 16 MiB: nobody gets a byte more.
  std::vector<std::uint64_t> others;
  for (std::uint32_t address = 4; address <= 5; ++address) {
    for (int i = 0; i < 4; ++i) {
      others.push_back(*held.ledger.admit(address, socket_of(address, i)));
      EXPECT_TRUE(held.ledger.reserve(others.back(), kMiB));
    }
  }
  EXPECT_EQ(held.ledger.body_bytes_held(), 16 * kMiB);
  const auto late = *held.ledger.admit(6, socket_of(6, 0));
  EXPECT_FALSE(held.ledger.reserve(late, 1));
  // Bytes given back, or left behind by a connection that ends, are free again for their owners.
  held.ledger.release(hers[0], kMiB);
  EXPECT_TRUE(held.ledger.reserve(hers[4], kMiB));
  held.ledger.leave(device[0]);
  EXPECT_TRUE(held.ledger.reserve(device[4], kMiB));
  EXPECT_EQ(held.ledger.body_bytes_held(), 16 * kMiB);
}

TEST(TeamConnectionLedger, AnAccountHoldsAQuarterOfTheConnections) {
  Ledger held;
  std::vector<std::uint64_t> ids;
  for (std::uint32_t address = 1; address <= 3; ++address) {
    for (int rank = 0; rank < 8; ++rank) ids.push_back(*held.ledger.admit(address, socket_of(address, rank)));
  }
  for (std::size_t i = 0; i < 16; ++i) EXPECT_TRUE(held.ledger.claim(ids[i], "moussa")) << i;
  EXPECT_FALSE(held.ledger.claim(ids[16], "moussa"));
  EXPECT_TRUE(held.ledger.claim(ids[16], "awa")) << "another member is not held back";
  held.ledger.leave(ids[0]);
  EXPECT_TRUE(held.ledger.claim(ids[17], "moussa")) << "a place she gave back is hers again";
}

}  // namespace
}  // namespace talvek
