#pragma once
#include <map>
#include <string>

#include "core/dispatcher.hpp"

namespace talvek {
// Attaches `verifier_manifeste_maj_http` and `telecharger_et_lancer_maj_exe`.
void add_update_commands(std::map<std::string, CommandBody>& bodies);
}  // namespace talvek
