#pragma once
// The desktop window: a WebKitGTK view on the embedded front end, served through the
// application's own scheme, with the page's commands routed to the dispatcher.
#include <functional>
#include <optional>
#include <string>

#include "core/app_context.hpp"
#include "core/dispatcher.hpp"

namespace talvek {

// Lets a test drive a real window: once the page has loaded, `script` (the body of an async
// function) runs in it, its result (a string) is handed to `on_result`, a PNG of the view is
// written to `screenshot_path` and the window closes.
struct WindowProbe {
  std::string script;
  std::string screenshot_path;
  std::function<void(const std::string& result)> on_result;
};

// Prepares the process for the window's libraries; call first thing in main, before any other
// thread starts.
void prepare_window_process();

// Opens the window and runs its loop until it is closed. Returns the reason when the window
// cannot be created (no display, no web view).
std::optional<std::string> run_window(const AppContext& context, const Dispatcher& dispatcher,
                                      const WindowProbe* probe = nullptr);

}  // namespace talvek
