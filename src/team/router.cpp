#include "team/router.hpp"

#include <functional>

#include "assets/embedded_files.hpp"
#include "team/endpoints.hpp"

namespace talvek {
namespace {

constexpr std::string_view kHostTag = R"(<meta name="talvek-wifi-host" content="1" />)";
constexpr std::string_view kRootBase = R"(<base href="/" />)";

HttpAnswer index_answer(const EmbeddedFiles* files) {
  const auto page = files ? serve_static_asset(*files, "index.html") : std::nullopt;
  if (!page) return text_answer(404, "index.html introuvable");
  return {200, "text/html; charset=utf-8", address_page_from_root(inject_wifi_host_meta(valid_utf8(page->content)))};
}

HttpAnswer static_answer(const EmbeddedFiles* files, const std::string& path) {
  if (path == "/" || path == "/rejoindre-equipe" || path.starts_with("/rejoindre-equipe/")) return index_answer(files);
  const std::string_view rest = std::string_view(path).substr(std::min(path.find_first_not_of('/'), path.size()));
  if (rest.find('.') == std::string_view::npos) return index_answer(files);
  auto asset = files ? serve_static_asset(*files, path) : std::nullopt;
  if (!asset) return text_answer(404, "Not Found");
  return {200, std::move(asset->content_type), std::move(asset->content)};
}

// Runs an endpoint with the lock held; the answer is only built here, written by the caller. An
// answer that must wait for the disk waits once the lock is released, so that the changes of
// other requests meanwhile go to the disk with the same flush.
template <typename Handler>
HttpAnswer locked(WifiRuntime::Guarded& shared, Handler handler) {
  std::shared_ptr<StateJournal> journal;
  DurableAnswer result = [&] {
    std::lock_guard lock(shared.mutex);
    journal = shared.state.journal;
    return DurableAnswer(handler(shared.state));
  }();
  if (result.durable_at != 0 && !journal->wait_durable(result.durable_at) && result.refused_unless_durable) {
    return error_answer(503, kNotStored);
  }
  return std::move(result.answer);
}

}  // namespace

std::optional<StaticAsset> serve_static_asset(const EmbeddedFiles& files, std::string_view path) {
  const auto first = path.find_first_not_of('/');
  const std::string_view name = first == std::string_view::npos ? std::string_view() : path.substr(first);
  if (name.find("..") != std::string_view::npos) return std::nullopt;
  std::string key = "/";
  key.append(name);
  auto asset = files.lookup(key);
  if (!asset) return std::nullopt;
  return StaticAsset{std::move(asset->content), std::move(asset->content_type)};
}

std::string inject_wifi_host_meta(std::string html) {
  const auto head_end = html.find("</head>");
  if (head_end == std::string::npos) return std::string(kHostTag) + html;
  html.insert(head_end, kHostTag);
  return html;
}

std::uint64_t endpoint_body_limit(std::string_view method, std::string_view path) {
  if (method != "POST") return 0;
  if (path == "/api/wifi/mutate") return kMutateBodyBytes;
  if (path == "/api/wifi/login" || path == "/api/wifi/logout" || path == "/api/wifi/reconnexion" ||
      path == "/api/wifi/rejoindre") {
    return kSmallBodyBytes;
  }
  return 0;
}

HttpAnswer body_too_large_answer(std::string_view path) {
  // A change is one record: the collaborator hears what to do about it.
  if (path == "/api/wifi/mutate") return error_answer(400, kRecordTooLarge);
  return error_answer(413, kBodyTooLarge);
}

std::string address_page_from_root(std::string html) {
  // The page's own files are addressed relative to it ("./assets/..."): served under a deeper path
  // such as "/rejoindre-equipe/x" they would resolve there and get the page back instead of the
  // script. A base placed before the first of them makes them resolve from the root.
  const auto head = html.find("<head>");
  if (head == std::string::npos) return std::string(kRootBase) + html;
  html.insert(head + 6, kRootBase);
  return html;
}

HttpAnswer route(WifiRuntime::Guarded& shared, const WifiRequest& request, const TeamContext& context) {
  if (request.method == "OPTIONS") return text_answer(204, "");
  const std::string& path = request.path;
  const std::string& method = request.method;
  if (method == "GET") {
    if (path == "/api/wifi/info") return locked(shared, [](WifiState& state) { return handle_info(state); });
    if (path == "/api/wifi/salt") {
      return locked(shared, [&](WifiState& state) { return handle_salt(state, request); });
    }
    if (path == "/api/wifi/statut-demande") {
      return locked(shared, [&](WifiState& state) { return handle_statut_demande(state, request); });
    }
    if (path == "/api/wifi/snapshot") {
      return locked(shared, [&](WifiState& state) { return handle_snapshot(state, request, context.clock()); });
    }
  } else if (method == "POST") {
    if (path == "/api/wifi/logout") {
      return locked(shared, [&](WifiState& state) { return handle_logout(state, request, context); });
    }
    using BodyHandler = std::function<DurableAnswer(WifiState&, const Json&)>;
    BodyHandler handler;
    if (path == "/api/wifi/login") {
      handler = [&](WifiState& state, const Json& body) { return handle_login(state, body, request.client_address, context); };
    } else if (path == "/api/wifi/reconnexion") {
      handler = [&](WifiState& state, const Json& body) { return handle_reconnexion(state, body, request.client_address, context); };
    } else if (path == "/api/wifi/rejoindre") {
      handler = [&](WifiState& state, const Json& body) { return handle_rejoindre(state, body, request.client_address, context.clock()); };
    }
    const bool mutate = path == "/api/wifi/mutate";
    if (handler || mutate) {
      // The body is decoded, and a change's digest worked out, before the lock is taken.
      auto body = parse_body(request.body);
      if (!body) return error_answer(413, kBodyTooLarge);
      if (mutate) {
        const std::string empreinte = change_digest(*body);
        return locked(shared, [&](WifiState& state) { return handle_mutate(state, request, *body, empreinte, context); });
      }
      return locked(shared, [&](WifiState& state) { return handler(state, *body); });
    }
  }
  if (method == "GET" || method == "HEAD") return static_answer(context.files, path);
  return text_answer(405, "Method Not Allowed");
}

}  // namespace talvek
