/*
 * Registers the two file commands in the command table. Each lambda reads its named arguments and
 * passes the services' environment and launcher to the function that does the work.
 */
#include "files/file_commands.hpp"

#include "files/external_link.hpp"
#include "files/save_file.hpp"

namespace talvek {

void add_file_commands(std::map<std::string, CommandBody>& bodies) {
  bodies["enregistrer_fichier_local"] = [](const CommandServices& services, const CommandArgs& args) {
    return save_local_file(services.env, *services.launcher, args.text("dossierApp"), args.text("nomFichier"),
                           args.text("contenuBase64"), args.boolean("ouvrirApres"));
  };
  bodies["ouvrir_url_externe"] = [](const CommandServices& services, const CommandArgs& args) {
    return open_external_url(*services.launcher, args.text("url"));
  };
}

}  // namespace talvek
