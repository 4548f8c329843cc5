/*
 * Builds the fixed application description from build-time config values, including the content
 * security policy sent with the window's pages.
 */
#include "core/app_context.hpp"

#include "app_config.hpp"

namespace talvek {

std::string window_content_security_policy() {
  const std::string host = config::publisher_host;
  const std::string app_origin = std::string(config::scheme) + "://" + config::scheme_host;
  return std::string("default-src ") + config::csp_default_src + "; img-src " + config::csp_img_src +
         "; font-src " + config::csp_font_src + "; connect-src 'self' https://" + host + " https://www." + host +
         " " + app_origin + " http://127.0.0.1:* http://localhost:*";
}

AppContext generate_app_context(const EmbeddedFiles& files) {
  AppContext context;
  context.product_name = config::product_name;
  context.version = config::version;
  context.identifier = config::identifier;
  context.window = WindowSettings{config::window_label, config::window_title, config::window_width,
                                  config::window_height, config::window_min_width, config::window_min_height,
                                  false, true};
  context.scheme = config::scheme;
  context.app_origin = context.scheme + "://" + config::scheme_host;
  context.start_url = context.app_origin + "/index.html";
  context.content_security_policy = window_content_security_policy();
  // Only a pointer is kept, so files must outlive the returned context.
  context.files = &files;
  return context;
}

}  // namespace talvek
