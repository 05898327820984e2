// Numbers as scenarios write them and as the trace shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decimal (correctly rounded), "nan" (0x7FF8000000000000), "inf", "-inf",
// or an exact pattern "0x" + 16 hex digits.
std::optional<double> ParseValue(std::string_view text);

// Decimal digits only.
std::optional<uint32_t> ParseDecimal(std::string_view text);
// Decimal or 0x hex, 0..0xFFFFFFFF.
std::optional<uint32_t> ParseUnsigned(std::string_view text);
// Decimal, 0x hex or negative decimal, taken as its 32-bit pattern.
std::optional<uint32_t> ParseAny32(std::string_view text);
// Decimal, possibly negative, within int32_t.
std::optional<int32_t> ParseSigned(std::string_view text);

// Shortest decimal that reads back as the same double.
std::string ShortestDecimal(double value);
// "0x" + 16 upper-case hex digits of the double's bits.
std::string BitPattern(double value);
std::string HexNumber(uint32_t value);
uint64_t BitsOf(double value);
