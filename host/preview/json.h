// The preview's API speaks JSON through Debian's nlohmann-json (header
// only): replies are built as Json values and written by JsonText, request
// bodies read by ParseJsonObject. Text goes out as written (UTF-8 stays
// UTF-8; bytes that are not UTF-8 become U+FFFD), so that a module's bytes
// can never end a string or the document.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Fields keep the order they were put in, so replies read as the API lists them.
using Json = nlohmann::ordered_json;

// `value` as one line of JSON text.
std::string JsonText(const Json& value);

// `text` as a JSON string, quotes included.
std::string JsonString(std::string_view text);

// A finite double as JSON shows it (shortest round trip); null otherwise.
std::string JsonNumber(double value);
// The same as a Json value: the number's shortest decimal digits.
Json JsonReal(double value);

// A request body read as one flat object: each value as written, a string's
// text without its quotes, a number's digits, "true", "false", "null".
// Fields of other kinds (objects, arrays), a field given twice, and
// anything after the object are refused.
using JsonFields = std::map<std::string, std::string>;
std::optional<JsonFields> ParseJsonObject(std::string_view text, std::string& problem);
