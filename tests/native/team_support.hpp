#pragma once
// Shared fixtures of the team server tests: a settable clock, a private data folder and a
// seeded state with one owner and a few collaborators.
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "assets/embedded_files.hpp"
#include "team/http.hpp"
#include "team/router.hpp"
#include "team/state_journal.hpp"
#include "team/team_commands.hpp"
#include "team/team_settings.hpp"
#include "team/wifi_state.hpp"

namespace talvek::testing {

inline constexpr std::uint64_t kT0 = 1'767'225'600'000;  // 2026-01-01T00:00:00.000Z

inline std::string hex(char digit, std::size_t count) { return std::string(count, digit); }

struct FakeClock {
  std::shared_ptr<std::atomic<std::uint64_t>> now = std::make_shared<std::atomic<std::uint64_t>>(kT0);
  Clock clock() const {
    return [now = now] { return now->load(); };
  }
  void advance(std::uint64_t ms) const { *now += ms; }
};

// A data folder of its own, removed at the end.
struct TempHome {
  std::filesystem::path root;
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "talvek-team-XXXXXX").string();
    root = ::mkdtemp(pattern.data());
  }
  ~TempHome() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  EnvReader env() const {
    return [root = root](std::string_view name) -> std::optional<std::string> {
      if (name == "XDG_DATA_HOME") return (root / "data").string();
      if (name == "HOME") return root.string();
      return std::nullopt;
    };
  }
  std::filesystem::path state_file(const std::string& package = "com.talvek.foyora") const {
    return root / "data" / "TALVEK" / package / "wifi_state.json";
  }
  // What a restart would read back: the state file with its journal laid over it.
  Json durable_state(const std::string& package = "com.talvek.foyora") const {
    return read_durable_state(state_file(package)).value_or(Json());
  }
};

inline Json account(const std::string& id, const std::string& identifiant, const std::string& role, char pin_digit = 'a') {
  return Json{{"id", id},
              {"identifiant", identifiant},
              {"nom_complet", "Nom " + identifiant},
              {"role", role},
              {"actif", true},
              {"sel_hex", hex('1', 32)},
              {"pin_hash_hex", hex(pin_digit, 64)},
              {"reconnect_secret", hex('9', 64)}};
}

inline Json seeded_snapshot() {
  Json with_password = account("c-pass", "awa", "gestionnaire");
  with_password["mot_de_passe_hash_hex"] = hex('b', 64);
  Json first_access = account("c-first", "koffi", "operateur");
  first_access["premier_acces"] = true;
  Json inactive = account("c-off", "retire", "operateur");
  inactive["actif"] = false;
  Json express = account("c-express", "fatou", "operateur");
  express["express_wifi"] = true;
  return Json{
      {"app_nom", "TALVEK Foyora"},
      {"app_version", "2.2.0"},
      {"identifiant_paquet", "com.talvek.foyora"},
      {"structure", {{"nomOrganisme", "Foyer Espoir"}}},
      {"comptes",
       {account("c-owner", "patron", "proprietaire"), account("c-op", "moussa", "operateur"),
        account("c-read", "lecteur1", "lecteur"), account("c-norole", "sansrole", ""), with_password, first_access,
        inactive, express}},
      {"invitations",
       {{{"code", "123456"}, {"statut", "active"}, {"collaborateur_id", "c-op"}, {"identifiant", "moussa"}, {"expire_le_ms", kT0 + 900'000}},
        {{"code", "222222"}, {"statut", "active"}, {"collaborateur_id", "c-express"}, {"identifiant", "fatou"}, {"expire_le_ms", 0}},
        {{"code", "333333"}, {"statut", "active"}, {"collaborateur_id", "c-op"}, {"identifiant", "moussa"}, {"express", true}}}},
      {"tables",
       {{"enfants_pensionnaires_orphelinat",
         {{{"id", "e1"}, {"nom_enfant", "Ama"}, {"version_enregistrement", 5}, {"cree_le", "2025-01-01T00:00:00.000Z"}}}}}},
      {"tombstones", Json::array()}};
}

inline constexpr const char* kChildrenTable = "enfants_pensionnaires_orphelinat";

// A member's edit of a child's record: its name, the version it was based on, "keep mine" or not.
inline Json child_edit(const std::string& op, const std::string& id, std::optional<std::uint64_t> base, bool force,
                       const std::string& name) {
  Json body = {{"type", "upsert"}, {"table", kChildrenTable}, {"op_uuid", op}, {"record", {{"id", id}, {"nom_enfant", name}}}};
  if (base) body["base_version"] = *base;
  if (force) body["force"] = true;
  return body;
}

inline WifiRequest make_request(std::string method, std::string path, std::string body = "", std::string token = "",
                                std::string query = "") {
  WifiRequest request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.body = std::move(body);
  request.bearer_token = std::move(token);
  request.query = std::move(query);
  request.content_length = request.body.size();
  return request;
}

// The operations a state file's object remembers: those named alone first, then each account's,
// oldest first (accounts in the order of their ids).
inline std::vector<std::string> remembered_ops(const Json& file) {
  std::vector<std::string> ops;
  for (const Json& op : file.value("applied_op_uuids", Json::array())) ops.push_back(op.get<std::string>());
  const Json by_account = file.value("applied_ops_by_account", Json::object());
  for (const auto& [account, own] : by_account.items()) {
    for (const Json& entry : own) ops.push_back(entry[0].get<std::string>());
  }
  return ops;
}
inline std::vector<std::string> remembered_ops(const WifiState& state) {
  return remembered_ops(Json{{"applied_op_uuids", state.applied_ops.without_content_json()},
                             {"applied_ops_by_account", state.applied_ops.accounts_json()}});
}

// The owner's device at each run: takes every waiting change, stores it, then says so.
inline Json pull_and_confirm(WifiRuntime& runtime, const TeamSettings& settings) {
  Json pull = Json::parse(tirer_mutations_wifi(runtime, settings));
  Json stored = Json::array();
  for (const Json& change : pull["mutations"]) stored.push_back(change["op_uuid"]);
  std::string error;
  confirmer_mutations_wifi(runtime, stored, settings, error);
  return pull;
}

// A state seeded with the snapshot above (or the one given), a fake clock and a private data folder.
struct TeamFixture {
  WifiRuntime runtime;
  FakeClock time;
  TempHome home;
  TeamContext context{time.clock(), home.env(), &EmbeddedFiles::built_in()};

  explicit TeamFixture(Json snapshot = seeded_snapshot()) { apply_snapshot(state(), std::move(snapshot)); }
  WifiState& state() { return runtime.shared->state; }

  HttpAnswer call(const WifiRequest& request) { return route(*runtime.shared, request, context); }
  HttpAnswer post(const std::string& path, const Json& body, const std::string& token = "") {
    return call(make_request("POST", path, body.dump(), token));
  }
  // The same, as sent by the device at `address`.
  HttpAnswer post_from(const std::string& address, const std::string& path, const Json& body) {
    WifiRequest request = make_request("POST", path, body.dump());
    request.client_address = address;
    return call(request);
  }
  HttpAnswer get(const std::string& path, const std::string& query = "", const std::string& token = "") {
    return call(make_request("GET", path, "", token, query));
  }
  Json json(const HttpAnswer& answer) const { return Json::parse(answer.body); }

  // A fresh session token for an account, through the login endpoint.
  std::string login(const std::string& identifiant, char pin_digit = 'a') {
    const auto answer = post("/api/wifi/login", {{"identifiant", identifiant}, {"pin_hash_hex", hex(pin_digit, 64)}});
    if (answer.status != 200) return "";
    return json(answer)["token"].get<std::string>();
  }

  TeamSettings loopback() const {
    TeamSettings settings = loopback_team_settings(home.env());
    settings.clock = time.clock();
    return settings;
  }
};

// The owner's device at each run, as far as the server sees it: it pulls, stores what it pulled
// (here it keeps none of it in its records: it refuses it or leaves it to a conflict of its own)
// and says so. Returns the confirmation's revision, which a snapshot it builds afterwards names.
// Like the owner, it takes every slice of the queue, each confirmed before the next is pulled.
inline std::uint64_t owner_pulls_and_confirms(TeamFixture& fixture) {
  const TeamSettings settings = fixture.loopback();
  for (;;) {
    const Json pull = Json::parse(tirer_mutations_wifi(fixture.runtime, settings));
    Json stored = Json::array();
    for (const Json& change : pull["mutations"]) stored.push_back(change["op_uuid"]);
    std::string error;
    const auto answer = confirmer_mutations_wifi(fixture.runtime, stored, settings, error);
    EXPECT_TRUE(answer) << error;
    if (!answer) return 0;
    if (pull.value("encore", false) != true) return Json::parse(*answer)["revision_confirmation"].get<std::uint64_t>();
  }
}

}  // namespace talvek::testing
