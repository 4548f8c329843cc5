/*
 * Starts the program. It builds long-lived shared objects and a command dispatcher, generates the
 * application context on a thread with an 8 MiB stack, then hands both to the window loop. Any
 * startup failure is printed to stderr and the process exits with code 101.
 */
#include <pthread.h>

#include <cstdio>
#include <exception>
#include <optional>

#include "assets/embedded_files.hpp"
#include "core/app_context.hpp"
#include "core/dispatcher.hpp"
#include "core/system_services.hpp"
#include "core/task_runner.hpp"
#include "platform/window.hpp"
#include "team/team_settings.hpp"
#include "team/wifi_state.hpp"

namespace talvek {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextJob {
  const EmbeddedFiles* files;
  std::optional<AppContext> context;
  std::string error;
};

// Catches only std::exception. The error text goes back through the job, and an empty context
// tells run_application that generation failed.
void* create_context_on_big_stack(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = generate_app_context(*job->files);
  } catch (const std::exception& error) {
    job->error = error.what();
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  // _Exit ends the process at once, running neither atexit handlers nor static destructors.
  std::_Exit(101);
}

int run_application() {
  prepare_window_process();
  // Shared with the commands and, later, the team server's threads; never destroyed, since
  // closing the window ends the process without waiting for them.
  auto* wifi = new WifiRuntime();
  auto* pool = new WorkerPool(4);
  auto* searches = new WorkerPool(2);
  const EmbeddedFiles& files = EmbeddedFiles::built_in();
  const auto* team = new TeamSettings(production_team_settings());
  const Dispatcher dispatcher(build_command_table(), system_services(*wifi, files, *team), *pool, searches);

  ContextJob job{&files, std::nullopt, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The context is generated on a separate thread only to get this stack size; the join makes the
  // step synchronous.
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, create_context_on_big_stack, &job) != 0) {
    fatal("unable to create thread with 8MiB stack");
  }
  pthread_attr_destroy(&attributes);
  pthread_setname_np(thread, "gen-context");
  pthread_join(thread, nullptr);
  // The error text may be empty if generation produced no context without a message.
  if (!job.context) fatal("échec de la création du contexte de l'application : " + job.error);

  if (auto error = run_window(*job.context, dispatcher)) {
    fatal("Erreur au démarrage de l'application TALVEK: " + *error);
  }
  return 0;
}

}  // namespace
}  // namespace talvek

int main() { return talvek::run_application(); }
