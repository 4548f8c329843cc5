#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include "native_test_support.hpp"

namespace talvek {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A program that writes its arguments, one per line between brackets, and its open descriptors.
std::filesystem::path make_recorder(const TempDir& dir) {
  const auto stub = dir / "recorder";
  write_file(stub,
             "#!/bin/sh\n"
             "out=\"$(dirname \"$0\")/calls.txt\"\n"
             "{ echo \"argc=$#\"; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done;"
             " echo \"stdin=$(readlink /proc/$$/fd/0)\"; ls -l /proc/$$/fd/; echo end; } >> \"$out\"\n");
  ::chmod(stub.c_str(), 0755);
  return stub;
}

// Waits until the recorder has written its last line.
std::string wait_for_calls(const TempDir& dir) {
  std::string text;
  testing::eventually([&] { return (text = read_file(dir / "calls.txt")).ends_with("\nend\n"); });
  return text;
}

TEST(Launcher, ArgumentsArriveWholeAndNoShellReadsThem) {
  TempDir dir;
  const auto stub = make_recorder(dir);
  const std::string tricky = "Mon \"fichier\" l'été $(touch " + (dir / "pwned").string() + "); `id` ; rm -rf x.pdf";
  const auto outcome = system_launcher().run({stub.string(), tricky, "", "--flag"}, false);
  ASSERT_EQ(outcome.start_error, std::nullopt);
  EXPECT_EQ(outcome.exit_code, 0);
  const std::string calls = read_file(dir / "calls.txt");
  EXPECT_NE(calls.find("argc=3\n[" + tricky + "]\n[]\n[--flag]\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("stdin=/dev/null"), std::string::npos) << calls;
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(Launcher, ChildGetsNoDescriptorOfOurs) {
  TempDir dir;
  const auto stub = make_recorder(dir);
  // Opened without O_CLOEXEC, as a library might.
  const int leaked = ::open((dir / "leak-marker").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(leaked, 0);
  ASSERT_EQ(system_launcher().start({stub.string()}), std::nullopt);
  const std::string calls = wait_for_calls(dir);
  ::close(leaked);
  EXPECT_NE(calls.find("stdin=/dev/null"), std::string::npos) << calls;
  EXPECT_EQ(calls.find("leak-marker"), std::string::npos) << calls;
}

TEST(Launcher, ChildStartsWithDefaultSignals) {
  sigset_t blocked;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  const auto outcome = system_launcher().run({"cat", "/proc/self/status"}, true);
  std::signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  ASSERT_EQ(outcome.exit_code, 0);
  const auto mask = [&](const std::string& field) {
    const auto at = outcome.out.find(field + ":\t");
    return at == std::string::npos ? ~0ull : std::stoull(outcome.out.substr(at + field.size() + 2, 16), nullptr, 16);
  };
  EXPECT_EQ(mask("SigBlk"), 0u) << outcome.out;
  EXPECT_EQ(mask("SigIgn") & (1ull << (SIGPIPE - 1)), 0u) << outcome.out;
}

TEST(Launcher, ReadsBothStreamsWithoutDeadlock) {
  // Far more than a pipe holds on each stream, the error stream first.
  const auto outcome = system_launcher().run(
      {"sh", "-c", "head -c 300000 /dev/zero | tr '\\0' e >&2; head -c 300000 /dev/zero | tr '\\0' o; exit 7"}, true);
  ASSERT_EQ(outcome.start_error, std::nullopt);
  EXPECT_EQ(outcome.exit_code, 7);
  EXPECT_EQ(outcome.out, std::string(300000, 'o'));
  EXPECT_EQ(outcome.err, std::string(300000, 'e'));
}

TEST(Launcher, ReportsWhatCannotStart) {
  const auto missing = system_launcher().run({"talvek-no-such-program"}, true);
  EXPECT_EQ(missing.start_error, std::string("No such file or directory"));
  TempDir dir;
  write_file(dir / "not-a-program", "x");
  ::chmod((dir / "not-a-program").c_str(), 0644);
  EXPECT_EQ(system_launcher().start({(dir / "not-a-program").string()}), std::string("Permission denied"));
  EXPECT_EQ(system_launcher().start({}), std::string("No such file or directory"));
  EXPECT_EQ(system_launcher().run({"sh", "-c", "kill -9 $$"}, true).exit_code, -1);
}

TEST(Launcher, ChildPastItsLimitIsKilledAndReaped) {
  for (const bool capture : {true, false}) {
    TempDir dir;
    const auto pid_file = dir / "pid";
    // A child that would run for an hour: only the launcher's kill can end it while the test waits.
    auto late = std::async(std::launch::async, [&] {
      return system_launcher().run({"sh", "-c", "echo $$ > \"$0\"; exec sleep 3600", pid_file.string()}, capture,
                                   std::chrono::milliseconds(300));
    });
    const bool returned = late.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    const std::string pid_text = read_file(pid_file);
    const pid_t child = pid_text.empty() ? 0 : static_cast<pid_t>(std::stol(pid_text));
    // Ends the child itself when the launcher left it running, so the test can fail rather than hang.
    if (!returned && child > 0) ::kill(child, SIGKILL);
    ASSERT_TRUE(returned) << "the launcher waited for the child to end by itself; capture " << capture;
    const auto outcome = late.get();
    EXPECT_TRUE(outcome.timed_out) << capture;
    EXPECT_EQ(outcome.exit_code, -1);
    // Reaped: not even a zombie is left (a zombie would still take a signal).
    if (child > 0) EXPECT_NE(::kill(child, 0), 0) << "child " << child << " still there; capture " << capture;
  }
  const auto quick = system_launcher().run({"sh", "-c", "echo done; exit 3"}, true, std::chrono::milliseconds(60'000));
  EXPECT_FALSE(quick.timed_out);
  EXPECT_EQ(quick.exit_code, 3);
  EXPECT_EQ(quick.out, "done\n");
}

// Zombie children of this process, from /proc.
int zombie_children() {
  int count = 0;
  const std::string self = std::to_string(::getpid());
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = ::readdir(proc)) {
    const std::string stat = read_file(std::string("/proc/") + entry->d_name + "/stat");
    const auto end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 2));
    std::string state, parent;
    fields >> state >> parent;
    if (state == "Z" && parent == self) ++count;
  }
  ::closedir(proc);
  return count;
}

TEST(Launcher, StartedChildrenAreReaped) {
  for (int i = 0; i < 20; ++i) ASSERT_EQ(system_launcher().start({"true"}), std::nullopt);
  int zombies = 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  testing::eventually([&] { return (zombies = zombie_children()) == 0; });
  EXPECT_EQ(zombies, 0);
}

// A variable the program sets for its own libraries stays with it; one the user chose is kept, and
// reaches the programs it starts like every other.
TEST(Launcher, OwnEnvironmentIsNotPassedOn) {
  ::setenv("TALVEK_TEST_CHOSEN", "by-user", 1);
  ::setenv("TALVEK_TEST_OWNER", "kept", 1);
  set_own_environment("TALVEK_TEST_OWN", "1");
  set_own_environment("TALVEK_TEST_CHOSEN", "1");
  EXPECT_STREQ(std::getenv("TALVEK_TEST_OWN"), "1");
  EXPECT_STREQ(std::getenv("TALVEK_TEST_CHOSEN"), "by-user");
  const auto outcome = system_launcher().run(
      {"sh", "-c", "echo \"${TALVEK_TEST_OWN-unset} ${TALVEK_TEST_CHOSEN-unset} ${TALVEK_TEST_OWNER-unset}\""}, true);
  ASSERT_EQ(outcome.start_error, std::nullopt);
  EXPECT_EQ(outcome.out, "unset by-user kept\n");
}

}  // namespace
}  // namespace talvek
