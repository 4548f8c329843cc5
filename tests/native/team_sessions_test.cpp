/*
 * Exercises the team Wi-Fi login, salt, session, logout and reconnection endpoints through a
 * TeamFixture that sends JSON requests, exposes the in-memory state and drives a fake clock. Each
 * test builds its own fixture, so sessions, throttle tables, invitations and dirty flags start
 * afresh. Every check looks at both the HTTP answer and the state it leaves behind, such as
 * sessions, comptes_dirty, invitations_dirty and the throttle counters. Time rules (the 5-minute
 * idle limit, the 24-hour cap and the lockout back-off) are driven by fixture.time.advance from
 * the login time kT0. That lets the checks land exactly on each boundary and one millisecond past
 * it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "team/endpoints.hpp"
#include "team/team_commands.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

// Each case is refused at a different check, and the expected errors show the order of checks. An
// unknown identifier is refused first, and a revoked account is refused even with the right PIN.
// The PIN is checked before the password. For koffi's first access, a complete, well-formed set of
// new secrets is required: a missing nouveau_pin_hash_hex, an upper-case hash and a 30-character
// salt instead of 32 all get the same 400.
TEST(TeamLogin, RefusalsInOrder) {
  struct Case {
    std::string label;
    Json body;
    std::uint16_t status;
    std::string erreur;
  };
  const std::string first_access =
      "Premier accès : vous devez définir votre nouveau mot de passe personnel (6+ caractères) et votre nouveau PIN à 6 "
      "chiffres.";
  const std::vector<Case> cases = {
      {"unknown", {{"identifiant", "personne"}, {"pin_hash_hex", hex('a', 64)}}, 401, "Identifiant introuvable sur l'appareil maître."},
      {"inactive, right pin", {{"identifiant", "retire"}, {"pin_hash_hex", hex('a', 64)}}, 403,
       "Ce compte collaborateur a été révoqué par le Propriétaire."},
      {"empty pin", {{"identifiant", "moussa"}, {"pin_hash_hex", ""}}, 401, "Code PIN incorrect."},
      {"pin as number", {{"identifiant", "moussa"}, {"pin_hash_hex", 12}}, 401, "Code PIN incorrect."},
      {"wrong pin before password", {{"identifiant", "awa"}, {"pin_hash_hex", hex('c', 64)}, {"mot_de_passe_hash_hex", hex('b', 64)}},
       401, "Code PIN incorrect."},
      {"password of another length", {{"identifiant", "awa"}, {"pin_hash_hex", hex('a', 64)}, {"mot_de_passe_hash_hex", "bb"}}, 401,
       "Mot de passe incorrect."},
      {"missing password", {{"identifiant", "awa"}, {"pin_hash_hex", hex('a', 64)}}, 401, "Mot de passe incorrect."},
      {"first access without new values", {{"identifiant", "koffi"}, {"pin_hash_hex", hex('a', 64)}, {"nouveau_sel_hex", hex('2', 32)},
       {"nouveau_mdp_hash_hex", hex('3', 64)}}, 400, first_access},
      {"first access with upper-case hex", {{"identifiant", "koffi"}, {"pin_hash_hex", hex('a', 64)}, {"nouveau_sel_hex", hex('2', 32)},
       {"nouveau_pin_hash_hex", hex('A', 64)}, {"nouveau_mdp_hash_hex", hex('3', 64)}}, 400, first_access},
      {"first access with a short salt", {{"identifiant", "koffi"}, {"pin_hash_hex", hex('a', 64)}, {"nouveau_sel_hex", hex('2', 30)},
       {"nouveau_pin_hash_hex", hex('4', 64)}, {"nouveau_mdp_hash_hex", hex('3', 64)}}, 400, first_access},
  };
  // A fresh fixture per case keeps earlier failures from counting toward the identifier lockout,
  // so each refusal is tested on its own.
  for (const auto& c : cases) {
    TeamFixture fixture;
    const auto answer = fixture.post("/api/wifi/login", c.body);
    EXPECT_EQ(answer.status, c.status) << c.label;
    EXPECT_EQ(fixture.json(answer), (Json{{"erreur", c.erreur}, {"ok", false}})) << c.label;
    // A refusal must open no session and must leave comptes_dirty unset, so nothing about the
    // accounts is queued for saving.
    EXPECT_TRUE(fixture.state().sessions.empty()) << c.label;
    EXPECT_FALSE(fixture.state().comptes_dirty) << c.label;
  }
}

// The input needs normalising before it matches. The identifier is trimmed and matched regardless
// of case, the invitation code is trimmed, an empty password string is accepted for moussa, and an
// over-long device label is kept rather than refused.
TEST(TeamLogin, GrantsASessionWithoutSecrets) {
  TeamFixture fixture;
  const auto answer = fixture.post("/api/wifi/login", {{"identifiant", "  MOUSSA "},
                                                       {"pin_hash_hex", hex('a', 64)},
                                                       {"mot_de_passe_hash_hex", ""},
                                                       {"code_invite", " 123456 "},
                                                       {"device_label", std::string(100, 'x')}});
  ASSERT_EQ(answer.status, 200);
  const Json grant = fixture.json(answer);
  EXPECT_EQ(grant["ok"], true);
  EXPECT_EQ(grant["revision"], fixture.state().revision);
  EXPECT_EQ(grant["structure"]["nomOrganisme"], "Foyer Espoir");
  // The account sent back has each secret field present but set to an empty string.
  for (const char* secret : {"sel_hex", "pin_hash_hex", "mot_de_passe_hash_hex", "reconnect_secret"}) {
    EXPECT_EQ(grant["compte"][secret], "") << secret;
  }
  // The token is 64 lower-case hex characters and is the same value stored in the new session.
  const std::string token = grant["token"];
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  const Json& session = fixture.state().sessions.back();
  EXPECT_EQ(session["token"], token);
  // The 100-character label is cut to 80. The session expires 24 hours after the login time kT0
  // and carries the operateur role.
  EXPECT_EQ(session["device_label"], std::string(80, 'x'));
  EXPECT_EQ(session["expire_le_ms"], kT0 + 86'400'000);
  EXPECT_EQ(session["role"], "operateur");
  // Logging in with moussa's code marks his invitation consommee and flags invitations for saving.
  EXPECT_EQ(fixture.state().invitations[0]["statut"], "consommee");
  EXPECT_TRUE(fixture.state().invitations_dirty);
  // The state file holds the session.
  EXPECT_EQ(fixture.home.durable_state()["sessions"][0]["token"], token);
}

TEST(TeamLogin, ACodeSpendsOnlyTheInvitationOfTheAccountThatLogsIn) {
  TeamFixture fixture;
  // awa shares moussa's code 123456 through an invitation of her own.
  fixture.state().invitations.push_back(
      {{"code", "123456"}, {"statut", "active"}, {"collaborateur_id", "c-pass"}, {"identifiant", "awa"}});
  const Json awa = {{"identifiant", "awa"}, {"pin_hash_hex", hex('a', 64)}, {"mot_de_passe_hash_hex", hex('b', 64)}};
  auto login_with = [&](const std::string& code, const std::string& address = "10.0.0.5") {
    Json body = awa;
    body["code_invite"] = code;
    return fixture.post_from(address, "/api/wifi/login", body);
  };
  // Each of these codes gets 403 because none belongs to an invitation for awa. Each one counts as
  // a wrong join code, opens no session and leaves invitations unflagged.
  for (const std::string code : {"222222", "333333", "999999"}) {
    const auto answer = login_with(code);
    EXPECT_EQ(answer.status, 403) << code;
    EXPECT_EQ(fixture.json(answer)["erreur"], "Ce code d'invitation ne correspond pas à ce compte.") << code;
  }
  EXPECT_TRUE(fixture.state().sessions.empty());
  EXPECT_FALSE(fixture.state().invitations_dirty);
  EXPECT_EQ(fixture.state().join_throttle.wrong_codes, 3u);

  // The padded code is trimmed and matches awa's own invitation, the one pushed last.
  ASSERT_EQ(login_with(" 123456 ").status, 200);
  EXPECT_EQ(fixture.state().invitations.back()["statut"], "consommee");
  EXPECT_EQ(fixture.state().invitations[0]["statut"], "active") << "moussa's invitation with the same code is his still";
  // Because moussa's invitation with the same code is still active, a join with 123456 from
  // another device succeeds.
  EXPECT_EQ(fixture.post_from("10.0.0.9", "/api/wifi/rejoindre", {{"code", "123456"}}).status, 200);
}

TEST(TeamLogin, OtherAccountsCodesAreThrottledAsWrongJoinCodes) {
  TeamFixture fixture;
  const Json awa = {{"identifiant", "awa"}, {"pin_hash_hex", hex('a', 64)}, {"mot_de_passe_hash_hex", hex('b', 64)}};
  // A member with a valid PIN tries 2,000 codes from one device.
  int wrong = 0;
  int held = 0;
  // Codes run from 100000 to 113993 in steps of 7, so none equals 123456 or 222222, and every
  // attempt gets 403.
  for (int i = 0; i < 2'000; ++i) {
    Json body = awa;
    body["code_invite"] = std::to_string(100000 + i * 7);
    const auto answer = fixture.post_from("10.0.0.5", "/api/wifi/login", body);
    ASSERT_EQ(answer.status, 403);
    const std::string erreur = fixture.json(answer)["erreur"];
    wrong += erreur == "Ce code d'invitation ne correspond pas à ce compte.";
    held += erreur == "Trop de tentatives : réessayez dans quelques minutes.";
  }
  // Only the first 20 codes are checked and counted as wrong. The other 1,980 are held by the
  // throttle without being counted, so wrong_codes stops at 20.
  EXPECT_EQ(wrong, 20);
  EXPECT_EQ(held, 1'980);
  EXPECT_EQ(fixture.state().join_throttle.wrong_codes, 20u);
  // None of the guesses spent an invitation.
  for (const Json& invitation : fixture.state().invitations) EXPECT_EQ(invitation["statut"], "active") << invitation;
  EXPECT_TRUE(fixture.state().sessions.empty());
  // Joining from that device is held back too; logging in without a code is not.
  EXPECT_EQ(fixture.post_from("10.0.0.5", "/api/wifi/rejoindre", {{"code", "123456"}}).status, 403);
  EXPECT_EQ(fixture.post_from("10.0.0.5", "/api/wifi/login", awa).status, 200);
  // The newcomer the invitation was made for still joins and logs in with it.
  EXPECT_EQ(fixture.post_from("10.0.0.9", "/api/wifi/rejoindre", {{"code", "123456"}}).status, 200);
  // The code consumes moussa's invitation, the one at index 0, from the newcomer's device.
  const auto answer = fixture.post_from(
      "10.0.0.9", "/api/wifi/login", {{"identifiant", "moussa"}, {"pin_hash_hex", hex('a', 64)}, {"code_invite", "123456"}});
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(fixture.state().invitations[0]["statut"], "consommee");
}

// Each é is two bytes in UTF-8, so 90 of them make 180 bytes. The stored label keeps 80 characters
// (160 bytes), not 80 bytes, which would split a character.
TEST(TeamLogin, LabelsAreCutOnCharactersNotBytes) {
  TeamFixture fixture;
  std::string label;
  for (int i = 0; i < 90; ++i) label += "é";
  fixture.post("/api/wifi/login", {{"identifiant", "moussa"}, {"pin_hash_hex", hex('a', 64)}, {"device_label", label}});
  std::string expected;
  for (int i = 0; i < 80; ++i) expected += "é";
  EXPECT_EQ(fixture.state().sessions.back()["device_label"], expected);
  // A label that is not a string falls back to "Appareil collaborateur" instead of refusing the
  // login.
  fixture.post("/api/wifi/login", {{"identifiant", "moussa"}, {"pin_hash_hex", hex('a', 64)}, {"device_label", 5}});
  EXPECT_EQ(fixture.state().sessions.back()["device_label"], "Appareil collaborateur");
}

// koffi, at comptes[5], logs in with his current PIN plus new salt, PIN and password hashes. His
// stored PIN and password hashes are replaced, premier_acces is cleared, and the accounts are
// marked for saving.
TEST(TeamLogin, FirstAccessReplacesTheSecrets) {
  TeamFixture fixture;
  const auto answer = fixture.post("/api/wifi/login", {{"identifiant", "koffi"},
                                                       {"pin_hash_hex", hex('a', 64)},
                                                       {"nouveau_sel_hex", hex('2', 32)},
                                                       {"nouveau_pin_hash_hex", hex('4', 64)},
                                                       {"nouveau_mdp_hash_hex", hex('3', 64)}});
  ASSERT_EQ(answer.status, 200);
  const Json& koffi = fixture.state().comptes[5];
  EXPECT_EQ(koffi["pin_hash_hex"], hex('4', 64));
  EXPECT_EQ(koffi["mot_de_passe_hash_hex"], hex('3', 64));
  EXPECT_EQ(koffi["premier_acces"], false);
  EXPECT_TRUE(fixture.state().comptes_dirty);
}

// Five wrong PINs lock the identifier for 60,000 ms, during which even the right PIN gets 403.
TEST(TeamLogin, LockoutAfterFiveWrongPinsEvenForTheRightOne) {
  TeamFixture fixture;
  const Json wrong = {{"identifiant", "moussa"}, {"pin_hash_hex", hex('f', 64)}};
  const Json right = {{"identifiant", "moussa"}, {"pin_hash_hex", hex('a', 64)}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fixture.post("/api/wifi/login", wrong).status, 401);
  auto answer = fixture.post("/api/wifi/login", right);
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(fixture.json(answer)["erreur"], "Trop de tentatives : réessayez dans quelques minutes.");
  // Another identifier is not affected.
  EXPECT_EQ(fixture.post("/api/wifi/login", {{"identifiant", "patron"}, {"pin_hash_hex", hex('a', 64)}}).status, 200);

  // Once the first 60,000 ms lock has run out, a wrong PIN is checked again and gets 401 rather
  // than the lockout answer.
  fixture.time.advance(60'000);
  EXPECT_EQ(fixture.post("/api/wifi/login", wrong).status, 401);
  // The back-off doubles: one more failure waits two minutes.
  fixture.time.advance(119'999);
  EXPECT_EQ(fixture.post("/api/wifi/login", right).status, 403);
  fixture.time.advance(1);
  EXPECT_EQ(fixture.post("/api/wifi/login", right).status, 200);
  // A success resets the count.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(fixture.post("/api/wifi/login", wrong).status, 401);
  EXPECT_EQ(fixture.post("/api/wifi/login", right).status, 200);
}

// Identifiers with no account never enter by_identifier, however often they are tried. 30,000
// failures across 5,000 names leave the table empty, and a real account's lockout still starts
// after its fifth failure.
TEST(TeamLogin, MadeUpIdentifiersDoNotWearTheLockoutDown) {
  TeamFixture fixture;
  // Each made-up name tried six times, as a guesser filling the table would.
  for (int i = 0; i < 5'000; ++i) {
    const Json guess = {{"identifiant", "inconnu-" + std::to_string(i)}, {"pin_hash_hex", hex('f', 64)}};
    for (int attempt = 0; attempt < 6; ++attempt) {
      ASSERT_EQ(fixture.post("/api/wifi/login", guess).status, 401);
    }
  }
  EXPECT_TRUE(fixture.state().login_throttle.by_identifier.empty());
  const Json wrong = {{"identifiant", "moussa"}, {"pin_hash_hex", hex('f', 64)}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fixture.post("/api/wifi/login", wrong).status, 401);
  // Once the account is locked, even a wrong PIN gets the 403 lockout answer instead of 401.
  EXPECT_EQ(fixture.post("/api/wifi/login", wrong).status, 403);
  EXPECT_EQ(fixture.post("/api/wifi/login", {{"identifiant", "moussa"}, {"pin_hash_hex", hex('a', 64)}}).status, 403);
}

TEST(TeamLogin, AFailureThatCannotBeCountedRefusesTheAttempt) {
  TeamFixture fixture;
  // A table full of identifiers still waiting out their back-off.
  for (int i = 0; i < 4'096; ++i) {
    // 4,096 entries fill the identifier table, each at 5 failures and locked until kT0 + 60,000,
    // so none can be dropped yet.
    fixture.state().login_throttle.by_identifier["compte-" + std::to_string(i)] = {5, kT0 + 60'000};
  }
  const Json right = {{"identifiant", "moussa"}, {"pin_hash_hex", hex('a', 64)}};
  // With no room to record a possible failure for moussa, the attempt is refused with the lockout
  // message even though the PIN is right.
  auto answer = fixture.post("/api/wifi/login", right);
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(fixture.json(answer)["erreur"], "Trop de tentatives : réessayez dans quelques minutes.");
  // Once the back-offs are over, their room is taken back.
  fixture.time.advance(60'000);
  EXPECT_EQ(fixture.post("/api/wifi/login", right).status, 200);
}

// Five failures lock the account for 60,000 ms. Each of the 8 later failures comes after the
// previous lock has ended and doubles the wait: 120,000, 240,000, 480,000, then 960,000 capped to
// 900,000, and further doubling stays at 900,000.
TEST(TeamLogin, BackOffIsCappedAtFifteenMinutes) {
  TeamFixture fixture;
  const Json wrong = {{"identifiant", "moussa"}, {"pin_hash_hex", hex('f', 64)}};
  for (int i = 0; i < 5; ++i) fixture.post("/api/wifi/login", wrong);
  for (int round = 0; round < 8; ++round) {
    fixture.time.advance(900'000);
    fixture.post("/api/wifi/login", wrong);
  }
  // The last lock ends exactly 900,000 ms after the final failure, so 1 ms before that the right
  // PIN is still refused.
  fixture.time.advance(899'999);
  EXPECT_EQ(fixture.post("/api/wifi/login", {{"identifiant", "moussa"}, {"pin_hash_hex", hex('a', 64)}}).status, 403);
  fixture.time.advance(1);
  EXPECT_EQ(fixture.post("/api/wifi/login", {{"identifiant", "moussa"}, {"pin_hash_hex", hex('a', 64)}}).status, 200);
}

TEST(TeamSalt, AnswersAndRefusals) {
  TeamFixture fixture;
  // The encoded space is trimmed and AWA is matched regardless of case. The body is compared byte
  // for byte, so key order and spacing must match exactly.
  auto answer = fixture.get("/api/wifi/salt", "identifiant=%20AWA");
  EXPECT_EQ(answer.body, R"({"a_mot_de_passe":true,"ok":true,"premier_acces":false,"sel_hex":")" + hex('1', 32) + "\"}");
  // A revoked account gets 403 and no salt. An unknown one gets 404.
  answer = fixture.get("/api/wifi/salt", "identifiant=retire");
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(answer.body.find("sel_hex"), std::string::npos);
  answer = fixture.get("/api/wifi/salt", "identifiant=inconnu");
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(fixture.json(answer)["erreur"], "Identifiant collaborateur introuvable sur l'appareil maître.");
}

TEST(TeamSession, ValidationBoundariesWithAFakeClock) {
  {
    TeamFixture fixture;
    const std::string token = fixture.login("moussa");
    // 300,000 ms idle is exactly 5 minutes and still passes. The next 300,001 ms go past the
    // limit.
    fixture.time.advance(300'000);
    EXPECT_EQ(fixture.get("/api/wifi/snapshot", "", token).status, 200) << "exactly 5 minutes idle passes";
    fixture.time.advance(300'001);
    const auto answer = fixture.get("/api/wifi/snapshot", "", token);
    EXPECT_EQ(answer.status, 401);
    EXPECT_EQ(fixture.json(answer)["erreur"], "Session expirée après 5 minutes d'inactivité.");
    // The expired session has been revoked, so the same token now reports revocation rather than
    // expiry.
    EXPECT_EQ(fixture.json(fixture.get("/api/wifi/snapshot", "", token))["erreur"], "Session révoquée par le Propriétaire.");
  }
  {
    TeamFixture fixture;
    const std::string token = fixture.login("moussa");
    // Keep it active up to the 24-hour boundary.
    for (std::uint64_t t = 0; t + 280'000 <= 86'400'000; t += 280'000) {
      fixture.time.advance(280'000);
      ASSERT_EQ(fixture.get("/api/wifi/snapshot", "", token).status, 200);
    }
    // left moves the clock exactly to the session's expire_le_ms.
    const std::uint64_t left = kT0 + 86'400'000 - fixture.time.now->load();
    fixture.time.advance(left);
    EXPECT_EQ(fixture.get("/api/wifi/snapshot", "", token).status, 200) << "expiry equal to now passes";
    fixture.time.advance(1);
    const auto answer = fixture.get("/api/wifi/snapshot", "", token);
    EXPECT_EQ(fixture.json(answer)["erreur"], "Session expirée (durée maximale de 24 heures atteinte).");
  }
  {
    TeamFixture fixture;
    const std::string token = fixture.login("moussa");
    // The session is revoked directly, and 90,000,000 ms passes both the idle limit and the
    // 24-hour cap.
    fixture.state().sessions.back()["revoquee"] = true;
    fixture.time.advance(90'000'000);
    EXPECT_EQ(fixture.json(fixture.get("/api/wifi/snapshot", "", token))["erreur"], "Session révoquée par le Propriétaire.")
        << "revoked is checked before expired";
  }
  {
    TeamFixture fixture;
    EXPECT_EQ(fixture.json(fixture.get("/api/wifi/snapshot"))["erreur"], "Jeton de session manquant.");
    // A well-formed token that matches no session gets a different answer than no token at all.
    EXPECT_EQ(fixture.json(fixture.get("/api/wifi/snapshot", "", hex('0', 64)))["erreur"], "Session inconnue ou expirée.");
    const std::string token = fixture.login("moussa");
    // Changing the account's id leaves the session without an account. The answer is that the
    // account is not found, but the session is not revoked.
    fixture.state().comptes[1]["id"] = "autre";
    EXPECT_EQ(fixture.json(fixture.get("/api/wifi/snapshot", "", token))["erreur"], "Compte collaborateur introuvable.");
    EXPECT_FALSE(is_true(fixture.state().sessions.back(), "revoquee"));
    fixture.state().comptes[1]["id"] = "c-op";
    // An actif set to the string "true" rather than a boolean counts as inactive, and that request
    // revokes the session.
    fixture.state().comptes[1]["actif"] = "true";
    EXPECT_EQ(fixture.json(fixture.get("/api/wifi/snapshot", "", token))["erreur"], "Ce compte a été révoqué par le Propriétaire.");
    EXPECT_TRUE(is_true(fixture.state().sessions.back(), "revoquee"));
  EXPECT_TRUE(std::filesystem::exists(fixture.home.state_file()));
  }
}

// The snapshot returns the stored tables, the account with its PIN hash blanked, and an empty
// tombstones array.
TEST(TeamSession, SnapshotCarriesTheServedCopyWithoutSecrets) {
  TeamFixture fixture;
  const std::string token = fixture.login("moussa");
  const Json snapshot = fixture.json(fixture.get("/api/wifi/snapshot", "", token));
  EXPECT_EQ(snapshot["ok"], true);
  EXPECT_EQ(snapshot["compte"]["identifiant"], "moussa");
  EXPECT_EQ(snapshot["compte"]["pin_hash_hex"], "");
  EXPECT_EQ(snapshot["tables"]["enfants_pensionnaires_orphelinat"][0]["id"], "e1");
  EXPECT_EQ(snapshot["tombstones"], Json::array());
}

TEST(TeamSession, LogoutAndReconnexion) {
  TeamFixture fixture;
  const std::string token = fixture.login("moussa");
  // Deleting the state file shows whether the logouts below write it.
  std::filesystem::remove(fixture.home.state_file());
  // Tokens that end nothing write nothing: anyone may send them as often as they like.
  EXPECT_EQ(fixture.post("/api/wifi/logout", Json(), "").body, R"({"ok":true})");
  EXPECT_EQ(fixture.post("/api/wifi/logout", Json(), hex('e', 64)).body, R"({"ok":true})");
  EXPECT_FALSE(std::filesystem::exists(fixture.home.state_file()));
  // Neither the empty nor the unknown token touched moussa's session.
  EXPECT_FALSE(is_true(fixture.state().sessions.back(), "revoquee"));
  // Logging out with the real token marks the session revoquee.
  EXPECT_EQ(fixture.post("/api/wifi/logout", Json(), token).body, R"({"ok":true})");
  EXPECT_TRUE(is_true(fixture.state().sessions.back(), "revoquee"));

  // The secret is padded with spaces and the identifier capitalised; both still match after
  // normalising.
  const std::string padded_secret = std::string(" ").append(hex('9', 64)).append(" ");
  auto answer = fixture.post("/api/wifi/reconnexion", {{"identifiant", "Moussa"}, {"reconnect_secret", padded_secret}});
  ASSERT_EQ(answer.status, 200);
  // The logged-out session could never serve again: the new one takes its place.
  ASSERT_EQ(fixture.state().sessions.size(), 1u);
  EXPECT_EQ(fixture.state().sessions[0]["token"], fixture.json(answer)["token"]);
  // A wrong secret for an existing account answers with revoque true, telling the client to enter
  // a new 6-digit code.
  answer = fixture.post("/api/wifi/reconnexion", {{"identifiant", "moussa"}, {"reconnect_secret", hex('8', 64)}});
  EXPECT_EQ(answer.body,
            R"({"erreur":"Votre session a été révoquée : saisissez un nouveau code à 6 chiffres.","ok":false,"revoque":true})");
  // With the stored secret emptied, an empty secret in the request does not match and gets 401.
  fixture.state().comptes[1]["reconnect_secret"] = "";
  answer = fixture.post("/api/wifi/reconnexion", {{"identifiant", "moussa"}, {"reconnect_secret", ""}});
  EXPECT_EQ(answer.status, 401);
  // A revoked account gets its own revoque message, which points to the owner.
  answer = fixture.post("/api/wifi/reconnexion", {{"identifiant", "retire"}, {"reconnect_secret", hex('9', 64)}});
  EXPECT_EQ(answer.body,
            R"({"erreur":"Votre session a été révoquée par le patron : demandez-lui une nouvelle invitation si besoin.","ok":false,"revoque":true})");
}

TEST(TeamSession, OneSessionPerDeviceAndFivePerMember) {
  TeamFixture fixture;
  // Every login uses moussa's or awa's PIN and password hashes, and the address and label tell one
  // device from another.
  auto login_from = [&](const std::string& address, const std::string& identifiant = "moussa", const std::string& label = "Téléphone Android") {
    const auto answer = fixture.post_from(address, "/api/wifi/login",
                                          {{"identifiant", identifiant}, {"pin_hash_hex", hex('a', 64)}, {"mot_de_passe_hash_hex", hex('b', 64)},
                                           {"device_label", label}});
    EXPECT_EQ(answer.status, 200) << answer.body;
    return fixture.json(answer)["token"].get<std::string>();
  };
  // Collects the tokens of one account's sessions in their stored order.
  auto sessions_of = [&](const std::string& compte_id) {
    std::vector<std::string> tokens;
    for (const Json& s : fixture.state().sessions) {
      if (s["compte_id"] == compte_id) tokens.push_back(s["token"]);
    }
    return tokens;
  };
  const std::string awa = login_from("10.0.0.9", "awa");
  const std::string first = login_from("10.0.0.1");
  // Each login happens at a distinct, later time, so the sessions can be told apart by age.
  fixture.time.advance(1'000);
  // The same device again, by login or by reconnection: its earlier session is replaced.
  const std::string second = login_from("10.0.0.1");
  EXPECT_EQ(sessions_of("c-op"), std::vector<std::string>{second});
  // The replaced session's token is refused.
  EXPECT_EQ(fixture.get("/api/wifi/snapshot", "", first).status, 401);
  const auto again = fixture.post_from("10.0.0.1", "/api/wifi/reconnexion",
                                       {{"identifiant", "moussa"}, {"reconnect_secret", hex('9', 64)}, {"device_label", "Téléphone Android"}});
  const std::string third = fixture.json(again)["token"];
  EXPECT_EQ(sessions_of("c-op"), std::vector<std::string>{third});
  // Another label at the same address, or the same label elsewhere, is another device.
  fixture.time.advance(1'000);
  const std::string pc = login_from("10.0.0.1", "moussa", "Ordinateur Windows");
  EXPECT_EQ(sessions_of("c-op"), (std::vector<std::string>{third, pc}));

  // Seven devices: the five newest stay, the oldest go first.
  std::vector<std::string> tokens = {third, pc};
  for (int i = 2; i <= 6; ++i) {
    fixture.time.advance(1'000);
    tokens.push_back(login_from("10.0.0." + std::to_string(i)));
  }
  EXPECT_EQ(sessions_of("c-op"), std::vector<std::string>(tokens.end() - 5, tokens.end()));
  // tokens[1] is pc, one of the dropped sessions.
  EXPECT_EQ(fixture.get("/api/wifi/snapshot", "", tokens[1]).status, 401);
  EXPECT_EQ(fixture.get("/api/wifi/snapshot", "", tokens.back()).status, 200);
  EXPECT_EQ(sessions_of("c-pass"), std::vector<std::string>{awa}) << "another member keeps its own";

  // The session the owner's approval opened is that device's: its reconnection replaces it.
  const Json asked = fixture.json(fixture.post_from("10.0.0.20", "/api/wifi/rejoindre", {{"code", "222222"}, {"device_label", "Tél."}}));
  decider_demande_wifi(fixture.runtime, asked["demande_id"], true, fixture.loopback());
  ASSERT_EQ(sessions_of("c-express").size(), 1u);
  // Each reconnection from the same address and label replaces that session rather than adding
  // one.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(fixture.post_from("10.0.0.20", "/api/wifi/reconnexion",
                                {{"identifiant", "fatou"}, {"reconnect_secret", hex('9', 64)}, {"device_label", "Tél."}})
                  .status,
              200);
  }
  EXPECT_EQ(sessions_of("c-express").size(), 1u);
  // The status lists 5 rows for c-op, 1 for c-pass and 1 for c-express, 7 in all.
  const Json status = Json::parse(wifi_status_json(fixture.state(), true, fixture.time.clock()()));
  EXPECT_EQ(status["sessions"].size(), 7u) << "one row per device";
}

// Two calls give different tokens, each 64 lower-case hex characters.
TEST(TeamSession, TokensAreFreshHex) {
  const std::string a = generate_token();
  const std::string b = generate_token();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace talvek
