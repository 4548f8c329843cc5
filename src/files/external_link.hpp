#pragma once
// Opening WhatsApp's click-to-chat address in the user's browser or WhatsApp application.
#include <string_view>

#include "core/dispatcher.hpp"

namespace talvek {

class ProcessLauncher;

// "https://wa.me/", digits, then optionally "?text=" and only unreserved characters
// (A-Z a-z 0-9 - . _ ~) and %XX escapes: nothing a link handler could read as anything else.
bool is_click_to_chat_address(std::string_view url);

// The body of `ouvrir_url_externe`: nothing on success, or the French refusal.
CommandAnswer open_external_url(ProcessLauncher& launcher, std::string_view url);

}  // namespace talvek
