// Numbers as scenarios write them and as the trace shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Decimal (correctly rounded), "nan" (0x7FF8000000000000), "inf", "-inf",
// or an exact pattern "0x" + 16 hex digits. A decimal past the largest double
// (1e999) or not zero but below the smallest one (1e-400) is refused, not
// rounded to infinity or zero: a scenario that means those says inf or 0.
// Then `problem`, when given, says so ("out of range, ...").
std::optional<double> ParseValue(std::string_view text, std::string* problem = nullptr);

// Decimal digits only.
std::optional<uint32_t> ParseDecimal(std::string_view text);
// Decimal or 0x hex, 0..0xFFFFFFFF.
std::optional<uint32_t> ParseUnsigned(std::string_view text);
// Decimal, 0x hex or negative decimal, taken as its 32-bit pattern.
std::optional<uint32_t> ParseAny32(std::string_view text);
// Decimal, possibly negative, within int32_t.
std::optional<int32_t> ParseSigned(std::string_view text);

// The length of the UTF-8 sequence at `at`, or 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF included, and a
// sequence cut short by the text's end); its code point in `code`.
size_t Utf8SequenceAt(std::string_view text, size_t at, uint32_t* code = nullptr);

// Text from outside (the user's words and file names, a module's strings) as
// a message shows it: printable ASCII and valid UTF-8 text as written (a
// file in a folder named 日本 shows so), every other byte as \xHH: so that a
// NUL cannot end the line early, no control character (C0, DEL, C1) reaches
// the terminal, and nothing hides or reorders what is shown (a byte-order
// mark shows as \xEF\xBB\xBF, a right-to-left override as \xE2\x80\xAE).
std::string EscapedText(std::string_view text);
// A word the user wrote (command word, scenario word, option value, a path),
// quoted and escaped; one of more than 260 characters (the longest path the
// system takes) shows its last 200 and its length: "...7890", then
// " (100000 characters)", so a path keeps its file name.
std::string QuotedWord(std::string_view word);
// A file name the user gave, escaped, unquoted; cut as a word is.
std::string ShownPath(std::string_view path);

// Shortest decimal that reads back as the same double.
std::string ShortestDecimal(double value);
// "0x" + 16 upper-case hex digits of the double's bits.
std::string BitPattern(double value);
std::string HexNumber(uint32_t value);
uint64_t BitsOf(double value);

// A screen angle in degrees, clockwise from 3 o'clock, within one turn, two
// decimals: "259.06".
std::string DegreesText(double angle);
