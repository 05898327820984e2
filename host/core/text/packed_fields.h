// Several byte strings as one: each a 4-byte little-endian length and its
// bytes. What a worker answers its supervisor with (a judged expectation's
// line, what was seen); the reader takes nothing on trust: a length past
// the end is no packing. Pure.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

std::string PackedFields(std::initializer_list<std::string_view> fields);

// The fields, or nothing when `bytes` is not a whole packing of them.
std::optional<std::vector<std::string>> UnpackedFields(std::string_view bytes);
