#pragma once
// The team server's HTTP/1.1 pieces that need no socket: reading one request, decoding its path
// and query, and writing an answer's bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace talvek {

inline constexpr std::size_t kMaxHeadBytes = 65'535;
inline constexpr std::uint64_t kMaxBodyBytes = 4'194'304;
// Login, salt, join, reconnection and logout carry a few short texts.
inline constexpr std::uint64_t kSmallBodyBytes = 8'192;
// The largest record a collaborator's change may carry, as JSON.
inline constexpr std::uint64_t kMaxRecordBytes = 1'048'576;
// A change is one record and a few short keys around it.
inline constexpr std::uint64_t kMutateBodyBytes = kMaxRecordBytes + 16'384;

inline constexpr const char* kBodyTooLarge = "Requête trop volumineuse pour l'appareil maître.";
inline constexpr const char* kServerBusy = "Appareil maître occupé : réessayez dans un instant.";
inline constexpr const char* kRecordTooLarge = "Fiche trop volumineuse : réduisez les textes saisis.";
inline constexpr const char* kChangeCutShort =
    "Modification reçue incomplète : elle reste en attente et sera renvoyée automatiquement.";
// A change still arriving, but too slowly to arrive within the request's bound: sending it again
// over the same link cannot do better. Answered with `lien_trop_lent`, which the device reads as
// "keep it aside and tell the member".
inline constexpr const char* kChangeTooSlowForLink =
    "Modification trop volumineuse pour cette connexion : elle n'arrive pas assez vite au poste patron.";

struct WifiRequest {
  std::string method;  // upper case
  std::string path;    // percent-decoded
  std::string query;   // raw
  std::string bearer_token;
  std::uint64_t content_length = 0;
  std::string body;
  // The peer's dotted IPv4 address; empty when the request did not come through a socket.
  std::string client_address;
};

struct HttpAnswer {
  std::uint16_t status = 200;
  std::string content_type;
  std::string body;
};

// Where the head ends (just after its blank line) in what was received, if it does yet.
std::optional<std::size_t> find_head_end(std::string_view received);

// The request line and headers; nothing when the request line has no target.
std::optional<WifiRequest> parse_head(std::string_view head);

// A whole request as received: the head, then at most content-length bytes of body.
std::optional<WifiRequest> parse_request(std::string_view received);

std::uint64_t parse_content_length(std::string_view value);
std::string percent_decode(std::string_view bytes);
std::string query_param(std::string_view query, std::string_view name);

std::string_view reason_phrase(std::uint16_t status);
std::string response_head(std::uint16_t status, std::string_view content_type, std::size_t body_length);
// Head and body, as one string.
std::string serialize_answer(const HttpAnswer& answer);

HttpAnswer json_answer(std::uint16_t status, const Json& body);
HttpAnswer text_answer(std::uint16_t status, std::string body);
// {"erreur": message, "ok": false}.
HttpAnswer error_answer(std::uint16_t status, std::string_view message);

}  // namespace talvek
