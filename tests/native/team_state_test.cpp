#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "team/server.hpp"
#include "team/team_commands.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Json session(const std::string& token, std::uint64_t expiry, bool revoked, std::uint64_t activity = kT0) {
  return Json{{"token", token}, {"compte_id", "c-op"}, {"expire_le_ms", expiry}, {"revoquee", revoked}, {"derniere_activite_ms", activity}};
}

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

TEST(TeamState, SnapshotRevokesSessionsOfMissingOrInactiveAccounts) {
  WifiState state;
  state.sessions = {session("a", kT0 + 1, false), session("b", kT0 + 1, false)};
  state.sessions[1]["compte_id"] = "c-owner";
  apply_snapshot(state, {{"comptes", {{{"id", "c-op"}, {"actif", false}}, {{"id", "c-owner"}, {"actif", true}}}}});
  EXPECT_EQ(state.sessions[0]["revoquee"], true);
  EXPECT_EQ(state.sessions[1]["revoquee"], false);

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
  apply_snapshot(state, {{"tables", "pas un objet"}});
  EXPECT_EQ(state.tables["t"].size(), 1u);
  const std::uint64_t revision = state.revision;
  apply_snapshot(state, Json::array({1, 2}));
  EXPECT_EQ(state.revision, revision + 1);
  EXPECT_EQ(state.tables["t"].size(), 1u);

  state.mutations = {
      {{"type", "upsert"}, {"table", "nouvelle"}, {"record", {{"id", "r1"}, {"v", 1}}}},
      {{"type", "upsert"}, {"table", "nouvelle"}, {"record", {{"id", "r1"}, {"v", 2}}}},
      {{"type", "delete"}, {"table", "videe"}, {"id", "x"}},
      {{"type", "upsert"}, {"table", ""}, {"record", {{"id", "r9"}}}},
      {{"type", "autre"}, {"table", "t"}},
  };
  apply_snapshot(state, {{"tables", {{"t", Json::array()}}}});
  EXPECT_EQ(state.tables["nouvelle"], Json::array({{{"id", "r1"}, {"v", 2}}}));
  EXPECT_EQ(state.tables["videe"], Json::array());
  EXPECT_EQ(state.tables["t"], Json::array());
  EXPECT_EQ(state.tables.count(""), 0u);
}

// The owner pushes its last text again while nothing changed on its side; a collaborator's
// change stored since then must not be laid over by that older text.
TEST(TeamState, RepeatedSnapshotTextIsNotAppliedAgain) {
  WifiRuntime runtime;
  std::string error;
  const std::string first = Json{{"tables", {{"module1", Json::array({{{"id", "a"}, {"version_enregistrement", 1}}})}}}}.dump();
  ASSERT_TRUE(maj_snapshot_wifi(runtime, first, error).has_value()) << error;
  WifiState& state = runtime.shared->state;
  const std::uint64_t revision = state.revision;
  state.tables["module1"] = Json::array({{{"id", "a"}, {"version_enregistrement", 2}}});

  EXPECT_EQ(*maj_snapshot_wifi(runtime, first, error), Json({{"ok", true}, {"revision", revision}}).dump());
  EXPECT_EQ(state.tables["module1"][0]["version_enregistrement"], 2);

  const std::string second = Json{{"tables", {{"module1", Json::array({{{"id", "a"}, {"version_enregistrement", 3}}})}}}}.dump();
  EXPECT_EQ(*maj_snapshot_wifi(runtime, second, error), Json({{"ok", true}, {"revision", revision + 1}}).dump());
  EXPECT_EQ(state.tables["module1"][0]["version_enregistrement"], 3);
  EXPECT_FALSE(maj_snapshot_wifi(runtime, "{x", error).has_value());
  EXPECT_EQ(*maj_snapshot_wifi(runtime, second, error), Json({{"ok", true}, {"revision", revision + 1}}).dump());
}

TEST(TeamState, StateFileBytesAndModes) {
  TeamFixture fixture;
  WifiState& state = fixture.state();
  state.sessions = {session("s1", kT0 + 5, false)};
  state.applied_op_uuids = {"u1", "u2"};
  state.revision = 7;
  persist_wifi_state(state, fixture.home.env());
  const auto path = fixture.home.state_file();
  EXPECT_EQ(read_text(path), R"({"applied_op_uuids":["u1","u2"],"mutations":[],"revision":7,"sessions":[)"
                             R"({"compte_id":"c-op","derniere_activite_ms":1767225600000,"expire_le_ms":1767225600005,)"
                             R"("revoquee":false,"token":"s1"}]})");
  struct stat info{};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Nothing else is left in the folder (no temporary file).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
  // The folder name is the sanitised package identifier.
  state.identifiant_paquet = "../é/x";
  EXPECT_EQ(wifi_state_path(fixture.home.env(), state.identifiant_paquet), fixture.home.root / "data/TALVEK/___x/wifi_state.json");
  state.identifiant_paquet = "...";
  EXPECT_EQ(wifi_state_path(fixture.home.env(), state.identifiant_paquet), fixture.home.root / "data/TALVEK/com.talvek.app/wifi_state.json");
  EXPECT_FALSE(wifi_state_path([](std::string_view) { return std::nullopt; }, "x"));
}

TEST(TeamState, ReloadFiltersSessionsAndKeepsTheLargerRevision) {
  TeamFixture fixture;
  std::filesystem::create_directories(fixture.home.state_file().parent_path());
  std::ofstream(fixture.home.state_file())
      << Json{{"applied_op_uuids", {"a", 3, "b", nullptr}},
              {"revision", 5},
              {"sessions",
               {session("revoked", kT0 + 10, true), session("expired", kT0, false), session("idle", kT0 + 10, false, kT0 - 600'000)}}}
             .dump();
  WifiState& state = fixture.state();
  state.revision = 9;
  reload_wifi_state(state, fixture.home.env(), kT0);
  ASSERT_EQ(state.sessions.size(), 1u);
  EXPECT_EQ(state.sessions[0]["token"], "idle");
  EXPECT_EQ(state.applied_op_uuids, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(state.revision, 9u);
  state.revision = 2;
  reload_wifi_state(state, fixture.home.env(), kT0);
  EXPECT_EQ(state.revision, 5u);

  // A temporary file left by a crash is dropped at the next start.
  const auto stale = fixture.home.state_file().parent_path() / ".talvek-123-0.tmp";
  std::ofstream(stale) << "{";
  reload_wifi_state(state, fixture.home.env(), kT0);
  EXPECT_FALSE(std::filesystem::exists(stale));

  std::ofstream(fixture.home.state_file()) << "{pas du json";
  reload_wifi_state(state, fixture.home.env(), kT0);
  EXPECT_EQ(state.sessions.size(), 1u);
}

TEST(TeamState, ReloadMergesSessionsByTokenKeepingActivityInMemory) {
  TeamFixture fixture;
  const std::string token = fixture.login("moussa");
  fixture.time.advance(60'000);
  ASSERT_EQ(fixture.get("/api/wifi/snapshot", "", token).status, 200);
  const TeamSettings settings = fixture.loopback();
  // A second start while running: the session keeps its in-memory activity time.
  fixture.runtime.running->store(true);
  const auto status = Json::parse(
      start_wifi_server(fixture.runtime, 0, seeded_snapshot().dump(), std::make_shared<TeamSettings>(settings), nullptr).text);
  fixture.runtime.running->store(false);
  EXPECT_EQ(status["actif"], true);
  ASSERT_EQ(fixture.state().sessions.size(), 1u);
  EXPECT_EQ(fixture.state().sessions[0]["derniere_activite_ms"], kT0 + 60'000);
}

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
  TeamSettings settings = loopback_team_settings(home.env());
  settings.clock = time.clock();
  {
    std::lock_guard lock(runtime.shared->mutex);
    apply_snapshot(runtime.shared->state, seeded_snapshot());
    reload_wifi_state(runtime.shared->state, settings.env, time.clock()());
    EXPECT_EQ(runtime.shared->state.tables["economat_vivres_dons_nature"][0]["id"], "riz");
  }
  const Json pull = Json::parse(tirer_mutations_wifi(runtime, settings));
  ASSERT_EQ(pull["mutations"].size(), 1u);
  EXPECT_EQ(pull["mutations"][0]["op_uuid"], "op-1");
  EXPECT_EQ(runtime.shared->state.applied_op_uuids, std::vector<std::string>{"op-1"});
  // Pulled once: a further restart hands nothing over again.
  WifiRuntime again;
  reload_wifi_state(again.shared->state, settings.env, time.clock()());
  EXPECT_TRUE(again.shared->state.mutations.empty());
}

// The data folder on a 256 KiB tmpfs, mounted in a mount namespace of this test process alone,
// that a filler file makes full. Where mounting is not allowed, the state file's folder is made
// unusable instead, which fails the same writes.
class SmallDisk {
 public:
  explicit SmallDisk(std::filesystem::path where) : where_(std::move(where)) {
    std::filesystem::create_directories(where_);
    mounted_ = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", where_.c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  void fill() {
    if (!mounted_) {
      std::filesystem::rename(where_ / "TALVEK", where_ / "TALVEK.aside");
      std::ofstream(where_ / "TALVEK") << "x";
      return;
    }
    const int fd = ::open((where_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  void make_room() {
    if (!mounted_) {
      std::filesystem::remove(where_ / "TALVEK");
      std::filesystem::rename(where_ / "TALVEK.aside", where_ / "TALVEK");
      return;
    }
    std::filesystem::remove(where_ / "filler");
  }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
};

TEST(TeamState, ChangesThatCannotBeStoredAreRefusedAndNeverHandedOverTwice) {
  TempHome home;
  FakeClock time;
  SmallDisk disk(home.root / "data");
  std::cout << "[ disk     ] " << (disk.mounted() ? "full tmpfs" : "state folder replaced by a file") << "\n";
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
    disk.fill();
    for (const Json& refused : {change, removal}) {
      const auto answer = owner.post("/api/wifi/mutate", refused, token);
      EXPECT_EQ(answer.status, 503) << refused;
      EXPECT_EQ(owner.json(answer)["erreur"],
                "Modification non enregistrée : l'appareil maître ne peut pas écrire ses données (disque plein ?). Elle "
                "reste en attente et sera renvoyée.");
    }
    // Nothing of either change is left behind.
    EXPECT_TRUE(owner.state().mutations.empty());
    EXPECT_TRUE(owner.state().applied_op_uuids.empty());
    EXPECT_EQ(owner.state().revision, revision);
    EXPECT_FALSE(owner.state().tables.contains("economat_vivres_dons_nature"));
    EXPECT_EQ(owner.state().tables["enfants_pensionnaires_orphelinat"].size(), 1u);
    EXPECT_TRUE(owner.state().tombstones.empty());

    // The collaborator sends the change again once there is room: it is applied, not "already done".
    disk.make_room();
    auto answer = owner.post("/api/wifi/mutate", change, token);
    ASSERT_EQ(answer.status, 200) << answer.body;
    EXPECT_FALSE(owner.json(answer).contains("idempotent"));

    // A pull that cannot rewrite the file hands nothing over and keeps the change queued.
    disk.fill();
    Json pull = Json::parse(tirer_mutations_wifi(owner.runtime, settings));
    EXPECT_EQ(pull["mutations"], Json::array());
    EXPECT_EQ(owner.state().mutations.size(), 1u);
    disk.make_room();
  }  // the process ends without anyone having pulled the change

  auto restart = [&] {
    auto runtime = std::make_unique<WifiRuntime>();
    std::lock_guard lock(runtime->shared->mutex);
    apply_snapshot(runtime->shared->state, seeded_snapshot());
    reload_wifi_state(runtime->shared->state, settings.env, time.clock()());
    return runtime;
  };
  auto runtime = restart();
  Json pull = Json::parse(tirer_mutations_wifi(*runtime, settings));
  ASSERT_EQ(pull["mutations"].size(), 1u);
  EXPECT_EQ(pull["mutations"][0]["op_uuid"], "op-riz");
  EXPECT_EQ(Json::parse(tirer_mutations_wifi(*runtime, settings))["mutations"], Json::array());
  EXPECT_EQ(Json::parse(tirer_mutations_wifi(*restart(), settings))["mutations"], Json::array());
}

TEST(TeamState, KillDuringRepeatedWritesNeverLeavesAnUnreadableFile) {
  TempHome home;
  WifiState state;
  state.identifiant_paquet = "com.talvek.foyora";
  for (int i = 0; i < 300; ++i) state.applied_op_uuids.push_back(std::string(36, static_cast<char>('a' + i % 26)));
  const auto path = home.state_file();
  persist_wifi_state(state, home.env());
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Rewrites the file as fast as it can until killed.
      for (std::uint64_t i = 0;; ++i) {
        state.revision = i;
        persist_wifi_state(state, home.env());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + round * 3));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    const Json file = Json::parse(read_text(path), nullptr, false);
    ASSERT_FALSE(file.is_discarded()) << "round " << round;
    EXPECT_EQ(file["applied_op_uuids"].size(), 300u);
  }
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(TeamState, SanitizedAccountsAndPendingRules) {
  EXPECT_EQ(sanitize_compte({{"id", "x"}, {"sel_hex", "s"}}),
            (Json{{"id", "x"}, {"sel_hex", ""}, {"pin_hash_hex", ""}, {"mot_de_passe_hash_hex", ""}, {"reconnect_secret", ""}}));
  EXPECT_EQ(sanitize_compte("texte"), "texte");
  const std::vector<Json> requests = {{{"statut", "en_attente"}, {"cree_le_ms", kT0 - 900'000}},
                                      {{"statut", "en_attente"}, {"cree_le_ms", kT0 - 900'001}},
                                      {{"cree_le_ms", kT0}},
                                      {{"statut", "en_attente"}, {"cree_le_ms", kT0 + 50}}};
  const auto pending = collect_pending_requests(requests, kT0);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0], requests[0]);
  EXPECT_EQ(pending[1], requests[3]);
  EXPECT_TRUE(is_connected_session(session("s", kT0 + 1, false, kT0 - 300'000), kT0));
  EXPECT_FALSE(is_connected_session(session("s", kT0 + 1, false, kT0 - 300'001), kT0));
  EXPECT_FALSE(is_connected_session(session("s", kT0, false), kT0));
}

TEST(TeamState, StatusJson) {
  WifiState state;
  state.ip = "10.1.2.3";
  state.port = 47822;
  EXPECT_EQ(wifi_status_json(state, true, kT0),
            R"({"actif":true,"codes_epuises":[],"demandes":[],"ip":"10.1.2.3","port":47822,"revision":1,"sessions":[],"url_base":"http://10.1.2.3:47822"})");
  EXPECT_EQ(Json::parse(wifi_status_json(state, false, kT0))["url_base"], "");
}

}  // namespace
}  // namespace talvek
