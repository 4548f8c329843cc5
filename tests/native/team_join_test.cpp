/*
 * Drives the team join flow through the fixture. It posts an invitation code, optionally with a
 * device label and a source address, to /api/wifi/rejoindre. It polls /api/wifi/statut-demande and
 * reads or edits fixture.state() directly. A direct-form invitation is reserved and answered with
 * its account. An express one creates a pending request that the owner settles with
 * decider_demande_wifi, after which polling hands over a token. The fixture clock, moved by
 * time.advance, drives invitation expiry, the owner's 15-minute view of pending requests, and the
 * wrong-code holds per address and per code. The seeded codes "123456", "222222" and "333333" are
 * invitations[0], [1] and [2].
 */
#include <gtest/gtest.h>

#include "team/team_commands.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

// A join with `code` from the device at `address`, with its label when it sends one.
HttpAnswer join_from(TeamFixture& fixture, const std::string& address, const std::string& code, const std::string& label = "") {
  Json body = {{"code", code}};
  // With no label, the body carries only the code, so the device is known by its address.
  if (!label.empty()) body["device_label"] = label;
  return fixture.post_from(address, "/api/wifi/rejoindre", body);
}

TEST(TeamJoin, InvitationChecksInOrder) {
  struct Case {
    std::string label;
    Json invitation_change;
    std::uint16_t status;
    std::string erreur;
  };
  // Each case alters the first invitation and expects one status and message. The checks run in a
  // fixed order, so an invitation that is both cancelled and expired reports the cancellation. An
  // account that is not found answers 404, and an inactive one answers 403.
  const std::vector<Case> cases = {
      {"consumed", {{"statut", "consommee"}}, 400, "Cette invitation a déjà été utilisée."},
      {"cancelled and expired", {{"statut", "annulee"}, {"expire_le_ms", 1}}, 400, "Cette invitation a été annulée."},
      {"expired", {{"expire_le_ms", kT0 - 1}}, 400,
       "Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire."},
      {"no account", {{"collaborateur_id", "x"}, {"identifiant", "personne"}}, 404, "Compte collaborateur associé introuvable."},
      {"inactive account", {{"collaborateur_id", "c-off"}, {"identifiant", ""}}, 403, "Ce compte collaborateur a été révoqué."},
  };
  for (const auto& c : cases) {
    TeamFixture fixture;
    fixture.state().invitations[0].update(c.invitation_change);
    const auto answer = fixture.post("/api/wifi/rejoindre", {{"code", "123456"}});
    EXPECT_EQ(answer.status, c.status) << c.label;
    EXPECT_EQ(fixture.json(answer)["erreur"], c.erreur) << c.label;
  }
  TeamFixture fixture;
  // A code matching no invitation at all is 404, with its own message.
  const auto answer = fixture.post("/api/wifi/rejoindre", {{"code", "123457"}});
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(fixture.json(answer)["erreur"], "Code d'invitation introuvable sur l'appareil maître.");
}

TEST(TeamJoin, ExpiryIsMarkedAndAnsweredAgain) {
  TeamFixture fixture;
  // Expiry is inclusive: an invitation expiring at exactly kT0 is accepted, and one millisecond
  // later it is refused.
  fixture.state().invitations[0]["expire_le_ms"] = kT0;
  EXPECT_EQ(fixture.post("/api/wifi/rejoindre", {{"code", "123456"}}).status, 200) << "expiry equal to now is accepted";
  fixture.time.advance(1);
  // Refusal repeats, and the invitation's status is rewritten to "expiree" in state, not only
  // answered.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(fixture.post("/api/wifi/rejoindre", {{"code", "123456"}}).status, 400);
    EXPECT_EQ(fixture.state().invitations[0]["statut"], "expiree");
  }
}

TEST(TeamJoin, DirectFormThenLoginConsumes) {
  TeamFixture fixture;
  // Despite the "stale" collaborator id and the upper-case "MOUSSA", moussa's account is found and
  // answered as "moussa".
  fixture.state().invitations[0]["collaborateur_id"] = "stale";
  fixture.state().invitations[0]["identifiant"] = "MOUSSA";
  for (int i = 0; i < 2; ++i) {
    // The code is trimmed of spaces. Posting twice gives byte-identical answers and keeps the
    // invitation "reservee", marks invitations dirty and creates no request.
    const auto answer = fixture.post("/api/wifi/rejoindre", {{"code", " 123456 "}});
    EXPECT_EQ(answer.body, R"({"a_mot_de_passe":false,"identifiant":"moussa","nom_complet":"Nom moussa","ok":true,)"
                           R"("premier_acces":false,"role":"operateur","sel_hex":")" + hex('1', 32) + "\"}");
    EXPECT_EQ(fixture.state().invitations[0]["statut"], "reservee");
  }
  EXPECT_TRUE(fixture.state().invitations_dirty);
  EXPECT_TRUE(fixture.state().demandes.empty());
}

TEST(TeamJoin, ExpressRequestIsReusedDecidedAndPolled) {
  TeamFixture fixture;
  const TeamSettings settings = fixture.loopback();
  auto first = fixture.json(fixture.post("/api/wifi/rejoindre", {{"code", "222222"}, {"device_label", "Tél. B"}}));
  EXPECT_EQ(first["attente_approbation"], true);
  EXPECT_EQ(first["structure_nom"], "Foyer Espoir");
  EXPECT_EQ(first["role"], "operateur");
  // The request id starts with "dem-" and is 20 characters long in total.
  const std::string id = first["demande_id"];
  EXPECT_TRUE(id.starts_with("dem-"));
  EXPECT_EQ(id.size(), 20u);
  fixture.time.advance(1000);
  // The same device asking again finds its own request.
  auto again = fixture.json(fixture.post("/api/wifi/rejoindre", {{"code", "222222"}, {"device_label", "Tél. B"}}));
  EXPECT_EQ(again["demande_id"], id);
  ASSERT_EQ(fixture.state().demandes.size(), 1u);
  // The found request keeps its creation time kT0, although a second has passed.
  EXPECT_EQ(fixture.state().demandes[0]["cree_le_ms"], kT0);

  EXPECT_EQ(fixture.get("/api/wifi/statut-demande", "demande_id=" + id).body, R"({"ok":true,"statut":"en_attente"})");
  // Older than 15 minutes: no longer pending for the owner, still waiting for the device.
  fixture.time.advance(900'000);
  EXPECT_EQ(Json::parse(etat_serveur_wifi(fixture.runtime, settings))["demandes"].size(), 0u);
  EXPECT_EQ(fixture.get("/api/wifi/statut-demande", "demande_id=" + id).body, R"({"ok":true,"statut":"en_attente"})");

  // The request id is trimmed before lookup.
  const Json status = Json::parse(decider_demande_wifi(fixture.runtime, " " + id + " ", true, settings));
  EXPECT_EQ(status["actif"], false);
  const Json accepted = fixture.json(fixture.get("/api/wifi/statut-demande", "demande_id=" + id));
  EXPECT_EQ(accepted["statut"], "acceptee");
  // The reconnect secret is answered at the top level, while the account copy inside "compte" has
  // it blanked.
  EXPECT_EQ(accepted["reconnect_secret"], hex('9', 64));
  EXPECT_EQ(accepted["compte"]["reconnect_secret"], "");
  const std::string token = accepted["token"];
  EXPECT_EQ(fixture.state().sessions.back()["device_label"], "Tél. B");
  // Acceptance consumes invitations[1], and the new session keeps the device label.
  EXPECT_EQ(fixture.state().invitations[1]["statut"], "consommee");
  EXPECT_EQ(fixture.get("/api/wifi/snapshot", "", token).status, 200);
  EXPECT_EQ(fixture.json(fixture.get("/api/wifi/statut-demande", "demande_id=" + id))["token"], token) << "same token again";
  // Deciding again opens a second session; the request keeps the newer token.
  decider_demande_wifi(fixture.runtime, id, true, settings);
  const std::string newer = fixture.json(fixture.get("/api/wifi/statut-demande", "demande_id=" + id))["token"];
  EXPECT_NE(newer, token);
  EXPECT_EQ(fixture.state().sessions.back()["token"], newer);

  // Deactivating the account in comptes[7] turns even an accepted request's poll into 403.
  fixture.state().comptes[7]["actif"] = false;
  const auto gone = fixture.get("/api/wifi/statut-demande", "demande_id=" + id);
  EXPECT_EQ(gone.status, 403);
  EXPECT_EQ(fixture.json(gone)["erreur"], "Ce compte a été retiré par le patron.");
}

TEST(TeamJoin, RefusalAndWithdrawnAccount) {
  TeamFixture fixture;
  const TeamSettings settings = fixture.loopback();
  const std::string id = fixture.json(fixture.post("/api/wifi/rejoindre", {{"code", "333333"}}))["demande_id"];
  // A refused request polls as ok false with statut "refusee", and its invitation[2] is cancelled.
  decider_demande_wifi(fixture.runtime, id, false, settings);
  EXPECT_EQ(fixture.get("/api/wifi/statut-demande", "demande_id=" + id).body,
            R"({"erreur":"Le patron a refusé cette demande : rapprochez-vous de lui si besoin.","ok":false,"statut":"refusee"})");
  EXPECT_EQ(fixture.state().invitations[2]["statut"], "annulee");

  TeamFixture other;
  const std::string second = other.json(other.post("/api/wifi/rejoindre", {{"code", "222222"}}))["demande_id"];
  // Accepting a request whose account is inactive records a refusal instead. The invitation stays
  // "reservee" and invitations are not marked dirty.
  other.state().comptes[7]["actif"] = false;
  other.state().invitations_dirty = false;
  decider_demande_wifi(other.runtime, second, true, other.loopback());
  EXPECT_EQ(other.state().demandes[0]["statut"], "refusee");
  EXPECT_EQ(other.state().invitations[1]["statut"], "reservee");
  EXPECT_FALSE(other.state().invitations_dirty);
  // An unknown id, or a request whose status is not one of the known ones, polls as 404.
  EXPECT_EQ(other.get("/api/wifi/statut-demande", "demande_id=inconnue").status, 404);
  other.state().demandes[0]["statut"] = "bizarre";
  EXPECT_EQ(other.get("/api/wifi/statut-demande", "demande_id=" + second).status, 404);
}

TEST(TeamJoin, OtherDevicesWithTheSameCodeGetRequestsOfTheirOwn) {
  TeamFixture fixture;
  const TeamSettings settings = fixture.loopback();
  auto ask = [&](const std::string& address, const std::string& label) { return join_from(fixture, address, "222222", label); };
  // A device is told apart by address and label together. If either differs, a new request is
  // made; if both match, the existing one is found, so three requests result.
  const std::string mine = fixture.json(ask("10.0.0.5", "Tél. Fatou"))["demande_id"];
  // The same label from elsewhere, and another label from the same address, are other devices.
  const std::string elsewhere = fixture.json(ask("10.0.0.6", "Tél. Fatou"))["demande_id"];
  const std::string other_label = fixture.json(ask("10.0.0.5", "PC bureau"))["demande_id"];
  EXPECT_NE(elsewhere, mine);
  EXPECT_NE(other_label, mine);
  EXPECT_NE(other_label, elsewhere);
  EXPECT_EQ(fixture.json(ask("10.0.0.5", "Tél. Fatou"))["demande_id"], mine);
  EXPECT_EQ(Json::parse(etat_serveur_wifi(fixture.runtime, settings))["demandes"].size(), 3u) << "one line each";

  // Accepting one device hands its token to it alone.
  decider_demande_wifi(fixture.runtime, mine, true, settings);
  const Json accepted = fixture.json(fixture.get("/api/wifi/statut-demande", "demande_id=" + mine));
  EXPECT_EQ(accepted["statut"], "acceptee");
  EXPECT_EQ(fixture.get("/api/wifi/snapshot", "", accepted["token"]).status, 200);
  // Accepting one request leaves the other two pending.
  for (const std::string& id : {elsewhere, other_label}) {
    EXPECT_EQ(fixture.get("/api/wifi/statut-demande", "demande_id=" + id).body, R"({"ok":true,"statut":"en_attente"})");
  }
}

TEST(TeamJoin, WaitingRequestsPerCodeAndPerAddressAreBounded) {
  TeamFixture fixture;
  auto ask = [&](const std::string& address, const std::string& label) { return join_from(fixture, address, "222222", label); };
  const std::string too_many = "Trop de demandes attendent déjà avec ce code : attendez la réponse du propriétaire.";
  // One address may keep two waiting requests for a code, so "C" is refused. Finding its own
  // request again is still allowed.
  EXPECT_EQ(ask("10.0.0.9", "A").status, 200);
  EXPECT_EQ(ask("10.0.0.9", "B").status, 200);
  auto refused = ask("10.0.0.9", "C");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(fixture.json(refused)["erreur"], too_many);
  EXPECT_EQ(ask("10.0.0.9", "A").status, 200) << "its own request is still found";
  // A code may have five waiting requests across addresses, so the sixth, from a fresh address, is
  // refused with the same message.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(ask("10.0.1." + std::to_string(i), "Tél.").status, 200);
  refused = ask("10.0.1.4", "Tél.");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(fixture.json(refused)["erreur"], too_many);
  EXPECT_EQ(fixture.state().demandes.size(), 5u);
  // Once the owner no longer sees them (15 minutes), they make room again.
  fixture.time.advance(900'001);
  EXPECT_EQ(ask("10.0.1.4", "Tél.").status, 200);
}

TEST(TeamJoin, WrongCodesHoldBackTheirOwnAddressOnly) {
  TeamFixture fixture;
  // Twenty wrong codes from one address, one second apart, hold that address back, even when it
  // then sends a valid code.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(join_from(fixture, "10.0.0.2", std::to_string(900000 + i)).status, 404);
    fixture.time.advance(1000);
  }
  auto answer = join_from(fixture, "10.0.0.2", "222222");
  EXPECT_EQ(answer.status, 403);
  EXPECT_EQ(fixture.json(answer)["erreur"], "Trop de tentatives : réessayez dans quelques minutes.");
  EXPECT_EQ(join_from(fixture, "10.0.0.1", "222222").status, 200) << "another device is not held back";
  // Held for 15 minutes from its twentieth wrong code.
  fixture.time.advance(900'000 - 2'000);
  EXPECT_EQ(join_from(fixture, "10.0.0.2", "222222").status, 403);
  fixture.time.advance(1'000);
  EXPECT_EQ(join_from(fixture, "10.0.0.2", "222222").status, 200);
}

// The snapshot the owner pushes after renewing moussa's invitation: a new code beside the old ones.
Json renewed_snapshot(const std::string& code) {
  Json snapshot = seeded_snapshot();
  // The new invitation is put first, so the seeded ones shift by one and "123456" becomes
  // invitations[1].
  snapshot["invitations"].insert(snapshot["invitations"].begin(),
                                 Json{{"code", code}, {"statut", "active"}, {"collaborateur_id", "c-op"}, {"identifiant", "moussa"},
                                      {"expire_le_ms", kT0 + 1'800'000}});
  return snapshot;
}

TEST(TeamJoin, AThousandWrongCodesBlockTheCodesTheyCouldHaveHitUntilTheOwnerRenews) {
  TeamFixture fixture;
  // Fifty addresses, twenty wrong codes each, within one second.
  for (int i = 0; i < 1'000; ++i) {
    const std::string address = "10.0." + std::to_string(i / 20) + ".1";
    EXPECT_EQ(join_from(fixture, address, std::to_string(700000 + i)).status, 404) << address;
    if (i % 100 == 99) fixture.time.advance(80);
  }
  for (const std::string code : {"123456", "222222"}) {
    // Every seeded code is now blocked, even from an address that never guessed.
    const auto answer = join_from(fixture, "10.9.9.9", code);
    EXPECT_EQ(answer.status, 403) << code;
    EXPECT_EQ(fixture.json(answer)["erreur"],
              "Ce code d'invitation est bloqué : trop de codes erronés ont été essayés sur le réseau. Demandez un nouveau code au "
              "propriétaire.");
  }
  EXPECT_EQ(fixture.state().invitations[0]["statut"], "active") << "a blocked code reserves nothing";
  // The owner's screen hears of the codes that still could let someone in.
  fixture.state().invitations[2]["statut"] = "consommee";
  Json status = Json::parse(wifi_status_json(fixture.state(), true, fixture.time.clock()()));
  EXPECT_EQ(status["codes_epuises"], Json({"123456", "222222"}));

  // Renewing gives the next newcomer a code of its own budget, at once and from any address.
  apply_snapshot(fixture.state(), renewed_snapshot("654321"));
  fixture.time.advance(1'000);
  EXPECT_EQ(join_from(fixture, "10.9.9.9", "654321").status, 200);
  EXPECT_EQ(join_from(fixture, "10.0.0.1", "654321").status, 403) << "a flooding address stays held back";
  EXPECT_EQ(join_from(fixture, "10.9.9.8", "123456").status, 403) << "the old code stays blocked";
  // "333333" is listed again because the applied snapshot brings back its seeded status.
  const Json still_blocked = {"123456", "222222", "333333"};
  status = Json::parse(wifi_status_json(fixture.state(), true, fixture.time.clock()()));
  EXPECT_EQ(status["codes_epuises"], still_blocked);
  // tirer_mutations_wifi answers the same list.
  EXPECT_EQ(Json::parse(tirer_mutations_wifi(fixture.runtime, fixture.loopback()))["codes_epuises"], still_blocked);
  // A code the owner no longer lists is forgotten.
  Json without_old = renewed_snapshot("654321");
  // Erasing invitations[1] drops "123456", so the throttle forgets when that code became known.
  without_old["invitations"].erase(1);
  apply_snapshot(fixture.state(), without_old);
  EXPECT_FALSE(fixture.state().join_throttle.known_since.contains("123456"));
}

TEST(TeamJoin, EachCodeMeetsItsCeilingWhateverTheNumberOfAddresses) {
  TeamFixture fixture;
  // More addresses than are tracked: the untracked ones still spend the codes' budgets.
  for (int i = 0; i < 2'000; ++i) {
    const std::string address = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".7";
    const auto status = join_from(fixture, address, "000000").status;
    EXPECT_EQ(status, 404) << address;
    // At i == 998, 999 wrong codes have been made and "222222" still joins. After 2'000 it is
    // refused, so its ceiling lies between the two.
    if (i == 998) EXPECT_EQ(join_from(fixture, "10.99.0.1", "222222").status, 200) << "still within the budget";
  }
  // Tracked addresses are capped at 1'024, while wrong_codes counts every guess.
  EXPECT_LE(fixture.state().join_throttle.by_address.size(), 1'024u);
  EXPECT_EQ(fixture.state().join_throttle.wrong_codes, 2'000u);
  EXPECT_EQ(join_from(fixture, "10.99.0.2", "222222").status, 403);
  // The budget belongs to the code's life here, not to a window: waiting does not reopen it.
  fixture.time.advance(3'600'000);
  EXPECT_EQ(join_from(fixture, "10.99.0.3", "222222").status, 403);
}

TEST(TeamJoin, StructureNameFallbacks) {
  TeamFixture fixture;
  // An empty structure falls back to "Mon Entreprise". An explicitly empty name stays empty, both
  // when joining and in /api/wifi/info.
  fixture.state().structure = Json::object();
  EXPECT_EQ(fixture.json(fixture.post("/api/wifi/rejoindre", {{"code", "222222"}}))["structure_nom"], "Mon Entreprise");
  fixture.state().structure = {{"nomOrganisme", ""}};
  EXPECT_EQ(fixture.json(fixture.post("/api/wifi/rejoindre", {{"code", "222222"}}))["structure_nom"], "");
  EXPECT_EQ(fixture.json(fixture.get("/api/wifi/info"))["structure_nom"], "");
}

TEST(TeamJoin, OrganisationNameAnsweredWithoutTokenStaysShortWhateverTheSettingsHold) {
  TeamFixture fixture;
  std::string name;
  while (name.size() < 1'000'000) name += "Foyer Espérance ";
  // The unknown 8 MiB key and the name of about a million bytes must not swell the tokenless
  // answer past 1'024 bytes.
  apply_snapshot(fixture.state(), Json{{"structure", {{"nomOrganisme", name}, {"cle_inconnue", std::string(8 << 20, 'x')}}}});
  const HttpAnswer info = fixture.get("/api/wifi/info");
  EXPECT_EQ(info.status, 200);
  EXPECT_LT(info.body.size(), 1'024u);
  const std::string expected = cut_code_points(name, kStructureNomMaxCodePoints);
  // "Foyer Espérance " is 16 code points with one é. Cutting at 120 code points keeps seven whole
  // phrases plus "Foyer Es", so 7 two-byte é give 127 bytes.
  EXPECT_EQ(expected.size(), 120u + 7u) << "seven é of two bytes among the 120 code points";
  EXPECT_EQ(fixture.json(info)["structure_nom"], expected);
  EXPECT_EQ(fixture.json(fixture.post("/api/wifi/rejoindre", {{"code", "222222"}}))["structure_nom"], expected);
}

}  // namespace
}  // namespace talvek
