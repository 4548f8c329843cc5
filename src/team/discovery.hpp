#pragma once
// Finding the owner's server on the local network: the UDP responder on the owner's side, the
// collaborator's search, and the local address both need.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "team/team_settings.hpp"
#include "team/wifi_state.hpp"

namespace talvek {

inline constexpr std::string_view kDiscoveryPrefix = "TALVEK_DISCOVER|";

// The device's LAN address, "127.0.0.1" when none is found. Sends nothing.
std::string detect_local_ipv4(const TeamSettings& settings);

// The reply to one datagram's text, or nothing when it must go unanswered. Takes the lock.
std::optional<std::string> answer_discovery_datagram(WifiRuntime::Guarded& shared, std::string_view datagram,
                                                     const TeamSettings& settings);

void discovery_responder(std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<WifiRuntime::Guarded> shared,
                         std::shared_ptr<const TeamSettings> settings);

// Whether an answer names a server: a JSON object with ok true and url_base "http://<IPv4>:<port>".
bool is_usable_discovery_reply(std::string_view text);

// The DiscoveryResult text.
std::string discover_master(const std::string& package_id, const std::string& code, const TeamSettings& settings);

}  // namespace talvek
