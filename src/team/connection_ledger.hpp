#pragma once
// Who holds the team server's connections and request-body bytes: in all, per client address, and
// per account once a connection has shown a valid session. A device that opens connections and
// never finishes them holds at most its own address's share; when every place is taken, a
// newcomer from a lighter address takes the place of the oldest connection of the heaviest one
// among those that have shown no session, as a login or a page load needs only milliseconds.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "team/team_settings.hpp"

namespace talvek {

struct LedgerLimits {
  std::size_t connections;
  std::size_t connections_per_address;
  std::size_t connections_per_account;
  std::size_t body_bytes;
  std::size_t body_bytes_per_address;
  std::size_t body_bytes_per_account;
};
LedgerLimits ledger_limits(const TeamSettings& settings);

class ConnectionLedger {
 public:
  // `cut` ends, from another thread, the reading of the connection whose socket it is given.
  ConnectionLedger(LedgerLimits limits, std::function<void(int)> cut);

  // A place for a connection from `address` on socket `fd`; nothing when none can be had.
  std::optional<std::uint64_t> admit(std::uint32_t address, int fd);
  // Gives the place back; the socket must still be open. True when it was the last connection open
  // and one of those since the server was last idle carried a large body.
  bool leave(std::uint64_t id, bool large_body = false);
  // The connection has shown a valid session of `account`: it is never cut from now on. False, with
  // nothing changed, when the account already holds its share of connections.
  bool claim(std::uint64_t id, const std::string& account);
  // While its request is worked on and answered, a connection is not cut.
  void set_working(std::uint64_t id, bool working);
  // Body bytes for the connection within the server's budget and its address's and account's shares.
  bool reserve(std::uint64_t id, std::size_t bytes);
  void release(std::uint64_t id, std::size_t bytes);

  std::size_t body_bytes_held() const;
  // Connections holding a place (those cut and not yet gone do not).
  std::size_t connections_held() const;

 private:
  struct Connection {
    std::uint32_t address;
    int fd;
    std::string account;
    std::size_t body_bytes = 0;
    bool working = false;
    bool cut = false;
  };
  struct Share {
    std::size_t connections = 0;  // places held
    std::size_t open = 0;         // the same, with those cut and not yet gone
    std::size_t body_bytes = 0;
  };
  template <typename Key>
  static void forget_if_empty(std::map<Key, Share>& shares, const Key& key);
  std::optional<std::uint64_t> victim_for(std::size_t newcomer_count) const;

  LedgerLimits limits_;
  std::function<void(int)> cut_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Connection> connections_;  // by id: oldest first
  std::map<std::uint32_t, Share> addresses_;
  std::map<std::string, Share> accounts_;
  std::size_t held_ = 0;
  std::size_t body_bytes_ = 0;
  bool large_since_idle_ = false;
  std::uint64_t next_id_ = 1;
};

}  // namespace talvek
