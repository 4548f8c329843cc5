#pragma once
// JSON on the native side: nlohmann's default object keeps its keys sorted, which is the order
// every answer and file of this program uses.
#include <nlohmann/json.hpp>
#include <string>

namespace talvek {
using Json = nlohmann::json;

// Compact text; invalid UTF-8 coming from outside is replaced rather than thrown on.
inline std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace talvek
