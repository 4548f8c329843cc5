#pragma once
// How the team server's state reaches the disk. The state file holds the whole of what must
// survive a restart; the journal beside it takes each later step (an accepted change, the owner's
// word that it stored changes, the sessions after a login) as one appended line. Steps written while a flush runs are flushed
// together by the next one, so changes that arrive together cost one flush of the disk, and each
// costs the bytes of its own line, not those of the whole state file. Once the journal has grown
// as large as the state file (at least 1 MiB), the state file is written anew and the journal
// started again.
//
// Neither file is ever left half-written for the reader: the state file is replaced by a rename,
// and a journal line counts only once it ends with its line break; the journal names the state
// file it follows, so one left from an earlier state file is never laid over a newer one. A file
// damaged all the same (cut by something else than this program, or lost) is read as far as it can
// be; the start keeps it aside (wifi_state.cpp).
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "platform/folders.hpp"

namespace talvek {

struct WifiState;

inline constexpr std::uint64_t kJournalFloorBytes = 1 << 20;

std::filesystem::path journal_path_for(const std::filesystem::path& state_file);

// What the state file and its journal give back at a start.
struct DurableFiles {
  // The state file's object with the journal's steps laid over it; nothing when neither file is there.
  std::optional<Json> state;
  // The state file is there but could not be read whole: what it held whole is in `state`.
  bool damaged_state = false;
  // The journal holds a whole line that is no step, or lies without its state file: its readable
  // steps are in `state`.
  bool damaged_journal = false;
};

// Reads both files and changes neither.
DurableFiles read_durable_files(const std::filesystem::path& state_file);
// What survives a restart: `read_durable_files(state_file).state`.
std::optional<Json> read_durable_state(const std::filesystem::path& state_file);

// The state file's "accepted_ahead" names a record still queued by its change's operation: each
// such entry takes that change's table and record ({"record", "table"}), before any journal step
// can take the change out of the queue. One whose change is not queued is left out.
void resolve_accepted_ahead(Json& file);

// What a JSON object's text cut short still holds whole: its complete members, and the complete
// elements of a list among them; an empty object when nothing is readable.
Json readable_part_of_object(std::string_view text);

// The journal's text laid over a state file's object. A journal that follows another state file is
// left out, and a last line cut short by a crash never counted. A whole line that is no step is
// skipped and makes the journal damaged: false. With `generation_known` false (the state file is
// lost or damaged, so which journal follows it cannot be told) the steps are laid as far as they
// cannot undo what the state file holds: changes it already holds, positional hand-overs and
// revoked sessions coming back are left out.
bool lay_journal_over(Json& file, std::string_view journal, bool generation_known = true);

// The steps as the journal holds them. Each is written before the state takes it in.
// An accepted change: its operation identifier with the account it came from and its
// change_digest, and its queued entry; a deletion's marker when it made one (an upsert that is
// laid over the tables drops the record's marker, as the server does), and the deletion awaiting
// the owner's data (an entry of deletions_awaiting_owner). Read back, an upsert not left to the
// owner's decision is also the record's version accepted ahead (its entry of accepted_ahead), and
// a deletion ends that.
Json journal_change(const std::string& op_uuid, const Json& mutation, const std::string& account_id,
                    const std::string& empreinte, std::uint64_t revision, const Json& marker = nullptr,
                    const Json& awaited = nullptr);
// What the owner's data now shows: members' deletions ({"id", "table"} each), which stop awaiting
// it, and versions accepted ahead of it ({"id", "table", "version"} each), which stop standing in
// for it. Either list may be empty.
Json journal_owner_data(const Json& seen_deletions, const Json& served_acceptances, std::uint64_t revision);
// The queued changes the owner has stored, by operation identifier: they leave the queue.
Json journal_confirmed(const std::vector<std::string>& op_uuids, std::uint64_t revision);
// One account's sessions as they now are.
Json journal_sessions(const std::vector<Json>& sessions, const std::string& account_id, std::uint64_t revision);

class StateJournal {
 public:
  StateJournal() = default;
  virtual ~StateJournal();
  StateJournal(const StateJournal&) = delete;
  StateJournal& operator=(const StateJournal&) = delete;

  // With the state's lock held, and before the state takes the step in: writes `step` (the
  // journal is first started afresh from the state as it is, when it must be). Gives the position
  // to wait for, or nothing when the step could not be written; nothing of it is then on file.
  std::optional<std::uint64_t> append(const WifiState& state, const EnvReader& env, const Json& step);
  // With the state's lock held: the state file written anew from the state and the journal
  // started again. False when the disk refused.
  bool rewrite(const WifiState& state, const EnvReader& env);
  // Without the state's lock: returns once every step up to `position` is on disk, one flush
  // serving every step written meanwhile. False when the disk refused; the next step then starts
  // the journal afresh, with everything the state holds.
  bool wait_durable(std::uint64_t position);
  // What the state file and its journal weigh together since this process last wrote them.
  std::uint64_t bytes_on_disk();
  // With the state's lock held, when the state could not take in a step already written: the
  // next append or settle writes the state file afresh from the state, and the step with it goes.
  void rewrite_before_next();
  // With the state's lock held, for a request that changed nothing but must not answer before
  // what it relies on is on disk: the position to wait for, the journal first started afresh
  // when an earlier flush failed; nothing when the disk refuses.
  std::optional<std::uint64_t> settle(const WifiState& state, const EnvReader& env);

 protected:
  // The flush that makes the journal's lines durable; a test can hold it to see who waits for it.
  virtual bool flush_lines(int fd);

 private:
  bool start(std::unique_lock<std::mutex>& lock, const WifiState& state, const std::filesystem::path& state_file);

  std::mutex mutex_;
  std::condition_variable flushed_;
  int fd_ = -1;
  std::filesystem::path state_file_;
  std::uint64_t journal_bytes_ = 0;
  std::uint64_t state_bytes_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t durable_ = 0;
  std::uint64_t failed_through_ = 0;
  bool flushing_ = false;
  bool broken_ = false;
};

}  // namespace talvek
