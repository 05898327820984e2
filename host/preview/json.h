// The little JSON the preview's API speaks: objects written field by field,
// and request bodies read as one flat object of strings, numbers, booleans
// and nulls (all the API takes).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// `text` as a JSON string, quotes included; bytes outside printable ASCII as
// \u00XX, so that a module's bytes can never end the string or the document.
std::string JsonString(std::string_view text);

// A finite double as JSON shows it (shortest round trip); null otherwise.
std::string JsonNumber(double value);

// Each value as written: a string's text without its quotes, a number's
// digits, "true", "false", "null". Fields of other kinds (objects, arrays)
// are refused, as is anything after the object.
using JsonFields = std::map<std::string, std::string>;
std::optional<JsonFields> ParseJsonObject(std::string_view text, std::string& problem);
