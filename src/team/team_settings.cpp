#include "team/team_settings.hpp"

namespace talvek {

TeamSettings production_team_settings() {
  TeamSettings settings;
  settings.route_probes = {"192.168.1.1", "192.168.0.1", "192.168.137.1", "192.168.43.1", "10.0.0.1", "172.16.0.1", "8.8.8.8"};
  settings.broadcast_targets = {"255.255.255.255"};
  settings.subnet_broadcast = true;
  settings.discovery_targets = {"192.168.43.1", "192.168.137.1", "172.20.10.1", "192.168.49.1",
                                "192.168.1.1",  "192.168.0.1",   "127.0.0.1"};
  settings.probe_hosts = {"192.168.43.1", "192.168.137.1", "172.20.10.1", "127.0.0.1"};
  settings.env = process_environment();
  settings.clock = system_now_ms;
  return settings;
}

TeamSettings loopback_team_settings(EnvReader env) {
  TeamSettings settings;
  settings.listen_address = "127.0.0.1";
  settings.route_probes = {"127.0.0.1"};
  settings.discovery_targets = {"127.0.0.1"};
  settings.probe_hosts = {"127.0.0.1"};
  settings.env = std::move(env);
  settings.clock = system_now_ms;
  return settings;
}

}  // namespace talvek
