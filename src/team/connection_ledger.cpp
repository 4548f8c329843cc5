/*
 * Keeps, under one mutex, the places and body bytes held across the whole server, per client
 * address, and per account once a connection is claimed. admit hands out a place, cutting a
 * victim's place when the server is full. claim adds the connection to its account's share.
 * reserve and release move body bytes. leave gives back whatever the connection still holds. A cut
 * connection loses its place at once but keeps its open count and bytes until its own leave.
 */
#include "team/connection_ledger.hpp"

namespace talvek {

LedgerLimits ledger_limits(const TeamSettings& settings) {
  // Listed in the same order as the fields of LedgerLimits, which this brace initialisation fills
  // by position.
  return {settings.max_connections,          settings.max_connections_per_address, settings.max_connections_per_account,
          settings.max_body_bytes_in_flight, settings.max_body_bytes_per_address,  settings.max_body_bytes_per_account};
}

ConnectionLedger::ConnectionLedger(LedgerLimits limits, std::function<void(int)> cut)
    : limits_(limits), cut_(std::move(cut)) {}

template <typename Key>
void ConnectionLedger::forget_if_empty(std::map<Key, Share>& shares, const Key& key) {
  // An entry goes only when neither open connections (cut ones included) nor bytes remain. A cut
  // connection's later leave therefore still finds its address with at().
  if (auto found = shares.find(key); found != shares.end() && found->second.open == 0 && found->second.body_bytes == 0) {
    shares.erase(found);
  }
}

// The oldest connection without a session, not being answered, of the address holding the most
// places, when that address holds at least two more than the newcomer's would: a device squatting
// its share gives way to a lighter one, and squatters never take each other's places in turn.
std::optional<std::uint64_t> ConnectionLedger::victim_for(std::size_t newcomer_count) const {
  std::optional<std::uint64_t> victim;
  // The victim's address must hold at least newcomer_count + 2 places. For a newcomer whose
  // address holds 1 place, an address with 2 is passed over and one with 3 is chosen.
  std::size_t heaviest = newcomer_count + 1;
  for (const auto& [id, connection] : connections_) {
    if (connection.cut || connection.working || !connection.account.empty()) continue;
    const std::size_t count = addresses_.at(connection.address).connections;
    // Ids ascend, and a strict comparison keeps the first match, so the oldest connection of the
    // heaviest address is chosen.
    if (count > heaviest) {
      heaviest = count;
      victim = id;
    }
  }
  return victim;
}

std::optional<std::uint64_t> ConnectionLedger::admit(std::uint32_t address, int fd) {
  std::lock_guard lock(mutex_);
  const auto found = addresses_.find(address);
  const std::size_t mine = found == addresses_.end() ? 0 : found->second.connections;
  // The address cap is checked before any connection is cut, so a refused newcomer never costs
  // anyone a place.
  if (mine >= limits_.connections_per_address) return std::nullopt;
  if (held_ >= limits_.connections) {
    // Connections cut and not yet gone still have their threads: never more than twice the cap.
    if (connections_.size() >= 2 * limits_.connections) return std::nullopt;
    const auto victim = victim_for(mine);
    if (!victim) return std::nullopt;
    Connection& cut = connections_.at(*victim);
    // The victim gives up its place now; its open count and bytes stay until its thread calls
    // leave. cut_ runs with the lock held.
    cut.cut = true;
    --held_;
    --addresses_.at(cut.address).connections;
    cut_(cut.fd);
  }
  // Ids only grow, which makes the connections_ map ordered by age.
  const std::uint64_t id = next_id_++;
  connections_.emplace(id, Connection{address, fd, {}});
  Share& share = addresses_[address];
  ++share.connections;
  ++share.open;
  ++held_;
  return id;
}

bool ConnectionLedger::leave(std::uint64_t id, bool large_body) {
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(id);
  if (found == connections_.end()) return false;
  // Copied because the entry is erased on the next line.
  const Connection connection = found->second;
  connections_.erase(found);
  Share& address = addresses_.at(connection.address);
  address.body_bytes -= connection.body_bytes;
  --address.open;
  body_bytes_ -= connection.body_bytes;
  // A cut connection already gave back its place in admit; taking it again would count it twice.
  if (!connection.cut) {
    --address.connections;
    --held_;
  }
  forget_if_empty(addresses_, connection.address);
  if (!connection.account.empty()) {
    Share& account = accounts_.at(connection.account);
    --account.connections;
    --account.open;
    account.body_bytes -= connection.body_bytes;
    forget_if_empty(accounts_, connection.account);
  }
  // Returns true only when this leave empties the ledger and some connection since the last idle
  // carried a large body; the flag then resets.
  large_since_idle_ = large_since_idle_ || large_body;
  if (!connections_.empty() || !large_since_idle_) return false;
  large_since_idle_ = false;
  return true;
}

bool ConnectionLedger::claim(std::uint64_t id, const std::string& account) {
  std::lock_guard lock(mutex_);
  Connection& connection = connections_.at(id);
  // Already claimed: true only for the same account, with nothing changed.
  if (!connection.account.empty()) return connection.account == account;
  Share& share = accounts_[account];
  // Bytes reserved before the claim count against the account. On refusal, the entry operator[]
  // may just have made is removed.
  if (share.connections >= limits_.connections_per_account ||
      share.body_bytes + connection.body_bytes > limits_.body_bytes_per_account) {
    forget_if_empty(accounts_, account);
    return false;
  }
  ++share.connections;
  ++share.open;
  share.body_bytes += connection.body_bytes;
  connection.account = account;
  return true;
}

void ConnectionLedger::set_working(std::uint64_t id, bool working) {
  std::lock_guard lock(mutex_);
  connections_.at(id).working = working;
}

bool ConnectionLedger::reserve(std::uint64_t id, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  Connection& connection = connections_.at(id);
  Share& address = addresses_.at(connection.address);
  Share* account = connection.account.empty() ? nullptr : &accounts_.at(connection.account);
  // Checking held <= limit - bytes after bytes <= limit avoids overflow from held + bytes.
  // Example: limit 10, held 7, bytes 4 gives 7 <= 6, refused.
  const auto fits = [bytes](std::size_t held, std::size_t limit) { return bytes <= limit && held <= limit - bytes; };
  if (!fits(body_bytes_, limits_.body_bytes) || !fits(address.body_bytes, limits_.body_bytes_per_address) ||
      (account && !fits(account->body_bytes, limits_.body_bytes_per_account))) {
    return false;
  }
  body_bytes_ += bytes;
  address.body_bytes += bytes;
  if (account) account->body_bytes += bytes;
  connection.body_bytes += bytes;
  return true;
}

void ConnectionLedger::release(std::uint64_t id, std::size_t bytes) {
  std::lock_guard lock(mutex_);
  Connection& connection = connections_.at(id);
  // Clamped so that releasing more than was reserved cannot wrap any counter.
  bytes = std::min(bytes, connection.body_bytes);
  connection.body_bytes -= bytes;
  body_bytes_ -= bytes;
  addresses_.at(connection.address).body_bytes -= bytes;
  if (!connection.account.empty()) accounts_.at(connection.account).body_bytes -= bytes;
}

std::size_t ConnectionLedger::body_bytes_held() const {
  std::lock_guard lock(mutex_);
  return body_bytes_;
}

std::size_t ConnectionLedger::connections_held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

}  // namespace talvek
