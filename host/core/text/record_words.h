// What gaugehost does with the numbers a module's records hand it that the
// records themselves do not explain: the draw flags of an element, the
// mouse flags and cursor code of a mouse entry. One table says it; info
// and check read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

enum class RecordField { kDrawFlags, kMouseFlags, kCursor };

// A row: for the flags, one bit; for the cursor, one code (as its 32
// bits); `others`: every bit or code of the field no row names.
struct RecordWord {
  RecordField field;
  bool others;
  uint32_t value;
  const char* words;
};

std::span<const RecordWord> RecordWords();

// "0x83: 0x1 (pure black ... left out ...); 0x2, 0x80 (no effect on what
// gaugehost draws)": the value, then what each of its bits (or the code)
// does here.
std::string DrawFlagsInWords(uint32_t flags);
std::string MouseFlagsInWords(uint32_t flags);
std::string CursorInWords(int32_t cursor);

// The warning for a gauge name that differs from its module's file name
// (without folder and extension) only in letter case: the system finds
// files whatever their case, so it is no breach, but a reader comparing
// the two sees them differ. nullopt when they are equal, or differ more
// (a breach check reports as such).
std::optional<std::string> NameCaseWarning(std::string_view gauge_name, std::string_view file_stem);
