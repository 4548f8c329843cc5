/*
 * Tests of how the team server keeps its state: a fresh WifiState, how apply_snapshot merges an
 * owner's snapshot with what is queued, how persist_wifi_state and reload_wifi_state write and
 * read the state file and its journal, and how lay_journal_over replays journal lines. Most tests
 * get a private folder and clock from TempHome, FakeClock or TeamFixture. They leave files there,
 * by HTTP requests to the fixture or by writing them directly, and then load them into a fresh
 * WifiRuntime the way a new process would. A restart applies the snapshot first and then reloads,
 * under the shared mutex, so that the file and its journal are laid over the snapshot's tables.
 * The checks then read the queue, the remembered operations, the sessions and the revision, in
 * memory and on disk again.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

#include "team/server.hpp"
#include "team/team_commands.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

// Reads the file in binary mode so that the exact bytes can be compared. A file that cannot be
// opened gives an empty string.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A session row for account "c-op". The activity time defaults to kT0, so at time kT0 the session
// has just been active, and only the expiry and the revoked flag vary between tests.
Json session(const std::string& token, std::uint64_t expiry, bool revoked, std::uint64_t activity = kT0) {
  return Json{{"token", token}, {"compte_id", "c-op"}, {"expire_le_ms", expiry}, {"revoquee", revoked}, {"derniere_activite_ms", activity}};
}

// A WifiState built with no input: the app's default identity and endpoint, revision 1, no
// structure or tables loaded, and neither dirty flag raised.
TEST(TeamState, StartValues) {
  const WifiState state;
  EXPECT_EQ(state.app_nom, "TALVEK");
  EXPECT_EQ(state.app_version, "1.2.0");
  EXPECT_EQ(state.identifiant_paquet, "com.talvek.app");
  EXPECT_EQ(state.ip, "127.0.0.1");
  EXPECT_EQ(state.port, 47820);
  EXPECT_EQ(state.revision, 1u);
  EXPECT_EQ(state.structure, Json::object());
  EXPECT_TRUE(state.tables.empty());
  EXPECT_FALSE(state.comptes_dirty || state.invitations_dirty);
}

// Session "a" belongs to c-op, which the snapshot marks inactive, so it is revoked. Session "b"
// was moved to c-owner, which is active, so it is left alone.
TEST(TeamState, SnapshotRevokesSessionsOfMissingOrInactiveAccounts) {
  WifiState state;
  state.sessions = {session("a", kT0 + 1, false), session("b", kT0 + 1, false)};
  state.sessions[1]["compte_id"] = "c-owner";
  apply_snapshot(state, {{"comptes", {{{"id", "c-op"}, {"actif", false}}, {{"id", "c-owner"}, {"actif", true}}}}});
  EXPECT_EQ(state.sessions[0]["revoquee"], true);
  EXPECT_EQ(state.sessions[1]["revoquee"], false);

  // When the local accounts are marked dirty, a snapshot with an empty account list does not
  // replace them, so c-op is still known and active and its session stays unrevoked.
  WifiState dirty;
  dirty.comptes_dirty = true;
  dirty.comptes = {{{"id", "c-op"}, {"actif", true}}};
  dirty.sessions = {session("a", kT0 + 1, false)};
  apply_snapshot(dirty, {{"comptes", Json::array()}});
  EXPECT_EQ(dirty.comptes.size(), 1u);
  EXPECT_EQ(dirty.sessions[0]["revoquee"], false);
}

TEST(TeamState, SnapshotTablesAndQueueOverlay) {
  WifiState state;
  state.tables["t"] = Json::array({{{"id", "keep"}}});
  // A "tables" member that is not an object is ignored, and the table already held is kept.
  apply_snapshot(state, {{"tables", "pas un objet"}});
  EXPECT_EQ(state.tables["t"].size(), 1u);
  const std::uint64_t revision = state.revision;
  // A snapshot that is not an object at all still raises the revision by exactly one, but it
  // leaves the tables as they were.
  apply_snapshot(state, Json::array({1, 2}));
  EXPECT_EQ(state.revision, revision + 1);
  EXPECT_EQ(state.tables["t"].size(), 1u);

  // Queued changes are laid over each snapshot's tables. The two upserts of r1 end as one row
  // holding the later v 2. A delete makes "videe" exist as an empty table. An upsert with an empty
  // table name is dropped, and the unknown type "autre" changes nothing.
  state.mutations = {
      {{"type", "upsert"}, {"table", "nouvelle"}, {"record", {{"id", "r1"}, {"v", 1}}}},
      {{"type", "upsert"}, {"table", "nouvelle"}, {"record", {{"id", "r1"}, {"v", 2}}}},
      {{"type", "delete"}, {"table", "videe"}, {"id", "x"}},
      {{"type", "upsert"}, {"table", ""}, {"record", {{"id", "r9"}}}},
      {{"type", "autre"}, {"table", "t"}},
  };
  // The snapshot brings "t" as an empty array. Since "autre" is ignored, "t" stays empty after the
  // overlay.
  apply_snapshot(state, {{"tables", {{"t", Json::array()}}}});
  EXPECT_EQ(state.tables["nouvelle"], Json::array({{{"id", "r1"}, {"v", 2}}}));
  EXPECT_EQ(state.tables["videe"], Json::array());
  EXPECT_EQ(state.tables["t"], Json::array());
  EXPECT_EQ(state.tables.count(""), 0u);
}

// The owner pushes its last text again while nothing changed on its side; a collaborator's
// change stored since then must not be laid over by that older text.
TEST(TeamState, RepeatedSnapshotTextIsNotAppliedAgain) {
  // maj_snapshot_wifi remembers the last text it applied. Sending the same text again must not lay
  // older rows over a collaborator's change stored since then.
  WifiRuntime runtime;
  std::string error;
  const std::string first = Json{{"tables", {{"module1", Json::array({{{"id", "a"}, {"version_enregistrement", 1}}})}}}}.dump();
  ASSERT_TRUE(maj_snapshot_wifi(runtime, first, error).has_value()) << error;
  WifiState& state = runtime.shared->state;
  const std::uint64_t revision = state.revision;
  // Stands in for a collaborator's change stored after the first push: the record is now at
  // version 2 in memory.
  state.tables["module1"] = Json::array({{{"id", "a"}, {"version_enregistrement", 2}}});

  // The identical text gives "ok" at the unchanged revision, and the record keeps version 2 rather
  // than going back to 1.
  EXPECT_EQ(*maj_snapshot_wifi(runtime, first, error), Json({{"ok", true}, {"revision", revision}}).dump());
  EXPECT_EQ(state.tables["module1"][0]["version_enregistrement"], 2);

  // Different text is applied: the revision goes up by one and the record takes version 3.
  const std::string second = Json{{"tables", {{"module1", Json::array({{{"id", "a"}, {"version_enregistrement", 3}}})}}}}.dump();
  EXPECT_EQ(*maj_snapshot_wifi(runtime, second, error), Json({{"ok", true}, {"revision", revision + 1}}).dump());
  EXPECT_EQ(state.tables["module1"][0]["version_enregistrement"], 3);
  // Text that does not parse fails with no value and does not take the place of the remembered
  // text, so sending "second" again is still treated as a repeat and the revision stays at
  // revision + 1.
  EXPECT_FALSE(maj_snapshot_wifi(runtime, "{x", error).has_value());
  EXPECT_EQ(*maj_snapshot_wifi(runtime, second, error), Json({{"ok", true}, {"revision", revision + 1}}).dump());
}

// Checks the state file byte for byte, the journal beside it, the file and folder permissions,
// that no other file is left in the folder, and how the package identifier becomes a folder name.
TEST(TeamState, StateFileBytesAndModes) {
  TeamFixture fixture;
  WifiState& state = fixture.state();
  state.sessions = {session("s1", kT0 + 5, false)};
  state.applied_ops.load(Json(), Json({"u1", "u2"}));
  state.revision = 7;
  // persist_wifi_state returns whether the write succeeded; the assertion stops the test if it did
  // not.
  ASSERT_TRUE(persist_wifi_state(state, fixture.home.env()));
  const auto path = fixture.home.state_file();
  const std::string text = read_text(path);
  const Json file = Json::parse(text);
  const std::string generation = file["journal"];
  // The journal generation is a 16-character text. It appears both in the state file and in the
  // journal's header line, which ties the two files together.
  EXPECT_EQ(generation.size(), 16u);
  // The expected text shows compact JSON with keys in sorted order: empty lists are still written
  // for each collection, and revision_confirmation is written as 0.
  EXPECT_EQ(text, R"({"accepted_ahead":[],"applied_op_uuids":["u1","u2"],"applied_ops_by_account":{},"deletions_awaiting_owner":[],"journal":")" + generation + R"(","mutations":[],"revision":7,"revision_confirmation":0,"sessions":[)"
                      R"({"compte_id":"c-op","derniere_activite_ms":1767225600000,"expire_le_ms":1767225600005,)"
                      R"("revoquee":false,"token":"s1"}],"tombstones":[]})");
  // The journal beside it names the state file it follows.
  const auto journal = journal_path_for(path);
  // The journal starts as a single header line naming the generation, ended by a newline, with no
  // steps after it.
  EXPECT_EQ(read_text(journal), R"({"journal":")" + generation + "\"}\n");
  struct stat info{};
  // Both files are readable and writable by the owner only (0600), and the folder that holds them
  // is 0700.
  for (const auto& file_path : {path, journal}) {
    ASSERT_EQ(::stat(file_path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file_path;
  }
  // The state file's parent folder is checked separately, because its permissions are set apart
  // from the files inside it.
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Nothing else is left in the folder (no temporary file).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 2);
  // The folder name is the sanitised package identifier.
  state.identifiant_paquet = "../é/x";
  // A package identifier with path separators and non-ASCII bytes is turned into underscores, so
  // it cannot climb out of the data folder.
  EXPECT_EQ(wifi_state_path(fixture.home.env(), state.identifiant_paquet), fixture.home.root / "data/TALVEK/___x/wifi_state.json");
  state.identifiant_paquet = "...";
  // An identifier made only of dots falls back to the default package folder.
  EXPECT_EQ(wifi_state_path(fixture.home.env(), state.identifiant_paquet), fixture.home.root / "data/TALVEK/com.talvek.app/wifi_state.json");
  // An environment lookup that finds nothing gives no path at all, rather than a path relative to
  // some default root.
  EXPECT_FALSE(wifi_state_path([](std::string_view) { return std::nullopt; }, "x"));
}

// The file holds three sessions: one revoked, one whose expiry equals the reload time of kT0, and
// one idle for 600,000 ms but not yet expired. Only the idle one survives, so an expiry equal to
// now counts as expired, and idleness alone does not drop a session on reload.
TEST(TeamState, ReloadFiltersSessionsAndKeepsTheLargerRevision) {
  TeamFixture fixture;
  std::filesystem::create_directories(fixture.home.state_file().parent_path());
  // applied_op_uuids mixes texts with a number and a null. Only the texts "a" and "b" are
  // remembered.
  std::ofstream(fixture.home.state_file())
      << Json{{"applied_op_uuids", {"a", 3, "b", nullptr}},
              {"revision", 5},
              {"sessions",
               {session("revoked", kT0 + 10, true), session("expired", kT0, false), session("idle", kT0 + 10, false, kT0 - 600'000)}}}
             .dump();
  WifiState& state = fixture.state();
  state.revision = 9;
  // Memory holds revision 9 and the file holds 5. Reload keeps the larger value, so the revision
  // never goes back.
  reload_wifi_state(state, fixture.home.env(), kT0);
  ASSERT_EQ(state.sessions.size(), 1u);
  EXPECT_EQ(state.sessions[0]["token"], "idle");
  EXPECT_EQ(remembered_ops(state), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(state.revision, 9u);
  // With memory lowered to 2, the same reload now raises it to the file's 5.
  state.revision = 2;
  reload_wifi_state(state, fixture.home.env(), kT0);
  EXPECT_EQ(state.revision, 5u);

  // A temporary file left by a crash is dropped at the next start.
  const auto stale = fixture.home.state_file().parent_path() / ".talvek-123-0.tmp";
  // A leftover temporary file next to the state file, named like the ones an interrupted write
  // leaves, must be deleted by the next reload.
  std::ofstream(stale) << "{";
  reload_wifi_state(state, fixture.home.env(), kT0);
  EXPECT_FALSE(std::filesystem::exists(stale));

  // A state file that does not parse at all does not wipe what memory already holds: the one
  // session loaded before is still there.
  std::ofstream(fixture.home.state_file()) << "{pas du json";
  reload_wifi_state(state, fixture.home.env(), kT0);
  EXPECT_EQ(state.sessions.size(), 1u);
}

// Shows that a start done while the server already runs reloads from the file but merges sessions
// by token, so a session's newer in-memory activity is not replaced by the older time on disk.
TEST(TeamState, ReloadMergesSessionsByTokenKeepingActivityInMemory) {
  TeamFixture fixture;
  const std::string token = fixture.login("moussa");
  fixture.time.advance(60'000);
  ASSERT_EQ(fixture.get("/api/wifi/snapshot", "", token).status, 200);
  const TeamSettings settings = fixture.loopback();
  // A second start while running: the session keeps its in-memory activity time.
  fixture.runtime.running->store(true);
  // The running flag is raised only for this call, so start_wifi_server sees a server that is
  // already running, and it is lowered again straight after.
  const auto status = Json::parse(
      start_wifi_server(fixture.runtime, 0, seeded_snapshot().dump(), std::make_shared<TeamSettings>(settings), nullptr).text);
  fixture.runtime.running->store(false);
  EXPECT_EQ(status["actif"], true);
  ASSERT_EQ(fixture.state().sessions.size(), 1u);
  // The 60,000 ms added by the snapshot request is kept on the session.
  EXPECT_EQ(fixture.state().sessions[0]["derniere_activite_ms"], kT0 + 60'000);
}

// A change the server acknowledged with 200 must still be handed to the owner after the process
// stops, even though the restart uses a snapshot built before that change.
TEST(TeamState, AcknowledgedChangeSurvivesARestart) {
  TempHome home;
  FakeClock time;
  std::string op;
  {
    TeamFixture owner;
    owner.context.env = home.env();
    const std::string token = owner.login("patron");
    const auto answer = owner.post(
        "/api/wifi/mutate",
        {{"type", "upsert"}, {"table", "economat_vivres_dons_nature"}, {"op_uuid", "op-1"}, {"record", {{"id", "riz"}}}}, token);
    ASSERT_EQ(answer.status, 200);
  }
  // A new process: the owner restarts the server with a snapshot built before the change.
  WifiRuntime runtime;
  // A separate FakeClock and settings for the restarted process, pointed at the same home folder
  // the first fixture wrote to.
  TeamSettings settings = loopback_team_settings(home.env());
  settings.clock = time.clock();
  {
    std::lock_guard lock(runtime.shared->mutex);
    // The snapshot is applied first and the file second, as a restart does, so that the queued
    // "riz" change read from the file is laid over a snapshot that lacks it.
    apply_snapshot(runtime.shared->state, seeded_snapshot());
    reload_wifi_state(runtime.shared->state, settings.env, time.clock()());
    EXPECT_EQ(runtime.shared->state.tables["economat_vivres_dons_nature"][0]["id"], "riz");
  }
  // pull_and_confirm hands over the queued change and confirms it. After that its op_uuid is
  // remembered as applied.
  const Json pull = pull_and_confirm(runtime, settings);
  ASSERT_EQ(pull["mutations"].size(), 1u);
  EXPECT_EQ(pull["mutations"][0]["op_uuid"], "op-1");
  EXPECT_EQ(remembered_ops(runtime.shared->state), std::vector<std::string>{"op-1"});
  // Stored by the owner: a further restart hands nothing over again.
  WifiRuntime again;
  // A third process loading the same folder finds an empty queue, which shows the confirmation
  // itself was written to disk.
  reload_wifi_state(again.shared->state, settings.env, time.clock()());
  EXPECT_TRUE(again.shared->state.mutations.empty());
}

// While it lives, no file of this process may grow: every write that would fails, as on a full
// disk.
class RefusedWrites {
 public:
  // Lowers the soft RLIMIT_FSIZE of the whole process to 0 while keeping the hard limit, so every
  // write that would make any file larger fails, whichever thread does it.
  RefusedWrites() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Without ignoring SIGXFSZ, the first write past the limit would kill the process instead of
    // returning an error to the server's code.
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit none{0, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &none);
  }
  // Puts back the saved limit and the previous handler, in that order, so that writes work again
  // once the scope ends.
  ~RefusedWrites() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  // Copying is deleted, so only one object restores the saved limit.
  RefusedWrites(const RefusedWrites&) = delete;
  RefusedWrites& operator=(const RefusedWrites&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

// A change is accepted only once it is on disk. If the write fails, the server answers 503, keeps
// nothing of the change, and does not remember its op_uuid, so the same change sent again later is
// applied. A confirmation that cannot be written is refused in the same way.
TEST(TeamState, ChangesThatCannotBeStoredAreRefusedAndAConfirmationThatCannotIsToo) {
  TempHome home;
  FakeClock time;
  TeamSettings settings = loopback_team_settings(home.env());
  settings.clock = time.clock();
  const Json change = {{"type", "upsert"},
                       {"table", "economat_vivres_dons_nature"},
                       {"op_uuid", "op-riz"},
                       {"record", {{"id", "riz"}, {"quantite", 3}}}};
  const Json removal = {{"type", "delete"}, {"table", "enfants_pensionnaires_orphelinat"}, {"op_uuid", "op-del"}, {"id", "e1"}};
  {
    TeamFixture owner;
    owner.context.env = home.env();
    const std::string token = owner.login("patron");
    ASSERT_FALSE(token.empty());
    const std::uint64_t revision = owner.state().revision;
    std::vector<HttpAnswer> answers;
    {
      RefusedWrites full;
      // Both an upsert and a delete are sent while writes are refused, to cover both kinds of
      // change.
      for (const Json& refused : {change, removal}) answers.push_back(owner.post("/api/wifi/mutate", refused, token));
    }
    for (const HttpAnswer& answer : answers) {
      EXPECT_EQ(answer.status, 503) << answer.body;
      EXPECT_EQ(owner.json(answer)["erreur"],
                "Modification non enregistrée : l'appareil maître ne peut pas écrire ses données (disque plein ?). Elle "
                "reste en attente et sera renvoyée.");
    }
    // Nothing of either change is left behind.
    EXPECT_TRUE(owner.state().mutations.empty());
    // The refused op_uuids are not remembered, so a retry cannot be answered as already done.
    EXPECT_EQ(owner.state().applied_ops.size(), 0u);
    EXPECT_EQ(owner.state().revision, revision);
    EXPECT_FALSE(owner.state().tables.contains("economat_vivres_dons_nature"));
    // The deletion of e1 did not take effect: the seeded children table still holds its one row,
    // and no tombstone was made.
    EXPECT_EQ(owner.state().tables["enfants_pensionnaires_orphelinat"].size(), 1u);
    EXPECT_TRUE(owner.state().tombstones.empty());

    // The collaborator sends the change again once there is room: it is applied, not "already done".
    auto answer = owner.post("/api/wifi/mutate", change, token);
    // Once writes work again, the very same change is stored with 200.
    ASSERT_EQ(answer.status, 200) << answer.body;
    // The answer has no "idempotent" key, so the change was applied fresh rather than matched to
    // the refused attempt.
    EXPECT_FALSE(owner.json(answer).contains("idempotent"));

    // The owner's word that cannot be written is refused, and the change stays queued.
    {
      RefusedWrites full;
      // A pull itself still works while writes are refused: it lists the one queued change.
      EXPECT_EQ(Json::parse(tirer_mutations_wifi(owner.runtime, settings))["mutations"].size(), 1u);
      std::string error;
      // Confirming that change fails with kConfirmationNotStored, and the queue keeps it, so the
      // owner will get it again.
      EXPECT_FALSE(confirmer_mutations_wifi(owner.runtime, Json({"op-riz"}), settings, error));
      EXPECT_EQ(error, kConfirmationNotStored);
    }
    EXPECT_EQ(owner.state().mutations.size(), 1u);
  }  // the process ends without the owner having stored the change

  // Each call builds a new runtime the way a restart does: the seeded snapshot first, then the
  // files in the shared home folder.
  auto restart = [&] {
    auto runtime = std::make_unique<WifiRuntime>();
    std::lock_guard lock(runtime->shared->mutex);
    apply_snapshot(runtime->shared->state, seeded_snapshot());
    reload_wifi_state(runtime->shared->state, settings.env, time.clock()());
    return runtime;
  };
  auto runtime = restart();
  // After the restart the change whose confirmation failed is handed over again, and this time it
  // is confirmed.
  Json pull = pull_and_confirm(*runtime, settings);
  ASSERT_EQ(pull["mutations"].size(), 1u);
  EXPECT_EQ(pull["mutations"][0]["op_uuid"], "op-riz");
  // A further pull from the same runtime finds nothing left in the queue.
  EXPECT_EQ(Json::parse(tirer_mutations_wifi(*runtime, settings))["mutations"], Json::array());
  // A fresh restart also finds nothing, which shows the second confirmation reached the disk.
  EXPECT_EQ(Json::parse(tirer_mutations_wifi(*restart(), settings))["mutations"], Json::array());
}

// Runs lay_journal_over on one base state file for each case. The base holds applied a,b, queue
// a,b, revision 5 and sessions t1 for c1 and t2 for c2. Each case checks the return value, which
// tells whether the journal could be read whole, and the resulting applied list, queue, revision
// and tokens.
TEST(TeamState, JournalStepsAreLaidOverTheStateFileAndADamagedLineIsSkipped) {
  const Json base = {{"applied_op_uuids", {"a", "b"}},
                     {"journal", "g1"},
                     {"mutations", {{{"op_uuid", "a"}}, {{"op_uuid", "b"}}}},
                     {"revision", 5},
                     {"sessions", {{{"token", "t1"}, {"compte_id", "c1"}}, {{"token", "t2"}, {"compte_id", "c2"}}}}};
  const std::string header = "{\"journal\":\"g1\"}\n";
  // The garder value of 3 keeps only the last three remembered operations: applying c gives a,b,c,
  // and then applying d gives b,c,d.
  const std::string change = R"({"modification":{"garder":3,"mutation":{"op_uuid":"c"},"op_uuid":"c"},"revision":6})" "\n";
  const std::string change2 = R"({"modification":{"garder":3,"mutation":{"op_uuid":"d"},"op_uuid":"d"},"revision":7})" "\n";
  // Written by earlier versions when a pull handed the first changes over.
  const std::string pulled = R"({"remis":2,"revision":4})" "\n";
  // "inconnue" is not queued, so it is skipped. Confirming a and c removes only those two from the
  // queue, which leaves b,d.
  const std::string confirmed = R"({"confirme":["a","c","inconnue"],"revision":7})" "\n";
  // Replaces every session of account c1 with the listed ones. t1 goes, t3 is added after t2, and
  // c2's session is untouched.
  const std::string sessions = R"({"compte_id":"c1","revision":7,"sessions":[{"compte_id":"c1","token":"t3"}]})" "\n";
  // One scenario: the journal text, and what the state must hold afterwards. whole is the expected
  // return value of lay_journal_over.
  struct Case {
    std::string label;
    std::string journal;
    Json uuids;
    Json queue;
    std::uint64_t revision;
    Json tokens;
    bool whole;
  };
  // In the hand-over case, "remis":2 takes the first two queued entries, a and b, off the front of
  // the queue, which leaves c,d. It is applied even though its revision of 4 is below the file's
  // 5.
  const std::vector<Case> cases = {
      {"no journal", "", {"a", "b"}, {"a", "b"}, 5, {"t1", "t2"}, true},
      {"an earlier version's hand-over", header + change + change2 + pulled + sessions, {"b", "c", "d"}, {"c", "d"}, 7, {"t2", "t3"}, true},
      {"the owner's confirmation", header + change + change2 + confirmed, {"b", "c", "d"}, {"b", "d"}, 7, {"t1", "t2"}, true},
      {"a line cut short", header + change + change2.substr(0, 30), {"a", "b", "c"}, {"a", "b", "c"}, 6, {"t1", "t2"}, true},
      {"a line without its break", header + change + change2.substr(0, change2.size() - 1), {"a", "b", "c"}, {"a", "b", "c"}, 6, {"t1", "t2"}, true},
      {"an unreadable line", header + change + "{pas\n" + change2, {"b", "c", "d"}, {"a", "b", "c", "d"}, 7, {"t1", "t2"}, false},
      {"a line that is no step", header + "[1]\n" + change, {"a", "b", "c"}, {"a", "b", "c"}, 6, {"t1", "t2"}, false},
      {"another state file's journal", "{\"journal\":\"g0\"}\n" + change, {"a", "b"}, {"a", "b"}, 5, {"t1", "t2"}, true},
      {"no header", change + change2, {"b", "c", "d"}, {"a", "b", "c", "d"}, 7, {"t1", "t2"}, false},
  };
  // Each case starts from its own copy of base, so no case sees another case's changes.
  for (const auto& c : cases) {
    Json file = base;
    // A final line cut short, with or without its newline, is dropped and still counts as whole,
    // because it is what a crash in mid-write leaves. A damaged line in the middle, a line that is
    // not a step, or a missing header gives false, yet the readable steps after it are still
    // applied. A header naming another generation applies nothing.
    EXPECT_EQ(lay_journal_over(file, c.journal), c.whole) << c.label;
    Json queue = Json::array();
    for (const Json& m : file["mutations"]) queue.push_back(m["op_uuid"]);
    Json tokens = Json::array();
    for (const Json& t : file["sessions"]) tokens.push_back(t["token"]);
    EXPECT_EQ(file["applied_op_uuids"], c.uuids) << c.label;
    EXPECT_EQ(queue, c.queue) << c.label;
    EXPECT_EQ(file["revision"], c.revision) << c.label;
    EXPECT_EQ(tokens, c.tokens) << c.label;
  }
  // A state file without its journal's name follows no journal.
  Json unnamed = base;
  // Without a "journal" member the state file is tied to no generation, so even a journal with a
  // matching header adds nothing and still reports whole.
  unnamed.erase("journal");
  EXPECT_TRUE(lay_journal_over(unnamed, header + change));
  EXPECT_EQ(unnamed["applied_op_uuids"], Json({"a", "b"}));
}

// Tombstones follow journal steps: a deletion adds its marker, restoring the record removes it, an
// upsert left to the owner keeps it, and a second deletion of the same record replaces the marker
// instead of adding a copy.
TEST(TeamState, DeletionMarkersFollowTheJournalsChanges) {
  const Json marker = {{"deleted_at", "2026-01-01T00:00:00.000Z"}, {"deleted_by", "moussa"}, {"id", "e1"}, {"table", "t"}};
  const Json other = {{"deleted_at", "2025-01-01T00:00:00.000Z"}, {"deleted_by", "patron"}, {"id", "e2"}, {"table", "t"}};
  // Builds one journal line for a change by account c-op at revision 9, with the change's digest,
  // and the tombstone only when one is given.
  auto step = [](const std::string& op, const Json& mutation, const Json& with_marker = nullptr) {
    return dump_json(journal_change(op, mutation, "c-op", change_digest(mutation), 9, with_marker)) + "\n";
  };
  const std::string deletion = step("d", {{"id", "e1"}, {"op_uuid", "d"}, {"table", "t"}, {"type", "delete"}}, marker);
  const std::string restored = step("u", {{"op_uuid", "u"}, {"record", {{"id", "e1"}}}, {"table", "t"}, {"type", "upsert"}});
  // The kOwnerDecidesKey flag marks an edit left to the owner's decision. It does not remove a
  // tombstone.
  const std::string left_to_owner =
      step("o", {{"op_uuid", "o"}, {"record", {{"id", "e1"}}}, {"table", "t"}, {"type", "upsert"}, {kOwnerDecidesKey, true}});
  struct Case {
    std::string label;
    Json held;  // the state file's markers; null: a file written before it kept them
    std::string steps;
    Json markers;
  };
  // A held value of null leaves "tombstones" out of the file, as in a state file written without
  // that member, and the first deletion creates it.
  const std::vector<Case> cases = {
      {"a deletion", nullptr, deletion, {marker}},
      {"a deletion, the record brought back", {other}, deletion + restored, {other}},
      {"a deletion, then an edit left to the owner", {other}, deletion + left_to_owner, {other, marker}},
      {"a second deletion replaces the marker", {marker}, deletion, {marker}},
  };
  for (const auto& c : cases) {
    Json file = {{"applied_op_uuids", Json::array()}, {"journal", "g1"}, {"mutations", Json::array()}, {"revision", 1}};
    // The file's own markers are added only when the case gives some.
    if (!c.held.is_null()) file["tombstones"] = c.held;
    ASSERT_TRUE(lay_journal_over(file, "{\"journal\":\"g1\"}\n" + c.steps)) << c.label;
    // Markers keep their order: those held in the file come first, and those the journal adds are
    // appended after them.
    EXPECT_EQ(file["tombstones"], c.markers) << c.label;
  }
}

// Each accepted change leaves its operation with its account and digest; a member's deletion also
// leaves what awaits the owner's data, until a step says the owner's data shows it.
TEST(TeamState, JournalStepsKeepOperationsAndDeletionsAwaitingTheOwner) {
  // A deletion marker for e1, and what stays awaited until the owner's data shows the deletion. It
  // also remembers version 5, the version the deletion removed.
  const Json marker = {{"deleted_at", "2026-01-01T00:00:00.000Z"}, {"deleted_by", "awa"}, {"id", "e1"}, {"table", "t"}};
  const Json awaited = {{"marqueur", marker}, {"op_uuid", "d"}, {"version", 5}};
  const Json edit = {{"op_uuid", "a"}, {"record", {{"id", "e2"}}}, {"table", "t"}, {"type", "upsert"}};
  const Json left_to_owner = {{"op_uuid", "o"}, {"record", {{"id", "e1"}}}, {"table", "t"}, {"type", "upsert"}, {kOwnerDecidesKey, true}};
  const Json deletion = {{"id", "e1"}, {"op_uuid", "d"}, {"table", "t"}, {"type", "delete"}};
  // Each step becomes one JSON line ended by a newline, which is the shape lay_journal_over reads.
  auto line = [](const Json& step) { return dump_json(step) + "\n"; };
  // Three accepted steps: an edit by c-op, a deletion by c-pass carrying its marker and awaited
  // entry, and an edit by c-op left to the owner.
  const std::string steps = line(journal_change("a", edit, "c-op", "aaaaaaaaaaaaaaaa", 2)) +
                            line(journal_change("d", deletion, "c-pass", "dddddddddddddddd", 3, marker, awaited)) +
                            line(journal_change("o", left_to_owner, "c-op", "oooooooooooooooo", 4));
  struct Case {
    std::string label;
    std::string journal;
    Json awaiting;
  };
  // Owner data that lists e1 in table t ends the awaited deletion. Owner data that lists only e9
  // leaves it in place.
  const std::vector<Case> cases = {
      {"the changes", steps, {awaited}},
      {"the owner's data shows the deletion", steps + line(journal_owner_data({{{"id", "e1"}, {"table", "t"}}}, Json::array(), 5)), Json::array()},
      {"it shows another record's", steps + line(journal_owner_data({{{"id", "e9"}, {"table", "t"}}}, Json::array(), 5)), {awaited}},
  };
  for (const auto& c : cases) {
    // A state file an earlier build wrote: operations named alone.
    Json file = {{"applied_op_uuids", {"ancienne"}}, {"journal", "g1"}, {"mutations", Json::array()}, {"revision", 1}};
    // Journal operations do not go into applied_op_uuids, which keeps only "ancienne" from the
    // file. They are recorded per account with their digests instead.
    ASSERT_TRUE(lay_journal_over(file, "{\"journal\":\"g1\"}\n" + c.journal)) << c.label;
    EXPECT_EQ(file["applied_op_uuids"], Json({"ancienne"})) << c.label;
    // The c-pass list has a single [op, digest] pair, so it is built with Json::array explicitly:
    // a braced list of two-element lists whose first item is a string would otherwise become a
    // JSON object. In c-op's list, the left-to-owner operation carries a third element, 1.
    EXPECT_EQ(file["applied_ops_by_account"], (Json{{"c-op", {{"a", "aaaaaaaaaaaaaaaa"}, {"o", "oooooooooooooooo", 1}}},
                                                    {"c-pass", Json::array({Json::array({"d", "dddddddddddddddd"})})}}))
        << c.label;
    // All three changes stay queued whatever the owner's data says. Only the awaited list changes.
    EXPECT_EQ(file["deletions_awaiting_owner"], c.awaiting) << c.label;
    EXPECT_EQ(file["mutations"].size(), 3u) << c.label;
  }
}

// A member's deletion reaches the owner's device with the version it removed here, so that the
// owner applies it only over that version: as queued, after a restart, and when an earlier build
// queued it without one (its awaited marker remembers the version; with no marker, none is made up).
TEST(TeamState, ADeletionIsHandedOverWithTheVersionItRemoved) {
  // The seeded table whose row e1 the deletion removes.
  const std::string table = "enfants_pensionnaires_orphelinat";
  // Pulls without confirming and returns the first queued delete, or null if there is none.
  // Because nothing is confirmed, the queue stays the same for the next pull.
  const auto handed_delete = [](WifiRuntime& runtime, const TeamSettings& settings) {
    const Json pull = Json::parse(tirer_mutations_wifi(runtime, settings));
    for (const Json& change : pull["mutations"]) {
      if (change.value("type", "") == "delete") return change;
    }
    return Json();
  };
  // What the owner must receive: the id and op_uuid, the sender's name, and base_version 5, the
  // version of e1 when it was deleted here.
  const Json expected = {{"base_version", 5}, {"id", "e1"}, {"op_uuid", "op-del"}, {"table", table}, {"type", "delete"}, {"utilisateur", "patron"}};
  {
    TeamFixture fixture;
    const auto answer = fixture.post("/api/wifi/mutate", {{"type", "delete"}, {"table", table}, {"op_uuid", "op-del"}, {"id", "e1"}}, fixture.login("patron"));
    ASSERT_EQ(answer.status, 200) << answer.body;
    // Checked right after the 200 answer, while the change is still in memory.
    EXPECT_EQ(handed_delete(fixture.runtime, fixture.loopback()), expected) << "as queued";
    // A new process on the same folder, started with the owner's snapshot, which still holds v5.
    WifiRuntime again;
    {
      std::lock_guard lock(again.shared->mutex);
      apply_snapshot(again.shared->state, seeded_snapshot());
      // The fixture's home folder is reloaded over the seeded snapshot, so the queue comes from
      // disk and base_version must have been written with it.
      reload_wifi_state(again.shared->state, fixture.home.env(), kT0);
    }
    EXPECT_EQ(handed_delete(again, fixture.loopback()), expected) << "after a restart";
  }

  // What an earlier build wrote: the queued deletion without a base, the awaited marker with the version.
  const Json marker = {{"deleted_at", "2026-01-01T00:00:00.000Z"}, {"deleted_by", "patron"}, {"id", "e1"}, {"table", table}};
  const Json awaited = {{"marqueur", marker}, {"op_uuid", "op-del"}, {"version", 5}};
  // A queued deletion stored without base_version. The cases check whether the awaited entry can
  // supply the version.
  Json earlier = expected;
  earlier.erase("base_version");
  // The awaited marker remembers version 5, so on reload the queued deletion gains base_version 5
  // from it.
  const Json file_with = {{"deletions_awaiting_owner", {awaited}}, {"mutations", {earlier}}, {"revision", 40}, {"sessions", Json::array()}, {"tombstones", {marker}}};
  Json file_without = file_with;
  file_without.erase("deletions_awaiting_owner");
  const Json journal_base = {{"journal", "g1"}, {"mutations", Json::array()}, {"revision", 40}, {"sessions", Json::array()}, {"tombstones", Json::array()}};
  // The same deletion reaching the queue through a journal step, with the awaited entry, laid over
  // a state file whose queue is empty.
  const std::string journal = "{\"journal\":\"g1\"}\n" + dump_json(journal_change("op-del", earlier, "c-owner", "dddddddddddddddd", 41, marker, awaited)) + "\n";
  struct Case {
    std::string label;
    Json file;
    std::string journal;
    Json handed;
  };
  // Without an awaited entry nothing tells the version, so the deletion is handed over exactly as
  // stored, without base_version.
  const std::vector<Case> cases = {
      {"a state file an earlier build wrote", file_with, "", expected},
      {"its journal", journal_base, journal, expected},
      {"no awaited marker to tell the version", file_without, "", earlier},
  };
  // Each case gets a fresh fixture and folder, writes the files directly, then reloads under the
  // mutex, as at start.
  for (const Case& c : cases) {
    TeamFixture fixture;
    std::filesystem::create_directories(fixture.home.state_file().parent_path());
    std::ofstream(fixture.home.state_file()) << dump_json(c.file);
    if (!c.journal.empty()) std::ofstream(journal_path_for(fixture.home.state_file())) << c.journal;
    {
      std::lock_guard lock(fixture.runtime.shared->mutex);
      reload_wifi_state(fixture.state(), fixture.home.env(), kT0);
    }
    EXPECT_EQ(handed_delete(fixture.runtime, fixture.loopback()), c.handed) << c.label;
  }
}

// A deletion an earlier build's owner stored without its version, then stopped before applying:
// every pull names the version its awaited marker remembers while the owner says it holds that
// deletion, even over an edit the owner made since; once the owner no longer holds it, the marker
// goes as before (the owner kept or brought back the record) and the record is served again.
TEST(TeamState, AnAwaitedDeletionNamesItsVersionWhileTheOwnerHoldsItWithoutOne) {
  // A deletion already confirmed but still awaited. Each pull must name its op_uuid with
  // base_version 5 for as long as the owner still holds the deletion. Once the owner's data
  // neither holds it nor answers it, the marker goes and e1 is served again.
  const Json marker = {{"deleted_at", "2026-01-01T00:00:00.000Z"}, {"deleted_by", "moussa"}, {"id", "e1"}, {"table", kChildrenTable}};
  // The state file once the owner confirmed the deletion: nothing queued, the marker awaited.
  const Json file = {{"deletions_awaiting_owner", {{{"marqueur", marker}, {"op_uuid", "op-del"}, {"version", 5}}}},
                     {"mutations", Json::array()},
                     {"revision", 40},
                     {"revision_confirmation", 40},
                     {"sessions", Json::array()},
                     {"tombstones", {marker}}};
  // What the pull's "suppressions_attendues" is expected to list while the deletion is awaited.
  const Json named = Json::array({{{"base_version", 5}, {"op_uuid", "op-del"}}});
  // An owner snapshot in which e1 has the given version. It can also report that the owner holds
  // op-del, or that it has applied everything confirmed up to 40, the file's
  // revision_confirmation.
  const auto owner_snapshot = [](std::uint64_t version, bool holds, bool answered) {
    Json snapshot = seeded_snapshot();
    snapshot["tables"][kChildrenTable][0]["version_enregistrement"] = version;
    // "suppressions_retenues" lists what the owner still holds. Leaving it out stands for an owner
    // that reports nothing about held deletions.
    if (holds) snapshot["suppressions_retenues"] = {"op-del", 7};
    if (answered) snapshot["confirmations_appliquees"] = 40;
    return snapshot;
  };
  // True when e1 is among the served rows of the children table.
  const auto served = [](const WifiState& state) {
    const Json& rows = state.tables.at(kChildrenTable);
    return std::any_of(rows.begin(), rows.end(), [](const Json& row) { return text_of(row, "id") == "e1"; });
  };
  struct Case {
    std::string label;
    std::uint64_t version;
    bool holds;
    Json named;
  };
  // With the record unchanged at 5, the deletion stays named whether or not the owner reports
  // holding it. At 6 it stays named only while the owner holds it. At 6 with nothing held, the
  // record was kept or brought back: nothing is named and e1 is served.
  const std::vector<Case> cases = {
      {"the record unchanged, the deletion held", 5, true, named},
      {"the record unchanged, from an owner build that does not say", 5, false, named},
      {"the record edited since, the deletion held", 6, true, named},
      {"the record edited since, no deletion held: brought back", 6, false, Json::array()},
  };
  for (const Case& c : cases) {
    TeamFixture fixture;
    std::filesystem::create_directories(fixture.home.state_file().parent_path());
    std::ofstream(fixture.home.state_file()) << dump_json(file);
    // A new process on that folder, started with the owner's snapshot.
    WifiRuntime again;
    {
      std::lock_guard lock(again.shared->mutex);
      // The snapshot comes first and then the file, so the file's tombstone and awaited entry are
      // weighed against what the owner's data holds.
      apply_snapshot(again.shared->state, owner_snapshot(c.version, c.holds, false));
      reload_wifi_state(again.shared->state, fixture.home.env(), kT0);
    }
    const Json pull = Json::parse(tirer_mutations_wifi(again, fixture.loopback()));
    // Pulled without confirming, so the check reads only what the pull names.
    EXPECT_EQ(pull["suppressions_attendues"], c.named) << c.label;
    // While the deletion is named, e1 stays hidden by its tombstone. It is served again only when
    // nothing is named.
    EXPECT_EQ(served(again.shared->state), c.named.empty()) << c.label << ": served only once the marker went";
    if (c.named.empty()) continue;
    // The owner applies it (or keeps a conflict) and says its data answers everything it confirmed.
    {
      std::lock_guard lock(again.shared->mutex);
      // The owner no longer holds op-del and reports confirmations up to 40, so the awaited
      // deletion has been answered.
      apply_snapshot(again.shared->state, owner_snapshot(c.version, false, true));
    }
    // After that report, the next pull names no awaited deletion.
    EXPECT_EQ(Json::parse(tirer_mutations_wifi(again, fixture.loopback()))["suppressions_attendues"], Json::array()) << c.label << ": answered";
  }
}

// Read back, each accepted edit not left to the owner's decision is the record's version accepted
// ahead of the owner's data, until a member's deletion of the record or the owner's data serving
// it (at that version or a later one) ends it; a step older than the state file never takes a
// later version back.
TEST(TeamState, JournalStepsKeepTheVersionsAcceptedAheadOfTheOwner) {
  // Two versions of the same record e2. Version 3 is later than what the edit step brings.
  const Json version_2 = {{"id", "e2"}, {"nom", "A"}, {"op_uuid", "a"}, {"version_enregistrement", 2}};
  const Json version_3 = {{"id", "e2"}, {"nom", "B"}, {"op_uuid", "b"}, {"version_enregistrement", 3}};
  const Json edit = {{"op_uuid", "a"}, {"record", version_2}, {"table", "t"}, {"type", "upsert"}};
  const Json left_to_owner = {{"op_uuid", "o"}, {"record", {{"id", "e1"}}}, {"table", "t"}, {"type", "upsert"}, {kOwnerDecidesKey, true}};
  const Json deletion = {{"id", "e2"}, {"op_uuid", "d"}, {"table", "t"}, {"type", "delete"}};
  auto line = [](const Json& step) { return dump_json(step) + "\n"; };
  // An accepted edit by c-op at revision 2 that takes e2 to version 2.
  const std::string edited = line(journal_change("a", edit, "c-op", "aaaaaaaaaaaaaaaa", 2));
  // A step of the owner's data that serves e2 at the given version and lists no deletions.
  auto served = [&](std::uint64_t version) {
    return line(journal_owner_data(Json::array(), Json::array({{{"id", "e2"}, {"table", "t"}, {"version", version}}}), 3));
  };
  // The entries expected in "accepted_ahead": a whole record together with its table.
  const Json ahead_2 = {{"record", version_2}, {"table", "t"}};
  const Json ahead_3 = {{"record", version_3}, {"table", "t"}};
  struct Case {
    std::string label;
    Json held;
    std::string steps;
    Json ahead;
  };
  // Owner data at version 2 or later ends the entry, while version 1 leaves it. A held version 1
  // is replaced by the step's 2, but a held version 3 is kept over it. An entry for another record
  // survives owner data about e2. Confirmation alone never ends an entry.
  const std::vector<Case> cases = {
      {"an accepted edit", nullptr, edited, {ahead_2}},
      {"taken in by the owner, it stays", nullptr, edited + line(journal_confirmed({"a"}, 3)), {ahead_2}},
      {"an edit left to the owner", nullptr, line(journal_change("o", left_to_owner, "c-op", "oooooooooooooooo", 2)), Json::array()},
      {"a member's deletion ends it", nullptr, edited + line(journal_change("d", deletion, "c-pass", "dddddddddddddddd", 3)), Json::array()},
      {"the owner's data serves it", nullptr, edited + served(2), Json::array()},
      {"the owner's data serves a later one", nullptr, edited + served(4), Json::array()},
      {"the owner's data serves an older one", nullptr, edited + served(1), {ahead_2}},
      {"an edit replaces an older version", {{{"record", {{"id", "e2"}, {"version_enregistrement", 1}}}, {"table", "t"}}}, edited, {ahead_2}},
      {"a later version the state file holds stays", {ahead_3}, edited, {ahead_3}},
      {"another record's stays", {{{"record", {{"id", "e9"}}}, {"table", "t"}}}, edited + served(2), {{{"record", {{"id", "e9"}}}, {"table", "t"}}}},
  };
  // Each case starts from a state file at revision 1 with an empty queue, so only the steps decide
  // the result.
  for (const auto& c : cases) {
    Json file = {{"applied_op_uuids", Json::array()}, {"journal", "g1"}, {"mutations", Json::array()}, {"revision", 1}};
    // Some cases put entries in the file before the journal is replayed, to test how a step meets
    // what the file already holds.
    if (!c.held.is_null()) file["accepted_ahead"] = c.held;
    ASSERT_TRUE(lay_journal_over(file, "{\"journal\":\"g1\"}\n" + c.steps)) << c.label;
    // A missing "accepted_ahead" reads as an empty list, so a case that removes every entry can
    // compare against an empty array.
    EXPECT_EQ(file.value("accepted_ahead", Json::array()), c.ahead) << c.label;
  }
}

// The state file holds a version accepted ahead once: while its change waits for the owner, by
// that change's operation alone; once the owner took it in, whole. Both read back the same.
TEST(TeamState, AVersionAcceptedAheadIsWrittenOnce) {
  // A queued change must not be written twice just because it is also ahead of the owner. The
  // 2,000-byte note is counted in the file text to prove it.
  TeamFixture fixture;
  const std::string moussa = fixture.login("moussa");
  // Long and made of one repeated letter, so every copy of the record in the file can be found and
  // counted.
  const std::string note(2'000, 'n');
  const Json change = {{"type", "upsert"}, {"table", "enfants_pensionnaires_orphelinat"}, {"op_uuid", "op-a"}, {"base_version", 5},
                       {"record", {{"id", "e1"}, {"nom_enfant", "Ama"}, {"note", note}}}};
  const auto answer = fixture.post("/api/wifi/mutate", change, moussa);
  ASSERT_EQ(answer.status, 200) << answer.body;
  // The entry expected once the file is read back: the record exactly as the server answered it,
  // which can include fields the server added.
  const Json ahead = {{"record", fixture.json(answer)["record"]}, {"table", "enfants_pensionnaires_orphelinat"}};
  // Counts copies of the note that do not overlap, searching on from the end of each match.
  auto count = [&](const std::string& text) {
    std::size_t found = 0;
    for (auto at = text.find(note); at != std::string::npos; at = text.find(note, at + note.size())) ++found;
    return found;
  };

  // Writes the state file now, while the change is still queued.
  ASSERT_TRUE(persist_wifi_state(fixture.state(), fixture.home.env()));
  std::string text = read_text(fixture.home.state_file());
  // While the change is queued, the state file refers to it by op_uuid alone.
  EXPECT_EQ(Json::parse(text)["accepted_ahead"], Json::array({{{"op_uuid", "op-a"}}}));
  // The only copy of the note is in the queued change.
  EXPECT_EQ(count(text), 1u) << "the queued change holds the record";
  EXPECT_EQ(fixture.home.durable_state()["accepted_ahead"], Json::array({ahead}));

  // After the owner takes the change in, the queue is empty. durable_state reads the entry back
  // from the journal in full.
  pull_and_confirm(fixture.runtime, fixture.loopback());
  EXPECT_EQ(fixture.home.durable_state()["accepted_ahead"], Json::array({ahead})) << "from the journal, the queue emptied";
  // Writing the state file again now stores the record itself under accepted_ahead, still only
  // once.
  ASSERT_TRUE(persist_wifi_state(fixture.state(), fixture.home.env()));
  text = read_text(fixture.home.state_file());
  EXPECT_EQ(Json::parse(text)["accepted_ahead"], Json::array({ahead}));
  EXPECT_EQ(count(text), 1u);
}

// A state file whose entry names a change no longer queued (cut short, or edited by hand) leaves
// that entry out rather than stand in for a record it cannot show.
TEST(TeamState, AnEntryNamingNoQueuedChangeIsLeftOut) {
  // The only queued change, whose op_uuid "a" an entry points to.
  const Json queued = {{"op_uuid", "a"}, {"record", {{"id", "e2"}}}, {"table", "t"}, {"type", "upsert"}};
  Json file = {{"accepted_ahead", {{{"op_uuid", "a"}}, {{"op_uuid", "parti"}}, {{"record", {{"id", "e3"}}}, {"table", "t"}}}},
               {"mutations", {queued}}};
  // resolve_accepted_ahead turns a reference to a queued change into that change's record and
  // table, drops a reference to a change no longer queued, and keeps whole entries as they are.
  resolve_accepted_ahead(file);
  // The order is kept: the resolved "a" comes first, then e3. "parti" is gone.
  EXPECT_EQ(file["accepted_ahead"], (Json{{{"record", {{"id", "e2"}}}, {"table", "t"}}, {{"record", {{"id", "e3"}}}, {"table", "t"}}}));
}

// The files an earlier build left: a state file without versions accepted ahead loads with none,
// and its journal's edits, read back, stand as they would have been written now.
TEST(TeamState, AnEarlierBuildsFilesLoadWithTheVersionsTheyCanTell) {
  // The edit the journal holds: e1 at version 6, by moussa.
  const Json edit = {{"op_uuid", "op-a"},
                     {"record", {{"id", "e1"}, {"nom_enfant", "A"}, {"op_uuid", "op-a"}, {"version_enregistrement", 6}, {"modifie_par", "moussa"}}},
                     {"table", "enfants_pensionnaires_orphelinat"},
                     {"type", "upsert"},
                     {"utilisateur", "moussa"}};
  // Each case loads a state file that has no accepted_ahead member, with or without a journal, and
  // then sends a forced change based on version 5.
  struct Case {
    std::string label;
    std::string journal;
    std::uint16_t status;  // of a stale "keep mine" based on version 5, the one the owner serves
  };
  // With the state file alone nothing is ahead, so the forced change is applied. Once the
  // journal's edit and its confirmation are replayed, version 6 stands ahead of the owner's 5, and
  // the forced change meets a 409 conflict.
  const std::vector<Case> cases = {
      {"a state file alone", "", 200},
      {"with a journal holding an edit the owner took in", "{\"journal\":\"g1\"}\n" + dump_json(journal_change("op-a", edit, "c-op", "aaaaaaaaaaaaaaaa", 41)) +
                                                               "\n" + dump_json(journal_confirmed({"op-a"}, 42)) + "\n",
       409},
  };
  for (const Case& c : cases) {
    TeamFixture fixture;
    std::filesystem::create_directories(fixture.home.state_file().parent_path());
    // The same state file in both cases, tied to generation g1 so that the journal's header
    // matches.
    std::ofstream(fixture.home.state_file()) << R"({"applied_op_uuids":["op-ancienne"],"journal":"g1","mutations":[],"revision":40,"sessions":[],"tombstones":[]})";
    if (!c.journal.empty()) std::ofstream(journal_path_for(fixture.home.state_file())) << c.journal;
    {
      std::lock_guard lock(fixture.runtime.shared->mutex);
      reload_wifi_state(fixture.state(), fixture.home.env(), kT0);
    }
    // One entry ahead exactly when the journal held the confirmed edit.
    EXPECT_EQ(fixture.state().accepted_ahead.size(), c.status == 409 ? 1u : 0u) << c.label;
    const Json keep = {{"type", "upsert"}, {"table", "enfants_pensionnaires_orphelinat"}, {"op_uuid", "op-b"}, {"base_version", 5},
                       {"force", true}, {"record", {{"id", "e1"}, {"nom_enfant", "B"}}}};
    // Sent as patron, so that the version seen by moussa's edit is what the check runs against.
    const auto answer = fixture.post("/api/wifi/mutate", keep, fixture.login("patron"));
    ASSERT_EQ(answer.status, c.status) << c.label << " " << answer.body;
    // The conflict answer shows the edit's record as the current one.
    if (c.status == 409) EXPECT_EQ(fixture.json(answer)["current"], edit["record"]) << c.label;
    // When applied, the forced change gets version 6, one above its base_version of 5.
    if (c.status == 200) EXPECT_EQ(fixture.json(answer)["record"]["version_enregistrement"], 6) << c.label;
  }
}

// A state file an earlier build wrote names operations without their content: each is still
// answered as done, once.
TEST(TeamState, AnEarlierBuildsOperationsAreStillAnsweredAsDone) {
  // A state file that lists an operation only in applied_op_uuids, with no account or digest. A
  // change that reuses that op_uuid must be answered as already done.
  TeamFixture fixture;
  std::filesystem::create_directories(fixture.home.state_file().parent_path());
  // No "journal" member, so no journal is laid over this file.
  std::ofstream(fixture.home.state_file()) << R"({"applied_op_uuids":["op-ancienne"],"mutations":[],"revision":40,"sessions":[],"tombstones":[]})";
  {
    std::lock_guard lock(fixture.runtime.shared->mutex);
    reload_wifi_state(fixture.state(), fixture.home.env(), kT0);
  }
  const std::string token = fixture.login("moussa");
  // Reuses op-ancienne with content the file never stored, so the only possible match is the
  // op_uuid.
  const Json change = {{"type", "upsert"}, {"table", "economat_vivres_dons_nature"}, {"op_uuid", "op-ancienne"}, {"record", {{"id", "riz"}}}};
  const auto answer = fixture.post("/api/wifi/mutate", change, token);
  // The answer reports idempotent with the current revision, and the state is not changed.
  EXPECT_EQ(fixture.json(answer), (Json{{"idempotent", true}, {"ok", true}, {"revision", fixture.state().revision}}));
  EXPECT_TRUE(fixture.state().mutations.empty());
  // The revision stays at the file's 40, because nothing was applied.
  EXPECT_EQ(fixture.state().revision, 40u);
}

// When the state file is lost or damaged, which state file the journal follows cannot be told:
// its steps add what the file does not hold and never undo what it does.
TEST(TeamState, AJournalThatCannotBeMatchedToItsStateFileUndoesNothing) {
  // A state file that names no generation, so the journal's header cannot be matched to it.
  Json file = {{"applied_op_uuids", {"a", "b"}},
               {"mutations", {{{"op_uuid", "b"}}}},
               {"revision", 9},
               {"sessions", {{{"token", "t1"}, {"compte_id", "c1"}, {"revoquee", true}}}}};
  // Steps out of a g0 journal at revisions 2 to 5: an already applied change a, a hand-over by
  // position, c1's sessions replaced, and a new change c.
  const std::string journal =
      "{\"journal\":\"g0\"}\n"
      R"({"modification":{"garder":1000,"mutation":{"op_uuid":"a"},"op_uuid":"a"},"revision":2})" "\n"
      R"({"remis":1,"revision":3})" "\n"
      R"({"compte_id":"c1","revision":4,"sessions":[{"compte_id":"c1","revoquee":false,"token":"t1"},{"compte_id":"c1","token":"t2"}]})" "\n"
      R"({"modification":{"garder":1000,"mutation":{"op_uuid":"c"},"op_uuid":"c"},"revision":5})" "\n";
  // The false argument marks the journal as not matched to this file: steps may only add, never
  // take away. The call still reports the journal as readable whole.
  EXPECT_TRUE(lay_journal_over(file, journal, false));
  Json queue = Json::array();
  for (const Json& m : file["mutations"]) queue.push_back(m["op_uuid"]);
  // a is known as applied, so it is not queued again. The "remis" step by position is not applied,
  // so b stays. c is new, so it is added.
  EXPECT_EQ(queue, Json({"b", "c"})) << "a change the file holds is not queued again, nor is one taken out by position";
  EXPECT_EQ(file["applied_op_uuids"], Json({"a", "b", "c"}));
  // t1 stays revoked even though the journal lists it unrevoked. The unmatched journal cannot
  // bring back a device that was shut out.
  EXPECT_EQ(file["sessions"][0]["revoquee"], true) << "a revoked device stays out";
  EXPECT_EQ(file["sessions"][1]["token"], "t2");
  // The file's revision of 9 is kept over the journal's lower revisions.
  EXPECT_EQ(file["revision"], 9);
}

// readable_part_of_object keeps every top-level member whose value was read to its end. Inside an
// array it keeps the elements that were complete and drops the one that was cut. A cut anywhere
// else drops that member and everything after it.
TEST(TeamState, TheReadablePartOfACutStateFile) {
  const std::string whole =
      R"({"applied_op_uuids":["a","b"],"journal":"g1","mutations":[{"op_uuid":"a","record":{"id":"r1"}},{"op_uuid":"b","record":{"id":"r2"}}],"revision":123,"sessions":[]})";
  // The prefix of "whole" that ends just after the first occurrence of the given piece.
  auto cut_after = [&](const std::string& piece) { return whole.substr(0, whole.find(piece) + piece.size()); };
  struct Case {
    std::string label;
    std::string text;
    Json expected;
  };
  // "12" might be a cut "123", so the revision is dropped. After the comma it is known to be
  // complete and is kept. Bytes that are not valid UTF-8 end the readable part the same way a cut
  // does. Empty text or an array gives an empty object.
  const std::vector<Case> cases = {
      {"whole", whole, Json::parse(whole)},
      {"cut inside the second change", cut_after(R"({"op_uuid":"b","rec)"),
       {{"applied_op_uuids", {"a", "b"}}, {"journal", "g1"}, {"mutations", {{{"op_uuid", "a"}, {"record", {{"id", "r1"}}}}}}}},
      {"cut inside the revision's digits", cut_after(R"("revision":12)"),
       {{"applied_op_uuids", {"a", "b"}}, {"journal", "g1"}, {"mutations", Json::parse(whole)["mutations"]}}},
      {"cut after the revision", cut_after(R"("revision":123,)"),
       {{"applied_op_uuids", {"a", "b"}}, {"journal", "g1"}, {"mutations", Json::parse(whole)["mutations"]}, {"revision", 123}}},
      {"cut inside a text", cut_after(R"("journal":"g)"), {{"applied_op_uuids", {"a", "b"}}}},
      {"invalid bytes", cut_after(R"("journal":")") + "\xff\xfe\"}", {{"applied_op_uuids", {"a", "b"}}}},
      {"empty", "", Json::object()},
      {"not an object", "[1,2", Json::object()},
  };
  // Each case is compared against the whole object that is expected to be kept.
  for (const auto& c : cases) EXPECT_EQ(readable_part_of_object(c.text), c.expected) << c.label;
}

// The files a server leaves behind after a member's login and three changes of about 1 KiB, all in
// the journal when `session_in_journal`; otherwise the state file is written anew after the third
// and only a fourth change is in the journal.
struct LeftFiles {
  // The state file's text as it was left on disk.
  std::string state_text;
  // The journal's text as it was left on disk.
  std::string journal_text;
  // moussa's token, used to check whether the session survived the damage.
  std::string token;
};

// Runs a fixture on the given home folder so the files it writes stay there after the fixture is
// gone.
LeftFiles leave_files(const TempHome& home, bool session_in_journal) {
  TeamFixture owner;
  owner.context.env = home.env();
  LeftFiles left;
  left.token = owner.login("moussa");
  // Each change's record carries a 1,000-byte note, so the state file is long enough for a cut
  // halfway through it to fall inside the queue.
  auto change = [&](const std::string& op) {
    const Json body = {{"type", "upsert"}, {"table", "economat_vivres_dons_nature"}, {"op_uuid", op},
                       {"record", {{"id", op}, {"note", std::string(1'000, 'n')}}}};
    EXPECT_EQ(owner.post("/api/wifi/mutate", body, left.token).status, 200) << op;
  };
  for (const char* op : {"op-1", "op-2", "op-3"}) change(op);
  // Writing the state file here folds the login and the first three changes into it, so the
  // journal after it holds only op-4.
  if (!session_in_journal) {
    EXPECT_TRUE(persist_wifi_state(owner.state(), home.env()));
    change("op-4");
  }
  // Read after the fixture has written, so the texts are exactly what a restart would find.
  left.state_text = read_text(home.state_file());
  left.journal_text = read_text(journal_path_for(home.state_file()));
  return left;
}

// The op_uuid of each queued change, in queue order.
std::vector<std::string> queued(const WifiState& state) {
  std::vector<std::string> ids;
  for (const Json& change : state.mutations) ids.push_back(text_of(change, "op_uuid"));
  return ids;
}

// A state file or journal that cannot be read whole is moved aside under a name of its own and
// named in the status; what could be read is taken, written anew, and the server answers.
TEST(TeamState, ADamagedStateFileOrJournalIsKeptAsideAndTold) {
  // The suffix the tests expect on names of files moved aside. It is compared as it stands.
  const std::string stamp = ".endommage-20260101T000000Z";
  struct Case {
    std::string label;
    bool session_in_journal;
    // Damages the files; gives the name (beside the state file) the damaged one must be kept under,
    // empty when nothing is damage, and the text it must hold.
    std::function<std::pair<std::string, std::string>(const TempHome&, const LeftFiles&)> damage;
    std::vector<std::string> queue;
    std::vector<std::string> applied;
    bool session_kept;
  };
  // Each case damages the files, restarts on the same folder, and then checks the status, the file
  // moved aside, the queue, the remembered operations, that the files were written again, and that
  // the server answers.
  const std::vector<Case> cases = {
      {"a state file cut in half", false,
       [&](const TempHome& home, const LeftFiles& left) {
         // Keys are written in sorted order, so applied_op_uuids is complete before the cut while
         // the later "sessions" member is lost. That is why all four operations stay remembered
         // and the session is gone (false).
         const std::string cut = left.state_text.substr(0, left.state_text.size() / 2);
         // The half falls inside the second queued change.
         const auto queue = left.state_text.find(R"("mutations":)");
         // The cut must fall after op-2's change starts but before op-3's, so that op-1 is the
         // only complete queued change left.
         EXPECT_LT(left.state_text.find(R"({"op_uuid":"op-2")", queue), cut.size());
         EXPECT_GT(left.state_text.find(R"({"op_uuid":"op-3")", queue), cut.size());
         // Truncates first, so the file holds only the first half.
         std::ofstream(home.state_file(), std::ios::binary | std::ios::trunc) << cut;
         // A file kept aside at the same second by an earlier start is not written over.
         std::ofstream(home.state_file().string() + stamp) << "plus ancien";
         // That stamped name is taken, so the damaged file is kept under the same name with "-2"
         // appended, and the older file is left alone.
         return std::pair{"wifi_state.json" + stamp + "-2", cut};
       },
       {"op-1", "op-4"}, {"op-1", "op-2", "op-3", "op-4"}, false},
      {"a journal damaged in its middle", true,
       [&](const TempHome& home, const LeftFiles& left) {
         std::string journal = left.journal_text;
         // Start of the line that holds op-2's change: the position just after the newline that
         // comes before the match.
         const auto second = journal.rfind('\n', journal.find(R"("mutation":{"op_uuid":"op-2")")) + 1;
         // Only that line is replaced, keeping its newline, so the lines after it stay readable.
         // op-2 is lost while op-1 and op-3 survive.
         journal.replace(second, journal.find('\n', second) - second, "#### illisible ####");
         std::ofstream(journal_path_for(home.state_file()), std::ios::binary | std::ios::trunc) << journal;
         return std::pair{"wifi_state.journal" + stamp, journal};
       },
       {"op-1", "op-3"}, {"op-1", "op-3"}, true},
      {"a state file missing beside its journal", true,
       [&](const TempHome& home, const LeftFiles& left) {
         // Without the state file, the journal cannot be matched to it. It is moved aside, and
         // everything is rebuilt from its steps.
         std::filesystem::remove(home.state_file());
         return std::pair{"wifi_state.journal" + stamp, left.journal_text};
       },
       {"op-1", "op-2", "op-3"}, {"op-1", "op-2", "op-3"}, true},
      {"a journal whose last line a crash cut", true,
       [&](const TempHome& home, const LeftFiles&) {
         // Appends half a line with no newline. This is read as what a crash leaves, so nothing is
         // moved aside.
         std::ofstream(journal_path_for(home.state_file()), std::ios::app) << R"({"modification":{"garder":1000,"mutat)";
         return std::pair{std::string(), std::string()};
       },
       {"op-1", "op-2", "op-3"}, {"op-1", "op-2", "op-3"}, true},
  };
  // Each case uses its own home folder, so kept-aside files from one case are never seen by
  // another.
  for (const auto& c : cases) {
    TempHome home;
    const LeftFiles left = leave_files(home, c.session_in_journal);
    // The damage is done before the restarted fixture exists, so the reload reads the damaged
    // files.
    const auto [kept_name, kept_text] = c.damage(home, left);

    TeamFixture restarted;
    restarted.context.env = home.env();
    {
      std::lock_guard lock(restarted.runtime.shared->mutex);
      // Reloads under the shared mutex, as the server's start does.
      reload_wifi_state(restarted.state(), home.env(), kT0);
    }
    const auto folder = home.state_file().parent_path();
    // The status names the kept-aside file by full path under "fichier_etat_endommage", and only
    // when something was damaged.
    const Json status = Json::parse(etat_serveur_wifi(restarted.runtime, restarted.loopback()));
    // With no damage expected, no file in the folder may carry the kept-aside suffix.
    if (kept_name.empty()) {
      EXPECT_FALSE(status.contains("fichier_etat_endommage")) << c.label;
      for (const auto& item : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(item.path().filename().string().find(".endommage-"), std::string::npos) << c.label;
      }
    } else {
      // The path reported is the folder joined with the expected name, including the "-2" when the
      // first name was taken.
      EXPECT_EQ(status.value("fichier_etat_endommage", ""), (folder / kept_name).string()) << c.label;
      EXPECT_EQ(read_text(folder / kept_name), kept_text) << c.label << ": kept aside as it was";
    }
    EXPECT_EQ(queued(restarted.state()), c.queue) << c.label;
    EXPECT_EQ(remembered_ops(restarted.state()), c.applied) << c.label;
    // Everything queued is whole, as the member sent it.
    for (const Json& change : restarted.state().mutations) EXPECT_EQ(change["record"]["note"], std::string(1'000, 'n')) << c.label;

    // What was taken is on disk again under the usual names, and the server answers.
    EXPECT_EQ(remembered_ops(home.durable_state()), c.applied) << c.label;
    // The info endpoint needs no session, so it shows the server answers after recovery.
    EXPECT_EQ(restarted.get("/api/wifi/info").status, 200) << c.label;
    // The old token works only when its session was recovered. Otherwise the answer is 401.
    EXPECT_EQ(restarted.get("/api/wifi/snapshot", "", left.token).status, c.session_kept ? 200 : 401) << c.label;
    // When the session was lost, moussa logs in again, so a new change can still be sent.
    const std::string token = c.session_kept ? left.token : restarted.login("moussa");
    const Json again = {{"type", "upsert"}, {"table", "economat_vivres_dons_nature"}, {"op_uuid", "op-5"}, {"record", {{"id", "op-5"}}}};
    EXPECT_EQ(restarted.post("/api/wifi/mutate", again, token).status, 200) << c.label;
    // The older file that first held the stamped name keeps its text.
    if (c.label == "a state file cut in half") {
      EXPECT_EQ(read_text(folder / ("wifi_state.json" + stamp)), "plus ancien");
    }
  }
}

// After a crash leaves half a line at the journal's end, the journal must be started again before
// the next step is written. Appended after the half line, the new step would join it into one line
// that cannot be read, and the change would be lost.
TEST(TeamState, AJournalCutShortByACrashIsStartedAfreshBeforeTheNextStep) {
  TempHome home;
  {
    TeamFixture owner;
    owner.context.env = home.env();
    const std::string token = owner.login("patron");
    ASSERT_EQ(owner.post("/api/wifi/mutate", {{"type", "upsert"}, {"table", "economat_vivres_dons_nature"}, {"op_uuid", "op-1"}, {"record", {{"id", "a"}}}}, token).status, 200);
  }
  // The crash left half a line at the journal's end.
  std::ofstream(journal_path_for(home.state_file()), std::ios::app) << R"({"modification":{"garder":1000,"mutat)";
  // A second fixture on the same folder stands for the next process.
  TeamFixture owner;
  owner.context.env = home.env();
  {
    std::lock_guard lock(owner.runtime.shared->mutex);
    // The reload is the point where the cut tail is met, before any new step is written.
    reload_wifi_state(owner.state(), home.env(), kT0);
  }
  const std::string token = owner.login("moussa");
  // The first step written after the reload.
  ASSERT_EQ(owner.post("/api/wifi/mutate", {{"type", "upsert"}, {"table", "economat_vivres_dons_nature"}, {"op_uuid", "op-2"}, {"record", {{"id", "b"}}}}, token).status, 200);
  // durable_state reads what is on disk. It finds both changes, so the new step was not joined to
  // the cut line.
  const Json durable = home.durable_state();
  Json queue = Json::array();
  for (const Json& m : durable["mutations"]) queue.push_back(m["op_uuid"]);
  EXPECT_EQ(queue, Json({"op-1", "op-2"}));
}

// Under a steady stream of changes, the journal must be folded into the state file once it grows
// as large as that file. This bounds how far the journal can grow.
TEST(TeamState, TheJournalIsFoldedIntoTheStateFileOnceItIsAsLargeAsIt) {
  TeamFixture fixture;
  const std::string token = fixture.login("patron");
  const auto journal = journal_path_for(fixture.home.state_file());
  // The largest journal size seen after any change.
  std::uintmax_t largest_journal = 0;
  int rewrites = 0;
  // Rewrites of the state file are counted by changes in its size. A rewrite that kept the same
  // size would not be counted, which is why the test asks only for at least two.
  auto last_state_size = std::filesystem::file_size(fixture.home.state_file());
  for (int i = 0; i < 1'200; ++i) {
    // Four changes a second: within the bound on changes per minute.
    if (i % 4 == 0) fixture.time.advance(1'000);
    // The record ids cycle through r0 to r39, so each record is edited again every 40 changes, and
    // the 2,000-byte note makes each journal line large.
    Json change = {{"type", "upsert"},
                   {"table", "economat_vivres_dons_nature"},
                   {"op_uuid", "op-" + std::to_string(i)},
                   {"record", {{"id", "r" + std::to_string(i % 40)}, {"note", std::string(2'000, 'x')}}}};
    // Each made from the previous version of its record, as a phone makes it.
    if (i >= 40) change["depuis_op"] = "op-" + std::to_string(i - 40);
    // Each change must be accepted. A refused one would stop the test at that index.
    ASSERT_EQ(fixture.post("/api/wifi/mutate", change, token).status, 200) << i;
    // The journal's size is read after every change, so any moment it runs past its bound is
    // caught.
    largest_journal = std::max(largest_journal, std::filesystem::file_size(journal));
    const auto state_size = std::filesystem::file_size(fixture.home.state_file());
    // Counts 1 whenever the state file's size differs from the last size read.
    rewrites += state_size != last_state_size;
    last_state_size = state_size;
    // The owner pulls now and then, as every two seconds.
    if (i % 100 == 99) pull_and_confirm(fixture.runtime, fixture.loopback());
  }
  // At least two folds over 1,200 changes.
  EXPECT_GE(rewrites, 2);
  // The journal may pass kJournalFloorBytes only by the line that triggers the fold. 4,096 bytes
  // covers one line with a 2,000-byte note.
  EXPECT_LE(largest_journal, kJournalFloorBytes + 4'096) << "the journal never grows past its bound by more than a line";
  EXPECT_EQ(fixture.home.durable_state()["mutations"].size(), fixture.state().mutations.size());
  EXPECT_EQ(remembered_ops(fixture.home.durable_state()), remembered_ops(fixture.state()));
}

// A process killed at any moment while rewriting the state file must leave a file that parses
// whole, with all 300 remembered operations.
TEST(TeamState, KillDuringRepeatedWritesNeverLeavesAnUnreadableFile) {
  TempHome home;
  WifiState state;
  state.identifiant_paquet = "com.talvek.foyora";
  // 300 distinct operations, each a repeated letter followed by its index, with the same
  // 16-character digest. This makes the file large enough that a write takes time and can be
  // interrupted.
  for (int i = 0; i < 300; ++i) state.applied_ops.remember("c-op", std::string(35, static_cast<char>('a' + i % 26)) + std::to_string(i), KnownOperation{"0123456789abcdef"});
  const auto path = home.state_file();
  // A complete file exists before the first kill, so every round reads a file.
  persist_wifi_state(state, home.env());
  for (int round = 0; round < 12; ++round) {
    // Twelve rounds, each one forking a child to write and then killing it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child loops until it is killed and never returns into the test framework, so only the
    // parent reports.
    if (child == 0) {
      // Rewrites the file as fast as it can until killed.
      for (std::uint64_t i = 0;; ++i) {
        // A different revision on each write, so the file's content changes every time.
        state.revision = i;
        persist_wifi_state(state, home.env());
      }
    }
    // The child is killed after 5, 8, and up to 38 ms, so the kill falls at different points in a
    // write.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 3));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Parsed without exceptions, so a damaged file shows up as a discarded value and the round's
    // number is reported.
    const Json file = Json::parse(read_text(path), nullptr, false);
    ASSERT_FALSE(file.is_discarded()) << "round " << round;
    EXPECT_EQ(remembered_ops(file).size(), 300u);
  }
  EXPECT_TRUE(std::filesystem::exists(path));
}

// Checks that secrets are blanked from accounts, which join requests count as pending, and when a
// session counts as connected, each around its exact time boundary.
TEST(TeamState, SanitizedAccountsAndPendingRules) {
  // sel_hex is emptied, and pin_hash_hex, mot_de_passe_hash_hex and reconnect_secret are added as
  // empty texts even when the account lacks them.
  EXPECT_EQ(sanitize_compte({{"id", "x"}, {"sel_hex", "s"}}),
            (Json{{"id", "x"}, {"sel_hex", ""}, {"pin_hash_hex", ""}, {"mot_de_passe_hash_hex", ""}, {"reconnect_secret", ""}}));
  EXPECT_EQ(sanitize_compte("texte"), "texte");
  // A request still "en_attente" counts while it is at most 900,000 ms old: the one 900,001 ms old
  // is dropped, a request with no statut is dropped, and one dated after now is kept.
  const std::vector<Json> requests = {{{"statut", "en_attente"}, {"cree_le_ms", kT0 - 900'000}},
                                      {{"statut", "en_attente"}, {"cree_le_ms", kT0 - 900'001}},
                                      {{"cree_le_ms", kT0}},
                                      {{"statut", "en_attente"}, {"cree_le_ms", kT0 + 50}}};
  // The kept requests come back in their original order.
  const auto pending = collect_pending_requests(requests, kT0);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0], requests[0]);
  EXPECT_EQ(pending[1], requests[3]);
  // A session is connected while its last activity is at most 300,000 ms old and its expiry is
  // strictly later than now. An expiry equal to now already counts as disconnected.
  EXPECT_TRUE(is_connected_session(session("s", kT0 + 1, false, kT0 - 300'000), kT0));
  EXPECT_FALSE(is_connected_session(session("s", kT0 + 1, false, kT0 - 300'001), kT0));
  EXPECT_FALSE(is_connected_session(session("s", kT0, false), kT0));
}

// Checks the exact status text for a running server and the url_base of a stopped one.
TEST(TeamState, StatusJson) {
  WifiState state;
  state.ip = "10.1.2.3";
  state.port = 47822;
  EXPECT_EQ(wifi_status_json(state, true, kT0),
            R"({"actif":true,"codes_epuises":[],"demandes":[],"ip":"10.1.2.3","port":47822,"revision":1,"sessions":[],"url_base":"http://10.1.2.3:47822"})");
  // When the server is not running, url_base is an empty text even though the ip and port are set.
  EXPECT_EQ(Json::parse(wifi_status_json(state, false, kT0))["url_base"], "");
}

}  // namespace
}  // namespace talvek
