// Test-only server: serves the embedded front end on 127.0.0.1 exactly as the window's scheme
// does, and runs the real dispatcher for POST /__test/invoke. Never installed.
//   talvek-testhost [--port N]     (N = 0: any free port; the address is the first line printed)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <string>
#include <thread>

#include "assets/embedded_files.hpp"
#include "core/app_context.hpp"
#include "core/dispatcher.hpp"
#include "core/system_services.hpp"
#include "core/task_runner.hpp"
#include "platform/folders.hpp"
#include "team/team_settings.hpp"
#include "team/wifi_state.hpp"

namespace talvek {
namespace {

// kMaxHead caps the bytes buffered while waiting for the blank line that ends the headers, and
// kMaxBody caps the declared Content-Length; a request over either is dropped without any
// response.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 256 * 1024 * 1024;

struct Request {
  std::string method;
  std::string path;
  std::string body;
};

// Turns a "%hh" with two hex digits into that byte, so "/a%20b.css" becomes "/a b.css"; other
// characters, '+' included, are copied unchanged.
std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Reads until the headers' blank line, parses the request line and Content-Length, then reads
// until the body holds that many bytes. Body bytes that came in with the headers are kept, and
// anything past the length is cut off. With no Content-Length the body is empty. It returns false
// on a closed or failing socket, an oversized head or body, or a request line without two spaces.
bool read_request(int fd, Request& request) {
  std::string data;
  char buffer[65536];
  std::size_t head_end = std::string::npos;
  while (head_end == std::string::npos) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(n));
    head_end = data.find("\r\n\r\n");
    if (head_end == std::string::npos && data.size() > kMaxHead) return false;
  }
  const std::string head = data.substr(0, head_end);
  const auto line_end = head.find("\r\n");
  const std::string first = head.substr(0, line_end);
  const auto space1 = first.find(' ');
  const auto space2 = first.find(' ', space1 + 1);
  if (space1 == std::string::npos || space2 == std::string::npos) return false;
  request.method = first.substr(0, space1);
  std::string target = first.substr(space1 + 1, space2 - space1 - 1);
  // The query string is dropped before decoding, so an encoded "%3F" stays part of the path.
  if (const auto query = target.find('?'); query != std::string::npos) target.resize(query);
  request.path = percent_decode(target);

  std::size_t length = 0;
  // Headers start after the request line's CRLF; if the head is only the request line, there are
  // no headers to scan.
  std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    auto next = head.find("\r\n", pos);
    if (next == std::string::npos) next = head.size();
    const std::string line = head.substr(pos, next - pos);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (name == "content-length") {
        // stoull throws on text that is not a number; the throw leaves serve and is caught in the
        // connection thread, which then closes the socket. When the header repeats, the last value
        // wins.
        length = std::stoull(line.substr(colon + 1));
        if (length > kMaxBody) return false;
      }
    }
    pos = next + 2;
  }
  request.body = data.substr(head_end + 4);
  while (request.body.size() < length) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    request.body.append(buffer, static_cast<std::size_t>(n));
  }
  request.body.resize(length);
  return true;
}

// Loops because send may write only part of the data; a failed or zero-byte send gives up
// silently. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Every response closes the connection and forbids caching. Content-Length is the full body's size
// even when head_only leaves the body out, as a HEAD answer needs. `extra` must be whole header
// lines, each ending in CRLF.
void respond(int fd, int status, const std::string& type, const std::string& body, const std::string& extra,
             bool head_only) {
  const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : status == 405 ? "Method Not Allowed" : "Bad Request";
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                    "\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nCache-Control: no-store\r\nConnection: close\r\n" + extra + "\r\n";
  if (!head_only) out += body;
  send_all(fd, out);
}

void serve(int fd, const Dispatcher& dispatcher, const AppContext& context) {
  Request request;
  if (!read_request(fd, request)) return;
  // The invoke path is matched before any method check, so a GET on it gets 405 instead of an
  // asset lookup.
  if (request.path == "/__test/invoke") {
    if (request.method != "POST") return respond(fd, 405, "text/plain", "Method Not Allowed", "", false);
    const Json call = Json::parse(request.body, nullptr, false);
    Json answer;
    // A body that is not an object with a string "cmd" still gets status 200, with ok false inside
    // the JSON.
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
      answer = {{"ok", false}, {"error", "requête de test invalide"}};
    } else {
      // The dispatcher answers through a callback. The promise turns that callback into a blocking
      // wait on this connection's thread, and it is held in a shared_ptr so the callback lambda
      // can be copied. If the callback never fires, future.get() blocks this thread for good.
      std::promise<CommandAnswer> promise;
      auto future = promise.get_future();
      auto shared = std::make_shared<std::promise<CommandAnswer>>(std::move(promise));
      dispatcher.invoke(call["cmd"].get<std::string>(), call.value("args", Json::object()),
                        [shared](CommandAnswer result) { shared->set_value(std::move(result)); });
      const CommandAnswer result = future.get();
      if (result.ok) {
        // A successful answer always carries "value", set to null when the command returned none.
        answer = {{"ok", true}, {"value", result.value ? Json(*result.value) : Json(nullptr)}};
      } else {
        answer = {{"ok", false}, {"error", result.error}};
      }
    }
    return respond(fd, 200, "application/json", dump_json(answer), "", false);
  }
  if (request.method != "GET" && request.method != "HEAD") {
    return respond(fd, 405, "text/plain", "Method Not Allowed", "", false);
  }
  const auto asset = context.files->lookup(request.path);
  // A 404 for HEAD still states the length of "Not Found" but sends no body.
  if (!asset) return respond(fd, 404, "text/plain", "Not Found", "", request.method == "HEAD");
  // Only assets typed exactly "text/html" carry the policy header.
  const std::string extra = asset->content_type == "text/html"
                                ? "Content-Security-Policy: " + context.content_security_policy + "\r\n"
                                : std::string();
  respond(fd, 200, asset->content_type, asset->content, extra, request.method == "HEAD");
}

// Parses the one option, binds to loopback, prints the address, builds the dispatcher, then
// accepts forever. It returns only on bad arguments or a bind or listen failure.
int run(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
      port = std::stoi(argv[++i]);
    } else {
      std::cerr << "usage: talvek-testhost [--port N]\n";
      return 2;
    }
  }
  // A second guard besides MSG_NOSIGNAL, so no write to a closed socket can end the process.
  std::signal(SIGPIPE, SIG_IGN);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  // Lets a rerun bind the same fixed port while old connections still linger.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 64) != 0) {
    std::cerr << "talvek-testhost: " << std::strerror(errno) << "\n";
    return 1;
  }
  // With port 0 the kernel chooses the port; getsockname reads it back so the printed line names
  // the real address.
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // std::endl flushes, so a process reading stdout sees the address before this one blocks in
  // accept.
  std::cout << "http://127.0.0.1:" << ntohs(address.sin_port) << "/" << std::endl;

  // Never freed: the loop below never ends, and detached threads reach these through the static
  // dispatcher.
  auto* wifi = new WifiRuntime();
  auto* pool = new WorkerPool(4);
  auto* searches = new WorkerPool(2);
  const EmbeddedFiles& files = EmbeddedFiles::built_in();
  // The team server and discovery of the test host stay on the loopback interface.
  // A test may shorten its request bounds, TALVEK_TESTHOST_TEAM_BOUNDS="<request ms>,<grace ms>,<stall ms>",
  // to meet a slow link's cut without waiting minutes.
  static const TeamSettings team = [] {
    TeamSettings settings = loopback_team_settings(process_environment());
    if (const char* bounds = std::getenv("TALVEK_TESTHOST_TEAM_BOUNDS")) {
      // sscanf fills the fields in order and stops at the first that fails, so "5000" alone
      // changes only request_deadline_ms and leaves the other two as loopback_team_settings set
      // them.
      std::sscanf(bounds, "%d,%d,%d", &settings.request_deadline_ms, &settings.body_grace_ms, &settings.io_timeout_ms);
    }
    return settings;
  }();
  // These are static, so they outlive any frame and detached threads can hold references to them.
  // The dispatcher gets 4 general workers and 2 for searches.
  static const Dispatcher dispatcher(build_command_table(), system_services(*wifi, files, team), *pool, searches);
  static const AppContext context = generate_app_context(files);
  // Pages come from http://127.0.0.1:<port>, which the policy covers through 'self'.
  for (;;) {
    // SOCK_CLOEXEC keeps client sockets out of the processes that commands start.
    const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Short of memory or threads, the connection is closed and the host goes on listening.
    try {
      // Each connection gets its own detached thread; exceptions from serve are swallowed, so the
      // socket is closed both when serve returns and when it throws.
      std::thread([client] {
        try {
          serve(client, dispatcher, context);
        } catch (...) {
        }
        close(client);
      }).detach();
    } catch (...) {
      close(client);
    }
  }
}

}  // namespace
}  // namespace talvek

int main(int argc, char** argv) { return talvek::run(argc, argv); }
