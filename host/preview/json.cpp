/*
 * Writes JSON replies and reads request bodies, with nlohmann-json doing the parsing and dumping.
 * ParseJsonObject watches the parser's events as they pass, because the finished value no longer
 * shows which fields came twice or where a broken text stopped. It then flattens the object to
 * text by field name, so a string "true" and a bare true look the same to the caller.
 */
#include "host/preview/json.h"

#include <cmath>

#include "host/core/text/value_text.h"

std::string JsonText(const Json& value) {
  // By default dump throws on bytes that are not UTF-8; with `replace` it writes U+FFFD for them
  // and goes on.
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string JsonString(std::string_view text) { return JsonText(Json(std::string(text))); }

std::string JsonNumber(double value) {
  return std::isfinite(value) ? ShortestDecimal(value) : "null";
}

Json JsonReal(double value) {
  // The shortest decimal that reads back as `value`, as a JSON number.
  if (!std::isfinite(value)) return nullptr;
  return Json::parse(ShortestDecimal(value));
}

std::optional<JsonFields> ParseJsonObject(std::string_view text, std::string& problem) {
  // The library keeps the last of a field given twice: that is refused.
  // A body that ends (or breaks) after a field's name is said of that field.
  std::string twice, key;
  // True from a field's name until its value is complete or an object or array opens. If the
  // parser throws in between, as for {"x": }, the message names field "x".
  bool wants_value = false;
  std::map<std::string, int> seen;
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(
        text.begin(), text.end(),
        [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& value) {
          using Event = nlohmann::json::parse_event_t;
          // Depth 1 is directly inside the outer object, so names repeated deeper down are not
          // counted. `twice` keeps the first name found to repeat.
          if (event == Event::key && depth == 1 && value.is_string()) {
            key = value.get<std::string>();
            wants_value = true;
            if (++seen[key] == 2 && twice.empty()) twice = key;
          } else if (depth == 1 || event == Event::object_start || event == Event::array_start) {
            wants_value = false;
          }
          return true;
        });
  } catch (const nlohmann::json::exception& error) {
    if (wants_value) {
      problem = "field " + JsonString(key) + ": expected a string, number, true, false or null";
      return std::nullopt;
    }
    // "[json.exception.parse_error.101] parse error at line 1, column 4: why"
    const std::string what = error.what();
    const size_t column = what.find("column ");
    const size_t colon = what.find(": ", column == std::string::npos ? 0 : column);
    problem = "not JSON: " + (colon == std::string::npos ? what : what.substr(colon + 2));
    return std::nullopt;
  }
  if (!parsed.is_object()) {
    problem = "expected a JSON object";
    return std::nullopt;
  }
  if (!twice.empty()) {
    problem = "field " + JsonString(twice) + " given twice";
    return std::nullopt;
  }
  JsonFields fields;
  for (const auto& [key, value] : parsed.items()) {
    if (value.is_string()) {
      fields[key] = value.get<std::string>();
    } else if (value.is_boolean()) {
      fields[key] = value.get<bool>() ? "true" : "false";
    } else if (value.is_null()) {
      fields[key] = "null";
    } else if (value.is_number_integer() || value.is_number_unsigned()) {
      // Integers are dumped as they are, since going through a double would lose digits above
      // 2^53.
      fields[key] = value.dump();
    } else if (value.is_number_float()) {
      fields[key] = ShortestDecimal(value.get<double>());
    } else {
      problem = "field " + JsonString(key) + ": expected a string, number, true, false or null";
      return std::nullopt;
    }
  }
  return fields;
}
