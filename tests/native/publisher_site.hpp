#pragma once
// A local HTTPS stand-in for the publisher's update site: a per-run certificate made with
// openssl, trusted by curl through the injected CA file, and tests/fixtures/https_stub.mjs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "native_test_support.hpp"
#include "update/update_targets.hpp"

extern char** environ;

namespace talvek::testing {

class PublisherSite {
 public:
  PublisherSite() {
    // Whatever the machine's proxy settings, the requests go straight to loopback.
    ::setenv("NO_PROXY", "*", 1);
    ::setenv("no_proxy", "*", 1);
    std::filesystem::create_directories(files());
    const auto made = system_launcher().run(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         (dir_ / "key.pem").string(), "-out", (dir_ / "cert.pem").string(), "-days", "1", "-subj", "/CN=localhost",
         "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
        true);
    if (made.exit_code != 0) throw std::runtime_error("openssl: " + made.err);
    write_file(log(), "");

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string script = std::string(TALVEK_TEST_FIXTURES) + "/https_stub.mjs";
    std::vector<std::string> args{"node",  script, (dir_ / "cert.pem").string(), (dir_ / "key.pem").string(),
                                  files(), log()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int code = posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (code != 0) throw std::runtime_error("node cannot start");
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) {
      stop();  // the destructor will not run: leave no server behind
      throw std::runtime_error("the HTTPS stand-in did not start");
    }
    port_ = line;
    targets_.hosts = {host()};
    targets_.ca_file = (dir_ / "cert.pem").string();
  }

  ~PublisherSite() { stop(); }

  // "localhost:<port>", the one host the update commands may reach in these tests.
  std::string host() const { return "localhost:" + port_; }
  std::string url(const std::string& path) const { return "https://" + host() + path; }
  const UpdateTargets& targets() const { return targets_; }
  std::string files() const { return (dir_ / "files").string(); }
  std::string log() const { return (dir_ / "requests.log").string(); }
  std::string requests() const { return read_file(log()); }

 private:
  void stop() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  TempDir dir_;
  pid_t pid_ = 0;
  std::string port_;
  UpdateTargets targets_;
};

}  // namespace talvek::testing
