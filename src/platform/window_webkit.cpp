#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "assets/embedded_files.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "platform/window.hpp"

namespace talvek {
namespace {

// Defines the desktop invoker in the top frame only. A rejection reaches the page as the plain
// message text, never as an Error object.
constexpr const char* kInvokerScript = R"JS((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.talvek;
  if (!channel) return;
  const invoke = (cmd, args) =>
    channel
      .postMessage(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }))
      .catch((error) => {
        throw error && typeof error.message === 'string' ? error.message : String(error);
      });
  const fixed = (value) => ({ value: Object.freeze(value), writable: false, configurable: false, enumerable: false });
  Object.defineProperty(window, '__TALVEK_INTERNALS__', fixed({ invoke }));
  Object.defineProperty(window, '__TALVEK_SHELL__', fixed({ core: Object.freeze({ invoke }) }));
})();)JS";

struct Window {
  const AppContext* context = nullptr;
  const Dispatcher* dispatcher = nullptr;
  const WindowProbe* probe = nullptr;
  GtkWidget* toplevel = nullptr;
  WebKitWebView* view = nullptr;
  bool probed = false;
  // Orientation announced by the page for its next print.
  GtkPageOrientation next_print_orientation = GTK_PAGE_ORIENTATION_PORTRAIT;
};

bool inside_app(const Window& window, const char* uri) {
  const std::string prefix = window.context->app_origin + "/";
  return uri != nullptr && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* window = static_cast<Window*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<EmbeddedAsset> asset;
  if (inside_app(*window, uri)) {
    const char* raw_path = webkit_uri_scheme_request_get_path(request);
    char* path = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
    if (path != nullptr) {
      try {
        asset = window->context->files->lookup(path);
      } catch (...) {
        asset.reset();
      }
      g_free(path);
    }
  }
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "introuvable");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = asset->content.size();
  gpointer bytes = g_memdup2(asset->content.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), g_free);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  if (asset->content_type == "text/html") {
    soup_message_headers_append(headers, "Content-Security-Policy", window->context->content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// One pending answer to the page; replies always happen on the main loop.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  CommandAnswer answer;
};

gboolean deliver_reply(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  if (!pending->answer.ok) {
    webkit_script_message_reply_return_error_message(pending->reply, pending->answer.error.c_str());
  } else {
    JSCValue* value = pending->answer.value ? jsc_value_new_string(pending->js, pending->answer.value->c_str())
                                            : jsc_value_new_null(pending->js);
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  }
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  return G_SOURCE_REMOVE;
}

// Answers a message the dispatcher could not take. Short of memory, even that answer may not be
// formed: the page then gets a fixed text at once, and nothing is thrown into GLib.
template <typename AnswerWith>
void refuse(const AnswerWith& answer_with, WebKitScriptMessageReply* reply, const char* text) noexcept {
  try {
    answer_with(CommandAnswer::failure(text));
  } catch (...) {
    webkit_script_message_reply_return_error_message(reply, "Mémoire insuffisante : réessayez dans un instant.");
  }
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* window = static_cast<Window*>(data);
  JSCContext* js = jsc_value_get_context(value);
  auto answer_with = [reply = webkit_script_message_reply_ref(reply),
                      js = static_cast<JSCContext*>(g_object_ref(js))](CommandAnswer answer) {
    g_main_context_invoke(nullptr, deliver_reply, new PendingReply{reply, js, std::move(answer)});
  };
  try {
    if (!jsc_value_is_string(value)) throw std::runtime_error("message invalide");
    char* text = jsc_value_to_string(value);
    const Json message = Json::parse(text, nullptr, false);
    g_free(text);
    if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
      throw std::runtime_error("message invalide");
    }
    window->dispatcher->invoke(message["cmd"].get<std::string>(), message.value("args", Json::object()),
                               answer_with);
  } catch (const std::exception& error) {
    refuse(answer_with, reply, error.what());
  } catch (...) {
    refuse(answer_with, reply, "erreur inconnue");
  }
  return TRUE;
}

// The page announces the orientation of the document it is about to print: WebKitGTK's printing
// ignores the size and orientation of the page's own "@page" rule.
void on_print_setup_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* window = static_cast<Window*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  bool landscape = false;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    landscape = text != nullptr && std::strcmp(text, "landscape") == 0;
    g_free(text);
  }
  window->next_print_orientation = landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT;
}

// A4 in the announced orientation, then WebKit's own dialog prints the frame that asked.
gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  auto* window = static_cast<Window*>(data);
  GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_paper_size_and_default_margins(setup, a4);
  gtk_page_setup_set_orientation(setup, window->next_print_orientation);
  GtkPrintSettings* settings = gtk_print_settings_new();
  gtk_print_settings_set_paper_size(settings, a4);
  gtk_print_settings_set_orientation(settings, window->next_print_orientation);
  webkit_print_operation_set_page_setup(operation, setup);
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_object_unref(setup);
  gtk_paper_size_free(a4);
  window->next_print_orientation = GTK_PAGE_ORIENTATION_PORTRAIT;
  return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // The application's pages and the blank frames it prints from; nothing else.
    const bool allowed = inside_app(*window, uri) || (uri != nullptr && (std::strcmp(uri, "about:blank") == 0 ||
                                                                         std::strcmp(uri, "about:srcdoc") == 0));
    if (!allowed) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* window = static_cast<Window*>(data);
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (surface != nullptr) {
    cairo_surface_write_to_png(surface, window->probe->screenshot_path.c_str());
    cairo_surface_destroy(surface);
  }
  gtk_widget_destroy(window->toplevel);
}

void on_probe_done(GObject* source, GAsyncResult* result, gpointer data) {
  auto* window = static_cast<Window*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  std::string text;
  if (value != nullptr) {
    char* raw = jsc_value_to_string(value);
    text = raw ? raw : "";
    g_free(raw);
    g_object_unref(value);
  } else {
    text = std::string("probe error: ") + (error ? error->message : "?");
    if (error) g_error_free(error);
  }
  window->probe->on_result(text);
  webkit_web_view_get_snapshot(window->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               on_snapshot, window);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_FINISHED || window->probe == nullptr || window->probed) return;
  window->probed = true;
  webkit_web_view_call_async_javascript_function(view, window->probe->script.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_probe_done, window);
}

std::string web_data_folder(const std::optional<std::filesystem::path>& base, const std::string& identifier) {
  if (!base) return {};
  return (*base / identifier / "webview").string();
}

}  // namespace

void prepare_window_process() {
  // The page is drawn without accelerated compositing (see run_window), so this process needs no
  // OpenGL. Left as they are, GDK opens GLX while it initialises and WebKit an EGL display for its
  // DMA-BUF buffers when the view is created: each loads the system's GL driver (with Mesa, its
  // LLVM too) before the web process is even started. With both off, the GL driver is loaded once
  // the web process is on its way, alongside its own start; measured under Xvfb, the first screen
  // comes about a quarter of a second sooner. The web process inherits both, which suits it as
  // well; programs this one starts do not (see set_own_environment).
  set_own_environment("GDK_GL", "disable");
  set_own_environment("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
}

std::optional<std::string> run_window(const AppContext& context, const Dispatcher& dispatcher,
                                      const WindowProbe* probe) {
  // Only real displays: the broadway backend would create folders in HOME while failing.
  gdk_set_allowed_backends("wayland,x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::string("impossible d'ouvrir l'affichage (aucun écran graphique disponible)");
  }
  auto window = std::make_unique<Window>();
  window->context = &context;
  window->dispatcher = &dispatcher;
  window->probe = probe;

  // A fixed place per user keeps IndexedDB and local storage from one run to the next.
  const EnvReader env = process_environment();
  const std::string data_dir = web_data_folder(data_home(env), context.identifier);
  const std::string cache_dir = web_data_folder(cache_home(env), context.identifier);
  if (data_dir.empty() || cache_dir.empty()) {
    return std::string("dossier de données introuvable (HOME n'est pas défini)");
  }
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);

  webkit_web_context_register_uri_scheme(web_context, context.scheme.c_str(), on_scheme_request, window.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, context.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, context.scheme.c_str());

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "talvek", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::talvek", G_CALLBACK(on_script_message),
                   window.get());
  webkit_user_content_manager_register_script_message_handler(content, "talvekImpression");
  g_signal_connect(content, "script-message-received::talvekImpression", G_CALLBACK(on_print_setup_message),
                   window.get());
  WebKitUserScript* invoker =
      webkit_user_script_new(kInvokerScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, invoker);
  webkit_user_script_unref(invoker);

  GtkWidget* view_widget = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);
  if (view_widget == nullptr) return std::string("impossible de créer la vue web");
  window->view = WEBKIT_WEB_VIEW(view_widget);

  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Forms and lists need no accelerated compositing, and setting it up (a GL context for the web
  // process) was the largest single cost of the first screen: measured by window_start.bench.mjs,
  // the first screen comes about 40 % sooner without it.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(window->view, "decide-policy", G_CALLBACK(on_decide_policy), window.get());
  g_signal_connect(window->view, "create", G_CALLBACK(on_create), window.get());
  g_signal_connect(window->view, "load-changed", G_CALLBACK(on_load_changed), window.get());
  g_signal_connect(window->view, "print", G_CALLBACK(on_print), window.get());

  window->toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* toplevel = GTK_WINDOW(window->toplevel);
  gtk_widget_set_name(window->toplevel, context.window.label.c_str());
  gtk_window_set_role(toplevel, context.window.label.c_str());
  gtk_window_set_title(toplevel, context.window.title.c_str());
  gtk_window_set_default_size(toplevel, context.window.width, context.window.height);
  GdkGeometry hints{};
  hints.min_width = context.window.min_width;
  hints.min_height = context.window.min_height;
  gtk_window_set_geometry_hints(toplevel, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(toplevel, context.window.resizable);
  gtk_container_add(GTK_CONTAINER(window->toplevel), view_widget);
  g_signal_connect(window->toplevel, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  webkit_web_view_load_uri(window->view, context.start_url.c_str());
  gtk_widget_show_all(window->toplevel);
  gtk_main();
  return std::nullopt;
}

}  // namespace talvek
