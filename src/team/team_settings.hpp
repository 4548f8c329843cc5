#pragma once
// Where the team server listens and whom discovery talks to; injectable so that tests and
// benchmarks only ever use the loopback interface.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "team/team_values.hpp"

namespace talvek {

struct TeamSettings {
  std::string listen_address = "0.0.0.0";  // TCP listener and discovery responder
  std::uint16_t default_port = 47820;
  std::uint16_t discovery_port = 47821;
  std::uint16_t probe_port = 47820;  // HTTP probe of discover_master
  // detect_local_ipv4 connects a UDP socket (nothing is sent) to each of these on route_probe_port.
  std::vector<std::string> route_probes;
  std::uint16_t route_probe_port = 80;
  // Discovery datagram targets: these, then the subnet broadcast when asked, then the fixed list.
  std::vector<std::string> broadcast_targets;
  bool subnet_broadcast = false;
  std::vector<std::string> discovery_targets;
  std::vector<std::string> probe_hosts;
  int responder_wait_ms = 250;
  int client_wait_ms = 700;
  int probe_timeout_ms = 300;
  // One probed host's whole exchange (connection, request and answer) ends by then.
  int probe_deadline_ms = 1000;
  int accept_poll_ms = 30;
  int io_timeout_ms = 5000;
  // The head must arrive sooner than the whole request, so a client that trickles it holds a
  // connection only briefly.
  int head_deadline_ms = 3000;
  // The whole request's bound: the largest change the server takes (about 1 MiB) still arrives
  // within it over a link of 4 KB/s.
  int request_deadline_ms = 300'000;
  // A body that arrives within this time is always taken. After it, only a body sent with a valid
  // session goes on, at the pace that brings it in by the whole request's bound: its deadline
  // moves on with each byte received. Any other is cut there.
  int body_grace_ms = 10'000;
  std::size_t max_connections = 64;
  // Well below the global cap, so one device cannot take every connection.
  std::size_t max_connections_per_address = 8;
  // Connections that have shown a valid session of one account: a member's devices sending several
  // changes at once never take more than a quarter of the places.
  std::size_t max_connections_per_account = 16;
  // Request bodies held at once across every connection; beyond it requests get 503.
  std::size_t max_body_bytes_in_flight = 16 * 1024 * 1024;
  // A quarter of those bytes for one address, and for one account: whoever sends large changes
  // slowly leaves the rest to the others.
  std::size_t max_body_bytes_per_address = 4 * 1024 * 1024;
  std::size_t max_body_bytes_per_account = 4 * 1024 * 1024;
  EnvReader env;
  Clock clock;
};

// The owner's PC on its local network.
TeamSettings production_team_settings();
// Everything on 127.0.0.1: tests, benchmarks and the test host.
TeamSettings loopback_team_settings(EnvReader env);

}  // namespace talvek
