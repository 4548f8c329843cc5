#pragma once
// Team-sharing state held by the native side while the owner shares the application.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace talvek {

struct WifiState {
  std::string app_nom = "TALVEK";
  std::string app_version = "1.2.0";
  std::string identifiant_paquet = "com.talvek.app";
  std::vector<Json> comptes;
  std::vector<Json> invitations;
  std::vector<Json> tombstones;
  std::vector<Json> sessions;
  std::vector<Json> demandes;
  std::vector<Json> mutations;
  std::vector<std::string> applied_op_uuids;
  std::string ip = "127.0.0.1";
  Json structure = Json::object();
  std::map<std::string, std::vector<Json>> tables;
  std::uint64_t revision = 1;
  std::uint16_t port = 47820;
  bool comptes_dirty = false;
  bool invitations_dirty = false;
};

// The one piece of native state shared by the commands and the team server's threads.
struct WifiRuntime {
  struct Guarded {
    std::mutex mutex;
    WifiState state;
  };
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Guarded> shared = std::make_shared<Guarded>();
};

}  // namespace talvek
