/*
 * Builds the CommandServices of a running program from the process environment, the system
 * launcher, the publisher update targets and the given team settings, keeping pointers to its
 * arguments.
 */
#include "core/system_services.hpp"

#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "update/update_targets.hpp"

namespace talvek {

CommandServices system_services(WifiRuntime& wifi, const EmbeddedFiles& files, const TeamSettings& team) {
  CommandServices services{&wifi, &files};
  services.env = process_environment();
  services.launcher = &system_launcher();
  services.update = &publisher_update_targets();
  services.team = &team;
  return services;
}

}  // namespace talvek
