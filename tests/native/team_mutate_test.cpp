/*
 * Drives the team server's mutation route, its snapshot route and the owner-side pull and confirm
 * calls through a TeamFixture, which logs members in, posts JSON bodies and exposes both the
 * in-memory state and the state file with its journal. The helpers at the top build upsert and
 * delete bodies, an owner's deletion marker, a snapshot holding that marker, a manager session, a
 * byte count of the files on disk and the ids a member is served. Most tests are case tables: each
 * case posts one body and checks the status, the error text, the revision, the queue of pending
 * changes and the marker list. The later tests play the owner's device by pushing snapshots with
 * maj_snapshot_wifi, pulling with tirer_mutations_wifi, confirming with confirmer_mutations_wifi
 * and restarting through reload_wifi_state. In those tests the order of snapshot, pull, confirm
 * and restart is the point of the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <set>

#include "team/endpoints.hpp"
#include "team/team_commands.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

// Every test writes to this table. The assertions below expect the seeded data to hold one record,
// e1, in it at version 5.
constexpr const char* kChildren = "enfants_pensionnaires_orphelinat";

// Every record sent carries the same name, so the tests can recognise a member's version once it
// is served or queued. base_version is added only when a base is given, so nullopt means the field
// is absent, not null. Because base is any Json, the cases can send text or float bases. force is
// written only when true.
Json upsert(const std::string& op, const std::string& id, std::optional<Json> base = std::nullopt, bool force = false) {
  Json body = {{"type", "upsert"}, {"table", kChildren}, {"op_uuid", op}, {"record", {{"id", id}, {"nom_enfant", "Kofi"}}}};
  if (base) body["base_version"] = *base;
  if (force) body["force"] = true;
  return body;
}

// The table can be overridden, so a delete can aim at a table the data does not hold.
Json removal(const std::string& op, const std::string& id, const std::string& table = kChildren) {
  return {{"type", "delete"}, {"table", table}, {"op_uuid", op}, {"id", id}};
}

// Compared word for word with the answer to an edit of a record the owner deleted.
constexpr const char* kOwnerDecidesMessage =
    "Cette fiche a été supprimée sur le poste patron : votre version lui est transmise et c'est lui qui décidera de la "
    "garder ou non.";

// Tests compare whole served markers against this one, so every field has to match: the fixed
// owner timestamp, the deleter and the table.
Json owner_marker(const std::string& id) {
  return {{"deleted_at", "2025-12-31T00:00:00.000Z"}, {"deleted_by", "patron"}, {"id", id}, {"table", kChildren}};
}

// The owner's data after the owner deleted "e-parti".
Json snapshot_with_deletion() {
  // This replaces any seeded markers with exactly one, for an id absent from the tables. Edits of
  // that id therefore meet the owner-decides path.
  Json snapshot = seeded_snapshot();
  snapshot["tombstones"] = Json::array({owner_marker("e-parti")});
  return snapshot;
}

// A gestionnaire's session (awa signs in with a password too).
std::string manager_login(TeamFixture& fixture) {
  // A manager needs both a PIN hash and a password hash to log in. An answer with no token gives
  // "", which callers check with ASSERT_FALSE.
  const auto login = fixture.post("/api/wifi/login", {{"identifiant", "awa"}, {"pin_hash_hex", hex('a', 64)}, {"mot_de_passe_hash_hex", hex('b', 64)}});
  return fixture.json(login).value("token", "");
}

// The bytes of the state file and its journal.
std::uintmax_t bytes_on_disk(const TempHome& home) {
  // The error_code overload turns a missing file into a skipped size instead of an exception, so a
  // journal that was never written adds 0. Tests compare this total before and after a request to
  // prove that nothing was written.
  std::uintmax_t total = 0;
  for (const auto& path : {home.state_file(), journal_path_for(home.state_file())}) {
    std::error_code missing;
    const auto size = std::filesystem::file_size(path, missing);
    if (!missing) total += size;
  }
  return total;
}

// The ids of one table as a member's device is served them.
std::set<std::string> served_ids(TeamFixture& fixture, const std::string& token, const std::string& table = kChildren) {
  // A table absent from the served snapshot reads as an empty list, and a row without an id adds
  // "". The set folds duplicates, so tests compare membership only.
  std::set<std::string> ids;
  const Json served = fixture.json(fixture.get("/api/wifi/snapshot", "", token));
  for (const Json& row : served["tables"].value(table, Json::array())) ids.insert(row.value("id", ""));
  return ids;
}

// Every case here must be refused, and the checks after the loop show that no refused request
// changed the revision, the queue or the accounts.
TEST(TeamMutate, RoleAndParameterRefusals) {
  TeamFixture fixture;
  const std::string reader = fixture.login("lecteur1");
  const std::string no_role = fixture.login("sansrole");
  const std::string operateur = fixture.login("moussa");
  const std::string owner = fixture.login("patron");
  // Records "deja" as already applied for the owner's account. A reader still gets 403 for it,
  // which shows that the role is checked before idempotence.
  fixture.state().applied_ops.remember("c-owner", "deja", KnownOperation{change_digest(upsert("deja", "e9"))});
  struct Case {
    std::string label;
    std::string token;
    Json body;
    std::uint16_t status;
    std::string erreur;
  };
  const std::string lecteur = "Rôle Lecteur : accès strictement en lecture seule.";
  const std::string incomplete = "Paramètres de mutation incomplets (table/op_uuid).";
  const std::string refused_table = "Table non autorisée : seules les fiches des modules peuvent être modifiées.";
  // Cases run on one shared fixture, from the missing session, through roles, to malformed bodies.
  // An operator's delete of an id that does not exist is still 403, so the role check comes before
  // the existence lookup.
  const std::vector<Case> cases = {
      {"no token", "", upsert("o1", "e9"), 401, "Jeton de session manquant."},
      {"reader", reader, upsert("o1", "e9"), 403, lecteur},
      {"reader, already applied", reader, upsert("deja", "e9"), 403, lecteur},
      {"empty role reads only", no_role, upsert("o1", "e9"), 403, lecteur},
      {"operator deletes", operateur, {{"type", "delete"}, {"table", kChildren}, {"op_uuid", "o2"}, {"id", "e1"}}, 403,
       "Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire."},
      {"operator deletes an id that does not exist", operateur, removal("o2b", "jamais"), 403,
       "Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire."},
      {"no table", owner, {{"type", "upsert"}, {"op_uuid", "o3"}}, 400, incomplete},
      {"no op_uuid", owner, {{"type", "upsert"}, {"table", kChildren}}, 400, incomplete},
      {"accounts table", owner, {{"type", "upsert"}, {"table", "comptes"}, {"op_uuid", "o4"}, {"record", {{"id", "c-owner"}}}}, 400,
       refused_table},
      {"unknown table", owner, {{"type", "delete"}, {"table", "journal"}, {"op_uuid", "o5"}, {"id", "j1"}}, 400, refused_table},
      {"unknown type", owner, {{"type", "patch"}, {"table", kChildren}, {"op_uuid", "o6"}}, 400, "Type de mutation inconnu."},
      {"record not an object", owner, {{"type", "upsert"}, {"table", kChildren}, {"op_uuid", "o7"}, {"record", "x"}}, 400,
       "Enregistrement manquant."},
      {"record without id", owner, {{"type", "upsert"}, {"table", kChildren}, {"op_uuid", "o8"}, {"record", {{"id", 3}}}}, 400,
       "Identifiant d'enregistrement manquant."},
      {"delete without id", owner, {{"type", "delete"}, {"table", kChildren}, {"op_uuid", "o9"}}, 400,
       "Identifiant à supprimer manquant."},
  };
  // Taken once before the loop. Since no case may store anything, the revision must be the same
  // after all of them.
  const std::uint64_t revision = fixture.state().revision;
  for (const auto& c : cases) {
    const auto answer = fixture.post("/api/wifi/mutate", c.body, c.token);
    EXPECT_EQ(answer.status, c.status) << c.label;
    EXPECT_EQ(fixture.json(answer)["erreur"], c.erreur) << c.label;
  }
  EXPECT_EQ(fixture.state().revision, revision);
  EXPECT_TRUE(fixture.state().mutations.empty());
  // The attempt on "comptes" must not create a table of that name, and the first account's PIN
  // hash must be unchanged.
  EXPECT_EQ(fixture.state().tables.count("comptes"), 0u);
  EXPECT_EQ(fixture.state().comptes[0]["pin_hash_hex"], hex('a', 64));
}

// Each case gets a fresh fixture, so every edit meets e1 at stored version 5.
TEST(TeamMutate, VersionsConflictsAndForce) {
  struct Case {
    std::string label;
    std::optional<Json> base;
    bool force;
    std::uint16_t status;
    std::uint64_t stored_version;
  };
  // Worked from version 5: base 3 is older and gives 409 even when forced. Base 5, base 7 or no
  // base stores version 6, not base+1. Text "3" and float 3.0 are not taken as an older base and
  // go through as 6.
  const std::vector<Case> cases = {
      {"older base", Json(3), false, 409, 5},  {"older base, forced", Json(3), true, 409, 5},
      {"equal base, forced", Json(5), true, 200, 6}, {"no base, forced", std::nullopt, true, 200, 6},
      {"newer base", Json(7), false, 200, 6},  {"no base", std::nullopt, false, 200, 6},
      {"base as text", Json("3"), false, 200, 6}, {"base as float", Json(3.0), false, 200, 6},
      {"equal base", Json(5), false, 200, 6},
  };
  for (const auto& c : cases) {
    TeamFixture fixture;
    const std::string token = fixture.login("moussa");
    const auto answer = fixture.post("/api/wifi/mutate", upsert("op-" + c.label, "e1", c.base, c.force), token);
    EXPECT_EQ(answer.status, c.status) << c.label;
    const Json& stored = fixture.state().tables[kChildren][0];
    EXPECT_EQ(stored["version_enregistrement"], c.stored_version) << c.label;
    // A conflict answers with the stored record (still "Ama") so the device can show it, and it
    // queues nothing.
    if (c.status == 409) {
      const Json body = fixture.json(answer);
      EXPECT_EQ(body["conflict"], true);
      EXPECT_EQ(body["current"]["nom_enfant"], "Ama");
      EXPECT_EQ(body["erreur"], "Conflit de version : cette fiche a été modifiée ailleurs.");
      EXPECT_TRUE(fixture.state().mutations.empty());
    } else {
      // A stored edit keeps the record's creation time and takes the fixture clock as its
      // modification time.
      EXPECT_EQ(stored["cree_le"], "2025-01-01T00:00:00.000Z") << c.label;
      EXPECT_EQ(stored["modifie_le"], "2026-01-01T00:00:00.000Z") << c.label;
    }
  }
}

// Two members on one record: A's "keep mine" was decided over the version its dialog showed, and a
// newer save by B since then is not replaced unseen.
TEST(TeamMutate, KeepingMineOverANewerVersionMeetsThatVersion) {
  TeamFixture fixture;
  const std::string a = fixture.login("moussa");
  const std::string b = fixture.login("fatou");
  // Each call sends e1 under the given member, base, force flag and name. The name shows whose
  // version ended up stored.
  auto edit = [&](const std::string& token, const std::string& op, std::uint64_t base, bool force, const std::string& name) {
    Json body = upsert(op, "e1", Json(base), force);
    body["record"]["nom_enfant"] = name;
    return fixture.post("/api/wifi/mutate", body, token);
  };
  // B saves from 5, so the record is now at 6.
  ASSERT_EQ(edit(b, "b1", 5, false, "B1").status, 200);
  // A's stale edit: its dialog shows B's version 6.
  auto answer = edit(a, "a1", 5, false, "A");
  // A's base 5 is behind 6: 409, and the answer carries version 6 for A's dialog.
  ASSERT_EQ(answer.status, 409);
  EXPECT_EQ(fixture.json(answer)["current"]["version_enregistrement"], 6);
  // B saves again while A's dialog is open.
  ASSERT_EQ(edit(b, "b2", 6, false, "B2").status, 200);
  // A forces with base 6, but B has since moved to 7. Force does not pass a version A never saw,
  // so B2 stays stored.
  answer = edit(a, "a2", 6, true, "A");
  ASSERT_EQ(answer.status, 409) << answer.body;
  const Json conflict = fixture.json(answer);
  EXPECT_EQ(conflict["current"]["version_enregistrement"], 7);
  EXPECT_EQ(conflict["current"]["nom_enfant"], "B2");
  EXPECT_EQ(fixture.state().tables[kChildren][0]["nom_enfant"], "B2");
  // Kept over the version A now saw: stored.
  answer = edit(a, "a3", 7, true, "A");
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(fixture.json(answer)["record"]["version_enregistrement"], 8);
  EXPECT_EQ(fixture.state().tables[kChildren][0]["nom_enfant"], "A");
}

// The owner's device stores its own version plus one when it takes a member's change in: the
// server gives that same version whatever base the device claims, and a record at the ceiling
// stays editable there.
TEST(TeamMutate, TheServerGivesTheVersionTheOwnerStoresUpToTheCeiling) {
  // The largest integer an IEEE double holds exactly. Versions are capped here rather than passing
  // it.
  constexpr std::uint64_t kSafe = 9'007'199'254'740'991;  // 2^53 − 1
  struct Case {
    std::string label;
    Json stored;
    std::optional<Json> base;
    std::uint16_t status;
    std::uint64_t version;
  };
  // The stored version plus one is given whatever the base: 5 with base 7 gives 6. At the cap the
  // version stays at the cap. A stored value above the cap is clamped to it, and a stored value
  // that is not a whole number counts as 1, giving 2. A base above the cap, including values
  // beyond 64 bits, is refused with 400.
  const std::vector<Case> cases = {
      {"a newer base does not lift the version", Json(5), Json(7), 200, 6},
      {"a device claiming 2^53 - 2", Json(5), Json(kSafe - 1), 200, 6},
      {"a device claiming 2^53 - 1", Json(5), Json(kSafe), 200, 6},
      {"one below the ceiling", Json(kSafe - 1), Json(kSafe - 1), 200, kSafe},
      {"at the ceiling the version stays there", Json(kSafe), Json(kSafe), 200, kSafe},
      {"at the ceiling, no base", Json(kSafe), std::nullopt, 200, kSafe},
      {"beyond it in the owner's data", Json(kSafe + 1), std::nullopt, 200, kSafe},
      {"a stored version that is no whole number counts as 1", Json("5"), std::nullopt, 200, 2},
      {"2^53 as base", Json(5), Json(kSafe + 1), 400, 5},
      {"2^64 - 1 as base", Json(5), Json(std::numeric_limits<std::uint64_t>::max()), 400, 5},
      {"a base beyond 64 bits", Json(5), Json::parse("100000000000000000000"), 400, 5},
  };
  for (const auto& c : cases) {
    TeamFixture fixture;
    // The stored version is overwritten before the member logs in, so the edit meets the case's
    // value.
    fixture.state().tables[kChildren][0]["version_enregistrement"] = c.stored;
    const std::string token = fixture.login("moussa");
    const auto answer = fixture.post("/api/wifi/mutate", upsert("op-1", "e1", c.base), token);
    ASSERT_EQ(answer.status, c.status) << c.label << " " << answer.body;
    const Json& stored = fixture.state().tables[kChildren][0];
    if (c.status == 400) {
      EXPECT_EQ(fixture.json(answer)["erreur"], "Numéro de version hors limites.") << c.label;
      EXPECT_EQ(stored["version_enregistrement"], c.version) << c.label;
      EXPECT_TRUE(fixture.state().mutations.empty()) << c.label;
      // The same base on an id that does not exist is refused too, so the range check runs whether
      // or not the record exists.
      EXPECT_EQ(fixture.post("/api/wifi/mutate", upsert("new", "e-new", c.base), token).status, 400) << "a new record too: " << c.label;
      continue;
    }
    EXPECT_EQ(fixture.json(answer)["record"]["version_enregistrement"], c.version) << c.label;
    EXPECT_EQ(stored["version_enregistrement"], c.version) << c.label;
    // Another member edits it next, from the version it was answered: never locked.
    const std::string other = fixture.login("patron");
    const auto next = fixture.post("/api/wifi/mutate", upsert("op-2", "e1", Json(c.version)), other);
    ASSERT_EQ(next.status, 200) << c.label << " " << next.body;
    EXPECT_EQ(fixture.json(next)["record"]["version_enregistrement"], std::min(c.version + 1, kSafe)) << c.label;
    // Conflict detection is still on for this record below the ceiling.
    if (c.version + 1 < kSafe) EXPECT_EQ(fixture.post("/api/wifi/mutate", upsert("stale", "e1", Json(c.version)), token).status, 409) << c.label;
  }
}

TEST(TeamMutate, NewRecordIdempotenceAndQueue) {
  TeamFixture fixture;
  const std::string token = fixture.login("moussa");
  // Base 9 on a record the owner does not hold is accepted. A new record has nothing to conflict
  // with.
  Json body = upsert("op-new", "e2", Json(9));
  // The device's version, creation time and both flags are all overridden. An unknown field
  // (champ_libre) is kept as sent.
  body["record"]["version_enregistrement"] = 42;
  body["record"]["cree_le"] = "1999-01-01T00:00:00.000Z";
  body["record"]["est_formation"] = true;
  body["record"]["est_exemple"] = true;
  body["record"]["champ_libre"] = "gardé";
  const std::uint64_t before = fixture.state().revision;
  auto answer = fixture.post("/api/wifi/mutate", body, token);
  ASSERT_EQ(answer.status, 200);
  const Json stored = fixture.json(answer)["record"];
  // The server sets version 1, adds the op_uuid, stamps both times with the clock, forces both
  // flags false and records the author.
  EXPECT_EQ(stored, (Json{{"id", "e2"},
                          {"nom_enfant", "Kofi"},
                          {"champ_libre", "gardé"},
                          {"version_enregistrement", 1},
                          {"op_uuid", "op-new"},
                          {"cree_le", "2026-01-01T00:00:00.000Z"},
                          {"modifie_le", "2026-01-01T00:00:00.000Z"},
                          {"est_formation", false},
                          {"est_exemple", false},
                          {"modifie_par", "moussa"}}));
  // One stored change moves the revision by exactly one.
  EXPECT_EQ(fixture.state().revision, before + 1);
  ASSERT_EQ(fixture.state().mutations.size(), 1u);
  // The queued change holds the record exactly as stored, plus the user, for the owner's device to
  // pull.
  EXPECT_EQ(fixture.state().mutations[0],
            (Json{{"op_uuid", "op-new"}, {"record", stored}, {"table", kChildren}, {"type", "upsert"}, {"utilisateur", "moussa"}}));

  // The same change again is answered as done, without the record it made (the device holds what
  // it sent), and changes nothing.
  answer = fixture.post("/api/wifi/mutate", body, token);
  // A replay of the same op_uuid answers with the current revision and no record, and it adds no
  // second queue entry.
  EXPECT_EQ(fixture.json(answer), (Json{{"idempotent", true}, {"ok", true}, {"revision", before + 1}}));
  EXPECT_EQ(fixture.state().mutations.size(), 1u);
}

TEST(TeamMutate, DeletesAndTombstones) {
  TeamFixture fixture;
  // The manager cannot log in with a PIN alone, so the helper gives an empty token. The real login
  // below adds the password hash.
  const std::string token = fixture.login("awa", 'a');
  ASSERT_TRUE(token.empty()) << "awa needs a password";
  const auto login = fixture.post("/api/wifi/login", {{"identifiant", "awa"}, {"pin_hash_hex", hex('a', 64)}, {"mot_de_passe_hash_hex", hex('b', 64)}});
  const std::string manager = fixture.json(login)["token"];
  const Json del = {{"type", "delete"}, {"table", kChildren}, {"op_uuid", "d1"}, {"id", "e1"}};
  auto answer = fixture.post("/api/wifi/mutate", del, manager);
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(fixture.state().tables[kChildren].empty());
  ASSERT_EQ(fixture.state().tombstones.size(), 1u);
  // The marker takes the clock time and the deleter's login.
  EXPECT_EQ(fixture.state().tombstones[0],
            (Json{{"deleted_at", "2026-01-01T00:00:00.000Z"}, {"deleted_by", "awa"}, {"id", "e1"}, {"table", kChildren}}));
  ASSERT_EQ(fixture.state().mutations.size(), 1u);
  // Queued with the version it removed, which the owner's device checks its own against.
  EXPECT_EQ(fixture.state().mutations[0],
            (Json{{"base_version", 5}, {"id", "e1"}, {"op_uuid", "d1"}, {"table", kChildren}, {"type", "delete"}, {"utilisateur", "awa"}}));
  // Deleted again from another device: already gone, the first marker stays as it is.
  fixture.time.advance(5);
  // A new op_uuid for the same id only reports the record absent: no second marker and no queued
  // change.
  EXPECT_EQ(fixture.json(fixture.post("/api/wifi/mutate", removal("d2", "e1"), manager))["deja_absente"], true);
  ASSERT_EQ(fixture.state().tombstones.size(), 1u);
  EXPECT_EQ(fixture.state().tombstones[0]["deleted_at"], "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(fixture.state().mutations.size(), 1u);
  // A member's edit of it now waits for the owner's decision: the record stays deleted.
  EXPECT_EQ(fixture.json(fixture.post("/api/wifi/mutate", upsert("u1", "e1"), manager))["decision_proprietaire"], true);
  EXPECT_TRUE(fixture.state().tables[kChildren].empty());
  EXPECT_EQ(fixture.state().tombstones.size(), 1u);
  // The role is checked before idempotence: an operator's delete is refused even when already applied.
  const std::string operateur = fixture.login("moussa");
  // The op d1 is already applied, yet the operator still gets 403 rather than an idempotent
  // answer.
  EXPECT_EQ(fixture.post("/api/wifi/mutate", del, operateur).status, 403);
  // The same deletion sent again is done already.
  EXPECT_EQ(fixture.json(fixture.post("/api/wifi/mutate", del, manager)), (Json{{"idempotent", true}, {"ok", true}, {"revision", fixture.state().revision}}));
  // d1 and the edit u1. The second delete and the replays added nothing.
  EXPECT_EQ(fixture.state().mutations.size(), 2u);
}

// Limits: at most 128 bytes for an op_uuid and 1,024 bytes for a record or deleted id. The cases
// share one fixture, so each refusal is checked against the revision and marker count read just
// before it.
TEST(TeamMutate, IdentifiersThatWouldFillTheStateFileAreRefused) {
  TeamFixture fixture;
  const std::string token = fixture.login("patron");
  const std::string too_long = "Identifiant d'opération ou de fiche trop long.";
  struct Case {
    std::string label;
    Json body;
    std::uint16_t status;
  };
  const std::vector<Case> cases = {
      {"op_uuid of 128 bytes", upsert(std::string(128, 'o'), "e1"), 200},
      {"op_uuid of 129 bytes", upsert(std::string(129, 'p'), "e1"), 400},
      {"record id of 1,024 bytes", upsert("u1", std::string(1024, 'i')), 200},
      {"record id of 1,025 bytes", upsert("u2", std::string(1025, 'j')), 400},
      {"deleted id of 1,024 bytes", {{"type", "delete"}, {"table", kChildren}, {"op_uuid", "d1"}, {"id", std::string(1024, 'k')}}, 200},
      {"deleted id of 1,025 bytes", {{"type", "delete"}, {"table", kChildren}, {"op_uuid", "d2"}, {"id", std::string(1025, 'l')}}, 400},
      {"delete with an op_uuid of 129 bytes", {{"type", "delete"}, {"table", kChildren}, {"op_uuid", std::string(129, 'q')}, {"id", "e1"}}, 400},
  };
  for (const auto& c : cases) {
    const std::uint64_t revision = fixture.state().revision;
    const std::size_t tombstones = fixture.state().tombstones.size();
    const auto answer = fixture.post("/api/wifi/mutate", c.body, token);
    EXPECT_EQ(answer.status, c.status) << c.label;
    if (c.status == 400) {
      EXPECT_EQ(fixture.json(answer)["erreur"], too_long) << c.label;
      EXPECT_EQ(fixture.state().revision, revision) << c.label;
      EXPECT_EQ(fixture.state().tombstones.size(), tombstones) << c.label;
    }
  }
}

// 1,999 markers are preloaded, then three real deletes are added. All 2,002 must remain, in order:
// the preloaded ones first, then the new ones appended.
TEST(TeamMutate, DeletesKeepEveryRealMarker) {
  TeamFixture fixture;
  const std::string token = fixture.login("patron");
  fixture.state().tombstones.clear();
  for (int i = 0; i < 1999; ++i) {
    fixture.state().tombstones.push_back(Json{{"deleted_at", "2026-01-01T00:00:00.000Z"}, {"deleted_by", "awa"}, {"id", "t" + std::to_string(i)}, {"table", kChildren}});
  }
  for (int i = 0; i < 3; ++i) fixture.state().tables[kChildren].push_back(Json{{"id", "x" + std::to_string(i)}});
  for (int i = 0; i < 3; ++i) {
    const auto answer =
        fixture.post("/api/wifi/mutate", {{"type", "delete"}, {"table", kChildren}, {"op_uuid", "del-" + std::to_string(i)}, {"id", "x" + std::to_string(i)}}, token);
    ASSERT_EQ(answer.status, 200);
  }
  const auto& markers = fixture.state().tombstones;
  ASSERT_EQ(markers.size(), 2002u) << "no marker is dropped to make room";
  EXPECT_EQ(markers.front()["id"], "t0");
  EXPECT_EQ(markers.back()["id"], "x2");
}

// A field holding any object or list, even an empty one, is refused. Text, numbers, booleans and
// null are stored as sent.
TEST(TeamMutate, FieldsHoldingAnObjectOrAListAreRefused) {
  TeamFixture fixture;
  const std::string token = fixture.login("moussa");
  struct Case {
    Json value;
    bool stored;
  };
  const std::vector<Case> cases = {
      {{{"toString", 0}}, false}, {Json::object(), false}, {Json::array(), false}, {{1, 2}, false},
      {{{"a", {{"b", "c"}}}}, false}, {"Riz", true}, {12, true}, {-3.5, true}, {true, true}, {nullptr, true},
  };
  // n gives each case its own op and id, so each accepted value makes a new record and queue
  // entry.
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    Json body = upsert("op-" + std::to_string(n), "e-" + std::to_string(n));
    body["record"]["designation_denree"] = c.value;
    const std::uint64_t revision = fixture.state().revision;
    const auto answer = fixture.post("/api/wifi/mutate", body, token);
    if (c.stored) {
      EXPECT_EQ(answer.status, 200) << c.value;
      EXPECT_EQ(fixture.json(answer)["record"]["designation_denree"], c.value);
      continue;
    }
    EXPECT_EQ(answer.status, 400) << c.value;
    EXPECT_EQ(fixture.json(answer)["erreur"],
              "Valeur refusée pour le champ « designation_denree » : une fiche ne contient que du texte, des nombres, "
              "vrai ou faux, ou une valeur vide.")
        << c.value;
    EXPECT_EQ(fixture.state().revision, revision) << "nothing stored, nothing queued";
  }
  // Five values were accepted, each queued once. Refused values queued nothing.
  EXPECT_EQ(fixture.state().mutations.size(), 5u);
}

// The flag is cleared on both an existing record and a new one, in the answer, in the queue and in
// every served row.
TEST(TeamMutate, MembersCannotMarkARecordAsAnExample) {
  TeamFixture fixture;
  const std::string token = fixture.login("moussa");
  // The owner's real record, and a member's own new one, each sent with the flag set.
  for (const char* id : {"e1", "e-neuf"}) {
    Json body = upsert(std::string("op-") + id, id);
    body["record"]["est_exemple"] = true;
    const auto answer = fixture.post("/api/wifi/mutate", body, token);
    ASSERT_EQ(answer.status, 200) << id;
    EXPECT_EQ(fixture.json(answer)["record"]["est_exemple"], false) << id;
    EXPECT_EQ(fixture.state().mutations.back()["record"]["est_exemple"], false) << id;
  }
  const Json rows = fixture.json(fixture.get("/api/wifi/snapshot", "", token))["tables"][kChildren];
  for (const Json& row : rows) EXPECT_EQ(row["est_exemple"], false) << row["id"];
}

TEST(TeamMutate, RecordsAboveOneMebibyteAreRefused) {
  TeamFixture fixture;
  const std::string token = fixture.login("moussa");
  // A record whose compact JSON is exactly `size` bytes.
  auto record_of = [](std::size_t size) {
    Json record = {{"id", "e-gros"}, {"observations", ""}};
    record["observations"] = std::string(size - dump_json(record).size(), 'x');
    return record;
  };
  Json body = upsert("op-juste", "e-gros");
  // Exactly 1,048,576 bytes is accepted. One more byte is refused, and only the first record is
  // queued.
  body["record"] = record_of(1'048'576);
  EXPECT_EQ(fixture.post("/api/wifi/mutate", body, token).status, 200);
  body["op_uuid"] = "op-trop";
  body["record"] = record_of(1'048'577);
  const std::uint64_t revision = fixture.state().revision;
  const auto refused = fixture.post("/api/wifi/mutate", body, token);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(fixture.json(refused)["erreur"], "Fiche trop volumineuse : réduisez les textes saisis.");
  EXPECT_EQ(fixture.state().revision, revision);
  EXPECT_EQ(fixture.state().mutations.size(), 1u);
}

// A table absent from the data is created by its first upsert. A table whose value is not a list
// refuses the upsert with 400.
TEST(TeamMutate, UpsertIntoANewOrMalformedTable) {
  TeamFixture fixture;
  const std::string token = fixture.login("patron");
  Json body = upsert("n1", "s1");
  body["table"] = "scolarite_apprentissage_orphelinat";
  EXPECT_EQ(fixture.post("/api/wifi/mutate", body, token).status, 200);
  EXPECT_EQ(fixture.json(fixture.get("/api/wifi/snapshot", "", token))["tables"]["scolarite_apprentissage_orphelinat"].size(), 1u);
  fixture.state().tables["economat_vivres_dons_nature"] = "pas une liste";
  body["table"] = "economat_vivres_dons_nature";
  body["op_uuid"] = "n2";
  EXPECT_EQ(fixture.post("/api/wifi/mutate", body, token).status, 400);
  // The info route still answering after the failed write is how the test checks that the shared
  // lock was not left held.
  EXPECT_EQ(fixture.get("/api/wifi/info").status, 200) << "the lock is still usable";
}

// What a member's change meets when its record is not in the owner's data: an edit of a record the
// owner deleted waits for the owner's decision, a delete of a record that is not there is a no-op.
TEST(TeamMutate, AnswersForRecordsTheOwnerDoesNotHold) {
  // kStored means the change was applied as usual, kOwnerDecides means it was queued for the
  // owner's decision, and kAlreadyGone means a delete that did nothing.
  enum class Outcome { kStored, kOwnerDecides, kAlreadyGone };
  struct Case {
    std::string label;
    bool manager;
    Json body;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"an edit of a record the owner deleted", false, upsert("u1", "e-parti", Json(5)), Outcome::kOwnerDecides},
      {"the same, forced past the version check", false, upsert("u2", "e-parti", Json(1), true), Outcome::kOwnerDecides},
      {"the same by a manager, with no base", true, upsert("u3", "e-parti"), Outcome::kOwnerDecides},
      {"a new record", false, upsert("u4", "e-neuf"), Outcome::kStored},
      {"an edit of a record the owner holds", false, upsert("u5", "e1", Json(5)), Outcome::kStored},
      {"a delete of an id that never existed", true, removal("d1", "jamais"), Outcome::kAlreadyGone},
      {"a delete of a record the owner deleted", true, removal("d2", "e-parti"), Outcome::kAlreadyGone},
      {"a delete in a table with no record", true, removal("d3", "e1", "economat_vivres_dons_nature"), Outcome::kAlreadyGone},
      {"a delete of a record the owner holds", true, removal("d4", "e1"), Outcome::kStored},
  };
  for (const Case& c : cases) {
    // Each case starts fresh from data that marks e-parti deleted by the owner.
    TeamFixture fixture(snapshot_with_deletion());
    const std::string token = c.manager ? manager_login(fixture) : fixture.login("moussa");
    ASSERT_FALSE(token.empty()) << c.label;
    // The state is persisted first, so the byte count below measures a full state file. A write of
    // any kind would change it.
    ASSERT_TRUE(persist_wifi_state(fixture.state(), fixture.home.env())) << c.label;
    const std::uint64_t revision = fixture.state().revision;
    const std::uintmax_t disk = bytes_on_disk(fixture.home);
    // An upsert names its id inside the record, a delete names it at the top of the body.
    const std::string id = c.body["type"] == "upsert" ? c.body["record"]["id"] : c.body["id"];

    const auto answer = fixture.post("/api/wifi/mutate", c.body, token);
    ASSERT_EQ(answer.status, 200) << c.label << " " << answer.body;
    const Json body = fixture.json(answer);
    const auto& queue = fixture.state().mutations;
    switch (c.outcome) {
      // The revision moves and the change is queued with the flag, as sent, both in memory and in
      // the persisted queue.
      case Outcome::kOwnerDecides:
        EXPECT_EQ(body, (Json{{"decision_proprietaire", true}, {"message", kOwnerDecidesMessage}, {"ok", true}, {"revision", revision + 1}}))
            << c.label;
        ASSERT_EQ(queue.size(), 1u) << c.label;
        EXPECT_EQ(queue[0]["decision_proprietaire"], true) << c.label;
        EXPECT_EQ(queue[0]["record"]["id"], id) << c.label;
        EXPECT_EQ(queue[0]["record"]["nom_enfant"], "Kofi") << c.label;
        EXPECT_EQ(fixture.home.durable_state()["mutations"], Json(queue)) << "on disk, flag included: " << c.label;
        break;
      // Nothing moves: no revision, no queued change, no remembered op and no bytes written. A
      // delete in a table the data lacks must not create that table.
      case Outcome::kAlreadyGone:
        EXPECT_EQ(body, (Json{{"deja_absente", true}, {"ok", true}, {"revision", revision}})) << c.label;
        EXPECT_EQ(fixture.state().revision, revision) << c.label;
        EXPECT_TRUE(queue.empty()) << c.label;
        EXPECT_EQ(fixture.state().applied_ops.size(), 0u) << c.label;
        EXPECT_EQ(bytes_on_disk(fixture.home), disk) << "nothing written: " << c.label;
        EXPECT_EQ(fixture.state().tables.count("economat_vivres_dons_nature"), 0u) << c.label;
        break;
      // A plain answer and a plain queue entry, with neither flag.
      case Outcome::kStored:
        EXPECT_EQ(body["revision"], revision + 1) << c.label;
        EXPECT_FALSE(body.contains("decision_proprietaire") || body.contains("deja_absente")) << c.label;
        ASSERT_EQ(queue.size(), 1u) << c.label;
        EXPECT_FALSE(queue[0].contains("decision_proprietaire")) << c.label;
        break;
    }
    // The owner's marker is kept and served whatever the member sent; a new marker only for a
    // record really deleted here.
    const Json served = fixture.json(fixture.get("/api/wifi/snapshot", "", token));
    ASSERT_GE(served["tombstones"].size(), 1u) << c.label;
    EXPECT_EQ(served["tombstones"][0], owner_marker("e-parti")) << c.label;
    const bool deleted_here = c.body["type"] == "delete" && c.outcome == Outcome::kStored;
    EXPECT_EQ(served["tombstones"].size(), deleted_here ? 2u : 1u) << c.label;
    // An id is served only after a stored upsert. An edit left to the owner stays hidden.
    const bool shown = c.body["type"] == "upsert" && c.outcome == Outcome::kStored;
    EXPECT_EQ(served_ids(fixture, token, c.body["table"]).contains(id), shown) << c.label;
  }
}

// The owner's "restore" is its own snapshot holding the record again; until then neither a newer
// snapshot nor a restart lays the member's version over what members are served.
TEST(TeamMutate, AnEditLeftToTheOwnerOutlivesNewSnapshotsAndARestart) {
  TeamFixture fixture(snapshot_with_deletion());
  // Settings for the owner-side calls below.
  const TeamSettings settings = fixture.loopback();
  const std::string token = fixture.login("moussa");
  ASSERT_EQ(fixture.json(fixture.post("/api/wifi/mutate", upsert("u1", "e-parti", Json(5)), token))["decision_proprietaire"], true);

  // The owner pushes changed data while the edit is still queued.
  Json newer = snapshot_with_deletion();
  newer["tables"][kChildren][0]["nom_enfant"] = "Ama K.";
  std::string error;
  ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, newer.dump(), error)) << error;
  EXPECT_EQ(served_ids(fixture, token), std::set<std::string>{"e1"});
  EXPECT_EQ(fixture.state().tombstones, std::vector<Json>{owner_marker("e-parti")});
  ASSERT_EQ(fixture.state().mutations.size(), 1u);
  // Nor does one whose marker list no longer names the record: the edit itself says it waits.
  Json unmarked = newer;
  unmarked["tombstones"] = Json::array();
  ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, unmarked.dump(), error)) << error;
  EXPECT_EQ(served_ids(fixture, token), std::set<std::string>{"e1"});
  ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, newer.dump(), error)) << error;

  // The process starts again from its state file and journal, then takes the owner's snapshot.
  WifiRuntime restarted;
  {
    std::lock_guard lock(restarted.shared->mutex);
    apply_snapshot(restarted.shared->state, newer);
    reload_wifi_state(restarted.shared->state, fixture.home.env(), fixture.time.clock()());
    const WifiState& state = restarted.shared->state;
    ASSERT_EQ(state.mutations.size(), 1u);
    EXPECT_EQ(state.mutations[0]["decision_proprietaire"], true);
    ASSERT_EQ(state.tables.at(kChildren).size(), 1u);
    EXPECT_EQ(state.tables.at(kChildren)[0]["id"], "e1");
  }

  // The owner takes the edit, flagged; restoring it puts the record back for everyone.
  const Json pulled = Json::parse(tirer_mutations_wifi(fixture.runtime, settings));
  ASSERT_EQ(pulled["mutations"].size(), 1u);
  EXPECT_EQ(pulled["mutations"][0]["decision_proprietaire"], true);
  // The owner restores the record by pushing a snapshot that holds it and no marker. Only then is
  // it served to members.
  Json restored = newer;
  restored["tables"][kChildren].push_back(pulled["mutations"][0]["record"]);
  restored["tombstones"] = Json::array();
  ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, restored.dump(), error)) << error;
  EXPECT_EQ(served_ids(fixture, token), (std::set<std::string>{"e1", "e-parti"}));
  // Once restored, the record is edited like any record the owner holds and gets the next version.
  const auto again = fixture.post("/api/wifi/mutate", upsert("u2", "e-parti", Json(1)), token);
  EXPECT_EQ(fixture.json(again)["record"]["version_enregistrement"], 2) << "an ordinary record again";
}

// A change stays queued until the owner says it stored it: laid over an owner's snapshot built
// before it, never over one where the owner has since moved the record on.
TEST(TeamMutate, AChangeNotYetConfirmedNeverTakesTheOwnersLaterVersionBack) {
  TeamFixture fixture;
  const TeamSettings settings = fixture.loopback();
  const std::string member = fixture.login("moussa");
  // The member's edit takes e1 from 5 to 6 and stays queued until confirmed.
  ASSERT_EQ(fixture.post("/api/wifi/mutate", upsert("m1", "e1", Json(5)), member).status, 200);
  std::string error;
  // Pushes the seeded data with e1 at the given version and name, then returns e1 as a member is
  // served it.
  auto snapshot_at = [&](std::uint64_t version, const std::string& name) {
    Json snapshot = seeded_snapshot();
    snapshot["tables"][kChildren][0]["version_enregistrement"] = version;
    snapshot["tables"][kChildren][0]["nom_enfant"] = name;
    EXPECT_TRUE(maj_snapshot_wifi(fixture.runtime, snapshot.dump(), error)) << error;
    return fixture.json(fixture.get("/api/wifi/snapshot", "", member))["tables"][kChildren][0];
  };
  // Pulled but not confirmed, so the change is still pending.
  ASSERT_EQ(Json::parse(tirer_mutations_wifi(fixture.runtime, settings))["mutations"].size(), 1u);
  // A snapshot at 5 was built before the change, so the member's version is laid over it.
  EXPECT_EQ(snapshot_at(5, "Ama")["nom_enfant"], "Kofi") << "built before the change: the change is laid over it";
  EXPECT_EQ(snapshot_at(6, "Kofi")["version_enregistrement"], 6);
  // The owner stored the change and edited the record before its word reached the server.
  const Json served = snapshot_at(7, "Ama du patron");
  EXPECT_EQ(served["nom_enfant"], "Ama du patron");
  EXPECT_EQ(served["version_enregistrement"], 7);
  // The member's base 6 is now behind 7: conflict.
  const auto stale = fixture.post("/api/wifi/mutate", upsert("m2", "e1", Json(6)), member);
  EXPECT_EQ(stale.status, 409);
  EXPECT_EQ(fixture.json(stale)["current"]["version_enregistrement"], 7);
}

// A member's deletion the owner has not pulled, then a restart before the owner's records arrive:
// the marker is there at once, and stays once the owner's older snapshot comes.
TEST(TeamMutate, ADeletionsMarkerOutlivesARestartBeforeTheOwnersSnapshot) {
  TeamFixture fixture;
  const std::string manager = manager_login(fixture);
  // The manager's deletion is persisted but never pulled by the owner.
  ASSERT_EQ(fixture.post("/api/wifi/mutate", removal("d1", "e1"), manager).status, 200);

  // A second fixture whose data holds no tables, pointed at the first fixture's home, stands in
  // for the restarted process.
  TeamFixture restarted(Json{{"identifiant_paquet", "com.talvek.foyora"}});
  restarted.context.env = fixture.home.env();
  {
    std::lock_guard lock(restarted.runtime.shared->mutex);
    // The state is reloaded from disk before any owner snapshot arrives.
    reload_wifi_state(restarted.state(), fixture.home.env(), kT0);
  }
  // The manager's marker is back at once.
  ASSERT_EQ(restarted.state().tombstones.size(), 1u);
  EXPECT_EQ(restarted.state().tombstones[0]["deleted_by"], "awa");
  std::string error;
  // The seeded snapshot still holds e1 and no marker, yet the deletion stands: the stale edit goes
  // to the owner and e1 is not served.
  ASSERT_TRUE(maj_snapshot_wifi(restarted.runtime, seeded_snapshot().dump(), error)) << error;
  const std::string member = restarted.login("moussa");
  const auto stale = restarted.post("/api/wifi/mutate", upsert("u1", "e1", Json(5)), member);
  EXPECT_EQ(restarted.json(stale)["decision_proprietaire"], true) << stale.body;
  EXPECT_TRUE(served_ids(restarted, member).empty());
  EXPECT_EQ(restarted.json(restarted.get("/api/wifi/snapshot", "", member))["tombstones"].size(), 1u);
}

// The owner stores a member's deletion before it applies it. Until its data no longer holds the
// record, the deletion stands whatever snapshot comes; once it does, the marker is the owner's, and
// a record the owner brings back later, at a later version, is served again.
TEST(TeamMutate, AMembersDeletionHoldsUntilTheOwnersDataShowsIt) {
  TeamFixture fixture;
  const std::string manager = manager_login(fixture);
  const std::string member = fixture.login("moussa");
  ASSERT_EQ(fixture.post("/api/wifi/mutate", removal("d1", "e1"), manager).status, 200);
  const Json marker = fixture.state().tombstones.at(0);
  // The owner pulls and confirms the deletion, so the queue empties while e1 still sits in the
  // owner's data.
  pull_and_confirm(fixture.runtime, fixture.loopback());
  ASSERT_TRUE(fixture.state().mutations.empty());

  std::string error;
  // The home's environment is passed so that each push is persisted, which the disk checks below
  // rely on.
  auto push = [&](const Json& snapshot) { ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, snapshot.dump(), error, fixture.home.env())) << error; };
  // Stored, not yet applied: the owner's data still holds e1 at the version deleted.
  push(seeded_snapshot());
  EXPECT_TRUE(served_ids(fixture, member).empty());
  EXPECT_EQ(fixture.state().tombstones, std::vector<Json>{marker});
  EXPECT_EQ(fixture.json(fixture.post("/api/wifi/mutate", upsert("u1", "e1", Json(5)), member))["decision_proprietaire"], true);
  EXPECT_TRUE(served_ids(fixture, member).empty());
  EXPECT_EQ(fixture.home.durable_state()["deletions_awaiting_owner"].size(), 1u);

  // Applied: e1 is gone from the owner's data, its list holds the marker.
  Json applied = seeded_snapshot();
  applied["tables"][kChildren] = Json::array();
  applied["tombstones"] = Json::array({marker});
  push(applied);
  EXPECT_TRUE(fixture.state().deletions_awaiting_owner.empty());
  EXPECT_EQ(fixture.home.durable_state()["deletions_awaiting_owner"], Json::array()) << "on disk too";

  // The owner restores it (at a version above every earlier one).
  Json restored = seeded_snapshot();
  restored["tables"][kChildren][0]["version_enregistrement"] = 7;
  push(restored);
  EXPECT_EQ(served_ids(fixture, member), std::set<std::string>{"e1"});
  EXPECT_EQ(fixture.post("/api/wifi/mutate", upsert("u2", "e1", Json(5)), member).status, 409) << "a stale edit meets the restored version";
}

// A member's change accepted just before the owner's snapshot that deletes its record, or the
// owner's snapshot built before it pulled a member's delete: neither brings the record back.
TEST(TeamMutate, SnapshotsCrossingQueuedChangesDoNotBringADeletedRecordBack) {
  std::string error;
  {
    TeamFixture fixture;
    const std::string token = fixture.login("moussa");
    ASSERT_EQ(fixture.post("/api/wifi/mutate", upsert("u1", "e1", Json(5)), token).status, 200);
    Json deleted = seeded_snapshot();
    deleted["tables"][kChildren] = Json::array();
    deleted["tombstones"] = Json::array({owner_marker("e1")});
    ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, deleted.dump(), error)) << error;
    EXPECT_TRUE(served_ids(fixture, token).empty()) << "the owner meets the edit as a deletion to decide on";
    EXPECT_EQ(fixture.state().mutations.size(), 1u);
  }
  {
    // Second case: a manager's delete, then an owner snapshot built before the pull, still holding
    // e1 and no marker.
    TeamFixture fixture;
    const std::string manager = manager_login(fixture);
    const std::string member = fixture.login("moussa");
    ASSERT_EQ(fixture.post("/api/wifi/mutate", removal("d1", "e1"), manager).status, 200);
    // The owner's snapshot still holds e1 and no marker: it was built before the owner pulled.
    Json before_pull = seeded_snapshot();
    before_pull["tables"][kChildren][0]["nom_enfant"] = "Ama K.";
    ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, before_pull.dump(), error)) << error;
    EXPECT_TRUE(served_ids(fixture, member).empty());
    ASSERT_EQ(fixture.state().tombstones.size(), 1u);
    EXPECT_EQ(fixture.state().tombstones[0]["deleted_by"], "awa");
    const auto stale = fixture.post("/api/wifi/mutate", upsert("u1", "e1", Json(5)), member);
    EXPECT_EQ(fixture.json(stale)["decision_proprietaire"], true);
    EXPECT_TRUE(served_ids(fixture, member).empty());
  }
}

// A manager deletes one real record, then 2,001 ids that never existed: none of them is kept
// anywhere, they still meet the change rate, and the real marker still stops a stale edit.
TEST(TeamMutate, DeletionsOfUnknownIdsCannotFloodARealMarkerAway) {
  TeamFixture fixture;
  const std::string manager = manager_login(fixture);
  ASSERT_EQ(fixture.post("/api/wifi/mutate", removal("d-real", "e1"), manager).status, 200);
  const Json real_marker = fixture.state().tombstones.at(0);
  const std::uintmax_t disk = bytes_on_disk(fixture.home);
  const std::uint64_t revision = fixture.state().revision;
  // On a rate refusal the clock advances 60,000 and the same body is retried, so every delete is
  // answered in the end.
  int rate_refusals = 0;
  for (int i = 0; i < 2001; ++i) {
    const Json body = removal("d-" + std::to_string(i), "inconnu-" + std::to_string(i));
    auto answer = fixture.post("/api/wifi/mutate", body, manager);
    if (answer.status == 503) {
      EXPECT_EQ(fixture.json(answer)["erreur"], kChangeRateSpent) << i;
      ++rate_refusals;
      fixture.time.advance(60'000);
      answer = fixture.post("/api/wifi/mutate", body, manager);
    }
    ASSERT_EQ(answer.status, 200) << i << " " << answer.body;
    ASSERT_EQ(fixture.json(answer), (Json{{"deja_absente", true}, {"ok", true}, {"revision", revision}})) << i;
  }
  // 2,002 changes at 300 per window need 7 windows: the real delete and unknown ids 0 to 298 fill
  // the first, and each window after that opens with a refusal, giving 6.
  EXPECT_EQ(rate_refusals, 6) << "300 changes a minute, the real delete included";
  // Unknown ids leave no marker, no queued change, no remembered op and no journal step.
  EXPECT_EQ(fixture.state().tombstones, std::vector<Json>{real_marker});
  EXPECT_EQ(fixture.state().mutations.size(), 1u);
  EXPECT_EQ(remembered_ops(fixture.state()), std::vector<std::string>{"d-real"});
  EXPECT_EQ(bytes_on_disk(fixture.home), disk) << "no journal step for them";

  // A member logging in after the flood is served only the real marker, and a stale edit of e1
  // still goes to the owner.
  const std::string fresh = fixture.login("moussa");
  const Json served = fixture.json(fixture.get("/api/wifi/snapshot", "", fresh));
  EXPECT_EQ(served["tombstones"], Json::array({real_marker}));
  const auto stale = fixture.post("/api/wifi/mutate", upsert("u-stale", "e1", Json(5)), fresh);
  EXPECT_EQ(fixture.json(stale)["decision_proprietaire"], true);
  EXPECT_TRUE(served_ids(fixture, fresh).empty());
}

// Until the owner's records have reached the server it cannot tell what exists: a delete is kept
// on the device and sent again, and no empty tables are served as if everything were gone.
TEST(TeamMutate, BeforeTheOwnersRecordsArriveDeletesWaitAndNoTablesAreServed) {
  // The owner's data has not reached the server yet. The delete is refused with 503, so the device
  // keeps it to send again, and the snapshot route is refused too.
  Json without_records = seeded_snapshot();
  without_records.erase("tables");
  TeamFixture fixture(without_records);
  const std::string manager = manager_login(fixture);
  ASSERT_FALSE(manager.empty());
  const auto waiting = fixture.post("/api/wifi/mutate", removal("d1", "e1"), manager);
  EXPECT_EQ(waiting.status, 503);
  EXPECT_EQ(fixture.json(waiting)["erreur"], kNotStored);
  const auto unread = fixture.get("/api/wifi/snapshot", "", manager);
  EXPECT_EQ(unread.status, 503);
  EXPECT_EQ(fixture.json(unread)["erreur"], "Appareil maître occupé : réessayez dans un instant.");
  EXPECT_TRUE(fixture.state().mutations.empty());

  std::string error;
  ASSERT_TRUE(maj_snapshot_wifi(fixture.runtime, seeded_snapshot().dump(), error)) << error;
  // Once records arrive, the same delete is applied and queued.
  EXPECT_EQ(fixture.post("/api/wifi/mutate", removal("d1", "e1"), manager).status, 200);
  EXPECT_EQ(fixture.state().mutations.size(), 1u) << "sent again, now applied";
  EXPECT_EQ(fixture.get("/api/wifi/snapshot", "", manager).status, 200);
}

// Every pull hands over every change the owner has not confirmed, oldest first; the owner's
// confirmation takes exactly the changes it names out, on disk before it answers.
TEST(TeamMutate, PullsHandChangesOverUntilTheOwnerConfirmsThem) {
  TeamFixture fixture;
  const TeamSettings settings = fixture.loopback();
  const std::string owner = fixture.login("patron");
  ASSERT_EQ(fixture.post("/api/wifi/mutate", upsert("p1", "e1"), owner).status, 200);
  // Marking the accounts changed makes the first pull carry the account list. The next pull
  // carries null.
  fixture.state().comptes_dirty = true;
  auto op_uuids = [](const Json& pull) {
    Json ids = Json::array();
    for (const Json& change : pull["mutations"]) ids.push_back(change["op_uuid"]);
    return ids;
  };
  Json pull = Json::parse(tirer_mutations_wifi(fixture.runtime, settings));
  EXPECT_EQ(op_uuids(pull), Json({"p1"}));
  EXPECT_TRUE(pull["comptes_maj"].is_array());
  // One session, from the owner's login.
  EXPECT_EQ(pull["sessions"].size(), 1u);
  EXPECT_EQ(pull["revision"], fixture.state().revision);
  ASSERT_EQ(fixture.post("/api/wifi/mutate", upsert("p2", "e2"), owner).status, 200);
  pull = Json::parse(tirer_mutations_wifi(fixture.runtime, settings));
  EXPECT_TRUE(pull["comptes_maj"].is_null()) << "accounts are still handed over once";
  EXPECT_EQ(op_uuids(pull), Json({"p1", "p2"})) << "the unconfirmed change comes again, first";

  std::string error;
  const std::uint64_t revision_before = fixture.state().revision;
  // The unknown op_uuid is ignored. p1 is removed, one change remains, and the confirmation takes
  // a revision of its own.
  auto answer = confirmer_mutations_wifi(fixture.runtime, Json({"p1", "inconnue"}), settings, error);
  ASSERT_TRUE(answer) << error;
  // A confirmation takes a revision of its own, which the owner's next snapshot can name.
  const std::uint64_t confirmed = revision_before + 1;
  EXPECT_EQ(Json::parse(*answer), (Json{{"ok", true}, {"restantes", 1}, {"revision_confirmation", confirmed}}));
  EXPECT_EQ(fixture.state().revision, confirmed);
  EXPECT_EQ(Json::parse(tirer_mutations_wifi(fixture.runtime, settings))["revision_confirmation"], confirmed);
  EXPECT_EQ(op_uuids(Json::parse(tirer_mutations_wifi(fixture.runtime, settings))), Json({"p2"}));
  const Json durable = fixture.home.durable_state();
  EXPECT_EQ(op_uuids(durable), Json({"p2"})) << "the confirmation is on disk";
  // Confirmed twice (the owner's answer got lost): nothing more goes.
  EXPECT_EQ(Json::parse(*confirmer_mutations_wifi(fixture.runtime, Json({"p1"}), settings, error)),
            (Json{{"ok", true}, {"restantes", 1}, {"revision_confirmation", confirmed}}));
  EXPECT_EQ(fixture.state().revision, confirmed);
  EXPECT_EQ(fixture.home.durable_state()["revision_confirmation"], confirmed);

  struct Refusal {
    std::string label;
    Json value;
    std::string message;
  };
  // One entry past kMaxConfirmedAtOnce.
  Json too_many = Json::array();
  for (std::size_t i = 0; i <= kMaxConfirmedAtOnce; ++i) too_many.push_back("p2");
  // Anything but a list made only of text is refused, as is a list that is too long. Each refusal
  // leaves p2 in the queue.
  const std::vector<Refusal> refusals = {
      {"a text", "p2", kConfirmationNotAList},
      {"a list holding a number", Json({"p2", 3}), kConfirmationNotAList},
      {"an object", Json{{"p2", true}}, kConfirmationNotAList},
      {"too many", too_many, kConfirmationTooLong},
  };
  for (const auto& refusal : refusals) {
    error.clear();
    EXPECT_FALSE(confirmer_mutations_wifi(fixture.runtime, refusal.value, settings, error)) << refusal.label;
    EXPECT_EQ(error, refusal.message) << refusal.label;
    EXPECT_EQ(fixture.state().mutations.size(), 1u) << refusal.label;
  }
  // Confirming p2 empties the queue, both in the pull and on disk.
  EXPECT_EQ(Json::parse(*confirmer_mutations_wifi(fixture.runtime, Json({"p2"}), settings, error)).value("restantes", -1), 0);
  EXPECT_EQ(Json::parse(tirer_mutations_wifi(fixture.runtime, settings))["mutations"], Json::array());
  EXPECT_EQ(fixture.home.durable_state()["mutations"], Json::array());
}

}  // namespace
}  // namespace talvek
