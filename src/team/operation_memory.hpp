#pragma once
// What the team server remembers of the changes it accepted, so that a change sent again is
// answered as done and applied once, and one operation identifier never names two changes.
//
// Each member's newest kOperationsKeptPerAccount operations are kept, each with a digest of its
// content: other members' changes, however many, never push a member's own out, and the owner's
// device, which remembers the newest 10,000 it took in from everyone, never knows one the server
// has forgotten. A digest (not the record) is all that telling "the same change" from "another
// change under the same identifier" needs, so the memory costs a few tens of bytes per change.
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>

#include "core/json.hpp"

namespace talvek {

inline constexpr std::size_t kOperationsKeptPerAccount = 10'000;

struct KnownOperation {
  // change_digest of the change; empty for an operation an older state file named without it.
  std::string empreinte;
  // The change went to the owner's decision (an edit of a record deleted there).
  bool owner_decides = false;
};

class OperationMemory {
 public:
  // Nothing when the operation is not remembered.
  const KnownOperation* find(const std::string& op_uuid) const;
  // An operation accepted from that account; its oldest beyond kOperationsKeptPerAccount go.
  void remember(const std::string& account_id, const std::string& op_uuid, KnownOperation known);
  std::size_t size() const { return by_op_.size(); }

  // The state file's two forms: "applied_ops_by_account", {"<account id>": [[op_uuid, empreinte]
  // or [op_uuid, empreinte, 1] when the owner decides, oldest first]}, and "applied_op_uuids",
  // the older list of identifiers alone.
  Json accounts_json() const;
  Json without_content_json() const;
  // Replaces the memory by what a state file holds (either key may be missing or null).
  void load(const Json& by_account, const Json& without_content);

 private:
  struct Entry {
    std::string account;
    KnownOperation known;
  };
  void forget_without_content_once_covered();

  std::unordered_map<std::string, Entry> by_op_;
  std::map<std::string, std::deque<std::string>> by_account_;
  // Operations an older state file named without their content, oldest first. They stay until
  // the members' own entries number kOperationsKeptPerAccount: by then every operation the
  // owner's device still remembers is one of those.
  std::deque<std::string> without_content_;
  std::size_t with_content_ = 0;
};

// The digest that tells two changes under one operation identifier apart: the type, the table and
// the record (without the fields the server sets) or the id to delete, as the member sent them.
// 16 lower-case hexadecimal characters.
std::string change_digest(const Json& body);

// Whether a change's record, sent again under the operation identifier `stored` already carries,
// holds nothing `stored` does not: every field it sends, server fields aside, has the stored value.
bool record_within(const Json& sent, const Json& stored);

}  // namespace talvek
