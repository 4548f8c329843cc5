#pragma once
// Everything the window needs to know about the application, fixed at build.
#include <string>

namespace talvek {

class EmbeddedFiles;

struct WindowSettings {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
  bool resizable = true;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowSettings window;
  std::string scheme;       // the window's own protocol, "talvek"
  std::string app_origin;   // "talvek://localhost"
  std::string start_url;    // "talvek://localhost/index.html"
  std::string content_security_policy;  // sent with every HTML answer
  const EmbeddedFiles* files = nullptr;
};

// The policy sent with the window's pages: its own origin, the publisher's site, loopback.
std::string window_content_security_policy();

AppContext generate_app_context(const EmbeddedFiles& files);

}  // namespace talvek
