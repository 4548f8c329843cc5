#pragma once
#include <map>
#include <string>

#include "core/dispatcher.hpp"

namespace talvek {
// Attaches `enregistrer_fichier_local` and `ouvrir_url_externe`.
void add_file_commands(std::map<std::string, CommandBody>& bodies);
}  // namespace talvek
