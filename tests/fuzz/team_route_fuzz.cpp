// libFuzzer target: any bytes as the state journal's lines read back at a start (and as a damaged
// state file, and a journal without its state file), as one discovery
// datagram, then as one request parsed and routed against a seeded state. Every answer must be
// well-formed HTTP with an exact Content-Length, JSON bodies must re-parse, a discovery reply must
// be a usable one, and a journal read back must leave a state file's object whose remembered
// operations, awaited deletions and versions accepted ahead a start can take in.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "assets/embedded_files.hpp"
#include "team/discovery.hpp"
#include "team/http.hpp"
#include "team/router.hpp"
#include "team/state_journal.hpp"
#include "team/wifi_state.hpp"

namespace {

using talvek::Json;

constexpr std::uint64_t kNow = 1'767'225'600'000;

const Json& seed() {
  static const Json snapshot = [] {
    auto account = [](const char* id, const char* identifiant, const char* role) {
      return Json{{"id", id},         {"identifiant", identifiant}, {"nom_complet", identifiant}, {"role", role},
                  {"actif", true},    {"sel_hex", std::string(32, '1')}, {"pin_hash_hex", std::string(64, 'a')},
                  {"reconnect_secret", std::string(64, '9')}};
    };
    Json first = account("c3", "koffi", "operateur");
    first["premier_acces"] = true;
    return Json{{"structure", {{"nomOrganisme", "Foyer"}}},
                {"comptes", {account("c1", "patron", "proprietaire"), account("c2", "moussa", "operateur"), first}},
                {"invitations",
                 {{{"code", "123456"}, {"statut", "active"}, {"collaborateur_id", "c2"}, {"identifiant", "moussa"}},
                  {{"code", "222222"}, {"statut", "active"}, {"collaborateur_id", "c3"}, {"express", true}}}},
                {"tables", {{"enfants_pensionnaires_orphelinat", {{{"id", "e1"}, {"version_enregistrement", 5}}}}}}};
  }();
  return snapshot;
}

// A data folder of the target's own, in memory where possible, so that changes can be stored.
// Never destroyed, so the clean-up at exit can still read it.
const std::string& data_home() {
  static const std::string* folder = [] {
    std::string pattern = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::filesystem::temp_directory_path().string()) +
                          "/talvek-fuzz-XXXXXX";
    auto* made = new std::string(::mkdtemp(pattern.data()));
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(data_home(), ignored);
    });
    return made;
  }();
  return *folder;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  {
    Json file = {{"applied_op_uuids", {"a"}}, {"journal", "0123456789abcdef"}, {"mutations", {{{"op_uuid", "a"}}}},
                 {"revision", 1}, {"sessions", Json::array()}};
    talvek::lay_journal_over(file, std::string("{\"journal\":\"0123456789abcdef\"}\n").append(input));
    check(file.is_object() && file["applied_op_uuids"].is_array() && file["mutations"].is_array());
    check(!talvek::dump_json(file).empty());
    // The same bytes as a damaged state file, and as a journal found without its state file.
    Json readable = talvek::readable_part_of_object(input);
    check(readable.is_object());
    talvek::resolve_accepted_ahead(readable);
    talvek::lay_journal_over(readable, input, false);
    check(readable.is_object() && !talvek::dump_json(readable).empty());

    // What a start takes from both: the operations remembered, the deletions awaiting the owner's
    // data and the versions accepted ahead of it, judged against the owner's snapshot, and written
    // back as a state file.
    for (const Json* read : {&file, &readable}) {
      talvek::WifiState state;
      state.applied_ops.load(read->value("applied_ops_by_account", Json()), read->value("applied_op_uuids", Json()));
      check(state.applied_ops.accounts_json().is_object() && state.applied_ops.without_content_json().is_array());
      const Json awaited = read->value("deletions_awaiting_owner", Json::array());
      if (awaited.is_array()) {
        for (const Json& entry : awaited) {
          if (talvek::is_awaited_deletion(entry)) state.deletions_awaiting_owner.push_back(entry);
        }
      }
      for (const Json& change : read->value("mutations", Json::array())) {
        if (change.is_object()) state.mutations.push_back(change);
      }
      const Json ahead = read->value("accepted_ahead", Json::array());
      talvek::take_accepted_ahead(state, ahead);
      const std::size_t taken = state.accepted_ahead.size();
      check(taken == 0 || (ahead.is_array() && taken <= ahead.size()));
      const talvek::OwnerDataFindings findings = talvek::apply_snapshot(state, seed());
      const Json& seen = findings.seen_deletions;
      check(seen.is_array() && seen.size() + state.deletions_awaiting_owner.size() <= awaited.size());
      const Json& served = findings.served_acceptances;
      check(served.is_array() && served.size() + state.accepted_ahead.size() == taken);
      Json written = talvek::state_file_object(state);
      talvek::resolve_accepted_ahead(written);
      check(written["accepted_ahead"].size() == state.accepted_ahead.size());
    }
  }

  talvek::WifiRuntime runtime;
  talvek::apply_snapshot(runtime.shared->state, seed());

  {
    talvek::TeamSettings settings = talvek::loopback_team_settings([](std::string_view) { return std::nullopt; });
    settings.route_probes.clear();  // no socket: the address stays the loopback one
    settings.clock = [] { return kNow; };
    if (const auto reply = talvek::answer_discovery_datagram(*runtime.shared, input.substr(0, 512), settings)) {
      check(talvek::is_usable_discovery_reply(*reply));
    }
  }

  auto request = talvek::parse_request(input);
  if (!request) return 0;
  // Known tokens so that inputs can reach the protected endpoints.
  for (const char* token : {"tp", "to"}) {
    runtime.shared->state.sessions.push_back(Json{{"token", token},
                                                  {"compte_id", token == std::string_view("tp") ? "c1" : "c2"},
                                                  {"expire_le_ms", kNow + 1000},
                                                  {"derniere_activite_ms", kNow},
                                                  {"revoquee", false}});
  }
  const talvek::TeamContext context{[] { return kNow; },
                                    [](std::string_view name) -> std::optional<std::string> {
                                      if (name == "XDG_DATA_HOME") return data_home();
                                      return std::nullopt;
                                    },
                                    &talvek::EmbeddedFiles::built_in()};
  const talvek::HttpAnswer answer = talvek::route(*runtime.shared, *request, context);
  const std::string wire = talvek::serialize_answer(answer);

  check(wire.starts_with("HTTP/1.1 "));
  const std::string length_line = "\r\nContent-Length: " + std::to_string(answer.body.size()) + "\r\n";
  const auto head_end = wire.find("\r\n\r\n");
  check(head_end != std::string::npos && wire.find(length_line) < head_end);
  check(wire.size() - head_end - 4 == answer.body.size());
  if (answer.content_type.starts_with("application/json")) {
    check(!Json::parse(answer.body, nullptr, false).is_discarded());
  }
  return 0;
}
