/*
 * Checks the team server's HTTP layer from raw text to bytes on the wire. It covers head parsing
 * (method, path, query, bearer token, content length), cutting the body to its announced length,
 * percent decoding and query lookup, and the exact written answer with its JSON. It also checks
 * the router's status, content type and body for each method and path. Requests come either from
 * parse_request or from make_request, and go through the fixture's call. Served HTML pages are
 * checked for the host meta tag and a single root base element.
 */
#include <gtest/gtest.h>

#include "team/http.hpp"
#include "team/router.hpp"
#include "team_support.hpp"

namespace talvek {
namespace {

using namespace talvek::testing;

// Each case pairs a raw head with the fields parse_head must give. The method is upper-cased and
// extra spaces are skipped. Bare "\n" line ends are accepted, and the path is percent-decoded with
// its query split off. A Content-Length with trailing letters, a minus sign, a bare "+", or a
// value past 2^64 reads as 0. 99999999 is clamped to 4'194'304, and when the header repeats, the
// last one wins.
TEST(TeamHttp, HeadParsingTable) {
  struct Case {
    std::string raw;
    std::string method, path, query, token;
    std::uint64_t length;
  };
  const std::vector<Case> cases = {
      {"get /a HTTP/1.1\r\n\r\n", "GET", "/a", "", "", 0},
      {"POST  /x?y=1&z   HTTP/1.0\r\nContent-Length: +12\r\n\r\n", "POST", "/x", "y=1&z", "", 12},
      {"POST /x\r\ncontent-length: 12abc\r\n\r\n", "POST", "/x", "", "", 0},
      {"POST /x\r\nContent-Length: -1\r\n\r\n", "POST", "/x", "", "", 0},
      {"POST /x\r\nContent-Length: +\r\n\r\n", "POST", "/x", "", "", 0},
      {"POST /x\r\nContent-Length: 18446744073709551616\r\n\r\n", "POST", "/x", "", "", 0},
      {"POST /x\r\nContent-Length: 99999999\r\n\r\n", "POST", "/x", "", "", 4'194'304},
      {"POST /x\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\n", "POST", "/x", "", "", 7},
      {"GET / HTTP/1.1\r\nAuthorization: Bearer abc\r\n\r\n", "GET", "/", "", "abc", 0},
      {"GET / HTTP/1.1\r\nauthorization:   bearer   abc  \r\n\r\n", "GET", "/", "", "abc", 0},
      {"GET / HTTP/1.1\r\nAuthorization: BEARER abc\r\n\r\n", "GET", "/", "", "", 0},
      {"GET / HTTP/1.1\r\nAuthorization: Basic abc\r\n\r\n", "GET", "/", "", "", 0},
      {"GET / HTTP/1.1\r\nAuthorization: Bearer \r\n\r\n", "GET", "/", "", "", 0},
      {"GET / HTTP/1.1\r\nno colon here\r\nX-Other: 1\r\n\r\n", "GET", "/", "", "", 0},
      {"GET /%61pi/wifi/info?x=1 HTTP/1.1\n\n", "GET", "/api/wifi/info", "x=1", "", 0},
  };
  for (const auto& c : cases) {
    const auto request = parse_head(c.raw);
    ASSERT_TRUE(request.has_value()) << c.raw;
    EXPECT_EQ(request->method, c.method) << c.raw;
    EXPECT_EQ(request->path, c.path) << c.raw;
    EXPECT_EQ(request->query, c.query) << c.raw;
    EXPECT_EQ(request->bearer_token, c.token) << c.raw;
    EXPECT_EQ(request->content_length, c.length) << c.raw;
  }
  // A head with a method but no path, or an empty head, yields no request at all.
  EXPECT_FALSE(parse_head("GET\r\n\r\n").has_value());
  EXPECT_FALSE(parse_head("\r\n\r\n").has_value());
}

TEST(TeamHttp, BodyIsAtMostTheAnnouncedLength) {
  // The body is what follows the blank line, cut to Content-Length. Extra bytes are dropped, a
  // shorter body is kept as it came, and without the header the body is empty.
  auto request = parse_request("POST /x HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcdef");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->body, "abc");
  request = parse_request("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
  EXPECT_EQ(request->body, "abc");
  request = parse_request("POST /x HTTP/1.1\r\n\r\nabc");
  EXPECT_EQ(request->body, "");
}

TEST(TeamHttp, PercentDecodingAndQueryParameters) {
  // percent_decode turns "+" into a space before decoding, so "%2B" still gives "+". It decodes
  // valid %XX pairs and leaves malformed or truncated escapes as written. A decoded byte that is
  // not valid UTF-8 becomes U+FFFD, as "%FF" shows.
  const std::vector<std::pair<std::string, std::string>> decoding = {
      {"a+b%20c%zz%4", "a b c%zz%4"}, {"%C3%A9", "é"},   {"%FF", "\xEF\xBF\xBD"},
      {"%+A", "\n"},                  {"%2", "%2"},      {"100%", "100%"},
      {"%41%42", "AB"},               {"%2B", "+"},      {"", ""},
  };
  for (const auto& [input, expected] : decoding) EXPECT_EQ(percent_decode(input), expected) << input;

  // query_param returns the decoded value of the first occurrence of a repeated name. An absent
  // name, a name without "=", or an empty value all give "". Names are compared undecoded, so
  // "x%41" does not match "xA".
  const std::string query = "a=1&identifiant=x%40y&identifiant=z&flag&vide=";
  EXPECT_EQ(query_param(query, "identifiant"), "x@y");
  EXPECT_EQ(query_param(query, "absent"), "");
  EXPECT_EQ(query_param(query, "flag"), "");
  EXPECT_EQ(query_param(query, "a"), "1");
  EXPECT_EQ(query_param("x%41=1", "xA"), "");
}

TEST(TeamHttp, WriterHeadIsExact) {
  const std::string written = serialize_answer(error_answer(404, "Absent."));
  const std::string body = R"({"erreur":"Absent.","ok":false})";
  // The expected text pins the status line, the header order, Content-Length as the body's byte
  // count, the CORS and no-store headers, and Connection: close. error_answer's body holds
  // "erreur" and "ok":false.
  EXPECT_EQ(written,
            "HTTP/1.1 404 Not Found\r\n"
            "Content-Type: application/json; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(body.size()) +
                "\r\n"
                "Access-Control-Allow-Origin: *\r\n"
                "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
                "Access-Control-Allow-Headers: Content-Type, Authorization\r\n"
                "Cache-Control: no-store\r\n"
                "Connection: close\r\n"
                "\r\n" +
                body);
  // A code outside the known list, such as 302, falls back to "Internal Server Error".
  const std::vector<std::pair<std::uint16_t, std::string>> reasons = {
      {200, "OK"},          {204, "No Content"}, {400, "Bad Request"},        {401, "Unauthorized"}, {403, "Forbidden"},
      {404, "Not Found"},   {405, "Method Not Allowed"}, {409, "Conflict"}, {500, "Internal Server Error"}, {302, "Internal Server Error"}};
  for (const auto& [code, reason] : reasons) EXPECT_EQ(reason_phrase(code), reason);
}

TEST(TeamHttp, JsonOnTheWireIsCompactAndSorted) {
  // On the wire, JSON has no spaces, keys are sorted at every depth, and "é" stays raw UTF-8
  // rather than escaped.
  const auto answer = json_answer(200, Json{{"zeta", 1}, {"alpha", Json{{"b", "é"}, {"a", Json::array({1, 2})}}}, {"ok", true}});
  EXPECT_EQ(answer.body, R"({"alpha":{"a":[1,2],"b":"é"},"ok":true,"zeta":1})");
}

TEST(TeamRouting, MethodsPathsAndFallbacks) {
  TeamFixture fixture;
  struct Case {
    std::string method, path;
    std::uint16_t status;
    std::string content_type;
    std::string body_start;
  };
  const std::string html = "text/html; charset=utf-8";
  // OPTIONS on any path answers 204. POST to a GET endpoint, and DELETE on the root, answer 405.
  // Only an exact GET on an API path reaches the endpoint. HEAD, a trailing slash or an unknown
  // page path falls back to the HTML page. A path with ".." is 404, while a doubled leading slash
  // still finds the favicon.
  const std::vector<Case> cases = {
      {"OPTIONS", "/api/wifi/mutate", 204, "text/plain", ""},
      {"OPTIONS", "/nimporte", 204, "text/plain", ""},
      {"POST", "/api/wifi/info", 405, "text/plain", "Method Not Allowed"},
      {"DELETE", "/", 405, "text/plain", "Method Not Allowed"},
      {"GET", "/api/wifi/info", 200, "application/json; charset=utf-8", "{\"app_nom\""},
      {"HEAD", "/api/wifi/info", 200, html, ""},
      {"GET", "/api/wifi/login", 200, html, ""},
      {"GET", "/api/wifi/info/", 200, html, ""},
      {"GET", "/", 200, html, ""},
      {"GET", "/rejoindre-equipe", 200, html, ""},
      {"GET", "/rejoindre-equipe/x.js", 200, html, ""},
      {"GET", "/tableau", 200, html, ""},
      {"GET", "/assets/../index.html", 404, "text/plain", "Not Found"},
      {"GET", "//favicon.svg", 200, "image/svg+xml", ""},
      // A missing script is answered with the page's bytes, typed from the requested name, untagged.
      {"GET", "/assets/absent.js", 200, "text/javascript", "<!"},
  };
  for (const auto& c : cases) {
    const auto answer = fixture.call(make_request(c.method, c.path));
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    EXPECT_EQ(answer.content_type, c.content_type) << c.method << " " << c.path;
    EXPECT_TRUE(answer.body.starts_with(c.body_start)) << c.method << " " << c.path;
    // The host tag must appear exactly when the answer is typed as HTML. So the missing-script
    // fallback, though it carries page bytes, stays untagged.
    const bool tagged = answer.body.find(R"(<meta name="talvek-wifi-host" content="1" /></head>)") != std::string::npos;
    EXPECT_EQ(tagged, c.content_type == html) << c.path;
  }
  // The path is compared after decoding; the query is not part of it.
  const auto decoded = parse_request("GET /%61pi/wifi/info?x=1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(fixture.call(*decoded).content_type, "application/json; charset=utf-8");
}

TEST(TeamRouting, HostTagGoesBeforeTheFirstHeadEndOnly) {
  // The tag is placed just before the first "</head>" only. Text with no "</head>" gets the tag
  // prepended.
  EXPECT_EQ(inject_wifi_host_meta("<head></head><x></head>"),
            R"(<head><meta name="talvek-wifi-host" content="1" /></head><x></head>)");
  EXPECT_EQ(inject_wifi_host_meta("<p>sans tête</p>"), R"(<meta name="talvek-wifi-host" content="1" /><p>sans tête</p>)");
}

TEST(TeamRouting, PageServedUnderAnyPathAddressesItsFilesFromTheRoot) {
  TeamFixture fixture;
  for (const std::string path : {"/", "/rejoindre-equipe/", "/rejoindre-equipe/x", "/tableau/fiche/3"}) {
    const auto page = fixture.call(make_request("GET", path)).body;
    // Whatever path serves the page, it holds exactly one base element pointing at "/". Uniqueness
    // is checked by comparing the first and last "<base" positions.
    const auto base = page.find(R"(<base href="/" />)");
    ASSERT_NE(base, std::string::npos) << path;
    EXPECT_EQ(page.find("<base"), page.rfind("<base")) << path;
    // Every relative reference of the page comes after the base, so none resolves under the path.
    for (const std::string_view relative : {R"(src="./)", R"(href="./)"}) {
      const auto first = page.find(relative);
      // A page that lacks a given relative form is not checked for it.
      if (first != std::string::npos) {
        EXPECT_LT(base, first) << path << " " << relative;
      }
    }
  }
  // address_page_from_root puts the base right after "<head>", or at the very start when there is
  // no head.
  EXPECT_EQ(address_page_from_root("<html><head><title>t</title></head>"), R"(<html><head><base href="/" /><title>t</title></head>)");
  EXPECT_EQ(address_page_from_root("<p>x</p>"), R"(<base href="/" /><p>x</p>)");
}

TEST(TeamRouting, BodiesThatAreNotJsonCountAsEmptyObjects) {
  TeamFixture fixture;
  // An empty body, plain text and a 200-deep nested array all give the same 401 with the
  // "identifier not found" message. So the login handler sees an empty object rather than failing
  // on the parse.
  for (const std::string& body : {std::string(), std::string("pas du json"), std::string(200, '[') + std::string(200, ']')}) {
    const auto answer = fixture.call(make_request("POST", "/api/wifi/login", body));
    EXPECT_EQ(answer.status, 401) << body;
    EXPECT_EQ(fixture.json(answer)["erreur"], "Identifiant introuvable sur l'appareil maître.");
  }
}

}  // namespace
}  // namespace talvek
