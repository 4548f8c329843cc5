/*
 * Turns the bytes of one received HTTP/1.1 request into a WifiRequest, and an HttpAnswer back into
 * bytes. parse_request finds the blank line that ends the head, and parse_head takes the method
 * and target from the first line and the authorization and content-length headers from the rest.
 * The body is then cut to the declared length. percent_decode serves both the path and
 * query_param, and decoded text passes through valid_utf8. Answers get a head with fixed
 * cross-origin, no-store and close headers around the body's length.
 */
#include "team/http.hpp"

#include <vector>

#include "core/utf8.hpp"
#include "team/team_values.hpp"

namespace talvek {
namespace {

// The value 0 to 15 of one hexadecimal digit in either case; -1 for any other character, which
// escape_value takes as "not an escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two bytes read as a hexadecimal number; a leading plus sign is taken as the number's sign.
std::optional<unsigned char> escape_value(char first, char second) {
  if (first == '+') {
    const int low = hex_value(second);
    if (low < 0) return std::nullopt;
    return static_cast<unsigned char>(low);
  }
  const int high = hex_value(first);
  const int low = hex_value(second);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<unsigned char>(high * 16 + low);
}

// Splits on runs of Unicode spaces, decoding one code point at a time so that a multi-byte space
// also separates words; leading, trailing and repeated spaces yield no empty words. Example: "GET
// /a HTTP/1.1" gives three words.
std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::size_t word_start = std::string_view::npos;
  for (std::size_t pos = 0; pos < line.size();) {
    const std::size_t start = pos;
    const bool space = is_unicode_space(next_code_point(line, pos));
    if (space && word_start != std::string_view::npos) {
      words.emplace_back(line.substr(word_start, start - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = start;
    }
  }
  if (word_start != std::string_view::npos) words.emplace_back(line.substr(word_start));
  return words;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

// The offset just past CRLF CRLF, so it is both the head's length and where the body starts; a
// head ended by bare LFs is not found.
std::optional<std::size_t> find_head_end(std::string_view received) {
  const auto found = received.find("\r\n\r\n");
  if (found == std::string_view::npos) return std::nullopt;
  return found + 4;
}

// Anything but decimal digits after an optional plus sign, or a value beyond 64 bits, gives 0; a
// valid value is capped at kMaxBodyBytes. Example: "+12" gives 12, "1e3" gives 0, "9999999" gives
// 4194304.
std::uint64_t parse_content_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return 0;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return 0;
    number = number * 10 + digit;
  }
  return std::min(number, kMaxBodyBytes);
}

std::optional<WifiRequest> parse_head(std::string_view head_bytes) {
  const std::string head = valid_utf8(head_bytes);
  std::vector<std::string_view> lines;
  // The loop runs while start <= size, so the text after the last newline still becomes a line (an
  // empty one when the head ends with a newline); a CR before each LF is dropped.
  for (std::size_t start = 0; start <= head.size();) {
    std::size_t end = head.find('\n', start);
    if (end == std::string::npos) end = head.size();
    std::string_view line(head.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  const auto words = split_words(lines.empty() ? std::string_view() : lines.front());
  if (words.size() < 2) return std::nullopt;

  WifiRequest request;
  request.method = upper_unicode(words[0]);
  const std::string& target = words[1];
  // The query is split off before decoding, so an encoded %3F stays in the path as a question mark
  // instead of starting a query.
  const auto question = target.find('?');
  const std::string raw_path = target.substr(0, question);
  if (question != std::string::npos) request.query = target.substr(question + 1);

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = ascii_lower(trim_unicode(lines[i].substr(0, colon)));
    const std::string value = trim_unicode(lines[i].substr(colon + 1));
    // Each authorization header resets the token, so the last one wins, and a scheme other than
    // Bearer leaves the token empty.
    if (name == "authorization") {
      request.bearer_token.clear();
      if (value.size() > 6 && (value.starts_with("Bearer ") || value.starts_with("bearer "))) {
        request.bearer_token = trim_unicode(std::string_view(value).substr(7));
      }
    } else if (name == "content-length") {
      request.content_length = parse_content_length(value);
    }
  }
  request.path = percent_decode(raw_path);
  return request;
}

std::optional<WifiRequest> parse_request(std::string_view received) {
  const auto head_end = find_head_end(received);
  if (!head_end) return std::nullopt;
  auto request = parse_head(received.substr(0, *head_end));
  if (!request) return std::nullopt;
  const std::string_view rest = received.substr(*head_end);
  // The body is at most content_length bytes of what followed the head. Extra bytes are dropped,
  // and when fewer arrived the body is shorter than content_length, which a caller can compare.
  request->body = std::string(rest.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(request->content_length, rest.size()))));
  return request;
}

std::string percent_decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    // An escape needs two characters after the percent. When they do not form one, the percent is
    // kept and the following characters are read as ordinary ones. Example: "a%2Fb+c" gives "a/b
    // c", and "50%" stays "50%".
    if (c == '%' && i + 2 < bytes.size()) {
      if (const auto value = escape_value(bytes[i + 1], bytes[i + 2])) {
        out.push_back(static_cast<char>(*value));
        i += 2;
        continue;
      }
      out.push_back('%');
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return valid_utf8(out);
}

std::string query_param(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  // Pieces are tried in order and the first whose raw name equals `name` wins; a piece without '='
  // never matches, and an absent name gives an empty string.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    const auto equals = piece.find('=');
    if (equals != std::string_view::npos && piece.substr(0, equals) == name) {
      return percent_decode(piece.substr(equals + 1));
    }
    start = end + 1;
  }
  return {};
}

// Any status not listed, 500 among them, gets the phrase Internal Server Error.
std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 503: return "Service Unavailable";
    default: return "Internal Server Error";
  }
}

std::string response_head(std::uint16_t status, std::string_view content_type, std::size_t body_length) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
  head += reason_phrase(status);
  head += "\r\nContent-Type: ";
  head += content_type;
  head += "\r\nContent-Length: " + std::to_string(body_length) +
          "\r\n"
          "Access-Control-Allow-Origin: *\r\n"
          "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
          "Access-Control-Allow-Headers: Content-Type, Authorization\r\n"
          "Cache-Control: no-store\r\n"
          "Connection: close\r\n"
          "\r\n";
  return head;
}

std::string serialize_answer(const HttpAnswer& answer) {
  return response_head(answer.status, answer.content_type, answer.body.size()) + answer.body;
}

HttpAnswer json_answer(std::uint16_t status, const Json& body) {
  return {status, "application/json; charset=utf-8", dump_json(body)};
}

HttpAnswer text_answer(std::uint16_t status, std::string body) { return {status, "text/plain", std::move(body)}; }

HttpAnswer error_answer(std::uint16_t status, std::string_view message) {
  return json_answer(status, Json{{"erreur", message}, {"ok", false}});
}

}  // namespace talvek
