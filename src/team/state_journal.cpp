#include "team/state_journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include "files/save_file.hpp"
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

// Lays one step over the state file's object; false for a line that is no step.
bool lay_step(Json& file, const Json& step) {
  if (!step.is_object()) return false;
  if (auto change = step.find("modification"); change != step.end() && change->is_object()) {
    Json& uuids = file["applied_op_uuids"];
    if (!uuids.is_array()) uuids = Json::array();
    uuids.push_back(text_of(*change, "op_uuid"));
    const std::size_t kept = whole_number_of(*change, "garder").value_or(uuids.size());
    if (uuids.size() > kept) uuids.erase(uuids.begin(), uuids.end() - static_cast<std::ptrdiff_t>(kept));
    Json& queue = file["mutations"];
    if (!queue.is_array()) queue = Json::array();
    queue.push_back(change->value("mutation", Json::object()));
  } else if (auto pulled = whole_number_of(step, "remis")) {
    Json& queue = file["mutations"];
    if (queue.is_array()) queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(*pulled, queue.size())));
  } else if (auto sessions = step.find("sessions"); sessions != step.end() && sessions->is_array() && step.contains("compte_id")) {
    Json& held = file["sessions"];
    if (!held.is_array()) held = Json::array();
    const std::string account = text_of(step, "compte_id");
    Json kept = Json::array();
    for (Json& session : held) {
      if (text_of(session, "compte_id") != account) kept.push_back(std::move(session));
    }
    for (const Json& session : *sessions) kept.push_back(session);
    held = std::move(kept);
  } else {
    return false;
  }
  if (const auto revision = whole_number_of(step, "revision")) {
    file["revision"] = std::max(whole_number_of(file, "revision").value_or(0), *revision);
  }
  return true;
}

}  // namespace

std::filesystem::path journal_path_for(const std::filesystem::path& state_file) {
  return state_file.parent_path() / "wifi_state.journal";
}

void lay_journal_over(Json& file, std::string_view journal) {
  const std::string generation = text_of(file, "journal");
  bool first = true;
  while (!journal.empty()) {
    const auto end = journal.find('\n');
    // A line without its line break was cut short by a crash: it never counted.
    if (end == std::string_view::npos) return;
    const Json line = Json::parse(journal.substr(0, end), nullptr, false);
    journal.remove_prefix(end + 1);
    if (first) {
      // The journal follows one state file only.
      if (generation.empty() || !line.is_object() || text_of(line, "journal") != generation) return;
      first = false;
      continue;
    }
    if (line.is_discarded() || !lay_step(file, line)) return;
  }
}

std::optional<Json> read_durable_state(const std::filesystem::path& state_file) {
  const auto text = read_text(state_file);
  if (!text) return std::nullopt;
  Json file = Json::parse(*text, nullptr, false);
  if (file.is_discarded() || !file.is_object()) return std::nullopt;
  if (const auto journal = read_text(journal_path_for(state_file))) lay_journal_over(file, *journal);
  return file;
}

StateJournal::~StateJournal() {
  if (fd_ >= 0) ::close(fd_);
}

bool StateJournal::start(std::unique_lock<std::mutex>& lock, const WifiState& state, const std::filesystem::path& state_file) {
  // A flush of the journal being replaced must end first.
  flushed_.wait(lock, [this] { return !flushing_; });
  broken_ = true;
  const std::string generation = generate_token().substr(0, 16);
  Json file = state_file_object(state);
  file["journal"] = generation;
  const std::string text = dump_json(file);
  if (ensure_private_folder(state_file.parent_path()) || write_file_replacing(state_file, text, 0600) ||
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
  state_bytes_ = text.size();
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
    const bool flushed = fd >= 0 && ::fdatasync(fd) == 0;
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

std::optional<std::uint64_t> StateJournal::settle(const WifiState& state, const EnvReader& env) {
  std::unique_lock lock(mutex_);
  if (broken_) {
    const auto state_file = wifi_state_path(env, state.identifiant_paquet);
    if (!state_file || !start(lock, state, *state_file)) return std::nullopt;
  }
  return written_;
}

Json journal_change(const std::string& op_uuid, const Json& mutation, std::size_t kept, std::uint64_t revision) {
  return Json{{"modification", {{"garder", kept}, {"mutation", mutation}, {"op_uuid", op_uuid}}}, {"revision", revision}};
}

Json journal_pulled(std::size_t count, std::uint64_t revision) { return Json{{"remis", count}, {"revision", revision}}; }

Json journal_sessions(const std::vector<Json>& sessions, const std::string& account_id, std::uint64_t revision) {
  Json own = Json::array();
  for (const Json& session : sessions) {
    if (text_of(session, "compte_id") == account_id) own.push_back(session);
  }
  return Json{{"compte_id", account_id}, {"revision", revision}, {"sessions", std::move(own)}};
}

}  // namespace talvek
