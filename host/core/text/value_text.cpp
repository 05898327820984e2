#include "host/core/text/value_text.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

namespace {

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// from_chars alone would also take "infinity", "nan(...)" and hex floats.
bool IsDecimalNumber(std::string_view text) {
  size_t at = 0;
  if (at < text.size() && text[at] == '-') ++at;
  const size_t integer_start = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  bool digits = at > integer_start;
  if (at < text.size() && text[at] == '.') {
    const size_t fraction_start = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    digits = digits || at > fraction_start;
  }
  if (!digits) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const size_t exponent_start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == exponent_start) return false;
  }
  return at == text.size();
}

// Past this many characters a word or a file name is shown cut, keeping its
// end, where a path's file name is: no shorter than the longest path the
// system takes.
constexpr size_t kLongestShown = 260;
constexpr size_t kEndShownWhenCut = 200;

std::string Cut(std::string_view text, const char* quote) {
  if (text.size() <= kLongestShown) return quote + EscapedText(text) + quote;
  return quote + ("..." + EscapedText(text.substr(text.size() - kEndShownWhenCut))) + quote + " (" +
         std::to_string(text.size()) + " characters)";
}

// Why from_chars found a well-formed decimal out of range: the place of its
// first significant digit, with the exponent, says which way.
std::string OutOfRange(std::string_view text) {
  const bool negative = text.starts_with("-");
  const size_t exponent_at = text.find_first_of("eE");
  const std::string_view mantissa = text.substr(0, exponent_at);
  int64_t exponent = 0;
  if (exponent_at != std::string_view::npos) {
    std::string_view digits = text.substr(exponent_at + 1);
    const bool exponent_negative = digits.starts_with("-");
    if (digits.starts_with("-") || digits.starts_with("+")) digits.remove_prefix(1);
    // Far past any double's exponent the count may stop.
    for (const char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1LL << 40);
    if (exponent_negative) exponent = -exponent;
  }
  const auto point = static_cast<int64_t>(std::min(mantissa.find('.'), mantissa.size()));
  const auto first = static_cast<int64_t>(mantissa.find_first_of("123456789"));
  // 10^place is the value of the first significant digit's place.
  const int64_t place = first < point ? point - first - 1 : point - first;
  if (place + exponent >= 0) {
    return std::string("out of range, beyond the largest double 1.7976931348623157e308 (write ") +
           (negative ? "-inf" : "inf") + ")";
  }
  return std::string("out of range, not zero but below the smallest double 5e-324 (write ") +
         (negative ? "-0" : "0") + ")";
}

template <class T>
std::optional<T> FromChars(std::string_view text, int base) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint32_t> ParseHex(std::string_view text) {
  if (text.size() < 3 || text.size() > 10 || !(text.starts_with("0x") || text.starts_with("0X"))) {
    return std::nullopt;
  }
  const auto digits = text.substr(2);
  if (!std::all_of(digits.begin(), digits.end(), IsHexDigit)) {
    return std::nullopt;
  }
  return FromChars<uint32_t>(digits, 16);
}

}  // namespace

std::optional<double> ParseValue(std::string_view text, std::string* problem) {
  if (text == "nan") return std::bit_cast<double>(uint64_t{0x7FF8000000000000});
  if (text == "inf") return std::numeric_limits<double>::infinity();
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  if (text.starts_with("0x") || text.starts_with("0X")) {
    const auto digits = text.substr(2);
    if (digits.size() != 16 || !std::all_of(digits.begin(), digits.end(), IsHexDigit)) {
      return std::nullopt;
    }
    const auto bits = FromChars<uint64_t>(digits, 16);
    if (!bits) return std::nullopt;
    return std::bit_cast<double>(*bits);
  }
  if (!IsDecimalNumber(text)) return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // Out of range is an error for from_chars; a scenario meaning inf says so.
  if (error == std::errc::result_out_of_range && problem != nullptr) *problem = OutOfRange(text);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint32_t> ParseDecimal(std::string_view text) {
  if (!IsDigits(text)) return std::nullopt;
  return FromChars<uint32_t>(text, 10);
}

std::optional<uint32_t> ParseUnsigned(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) return ParseHex(text);
  return ParseDecimal(text);
}

std::optional<uint32_t> ParseAny32(std::string_view text) {
  if (text.starts_with("-")) {
    const auto negative = ParseSigned(text);
    if (!negative) return std::nullopt;
    return static_cast<uint32_t>(*negative);
  }
  return ParseUnsigned(text);
}

std::optional<int32_t> ParseSigned(std::string_view text) {
  const auto digits = text.starts_with("-") ? text.substr(1) : text;
  if (!IsDigits(digits)) return std::nullopt;
  return FromChars<int32_t>(text, 10);
}

size_t Utf8SequenceAt(std::string_view text, size_t at, uint32_t* code_point) {
  const auto byte = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  size_t length = 0;
  uint32_t code = 0;
  if (first < 0x80) {
    length = 1, code = first;
  } else if (first >= 0xC2 && first <= 0xDF) {
    length = 2, code = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, code = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, code = first & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(at + i) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  if (code_point != nullptr) *code_point = code;
  return length;
}

namespace {

// Characters a message never shows as written: the controls, and those
// that hide or reorder the text around them.
struct CodeRange {
  uint32_t first, last;
};
constexpr CodeRange kShownEscaped[] = {
    {0x0000, 0x001F}, {0x007F, 0x009F},  // C0, DEL, C1
    {0x061C, 0x061C},                    // Arabic letter mark
    {0x200B, 0x200F},                    // zero-width spaces and joiners, LRM, RLM
    {0x2028, 0x202E},                    // line and paragraph separators, embeddings, overrides
    {0x2060, 0x206F},                    // word joiner, invisible operators, isolates
    {0xFEFF, 0xFEFF},                    // byte-order mark
    {0xFFF9, 0xFFFB},                    // interlinear annotation
};

bool ShownAsWritten(uint32_t code) {
  for (const CodeRange& range : kShownEscaped) {
    if (code >= range.first && code <= range.last) return false;
  }
  return true;
}

}  // namespace

std::string EscapedText(std::string_view text) {
  std::string shown;
  for (size_t at = 0; at < text.size();) {
    uint32_t code = 0;
    const size_t length = Utf8SequenceAt(text, at, &code);
    if (length != 0 && ShownAsWritten(code)) {
      shown.append(text.substr(at, length));
      at += length;
      continue;
    }
    // One byte at a time: an invalid sequence's next byte may begin a valid one.
    const size_t escaped = length == 0 ? 1 : length;
    for (size_t i = 0; i < escaped; ++i) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[at + i]));
      shown += escape;
    }
    at += escaped;
  }
  return shown;
}

std::string QuotedWord(std::string_view word) { return Cut(word, "\""); }

std::string ShownPath(std::string_view path) { return Cut(path, ""); }

std::string ShortestDecimal(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string BitPattern(double value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(BitsOf(value)));
  return text;
}

std::string HexNumber(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

uint64_t BitsOf(double value) { return std::bit_cast<uint64_t>(value); }

std::string DegreesText(double angle) {
  double degrees = std::fmod(angle * 180.0 / std::numbers::pi, 360.0);
  if (degrees < 0) degrees += 360.0;
  // Rounded before the wrap, so a hair below a full turn prints 0.00, not 360.00.
  degrees = std::round(degrees * 100.0) / 100.0;
  if (degrees >= 360.0) degrees -= 360.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", degrees);
  return text;
}
