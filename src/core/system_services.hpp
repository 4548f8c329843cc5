#pragma once
#include "core/dispatcher.hpp"

namespace talvek {

struct TeamSettings;

// The services of a running program: its environment, the system's process launcher and the
// publisher's update hosts; `team` says where the team server listens and looks.
CommandServices system_services(WifiRuntime& wifi, const EmbeddedFiles& files, const TeamSettings& team);

}  // namespace talvek
