/*
 * Assembles the command table. A fixed list of signatures gives each command's name, required
 * arguments, run lane and lost-work prefix. Bodies collected by name from the file, update and
 * team modules are then attached to it. Signatures without a body are dropped, so the table holds
 * only what this build provides.
 */
#include <atomic>

#include "core/dispatcher.hpp"
#include "files/file_commands.hpp"
#include "team/team_commands.hpp"
#include "team/wifi_state.hpp"
#include "update/update_commands.hpp"

namespace talvek {

const std::vector<CommandSignature>& command_signatures() {
  using enum ArgType;
  // Built once on first use; row order here becomes the order of the final table, whatever order
  // the bodies were registered in.
  static const std::vector<CommandSignature> signatures = {
      {"enregistrer_fichier_local",
       {{"dossierApp", Text}, {"nomFichier", Text}, {"contenuBase64", Text}, {"ouvrirApres", Boolean}},
       RunMode::Sync, ""},
      {"ouvrir_url_externe", {{"url", Text}}, RunMode::Sync, ""},
      {"demarrer_serveur_wifi", {{"port", Port}, {"snapshotJson", Text}}, RunMode::Sync, ""},
      {"arreter_serveur_wifi", {}, RunMode::Sync, ""},
      {"etat_serveur_wifi", {}, RunMode::Sync, ""},
      {"maj_snapshot_wifi", {{"snapshotJson", Text}}, RunMode::Sync, ""},
      {"tirer_mutations_wifi", {}, RunMode::Sync, ""},
      {"confirmer_mutations_wifi", {{"opUuids", Value}}, RunMode::Sync, ""},
      {"decider_demande_wifi", {{"demandeId", Text}, {"accepter", Boolean}}, RunMode::Sync, ""},
      {"revoquer_session_wifi", {{"token", Text}}, RunMode::Sync, ""},
      {"decouvrir_maitre_wifi", {{"pkg", Text}, {"code", Text}}, RunMode::AsyncSearch, "Découverte interrompue : "},
      {"verifier_manifeste_maj_http", {{"url", Text}}, RunMode::Async, "Tâche interrompue : "},
      {"telecharger_et_lancer_maj_exe", {{"url", Text}, {"nomFichier", Text}, {"sha256Attendu", Text}},
       RunMode::Async, "Tâche interrompue : "},
  };
  return signatures;
}

std::vector<NativeCommand> attach_bodies(const std::map<std::string, CommandBody>& bodies) {
  std::vector<NativeCommand> table;
  for (const auto& signature : command_signatures()) {
    // A body registered under a name that has no signature is ignored.
    if (auto found = bodies.find(signature.name); found != bodies.end()) {
      table.push_back({signature, found->second});
    }
  }
  return table;
}

std::vector<NativeCommand> build_command_table() {
  std::map<std::string, CommandBody> bodies;
  add_file_commands(bodies);
  add_update_commands(bodies);

  // Stopping takes no lock and waits for nothing: the server's threads see the flag and end.
  bodies["arreter_serveur_wifi"] = [](const CommandServices& services, const CommandArgs&) {
    // The previous value is discarded, so stopping a server that is not running still answers null
    // at once.
    services.wifi->running->exchange(false);
    return CommandAnswer::nothing();
  };

  add_team_commands(bodies);

  return attach_bodies(bodies);
}

}  // namespace talvek
