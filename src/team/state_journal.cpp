#include "team/state_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "files/save_file.hpp"
#include "team/operation_memory.hpp"
#include "team/team_values.hpp"
#include "team/wifi_state.hpp"

namespace talvek {
namespace {

// Far below what a member's device waits for its answer over Wi-Fi; enough for the changes of
// several members to share one flush of the disk.
constexpr std::chrono::microseconds kGatherTime{1'000};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool flush_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A record named by its table and its id.
bool marks_record(const Json& marker, const std::string& table, const std::string& id) {
  return marker.is_object() && text_of(marker, "table") == table && text_of(marker, "id") == id;
}

// What an accepted change does to the deletion markers, as the server did it.
void lay_marker(Json& file, const Json& change, const Json& mutation) {
  const auto marker = change.find("marqueur");
  const bool marks = marker != change.end() && marker->is_object();
  // An upsert left for the owner's decision keeps the record deleted; any other brings it back.
  const bool unmarks = text_of(mutation, "type") == "upsert" && !is_true(mutation, kOwnerDecidesKey);
  if (!marks && !unmarks) return;
  const std::string table = marks ? text_of(*marker, "table") : text_of(mutation, "table");
  const std::string id = marks ? text_of(*marker, "id") : text_of(mutation.value("record", Json::object()), "id");
  Json& markers = file["tombstones"];
  if (!markers.is_array()) markers = Json::array();
  Json kept = Json::array();
  for (Json& held : markers) {
    if (!marks_record(held, table, id)) kept.push_back(std::move(held));
  }
  if (marks) kept.push_back(*marker);
  markers = std::move(kept);
}

// Replaces one account's sessions. Unless the journal is known to follow the state file, a
// session the file holds as revoked stays revoked: an older step must not let a device back in.
void lay_sessions(Json& file, const std::string& account, const Json& sessions, bool generation_known) {
  Json& held = file["sessions"];
  if (!held.is_array()) held = Json::array();
  std::set<std::string> revoked;
  Json kept = Json::array();
  for (Json& session : held) {
    if (text_of(session, "compte_id") != account) {
      kept.push_back(std::move(session));
    } else if (is_true(session, "revoquee")) {
      revoked.insert(text_of(session, "token"));
    }
  }
  for (Json session : sessions) {
    if (!generation_known && session.is_object() && revoked.contains(text_of(session, "token"))) session["revoquee"] = true;
    kept.push_back(std::move(session));
  }
  held = std::move(kept);
}

// Whether the state file's object already names that operation, in either of its lists.
bool file_knows_operation(const Json& file, const std::string& op_uuid) {
  const Json target(op_uuid);
  if (const auto uuids = file.find("applied_op_uuids"); uuids != file.end() && uuids->is_array()) {
    if (std::find(uuids->begin(), uuids->end(), target) != uuids->end()) return true;
  }
  if (const auto accounts = file.find("applied_ops_by_account"); accounts != file.end() && accounts->is_object()) {
    for (const Json& own : *accounts) {
      if (!own.is_array()) continue;
      for (const Json& entry : own) {
        if (entry.is_array() && !entry.empty() && entry[0] == target) return true;
      }
    }
  }
  return false;
}

// The awaited deletions of the state file's object that `keep` lets stay.
template <typename Keep>
void keep_awaited(Json& file, Keep keep) {
  Json& awaited = file["deletions_awaiting_owner"];
  if (!awaited.is_array()) awaited = Json::array();
  Json kept = Json::array();
  for (Json& entry : awaited) {
    if (keep(entry)) kept.push_back(std::move(entry));
  }
  awaited = std::move(kept);
}

// One awaited deletion per record: a new one replaces the record's earlier one.
void lay_awaited(Json& file, const Json& entry) {
  const Json& marker = entry.at("marqueur");
  const std::string table = text_of(marker, "table");
  const std::string id = text_of(marker, "id");
  keep_awaited(file, [&](const Json& held) { return !held.is_object() || !marks_record(held.value("marqueur", Json()), table, id); });
  file["deletions_awaiting_owner"].push_back(entry);
}

void drop_awaited(Json& file, const Json& seen) {
  keep_awaited(file, [&](const Json& held) {
    const Json marker = held.is_object() ? held.value("marqueur", Json()) : Json();
    return std::none_of(seen.begin(), seen.end(),
                        [&](const Json& record) { return marks_record(marker, text_of(record, "table"), text_of(record, "id")); });
  });
}

// The record an entry of "accepted_ahead" holds; null when it holds none.
const Json& record_of_entry(const Json& entry) {
  static const Json none;
  const auto found = entry.is_object() ? entry.find("record") : entry.end();
  return found != entry.end() ? *found : none;
}

// The version an accepted change makes the record's latest: one of a later version already held
// stays (a journal that may be older than its state file must not take it back).
void lay_accepted_ahead(Json& file, const Json& mutation) {
  const std::string table = text_of(mutation, "table");
  const std::string type = text_of(mutation, "type");
  static const Json none;
  const auto found = mutation.find("record");
  const Json& record = type == "upsert" && found != mutation.end() ? *found : none;
  const std::string id = type == "upsert" ? text_of(record, "id") : text_of(mutation, "id");
  if (table.empty() || id.empty()) return;
  if (type == "retrait") {
    // Her withdrawn version is no longer the one a write must be based on.
    const Json withdrawn = mutation.value("retire_ops", Json::array());
    Json& entries = file["accepted_ahead"];
    if (!entries.is_array()) return;
    Json kept = Json::array();
    for (Json& entry : entries) {
      const Json& held = record_of_entry(entry);
      const bool gone = text_of(entry, "table") == table && text_of(held, "id") == id && withdrawn.is_array() &&
                        std::find(withdrawn.begin(), withdrawn.end(), Json(text_of(held, "op_uuid"))) != withdrawn.end();
      if (!gone) kept.push_back(std::move(entry));
    }
    entries = std::move(kept);
    return;
  }
  const bool ahead = type == "upsert" && !is_true(mutation, kOwnerDecidesKey);
  if (!ahead && type != "delete") return;
  Json& entries = file["accepted_ahead"];
  if (!entries.is_array()) entries = Json::array();
  Json kept = Json::array();
  for (Json& entry : entries) {
    const Json& held = record_of_entry(entry);
    if (text_of(entry, "table") == table && text_of(held, "id") == id) {
      if (ahead && whole_number_of(held, "version_enregistrement").value_or(1) > whole_number_of(record, "version_enregistrement").value_or(1)) {
        return;
      }
      continue;
    }
    kept.push_back(std::move(entry));
  }
  if (ahead) kept.push_back(Json{{"record", record}, {"table", table}});
  entries = std::move(kept);
}

// Drops the versions accepted ahead that the owner's data now serves: each at most at the version
// found served.
void drop_served_acceptances(Json& file, const Json& served) {
  Json& entries = file["accepted_ahead"];
  if (!entries.is_array()) entries = Json::array();
  Json kept = Json::array();
  for (Json& entry : entries) {
    const Json& held = record_of_entry(entry);
    const auto version = whole_number_of(held, "version_enregistrement").value_or(1);
    const bool dropped = std::any_of(served.begin(), served.end(), [&](const Json& found) {
      return text_of(found, "table") == text_of(entry, "table") && text_of(found, "id") == text_of(held, "id") &&
             version <= whole_number_of(found, "version").value_or(0);
    });
    if (!dropped) kept.push_back(std::move(entry));
  }
  entries = std::move(kept);
}

// Lays one step over the state file's object; false for a line that is no step.
bool lay_step(Json& file, const Json& step, bool generation_known) {
  if (!step.is_object()) return false;
  if (auto change = step.find("modification"); change != step.end() && change->is_object()) {
    const std::string op_uuid = text_of(*change, "op_uuid");
    // A change the state file already holds was written before it: laid again, it would be queued twice.
    if (!generation_known && file_knows_operation(file, op_uuid)) return true;
    Json& queue = file["mutations"];
    if (!queue.is_array()) queue = Json::array();
    queue.push_back(change->value("mutation", Json::object()));
    if (const auto empreinte = change->find("empreinte"); empreinte != change->end() && empreinte->is_string()) {
      Json& accounts = file["applied_ops_by_account"];
      if (!accounts.is_object()) accounts = Json::object();
      Json& own = accounts[text_of(*change, "compte")];
      if (!own.is_array()) own = Json::array();
      Json entry = {op_uuid, *empreinte};
      if (is_true(queue.back(), kOwnerDecidesKey)) entry.push_back(1);
      own.push_back(std::move(entry));
      if (own.size() > kOperationsKeptPerAccount) own.erase(own.begin());
    } else {
      // Written by an earlier build: the identifier alone, and the length its list was cut to.
      Json& uuids = file["applied_op_uuids"];
      if (!uuids.is_array()) uuids = Json::array();
      uuids.push_back(op_uuid);
      const std::size_t kept = whole_number_of(*change, "garder").value_or(uuids.size());
      if (uuids.size() > kept) uuids.erase(uuids.begin(), uuids.end() - static_cast<std::ptrdiff_t>(kept));
    }
    lay_marker(file, *change, queue.back());
    lay_accepted_ahead(file, queue.back());
    if (const auto awaited = change->find("suppression_attendue"); awaited != change->end() && is_awaited_deletion(*awaited)) {
      lay_awaited(file, *awaited);
    }
  } else if (const auto seen = step.find("suppressions_vues"), served = step.find("acceptations_servies");
             (seen != step.end() && seen->is_array()) || (served != step.end() && served->is_array())) {
    if (seen != step.end() && seen->is_array()) drop_awaited(file, *seen);
    if (served != step.end() && served->is_array()) drop_served_acceptances(file, *served);
  } else if (auto confirmed = step.find("confirme"); confirmed != step.end() && confirmed->is_array()) {
    std::set<std::string> stored;
    for (const Json& op_uuid : *confirmed) {
      if (op_uuid.is_string()) stored.insert(op_uuid.get<std::string>());
    }
    Json& queue = file["mutations"];
    if (queue.is_array()) {
      Json kept = Json::array();
      for (Json& entry : queue) {
        if (!stored.contains(text_of(entry, "op_uuid"))) kept.push_back(std::move(entry));
      }
      queue = std::move(kept);
    }
    if (const auto revision = whole_number_of(step, "revision")) {
      file["revision_confirmation"] = std::max(whole_number_of(file, "revision_confirmation").value_or(0), *revision);
    }
  } else if (auto pulled = whole_number_of(step, "remis")) {
    // Journals written before the owner confirmed what it stored: the first changes of the queue
    // were handed over by position, which only the state file this journal follows can tell.
    Json& queue = file["mutations"];
    if (generation_known && queue.is_array()) {
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(*pulled, queue.size())));
    }
  } else if (auto sessions = step.find("sessions"); sessions != step.end() && sessions->is_array() && step.contains("compte_id")) {
    lay_sessions(file, text_of(step, "compte_id"), *sessions, generation_known);
  } else {
    return false;
  }
  if (const auto revision = whole_number_of(step, "revision")) {
    file["revision"] = std::max(whole_number_of(file, "revision").value_or(0), *revision);
  }
  return true;
}

bool is_journal_header(const Json& line) {
  return line.is_object() && line.size() == 1 && line.contains("journal") && line["journal"].is_string();
}

// Builds a JSON value from the parser's events and, when the text breaks off, keeps what was whole.
class ReadablePart {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit ReadablePart(std::string_view text) : text_(text) {}

  bool null() { return put(Json(nullptr), false); }
  bool boolean(bool value) { return put(Json(value), false); }
  bool number_integer(number_integer_t value) { return put(Json(value), true); }
  bool number_unsigned(number_unsigned_t value) { return put(Json(value), true); }
  bool number_float(number_float_t value, const string_t&) { return put(Json(value), true); }
  bool string(string_t& value) { return put(Json(std::move(value)), false); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) {
    open_.push_back({Json::object(), {}});
    last_was_number_ = false;
    return true;
  }
  bool start_array(std::size_t) {
    open_.push_back({Json::array(), {}});
    last_was_number_ = false;
    return true;
  }
  bool key(string_t& name) {
    open_.back().key = std::move(name);
    last_was_number_ = false;
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    // A number at the very end of the text may have lost digits to the cut.
    const char last = text_.empty() ? ' ' : text_.back();
    const bool cut_number = last == '.' || last == '-' || last == '+' || last == 'e' || last == 'E' || (last >= '0' && last <= '9');
    if (last_was_number_ && cut_number && !open_.empty()) {
      Open& top = open_.back();
      if (top.value.is_object()) {
        top.value.erase(top.key);
      } else if (!top.value.empty()) {
        top.value.erase(top.value.size() - 1);
      }
    }
    return false;
  }

  Json result() {
    if (complete_) return root_.is_object() ? std::move(root_) : Json::object();
    if (open_.empty() || !open_[0].value.is_object()) return Json::object();
    Json object = std::move(open_[0].value);
    if (open_.size() >= 2 && open_[1].value.is_array()) object[open_[0].key] = std::move(open_[1].value);
    return object;
  }

 private:
  struct Open {
    Json value;
    std::string key;
  };

  bool put(Json value, bool number) {
    last_was_number_ = number;
    if (open_.empty()) {
      root_ = std::move(value);
      complete_ = true;
    } else if (open_.back().value.is_object()) {
      open_.back().value[open_.back().key] = std::move(value);
    } else {
      open_.back().value.push_back(std::move(value));
    }
    return true;
  }
  bool close() {
    Json value = std::move(open_.back().value);
    open_.pop_back();
    return put(std::move(value), false);
  }

  std::string_view text_;
  std::vector<Open> open_;
  Json root_;
  bool complete_ = false;
  bool last_was_number_ = false;
};

}  // namespace

std::filesystem::path journal_path_for(const std::filesystem::path& state_file) {
  return state_file.parent_path() / "wifi_state.journal";
}

void resolve_accepted_ahead(Json& file) {
  const auto entries = file.find("accepted_ahead");
  if (entries == file.end() || !entries->is_array()) return;
  std::map<std::string, const Json*> queued;
  if (const auto queue = file.find("mutations"); queue != file.end() && queue->is_array()) {
    for (const Json& change : *queue) {
      if (text_of(change, "type") == "upsert" && change.contains("record") && change["record"].is_object() &&
          !is_true(change, kOwnerDecidesKey)) {
        queued.try_emplace(text_of(change, "op_uuid"), &change);
      }
    }
  }
  Json resolved = Json::array();
  for (Json& entry : *entries) {
    if (!entry.is_object() || entry.contains("record")) {
      resolved.push_back(std::move(entry));
      continue;
    }
    const auto change = queued.find(text_of(entry, "op_uuid"));
    if (change == queued.end()) continue;
    resolved.push_back(Json{{"record", (*change->second)["record"]}, {"table", text_of(*change->second, "table")}});
  }
  *entries = std::move(resolved);
}

Json readable_part_of_object(std::string_view text) {
  ReadablePart reader(text);
  Json::sax_parse(text, &reader);
  return reader.result();
}

bool lay_journal_over(Json& file, std::string_view journal, bool generation_known) {
  const std::string generation = text_of(file, "journal");
  // An old state file names no journal: none follows it.
  if (generation_known && generation.empty()) return true;
  bool whole = true;
  bool first = true;
  while (!journal.empty()) {
    const auto end = journal.find('\n');
    // A line without its line break was cut short by a crash: it never counted.
    if (end == std::string_view::npos) break;
    const Json line = Json::parse(journal.substr(0, end), nullptr, false);
    journal.remove_prefix(end + 1);
    if (first) {
      first = false;
      if (is_journal_header(line)) {
        // The journal follows one state file only.
        if (generation_known && line["journal"].get_ref<const std::string&>() != generation) return true;
        continue;
      }
      // Without its header, which state file it follows cannot be told.
      whole = false;
      generation_known = false;
    }
    if (line.is_discarded() || !lay_step(file, line, generation_known)) whole = false;
  }
  return whole;
}

DurableFiles read_durable_files(const std::filesystem::path& state_file) {
  DurableFiles read;
  std::error_code error;
  const bool state_there = std::filesystem::exists(std::filesystem::symlink_status(state_file, error));
  const auto journal = read_text(journal_path_for(state_file));
  if (!state_there) {
    if (!journal) return read;
    // A journal is only ever started after its state file was written.
    read.damaged_journal = true;
    Json file = Json::object();
    lay_journal_over(file, *journal, false);
    read.state = std::move(file);
    return read;
  }
  const auto text = read_text(state_file);
  Json file = text ? Json::parse(*text, nullptr, false) : Json();
  if (file.is_discarded() || !file.is_object()) {
    read.damaged_state = true;
    file = text ? readable_part_of_object(*text) : Json::object();
  }
  resolve_accepted_ahead(file);
  if (journal) {
    const bool generation_known = !read.damaged_state || file.contains("journal");
    read.damaged_journal = !lay_journal_over(file, *journal, generation_known);
  }
  read.state = std::move(file);
  return read;
}

std::optional<Json> read_durable_state(const std::filesystem::path& state_file) {
  return read_durable_files(state_file).state;
}

StateJournal::~StateJournal() {
  if (fd_ >= 0) ::close(fd_);
}

bool StateJournal::start(std::unique_lock<std::mutex>& lock, const WifiState& state, const std::filesystem::path& state_file) {
  // A flush of the journal being replaced must end first.
  flushed_.wait(lock, [this] { return !flushing_; });
  broken_ = true;
  const std::string generation = generate_token().substr(0, 16);
  // Written piece by piece: folding a large state costs the memory of one record, not of the state.
  std::uint64_t text_bytes = 0;
  const auto produce = [&](const TextSink& out) {
    return write_state_file_text(state, generation, [&](std::string_view piece) {
      text_bytes += piece.size();
      return out(piece);
    });
  };
  if (ensure_private_folder(state_file.parent_path()) || write_file_replacing(state_file, produce, 0600) ||
      !flush_folder(state_file.parent_path())) {
    return false;
  }
  // Everything written so far is in the new state file.
  durable_ = written_;
  flushed_.notify_all();
  if (fd_ >= 0) ::close(fd_);
  fd_ = ::open(journal_path_for(state_file).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return false;
  const std::string header = dump_json(Json{{"journal", generation}}) + "\n";
  if (::ftruncate(fd_, 0) != 0 || !write_all(fd_, header) || ::fdatasync(fd_) != 0) return false;
  state_file_ = state_file;
  journal_bytes_ = header.size();
  state_bytes_ = text_bytes;
  broken_ = false;
  return true;
}

std::optional<std::uint64_t> StateJournal::append(const WifiState& state, const EnvReader& env, const Json& step) {
  std::unique_lock lock(mutex_);
  const auto state_file = wifi_state_path(env, state.identifiant_paquet);
  if (!state_file) return std::nullopt;
  const std::string line = dump_json(step) + "\n";
  const std::uint64_t room = std::max(kJournalFloorBytes, state_bytes_);
  if (fd_ < 0 || broken_ || *state_file != state_file_ || journal_bytes_ + line.size() > room) {
    if (!start(lock, state, *state_file)) return std::nullopt;
  }
  if (!write_all(fd_, line)) {
    // A line cut short would hide every later one: it is cut off again, or the journal restarts.
    if (::ftruncate(fd_, static_cast<off_t>(journal_bytes_)) != 0) broken_ = true;
    return std::nullopt;
  }
  journal_bytes_ += line.size();
  return ++written_;
}

bool StateJournal::rewrite(const WifiState& state, const EnvReader& env) {
  std::unique_lock lock(mutex_);
  const auto state_file = wifi_state_path(env, state.identifiant_paquet);
  return state_file && start(lock, state, *state_file);
}

bool StateJournal::wait_durable(std::uint64_t position) {
  std::unique_lock lock(mutex_);
  while (durable_ < position) {
    if (position <= failed_through_) return false;
    if (flushing_) {
      flushed_.wait(lock);
      continue;
    }
    // This waiter flushes for everyone: every step written until now goes with it, and a moment's
    // wait first lets the steps on their way join the same flush.
    flushing_ = true;
    lock.unlock();
    std::this_thread::sleep_for(kGatherTime);
    lock.lock();
    const std::uint64_t target = written_;
    const int fd = fd_;
    lock.unlock();
    const bool flushed = fd >= 0 && flush_lines(fd);
    lock.lock();
    flushing_ = false;
    if (flushed) {
      durable_ = std::max(durable_, target);
    } else {
      failed_through_ = std::max(failed_through_, target);
      broken_ = true;
    }
    flushed_.notify_all();
  }
  return true;
}

bool StateJournal::flush_lines(int fd) { return ::fdatasync(fd) == 0; }

std::uint64_t StateJournal::bytes_on_disk() {
  std::lock_guard lock(mutex_);
  return fd_ < 0 ? 0 : state_bytes_ + journal_bytes_;
}

void StateJournal::rewrite_before_next() {
  std::lock_guard lock(mutex_);
  broken_ = true;
}

std::optional<std::uint64_t> StateJournal::settle(const WifiState& state, const EnvReader& env) {
  std::unique_lock lock(mutex_);
  if (broken_) {
    const auto state_file = wifi_state_path(env, state.identifiant_paquet);
    if (!state_file || !start(lock, state, *state_file)) return std::nullopt;
  }
  return written_;
}

Json journal_change(const std::string& op_uuid, const Json& mutation, const std::string& account_id,
                    const std::string& empreinte, std::uint64_t revision, const Json& marker, const Json& awaited) {
  Json change = {{"compte", account_id}, {"empreinte", empreinte}, {"mutation", mutation}, {"op_uuid", op_uuid}};
  if (marker.is_object()) change["marqueur"] = marker;
  if (awaited.is_object()) change["suppression_attendue"] = awaited;
  return Json{{"modification", std::move(change)}, {"revision", revision}};
}

Json journal_owner_data(const Json& seen_deletions, const Json& served_acceptances, std::uint64_t revision) {
  Json step = {{"revision", revision}};
  if (!seen_deletions.empty()) step["suppressions_vues"] = seen_deletions;
  if (!served_acceptances.empty()) step["acceptations_servies"] = served_acceptances;
  return step;
}

Json journal_confirmed(const std::vector<std::string>& op_uuids, std::uint64_t revision) {
  return Json{{"confirme", op_uuids}, {"revision", revision}};
}

Json journal_sessions(const std::vector<Json>& sessions, const std::string& account_id, std::uint64_t revision) {
  Json own = Json::array();
  for (const Json& session : sessions) {
    if (text_of(session, "compte_id") == account_id) own.push_back(session);
  }
  return Json{{"compte_id", account_id}, {"revision", revision}, {"sessions", std::move(own)}};
}

}  // namespace talvek
