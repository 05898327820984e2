// Text from outside as a message shows it: printable ASCII and valid UTF-8
// as written, every other byte as \xHH; the controls (C0, DEL, C1) and the
// characters that hide or reorder what is shown escaped even when valid.
#include <gtest/gtest.h>

#include <string>

#include "host/core/text/value_text.h"

namespace {

// A sequence that fails to decode is escaped one byte at a time, and reading resumes at the very
// next byte. So \xC3( gives an escaped C3 and a plain bracket, and the three good bytes after \xFF
// come through untouched.
TEST(EscapedText, ValidTextAsWrittenTheRestEscaped) {
  struct Case {
    const char* name;
    // A std::string rather than a char pointer, because the NUL case needs its explicit length of
    // 3; read as a C string it would end after the 1.
    std::string text;
    // A doubled backslash here is the visible four-character text such as \xE9; a single one is
    // the raw byte, expected to pass through.
    std::string expected;
  };
  // Some literals are split in two because a hex escape takes in every hex digit after it: \x9B
  // followed directly by 31m would be read as one overlong escape.
  const Case cases[] = {
      {"plain ASCII", "names/KD_71_RPM_1.gau", "names/KD_71_RPM_1.gau"},
      {"a folder named in Japanese", "names/\xE6\x97\xA5\xE6\x9C\xAC/KD_71_RPM_1.gau",
       "names/\xE6\x97\xA5\xE6\x9C\xAC/KD_71_RPM_1.gau"},
      {"two-byte letters", "r\xC3\xA9gime", "r\xC3\xA9gime"},
      {"a four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"the last code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"a Latin-1 byte", "caf\xE9", "caf\\xE9"},
      {"a lead byte before ASCII", "\xC3(", "\\xC3("},
      {"cut short at the end", "\xE6\x97", "\\xE6\\x97"},
      {"a continuation byte alone", "\x80x", "\\x80x"},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"a valid character after an invalid byte", "\xFF\xE6\x97\xA5", "\\xFF\xE6\x97\xA5"},
      {"NUL",
       std::string("1\0"
                   "2",
                   3),
       "1\\x002"},
      {"escape, CR, LF", "\x1B[2J\r\n", "\\x1B[2J\\x0D\\x0A"},
      {"DEL", "a\x7F", "a\\x7F"},
      {"a C1 control (CSI)",
       "\xC2\x9B"
       "31m",
       "\\xC2\\x9B31m"},
      {"the first character past C1", "\xC2\xA0", "\xC2\xA0"},
      {"a byte-order mark", "\xEF\xBB\xBFpanel", "\\xEF\\xBB\\xBFpanel"},
      {"a right-to-left override",
       "ok\xE2\x80\xAE"
       "uag.",
       "ok\\xE2\\x80\\xAEuag."},
      {"a right-to-left isolate", "\xE2\x81\xA7", "\\xE2\\x81\\xA7"},
      {"a zero-width space",
       "a\xE2\x80\x8B"
       "b",
       "a\\xE2\\x80\\x8Bb"},
      {"a line separator", "\xE2\x80\xA8", "\\xE2\\x80\\xA8"},
      {"an em dash, shown", "\xE2\x80\x94", "\xE2\x80\x94"},
      // The edges of each length.
      {"the last two-byte character", "\xDF\xBF", "\xDF\xBF"},
      {"the first three-byte character", "\xE0\xA0\x80", "\xE0\xA0\x80"},
      {"the last three-byte character", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"the first four-byte character", "\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},
      {"the last surrogate", "\xED\xBF\xBF", "\\xED\\xBF\\xBF"},
      {"the character before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"a five-byte lead", "\xF8\x90\x80\x80", "\\xF8\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapedText(c.text), c.expected) << c.name << ": expected " << c.expected;
  }
}

// Decoding alone is tested here, not what may be shown: NUL and DEL count as sequences of length
// 1, though EscapedText escapes both.
TEST(EscapedText, Utf8SequenceLengths) {
  struct Case {
    const char* name;
    std::string text;
    // 0 means no valid sequence starts at that byte.
    size_t length;
    uint32_t code;  // when length is not 0
  };
  // The overlong rows sit just below the first valid ones: E0 A0 80 carries 0x20 << 6 = 0x800,
  // while E0 9F BF carries only 0x7FF, which fits two bytes and is refused.
  const Case cases[] = {
      {"ASCII", "A", 1, 0x41},
      {"NUL", std::string(1, '\0'), 1, 0},
      {"DEL, the last one-byte", "\x7F", 1, 0x7F},
      {"a continuation byte alone", "\x80", 0, 0},
      {"an overlong two-byte lead", "\xC1\xBF", 0, 0},
      {"the first two-byte", "\xC2\x80", 2, 0x80},
      {"the last two-byte", "\xDF\xBF", 2, 0x7FF},
      {"the first three-byte", "\xE0\xA0\x80", 3, 0x800},
      {"an overlong three-byte", "\xE0\x9F\xBF", 0, 0},
      {"the last three-byte", "\xEF\xBF\xBF", 3, 0xFFFF},
      {"the first four-byte", "\xF0\x90\x80\x80", 4, 0x10000},
      {"an overlong four-byte", "\xF0\x8F\xBF\xBF", 0, 0},
      {"the last code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"past the last code point", "\xF4\x90\x80\x80", 0, 0},
      {"a lead past F4", "\xF5\x80\x80\x80", 0, 0},
      {"a cut sequence", "\xF0\x90\x80", 0, 0},
      {"a second byte that is no continuation", "\xE6\x41\xA5", 0, 0},
  };
  for (const Case& c : cases) {
    // Starts above 0x10FFFF, so a length returned without a code point written fails the
    // comparison, even for NUL, whose code is 0.
    uint32_t code = 0xFFFFFFFF;
    const size_t length = Utf8SequenceAt(c.text, 0, &code);
    EXPECT_EQ(length, c.length) << c.name << ": expected length " << c.length;
    // The code point is compared only after the right length; for refused input the test asks
    // nothing of it.
    if (c.length != 0 && length == c.length) {
      EXPECT_EQ(code, c.code) << c.name << ": expected code point " << c.code;
    }
  }
}

TEST(EscapedText, WordsCutKeepTheirEnd) {
  // Past 260 bytes a word shows its last 200, escaped as any text.
  const std::string word = std::string(300, 'x') + "\xE6\x97\xA5";
  // 300 x and a three-byte character make 303 bytes, the number quoted at the end. The last 200
  // are 197 x and the whole character, so the cut falls among the x.
  EXPECT_EQ(QuotedWord(word), "\"..." + std::string(197, 'x') + "\xE6\x97\xA5\" (303 characters)")
      << "a long word ending in a Japanese character";
}

}  // namespace
