#include "team/team_commands.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "assets/embedded_files.hpp"
#include "team/discovery.hpp"
#include "team/endpoints.hpp"
#include "team/server.hpp"
#include "team/version_bound.hpp"

namespace talvek {
namespace {

// Commands without injected settings stay on the loopback interface.
const TeamSettings& settings_of(const CommandServices& services) {
  static const TeamSettings fallback = loopback_team_settings(process_environment());
  return services.team != nullptr ? *services.team : fallback;
}

// The changes as the owner's device takes them. A deletion an earlier build queued names no base
// version: the version it removed is the one its awaited marker remembers.
// The oldest of them up to kPullSliceBytes, at least one; `more` tells whether any was left out.
Json handed_over(const std::vector<Json>& mutations, const std::vector<Json>& awaiting, bool& more) {
  Json out = Json::array();
  std::size_t bytes = 0;
  more = false;
  for (const Json& change : mutations) {
    const std::size_t size = change.dump().size();
    if (!out.empty() && bytes + size > kPullSliceBytes) {
      more = true;
      break;
    }
    bytes += size;
    out.push_back(change);
    if (text_of(change, "type") != "delete" || change.contains("base_version")) continue;
    const std::string op_uuid = text_of(change, "op_uuid");
    for (const Json& entry : awaiting) {
      if (text_of(entry, "op_uuid") != op_uuid) continue;
      if (const auto removed = whole_number_of(entry, "version")) out.back()["base_version"] = *removed;
      break;
    }
  }
  return out;
}

// The version each awaited deletion removed, {"base_version", "op_uuid"} each: the owner's device
// names by it a deletion an earlier build stored without its version.
Json awaited_versions(const std::vector<Json>& awaiting) {
  Json out = Json::array();
  for (const Json& entry : awaiting) {
    const std::string op_uuid = text_of(entry, "op_uuid");
    const auto removed = whole_number_of(entry, "version");
    if (!op_uuid.empty() && removed) out.push_back(Json{{"base_version", *removed}, {"op_uuid", op_uuid}});
  }
  return out;
}

// The answer to a snapshot push: with the held versions it named without their records that the
// server lacks, whenever it named held versions, so that the owner's page knows what it holds.
std::string snapshot_answer(const WifiState& state) {
  Json answer = Json{{"ok", true}, {"revision", state.revision}};
  if (state.owner_held_missing) answer["conflits_membres_manquants"] = *state.owner_held_missing;
  return dump_json(answer);
}

}  // namespace

std::string etat_serveur_wifi(WifiRuntime& runtime, const TeamSettings& settings) {
  const bool running = runtime.running->load();
  std::lock_guard lock(runtime.shared->mutex);
  return wifi_status_json(runtime.shared->state, running, settings.clock());
}

std::optional<std::string> maj_snapshot_wifi(WifiRuntime& runtime, const std::string& snapshot_json, std::string& error,
                                             const EnvReader& env) {
  {
    std::lock_guard lock(runtime.shared->mutex);
    const WifiState& state = runtime.shared->state;
    if (!state.last_snapshot_text.empty() && state.last_snapshot_text == snapshot_json) return snapshot_answer(state);
  }
  Json snapshot;
  try {
    snapshot = Json::parse(snapshot_json);
  } catch (const Json::parse_error& failure) {
    error = "Snapshot JSON invalide : " + std::string(failure.what());
    return std::nullopt;
  }
  // The text is copied before the lock is taken, and the parsed snapshot moved in under it.
  std::string kept_text = snapshot_json;
  std::lock_guard lock(runtime.shared->mutex);
  journal_owner_data_shows(runtime.shared->state, env, apply_snapshot(runtime.shared->state, std::move(snapshot)));
  runtime.shared->state.last_snapshot_text = std::move(kept_text);
  return snapshot_answer(runtime.shared->state);
}

std::string tirer_mutations_wifi(WifiRuntime& runtime, const TeamSettings& settings) {
  std::lock_guard lock(runtime.shared->mutex);
  WifiState& state = runtime.shared->state;
  // The oldest changes the owner has not said it stored, those handed over before included: a pull
  // the owner never got to store leaves nothing behind, and the owner takes each one once. An
  // owner that does not ask again at once still gets the rest on its next pulls.
  bool more = false;
  Json mutations = handed_over(state.mutations, state.deletions_awaiting_owner, more);
  const Json comptes = state.comptes_dirty ? Json(state.comptes) : Json(nullptr);
  const Json invitations = state.invitations_dirty ? Json(state.invitations) : Json(nullptr);
  const auto sessions = collect_connected_sessions(state.sessions, settings.clock());
  const auto demandes = collect_pending_requests(state.demandes, settings.clock());
  std::string pull = dump_json(Json{{"codes_epuises", exhausted_invitation_codes(state.join_throttle, state.invitations, settings.clock())},
                                    {"comptes_maj", comptes},
                                    {"demandes", demandes},
                                    {"encore", more},
                                    {"invitations_maj", invitations},
                                    {"mutations", std::move(mutations)},
                                    {"revision", state.revision},
                                    {"revision_confirmation", state.revision_confirmation},
                                    {"sessions", sessions},
                                    {"suppressions_attendues", awaited_versions(state.deletions_awaiting_owner)}});
  // Handed over only once the answer is whole: a pull that fails (short of memory) leaves them to the next.
  state.comptes_dirty = false;
  state.invitations_dirty = false;
  return pull;
}

std::optional<std::string> confirmer_mutations_wifi(WifiRuntime& runtime, const Json& op_uuids, const TeamSettings& settings,
                                                    std::string& error) {
  if (!op_uuids.is_array() || !std::all_of(op_uuids.begin(), op_uuids.end(), [](const Json& item) { return item.is_string(); })) {
    error = kConfirmationNotAList;
    return std::nullopt;
  }
  if (op_uuids.size() > kMaxConfirmedAtOnce) {
    error = kConfirmationTooLong;
    return std::nullopt;
  }
  std::set<std::string> stored;
  for (const Json& item : op_uuids) stored.insert(item.get<std::string>());
  std::shared_ptr<StateJournal> journal;
  std::optional<std::uint64_t> position;
  std::size_t left = 0;
  std::uint64_t revision_confirmation = 0;
  {
    std::lock_guard lock(runtime.shared->mutex);
    WifiState& state = runtime.shared->state;
    std::vector<std::string> confirmed;
    for (const Json& entry : state.mutations) {
      if (const std::string op_uuid = text_of(entry, "op_uuid"); stored.contains(op_uuid)) confirmed.push_back(op_uuid);
    }
    journal = state.journal;
    if (confirmed.empty()) {
      // Nothing left to take out; the answer still waits for an earlier confirmation to be on disk.
      position = journal->settle(state, settings.env);
    } else {
      // A revision of its own: a snapshot the owner says it built after applying what it confirmed
      // by then names it, and one built before cannot.
      position = journal->append(state, settings.env, journal_confirmed(confirmed, state.revision + 1));
      if (position) {
        for (const Json& entry : state.mutations) {
          if (!stored.contains(text_of(entry, "op_uuid"))) continue;
          state.unanswered_confirmed.push_back(confirmed_change_name(entry));
          if (text_of(entry, "type") == "upsert") state.handed_over_upserts.insert_or_assign(text_of(entry, "op_uuid"), entry);
        }
        std::erase_if(state.mutations, [&](const Json& entry) { return stored.contains(text_of(entry, "op_uuid")); });
        state.revision_confirmation = ++state.revision;
        // The served tables still hold these changes as laid over the last snapshot: the owner's
        // next one is applied even when its text is the same, so that they hold what the owner does.
        state.last_snapshot_text.clear();
      }
    }
    left = state.mutations.size();
    revision_confirmation = state.revision_confirmation;
  }
  if (!position || !journal->wait_durable(*position)) {
    error = kConfirmationNotStored;
    return std::nullopt;
  }
  return dump_json(Json{{"ok", true}, {"restantes", left}, {"revision_confirmation", revision_confirmation}});
}

std::string decider_demande_wifi(WifiRuntime& runtime, const std::string& demande_id, bool accepter,
                                 const TeamSettings& settings) {
  const bool running = runtime.running->load();
  std::lock_guard lock(runtime.shared->mutex);
  WifiState& state = runtime.shared->state;
  const std::string id = trim_unicode(demande_id);
  Json* request = nullptr;
  for (Json& candidate : state.demandes) {
    if (candidate.is_object() && text_of(candidate, "id") == id) {
      request = &candidate;
      break;
    }
  }
  if (request != nullptr) {
    const std::string code = text_of(*request, "code");
    auto mark_invitations = [&](const char* statut) {
      bool changed = false;
      for (Json& invitation : state.invitations) {
        if (invitation.is_object() && text_of(invitation, "code") == code) {
          invitation["statut"] = statut;
          changed = true;
        }
      }
      if (changed) state.invitations_dirty = true;
    };
    Json* account = nullptr;
    for (Json& candidate : state.comptes) {
      if (candidate.is_object() && text_of(candidate, "id") == text_of(*request, "collaborateur_id")) {
        account = &candidate;
        break;
      }
    }
    if (!accepter) {
      (*request)["statut"] = "refusee";
      mark_invitations("annulee");
    } else if (account == nullptr || !is_true(*account, "actif")) {
      (*request)["statut"] = "refusee";
    } else {
      std::string secret = text_of(*account, "reconnect_secret");
      if (secret.empty()) {
        secret = generate_token();
        (*account)["reconnect_secret"] = secret;
        state.comptes_dirty = true;
      }
      mark_invitations("consommee");
      const auto source = state.demande_sources.find(id);
      const std::uint64_t now = settings.clock();
      Json session = make_session(*account, text_of(*request, "device_label", kDefaultDeviceLabel),
                                  source == state.demande_sources.end() ? std::string() : source->second, now);
      (*request)["statut"] = "acceptee";
      (*request)["token"] = session["token"];
      (*request)["reconnect_secret"] = secret;
      add_session(state, std::move(session), now);
      state.journal->wait_durable(journal_sessions_now(state, settings.env, text_of(*account, "id")));
    }
  }
  return wifi_status_json(state, running, settings.clock());
}

void revoquer_session_wifi(WifiRuntime& runtime, const std::string& token, const TeamSettings& settings) {
  std::lock_guard lock(runtime.shared->mutex);
  WifiState& state = runtime.shared->state;
  // A revoked device must stay out after a restart: the command returns once the disk holds it.
  for (const std::string& account : revoke_sessions_with_token(state, token)) {
    state.journal->wait_durable(journal_sessions_now(state, settings.env, account));
  }
}

void add_team_commands(std::map<std::string, CommandBody>& bodies) {
  bodies["demarrer_serveur_wifi"] = [](const CommandServices& services, const CommandArgs& args) {
    const EmbeddedFiles* files = services.files != nullptr ? services.files : &EmbeddedFiles::built_in();
    auto outcome = start_wifi_server(*services.wifi, args.port("port"), args.text("snapshotJson"),
                                     std::make_shared<const TeamSettings>(settings_of(services)), files);
    return outcome.ok ? CommandAnswer::text(std::move(outcome.text)) : CommandAnswer::failure(std::move(outcome.text));
  };
  bodies["etat_serveur_wifi"] = [](const CommandServices& services, const CommandArgs&) {
    return CommandAnswer::text(etat_serveur_wifi(*services.wifi, settings_of(services)));
  };
  bodies["maj_snapshot_wifi"] = [](const CommandServices& services, const CommandArgs& args) {
    std::string error;
    auto answer = maj_snapshot_wifi(*services.wifi, args.text("snapshotJson"), error, settings_of(services).env);
    return answer ? CommandAnswer::text(std::move(*answer)) : CommandAnswer::failure(std::move(error));
  };
  bodies["tirer_mutations_wifi"] = [](const CommandServices& services, const CommandArgs&) {
    return CommandAnswer::text(tirer_mutations_wifi(*services.wifi, settings_of(services)));
  };
  bodies["confirmer_mutations_wifi"] = [](const CommandServices& services, const CommandArgs& args) {
    std::string error;
    auto answer = confirmer_mutations_wifi(*services.wifi, args.value("opUuids"), settings_of(services), error);
    return answer ? CommandAnswer::text(std::move(*answer)) : CommandAnswer::failure(std::move(error));
  };
  bodies["decider_demande_wifi"] = [](const CommandServices& services, const CommandArgs& args) {
    return CommandAnswer::text(
        decider_demande_wifi(*services.wifi, args.text("demandeId"), args.boolean("accepter"), settings_of(services)));
  };
  bodies["revoquer_session_wifi"] = [](const CommandServices& services, const CommandArgs& args) {
    revoquer_session_wifi(*services.wifi, args.text("token"), settings_of(services));
    return CommandAnswer::nothing();
  };
  bodies["decouvrir_maitre_wifi"] = [](const CommandServices& services, const CommandArgs& args) {
    return CommandAnswer::text(discover_master(args.text("pkg"), args.text("code"), settings_of(services)));
  };
}

}  // namespace talvek
