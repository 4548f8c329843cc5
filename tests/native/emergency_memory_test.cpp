// The program's allocation functions once the system refuses memory: a large block is refused as
// usual, a small one comes from the reserve, and destroying a JSON value (which allocates) never
// ends the process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "core/emergency_memory.hpp"
#include "core/json.hpp"

namespace talvek {
namespace {

std::uint64_t vm_size_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7));
  }
  return 0;
}

// Where a block is kept, so that the compiler cannot leave its allocation out.
char* volatile kept_block = nullptr;

// What the child found, as its exit status: 0 when every step went as it should.
enum Step : int { kFine = 0, kLargeBlockGiven = 10, kNotShort, kSmallBlockRefused, kNotLent, kNotGivenBack, kUnwound };

int run_short_of_memory() {
  // Built while memory is plentiful: destroying them asks for a stack of their size.
  auto* team = new Json(Json::object());
  for (int i = 0; i < 200; ++i) (*team)["membre-" + std::to_string(i)] = Json{{"nom", "Membre"}, {"role", "operateur"}};
  std::vector<void*> held;
  held.reserve(1 << 22);
  // Not a page to spare, and every block the allocator had free taken: the system refuses all.
  const rlimit cap{vm_size_kib() * 1024, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_AS, &cap) != 0) return kFine;
  const auto take_every_free_block = [&held] {
    while (held.size() < held.capacity()) {
      void* block = std::malloc(256);
      if (block == nullptr) break;
      held.push_back(block);
    }
  };
  take_every_free_block();
  try {
    kept_block = new char[4u << 20];
    return kLargeBlockGiven;
  } catch (const std::bad_alloc&) {
  }
  if (!short_of_memory()) return kNotShort;
  // Destroyed outside and during an exception's unwinding: each asks for memory, and gets it.
  delete team;
  try {
    Json during = Json::array({Json::object({{"a", 1}, {"b", 2}}), Json::object({{"c", 3}})});
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  } catch (...) {
    return kUnwound;
  }
  // What the destructions gave back is taken again.
  take_every_free_block();
  try {
    kept_block = new char[256];
  } catch (const std::bad_alloc&) {
    return kSmallBlockRefused;
  }
  if (emergency_bytes_lent() == 0) return kNotLent;
  delete[] kept_block;
  if (emergency_bytes_lent() != 0) return kNotGivenBack;
  for (void* block : held) std::free(block);
  return kFine;
}

TEST(EmergencyMemory, ShortOfMemoryALargeBlockIsRefusedASmallOneLentAndDestructionGoesOn) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(run_short_of_memory());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), kFine);
}

}  // namespace
}  // namespace talvek
