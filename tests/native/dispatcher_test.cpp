/*
 * Tests the Dispatcher's argument checking and routing. A spy table keeps every real command
 * signature but swaps each body for a counter. With it, tests show that bad arguments are refused
 * with exact error text before any body runs, that valid ones reach the body, and that unknown
 * names are not found. InlineRunner makes asynchronous commands answer before invoke returns.
 * WorkerPool tests cover the real stop command and the prefixes put on exceptions thrown by
 * asynchronous bodies.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/dispatcher.hpp"
#include "core/task_runner.hpp"
#include "team/wifi_state.hpp"

namespace talvek {
namespace {

// Runs posted work at once, so asynchronous commands answer before dispatch returns.
class InlineRunner final : public TaskRunner {
 public:
  // Running work on the caller's thread lets call() read the answer as soon as invoke returns.
  void post(std::function<void()> work) override { work(); }
};

// Counts body runs across all commands; tests compare it with 0 or with the number of accepted
// calls.
struct Spy {
  std::atomic<int> calls{0};
};

// Every signature of the real table, each with a body that only counts its calls.
std::vector<NativeCommand> spy_table(Spy& spy) {
  std::map<std::string, CommandBody> bodies;
  // Bodies are keyed by signature name, and attach_bodies pairs them with the signatures, so
  // argument checking follows the real signatures.
  for (const auto& signature : command_signatures()) {
    // The body holds a reference to spy, so the Spy must outlive the dispatcher that owns the
    // table.
    bodies[signature.name] = [&spy](const CommandServices&, const CommandArgs&) {
      ++spy.calls;
      return CommandAnswer::text("ran");
    };
  }
  return attach_bodies(bodies);
}

CommandAnswer call(const Dispatcher& dispatcher, const std::string& name, const Json& args) {
  // call() only sees an answer given before invoke returns. Otherwise the expectation fails and a
  // "no answer" failure is returned.
  std::optional<CommandAnswer> answer;
  dispatcher.invoke(name, args, [&](CommandAnswer a) { answer = std::move(a); });
  EXPECT_TRUE(answer.has_value()) << name;
  return answer.value_or(CommandAnswer::failure("no answer"));
}

// A complete, valid argument set for enregistrer_fichier_local; each refusal case below changes
// one key of it.
const Json kSave = {{"dossierApp", "TALVEK Foyora"}, {"nomFichier", "a.pdf"}, {"contenuBase64", "QQ=="}, {"ouvrirApres", false}};

TEST(Dispatcher, TableHasTheCommandsInOrder) {
  std::vector<std::string> names;
  for (const auto& signature : command_signatures()) names.push_back(signature.name);
  EXPECT_EQ(names, (std::vector<std::string>{"enregistrer_fichier_local", "ouvrir_url_externe", "demarrer_serveur_wifi",
                                             "arreter_serveur_wifi", "etat_serveur_wifi", "maj_snapshot_wifi",
                                             "tirer_mutations_wifi", "confirmer_mutations_wifi", "decider_demande_wifi",
                                             "revoquer_session_wifi",
                                             "decouvrir_maitre_wifi", "verifier_manifeste_maj_http",
                                             "telecharger_et_lancer_maj_exe"}));
}

TEST(Dispatcher, RefusesBeforeTheBodyRuns) {
  struct Case {
    std::string name;
    Json args;
    std::string expected;
  };
  Json without_open = kSave;
  without_open.erase("ouvrirApres");
  Json number_name = kSave;
  number_name["nomFichier"] = 12;
  Json null_folder = kSave;
  null_folder["dossierApp"] = nullptr;
  Json string_flag = kSave;
  string_flag["ouvrirApres"] = "true";
  // Errors follow the pattern "invalid args `key` for command `name`: " plus a reason. An integer
  // port outside 0..65535 is an invalid value, while a float, null or string is an invalid type.
  // Null args count as missing every key. With several faults, one key is named: an empty object
  // for enregistrer_fichier_local reports dossierApp. A name differing only in case is not found.
  const std::vector<Case> cases = {
      {"enregistrer_fichier_local", without_open,
       "invalid args `ouvrirApres` for command `enregistrer_fichier_local`: command enregistrer_fichier_local missing "
       "required key ouvrirApres"},
      {"enregistrer_fichier_local", Json::object(),
       "invalid args `dossierApp` for command `enregistrer_fichier_local`: command enregistrer_fichier_local missing "
       "required key dossierApp"},
      {"enregistrer_fichier_local", number_name,
       "invalid args `nomFichier` for command `enregistrer_fichier_local`: invalid type: integer `12`, expected a string"},
      {"enregistrer_fichier_local", null_folder,
       "invalid args `dossierApp` for command `enregistrer_fichier_local`: invalid type: null, expected a string"},
      {"enregistrer_fichier_local", string_flag,
       "invalid args `ouvrirApres` for command `enregistrer_fichier_local`: invalid type: string \"true\", expected a "
       "boolean"},
      {"ouvrir_url_externe", {{"url", Json::array()}},
       "invalid args `url` for command `ouvrir_url_externe`: invalid type: sequence, expected a string"},
      {"ouvrir_url_externe", {{"url", {{"a", 1}}}},
       "invalid args `url` for command `ouvrir_url_externe`: invalid type: map, expected a string"},
      {"demarrer_serveur_wifi", {{"port", 70000}, {"snapshotJson", "{}"}},
       "invalid args `port` for command `demarrer_serveur_wifi`: invalid value: integer `70000`, expected u16"},
      {"demarrer_serveur_wifi", {{"port", -1}, {"snapshotJson", "{}"}},
       "invalid args `port` for command `demarrer_serveur_wifi`: invalid value: integer `-1`, expected u16"},
      {"demarrer_serveur_wifi", {{"port", 47820.5}, {"snapshotJson", "{}"}},
       "invalid args `port` for command `demarrer_serveur_wifi`: invalid type: floating point `47820.5`, expected u16"},
      {"demarrer_serveur_wifi", {{"port", nullptr}, {"snapshotJson", "{}"}},
       "invalid args `port` for command `demarrer_serveur_wifi`: invalid type: null, expected u16"},
      {"demarrer_serveur_wifi", {{"port", "47820"}, {"snapshotJson", "{}"}},
       "invalid args `port` for command `demarrer_serveur_wifi`: invalid type: string \"47820\", expected u16"},
      {"demarrer_serveur_wifi", {{"port", 47820}},
       "invalid args `snapshotJson` for command `demarrer_serveur_wifi`: command demarrer_serveur_wifi missing required "
       "key snapshotJson"},
      {"decider_demande_wifi", {{"demandeId", "dem-1"}, {"accepter", "true"}},
       "invalid args `accepter` for command `decider_demande_wifi`: invalid type: string \"true\", expected a boolean"},
      {"decider_demande_wifi", {{"demandeId", "dem-1"}, {"accepter", 1}},
       "invalid args `accepter` for command `decider_demande_wifi`: invalid type: integer `1`, expected a boolean"},
      {"revoquer_session_wifi", nullptr,
       "invalid args `token` for command `revoquer_session_wifi`: command revoquer_session_wifi missing required key "
       "token"},
      {"telecharger_et_lancer_maj_exe", {{"url", "u"}, {"nomFichier", "n"}, {"sha256Attendu", false}},
       "invalid args `sha256Attendu` for command `telecharger_et_lancer_maj_exe`: invalid type: boolean `false`, "
       "expected a string"},
      {"decouvrir_maitre_wifi", {{"code", "123456"}},
       "invalid args `pkg` for command `decouvrir_maitre_wifi`: command decouvrir_maitre_wifi missing required key pkg"},
      {"Etat_serveur_wifi", Json::object(), "Command Etat_serveur_wifi not found"},
      {"x", Json::object(), "Command x not found"},
      {"", Json::object(), "Command  not found"},
  };
  Spy spy;
  InlineRunner runner;
  WifiRuntime wifi;
  const Dispatcher dispatcher(spy_table(spy), CommandServices{&wifi, nullptr}, runner);
  for (const auto& c : cases) {
    const CommandAnswer answer = call(dispatcher, c.name, c.args);
    EXPECT_FALSE(answer.ok) << c.name << " " << c.args.dump();
    EXPECT_EQ(answer.error, c.expected);
  }
  // Zero runs shows that every refusal happened before a body was reached.
  EXPECT_EQ(spy.calls.load(), 0);
}

TEST(Dispatcher, AcceptsValidArgumentsAndIgnoresExtraKeys) {
  Spy spy;
  InlineRunner runner;
  WifiRuntime wifi;
  const Dispatcher dispatcher(spy_table(spy), CommandServices{&wifi, nullptr}, runner);
  // Ports 0 and 65535 are the u16 bounds and both pass. Extra keys such as "port" on
  // etat_serveur_wifi or "autre" are ignored, and an empty code string is accepted.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"enregistrer_fichier_local", kSave},
      {"demarrer_serveur_wifi", {{"port", 47820}, {"snapshotJson", "{}"}}},
      {"demarrer_serveur_wifi", {{"port", 0}, {"snapshotJson", "{}"}}},
      {"demarrer_serveur_wifi", {{"port", 65535}, {"snapshotJson", "{}"}}},
      {"etat_serveur_wifi", {{"port", 12}}},
      {"decouvrir_maitre_wifi", {{"pkg", "com.talvek.foyora"}, {"code", ""}, {"autre", true}}},
  };
  for (const auto& [name, args] : calls) {
    const CommandAnswer answer = call(dispatcher, name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.error;
    EXPECT_EQ(answer.value, std::optional<std::string>("ran"));
  }
  // Each accepted call ran its body exactly once.
  EXPECT_EQ(spy.calls.load(), static_cast<int>(calls.size()));
}

TEST(Dispatcher, UnknownNameIsNotTaken) {
  InlineRunner runner;
  WifiRuntime wifi;
  // The real table is used here, since dispatch_command's handling of names is what is under test.
  const Dispatcher dispatcher(build_command_table(), CommandServices{&wifi, nullptr}, runner);
  bool answered = false;
  // dispatch_command reports an unknown name by returning false and never calls the callback,
  // whereas invoke answers "Command x not found".
  EXPECT_FALSE(dispatcher.dispatch_command("x", Json::object(), [&](CommandAnswer) { answered = true; }));
  EXPECT_FALSE(answered);
}

TEST(Dispatcher, StoppingTheServerClearsTheFlagAndAnswersNothing) {
  // Even with a pool thread, call() needs the answer before invoke returns, so stopping must
  // answer without waiting on the pool.
  WorkerPool pool(1);
  WifiRuntime wifi;
  const Dispatcher dispatcher(build_command_table(), CommandServices{&wifi, nullptr}, pool);
  // Starting from both flag states shows the stop behaves the same either way: answer ok, no
  // value, flag false. The extra "inutile" key is ignored.
  for (bool running : {true, false}) {
    wifi.running->store(running);
    const CommandAnswer answer = call(dispatcher, "arreter_serveur_wifi", {{"inutile", 1}});
    EXPECT_TRUE(answer.ok);
    EXPECT_FALSE(answer.value.has_value());
    EXPECT_FALSE(wifi.running->load());
  }
}

TEST(Dispatcher, LostAsynchronousWorkIsRejectedWithItsPrefix) {
  // Only three bodies are given; the last expectation shows signatures without a body drop out of
  // the table.
  std::map<std::string, CommandBody> bodies;
  // The explicit return type is needed because the lambda only throws and has no return statement
  // to deduce it from.
  const CommandBody failing = [](const CommandServices&, const CommandArgs&) -> CommandAnswer {
    throw std::runtime_error("plus de mémoire");
  };
  bodies["verifier_manifeste_maj_http"] = failing;
  bodies["decouvrir_maitre_wifi"] = failing;
  bodies["ouvrir_url_externe"] = [](const CommandServices&, const CommandArgs& args) {
    return CommandAnswer::failure("refusé : " + args.text("url"));
  };
  WorkerPool pool(2);
  WifiRuntime wifi;
  const Dispatcher dispatcher(attach_bodies(bodies), CommandServices{&wifi, nullptr}, pool);

  // wait blocks on a future because the pool answers on a worker thread. The promise lives on this
  // stack and stays valid, since get() returns only after set_value.
  auto wait = [&](const std::string& name, const Json& args) {
    std::promise<CommandAnswer> promise;
    auto future = promise.get_future();
    dispatcher.invoke(name, args, [&promise](CommandAnswer a) { promise.set_value(std::move(a)); });
    return future.get();
  };
  // An exception from an asynchronous body becomes a failure made of a per-command prefix plus
  // what(). A body's own failure answer passes through unchanged.
  EXPECT_EQ(wait("verifier_manifeste_maj_http", {{"url", "https://x"}}).error, "Tâche interrompue : plus de mémoire");
  EXPECT_EQ(wait("decouvrir_maitre_wifi", {{"pkg", "p"}, {"code", "c"}}).error,
            "Découverte interrompue : plus de mémoire");
  EXPECT_EQ(wait("ouvrir_url_externe", {{"url", "u"}}).error, "refusé : u");
  // A command without a body in this build is absent from the table.
  EXPECT_EQ(wait("enregistrer_fichier_local", kSave).error, "Command enregistrer_fichier_local not found");
}

}  // namespace
}  // namespace talvek
