/*
 * Keeps, per account, an oldest-first deque of accepted operation identifiers, with each
 * identifier's digest held in by_op_ for lookup. remember adds to both and drops an account's
 * oldest beyond kOperationsKeptPerAccount. It also retires identifiers that arrived without
 * content once enough entries with content exist. load rebuilds both from a state file's two
 * forms, which accounts_json and without_content_json write back. change_digest hashes the
 * change's identifying content, and record_within compares a resent record field by field.
 */
#include "team/operation_memory.hpp"

#include <openssl/sha.h>

#include <array>
#include <string_view>

#include "team/team_values.hpp"

namespace talvek {
namespace {

// Set by the server whatever the member sends: they are no part of what the member changed.
constexpr std::array<std::string_view, 7> kServerFields = {"version_enregistrement", "op_uuid",       "cree_le",    "modifie_le",
                                                            "modifie_par",            "est_formation", "est_exemple"};

bool is_server_field(std::string_view key) {
  for (const std::string_view field : kServerFields) {
    if (key == field) return true;
  }
  return false;
}

constexpr std::size_t kDigestHexLength = 16;

}  // namespace

const KnownOperation* OperationMemory::find(const std::string& op_uuid) const {
  const auto found = by_op_.find(op_uuid);
  return found == by_op_.end() ? nullptr : &found->second.known;
}

// An identifier already known, under any account and with or without content, is left as it is, so
// the first acceptance stands.
void OperationMemory::remember(const std::string& account_id, const std::string& op_uuid, KnownOperation known) {
  if (by_op_.contains(op_uuid)) return;
  // A failure to allocate leaves the memory as it was.
  const auto [account, added] = by_account_.try_emplace(account_id);
  std::deque<std::string>& own = account->second;
  try {
    own.push_back(op_uuid);
    try {
      by_op_.try_emplace(op_uuid, Entry{account_id, std::move(known)});
    } catch (...) {
      own.pop_back();
      throw;
    }
  } catch (...) {
    if (added) by_account_.erase(account);
    throw;
  }
  // with_content_ counts entries with a digest across all accounts, while the trim below bounds
  // each account's deque. Example: an account's 10,001st operation drops that account's oldest
  // from both maps.
  ++with_content_;
  if (own.size() > kOperationsKeptPerAccount) {
    by_op_.erase(own.front());
    own.pop_front();
    --with_content_;
  }
  forget_without_content_once_covered();
}

void OperationMemory::forget_without_content_once_covered() {
  // All identifiers without content go at once, the first time the total with content reaches
  // kOperationsKeptPerAccount.
  if (with_content_ < kOperationsKeptPerAccount) return;
  for (const std::string& op_uuid : without_content_) by_op_.erase(op_uuid);
  without_content_.clear();
}

Json OperationMemory::accounts_json() const {
  Json out = Json::object();
  for (const auto& [account, ops] : by_account_) {
    Json list = Json::array();
    for (const std::string& op_uuid : ops) {
      // at() holds because every id in a deque has its entry in by_op_: remember and the trim
      // change both together.
      const KnownOperation& known = by_op_.at(op_uuid).known;
      Json entry = {op_uuid, known.empreinte};
      if (known.owner_decides) entry.push_back(1);
      list.push_back(std::move(entry));
    }
    out[account] = std::move(list);
  }
  return out;
}

Json OperationMemory::without_content_json() const {
  Json out = Json::array();
  for (const std::string& op_uuid : without_content_) out.push_back(op_uuid);
  return out;
}

void OperationMemory::load(const Json& by_account, const Json& without_content) {
  by_op_.clear();
  by_account_.clear();
  without_content_.clear();
  with_content_ = 0;
  if (without_content.is_array()) {
    for (const Json& item : without_content) {
      if (!item.is_string()) continue;
      const std::string& op_uuid = item.get_ref<const std::string&>();
      if (by_op_.try_emplace(op_uuid, Entry{}).second) without_content_.push_back(op_uuid);
    }
  }
  if (!by_account.is_object()) return;
  for (const auto& [account, list] : by_account.items()) {
    if (!list.is_array()) continue;
    for (const Json& item : list) {
      if (!item.is_array() || item.size() < 2 || !item[0].is_string() || !item[1].is_string()) continue;
      const std::string& op_uuid = item[0].get_ref<const std::string&>();
      // Known already without its content: now known with it.
      if (const auto found = by_op_.find(op_uuid); found != by_op_.end() && found->second.known.empreinte.empty()) {
        std::erase(without_content_, op_uuid);
        by_op_.erase(found);
      }
      // A third element equal to 1 marks owner_decides. Malformed items were skipped above, and an
      // id already listed under another account keeps its first place.
      remember(account, op_uuid, KnownOperation{item[1].get<std::string>(), item.size() > 2 && item[2] == 1});
    }
  }
}

std::string change_digest(const Json& body) {
  const std::string type = text_of(body, "type");
  Json content = {{"table", text_of(body, "table")}, {"type", type}};
  // Only what identifies the change enters the digest: the id for delete, the id and retire_ops
  // (null when absent) for retrait, and otherwise the record without server fields. A body with
  // none of these hashes table and type alone.
  if (type == "delete") {
    content["id"] = text_of(body, "id");
  } else if (type == "retrait") {
    // A withdrawal: the record and the operations it names.
    content["id"] = text_of(body, "id");
    content["retire_ops"] = body.value("retire_ops", Json());
  } else if (const auto record = body.find("record"); record != body.end()) {
    Json kept = *record;
    if (kept.is_object()) {
      for (const std::string_view field : kServerFields) kept.erase(std::string(field));
    }
    content["record"] = std::move(kept);
  }
  const std::string text = dump_json(content);
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Only the first 8 of the 32 SHA-256 bytes are kept, each as two hex digits with the high nibble
  // first: a byte 0xa3 gives "a3".
  for (std::size_t i = 0; i < kDigestHexLength / 2; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0x0f]);
  }
  return hex;
}

bool record_within(const Json& sent, const Json& stored) {
  if (!sent.is_object() || !stored.is_object()) return false;
  // Only the keys sent are checked, so the stored record may hold more. Example: sent {nom: x,
  // modifie_le: 5} against stored {nom: x, prix: 2} is within.
  for (const auto& [key, value] : sent.items()) {
    if (is_server_field(key)) continue;
    const auto held = stored.find(key);
    if (held == stored.end() || *held != value) return false;
  }
  return true;
}

}  // namespace talvek
