#include "files/external_link.hpp"
#include "native_test_support.hpp"

namespace talvek {
namespace {

using testing::invoke_command;
using testing::RecordingLauncher;

TEST(ExternalLink, AcceptsOnlyClickToChatAddresses) {
  struct Case {
    std::string url;
    bool accepted;
  };
  // Scheme and host must match in lowercase exactly. A "+" in the number, spaces, control bytes,
  // quotes, shell characters, a second parameter or "?", raw non-ASCII bytes and broken escapes
  // such as "%4" or "%G1" are all refused.
  const Case cases[] = {
      {"https://wa.me/", true},
      {"https://wa.me/242061234567", true},
      {"https://wa.me/?text=", true},
      {"https://wa.me/?text=Bonjour%20%C3%A9quipe%0A-_.~", true},
      {"https://wa.me/242061234567?text=%26%3F%23%27", true},
      {"https://wa.me", false},
      {"HTTPS://WA.ME/", false},
      {"http://wa.me/", false},
      {"https://example.org/", false},
      {"https://wa.me.example.org/", false},
      {"https://wa.me@example.org/", false},
      {"https://wa.me/+242", false},
      {"https://wa.me/242 06", false},
      {"https://wa.me/?text=a b", false},
      {"https://wa.me/?text=a\nb", false},
      {"https://wa.me/?text=a\x01", false},
      {"https://wa.me/?text=l'ete", false},
      {"https://wa.me/?text=\"x\"", false},
      {"https://wa.me/?text=a&phone=1", false},
      {"https://wa.me/&text=a", false},
      {"https://wa.me/?text=a$(id)", false},
      {"https://wa.me/?text=a;b", false},
      {"https://wa.me/?text=%", false},
      {"https://wa.me/?text=%4", false},
      {"https://wa.me/?text=%G1", false},
      {"https://wa.me/?texte=a", false},
      {"https://wa.me/?text=a?text=b", false},
      {"https://wa.me/123/?text=a", false},
      {"https://wa.me/?text=\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_click_to_chat_address(c.url), c.accepted) << c.url;
}

TEST(ExternalLink, HandsTheAddressToXdgOpenAlone) {
  RecordingLauncher launcher;
  launcher.stand_in("xdg-open", nullptr);
  CommandServices services;
  services.launcher = &launcher;
  const std::string url = "https://wa.me/?text=Bonjour%0A";
  const auto answer = invoke_command(services, "ouvrir_url_externe", {{"url", url}});
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, std::nullopt);
  // The recorded call holds the address as an argument of its own after the program name.
  EXPECT_EQ(launcher.calls(), (std::vector<std::vector<std::string>>{{"start", "xdg-open", url}}));

  const auto refused = invoke_command(services, "ouvrir_url_externe", {{"url", "https://example.org/"}});
  EXPECT_EQ(refused.error, "Seule l'ouverture volontaire de WhatsApp est autorisée.");
  // Still one recorded call, because a refused address never reaches the launcher.
  EXPECT_EQ(launcher.calls().size(), 1u);

  // A launch failure is reported as its system message after "Ouverture externe impossible : ".
  launcher.fail("xdg-open", "No such file or directory");
  const auto failed = invoke_command(services, "ouvrir_url_externe", {{"url", url}});
  EXPECT_EQ(failed.error, "Ouverture externe impossible : No such file or directory");
}

}  // namespace
}  // namespace talvek
