/*
 * Joins byte strings into one and splits them again; both loops must keep to the same length
 * format.
 */
#include "host/core/text/packed_fields.h"

#include <cstdint>

std::string PackedFields(std::initializer_list<std::string_view> fields) {
  std::string bytes;
  for (const std::string_view field : fields) {
    const auto size = static_cast<uint32_t>(field.size());
    // Lowest byte first on any machine: a size of 300 (0x12C) becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
    bytes.append(field);
  }
  return bytes;
}

// Empty input is a packing of no fields: an empty vector, not nullopt.
std::optional<std::vector<std::string>> UnpackedFields(std::string_view bytes) {
  std::vector<std::string> fields;
  while (!bytes.empty()) {
    if (bytes.size() < 4) return std::nullopt;
    uint32_t size = 0;
    for (int i = 0; i < 4; ++i) size |= uint32_t{static_cast<uint8_t>(bytes[i])} << (8 * i);
    bytes.remove_prefix(4);
    if (size > bytes.size()) return std::nullopt;
    fields.emplace_back(bytes.substr(0, size));
    bytes.remove_prefix(size);
  }
  return fields;
}
