/*
 * Accepts only a narrow form of click-to-chat address and hands it to xdg-open through the process
 * launcher. It answers with a French failure text when the address is refused or the launch fails.
 */
#include "files/external_link.hpp"

#include <string>

#include "platform/process.hpp"

namespace talvek {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

}  // namespace

bool is_click_to_chat_address(std::string_view url) {
  constexpr std::string_view prefix = "https://wa.me/";
  constexpr std::string_view text_key = "?text=";
  if (!url.starts_with(prefix)) return false;
  url.remove_prefix(prefix.size());
  while (!url.empty() && is_digit(url.front())) url.remove_prefix(1);
  if (url.empty()) return true;
  if (!url.starts_with(text_key)) return false;
  url.remove_prefix(text_key.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (is_unreserved(url[i])) continue;
    // A '%' needs two hex digits after it. The test i + 2 < size keeps both reads inside the text,
    // so "%4" at the end fails.
    if (url[i] == '%' && i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2])) {
      i += 2;
      continue;
    }
    return false;
  }
  return true;
}

CommandAnswer open_external_url(ProcessLauncher& launcher, std::string_view url) {
  if (!is_click_to_chat_address(url)) {
    return CommandAnswer::failure("Seule l'ouverture volontaire de WhatsApp est autorisée.");
  }
  if (auto error = launcher.start({"xdg-open", std::string(url)})) {
    return CommandAnswer::failure("Ouverture externe impossible : " + *error);
  }
  return CommandAnswer::nothing();
}

}  // namespace talvek
