/*
 * Registers the two update commands, reading their string arguments by name and passing them, with
 * the launcher and update targets from the shared services, to the update functions.
 */
#include "update/update_commands.hpp"

#include "update/installer.hpp"
#include "update/manifest_fetch.hpp"

namespace talvek {

void add_update_commands(std::map<std::string, CommandBody>& bodies) {
  bodies["verifier_manifeste_maj_http"] = [](const CommandServices& services, const CommandArgs& args) {
    return fetch_update_manifest(*services.launcher, *services.update, args.text("url"));
  };
  bodies["telecharger_et_lancer_maj_exe"] = [](const CommandServices& services, const CommandArgs& args) {
    return download_and_launch_update(services.env, *services.launcher, *services.update, args.text("url"),
                                      args.text("nomFichier"), args.text("sha256Attendu"));
  };
}

}  // namespace talvek
