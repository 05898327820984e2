/*
 * Puts a record's flag and cursor numbers into words from one table, and words the warning for
 * names differing only in case. Draw flags are explained bit by bit, while mouse flags and the
 * cursor are looked up as whole values. A value without a row of its own falls back to its field's
 * `others` row.
 */
#include "host/core/text/record_words.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace {

// Where `others` is true the row's value is not compared, so its 0 is only a filler.
constexpr RecordWord kRecordWords[] = {
    {RecordField::kDrawFlags, false, 0x1,
     "pure black pixels of its bitmap are left out, so what lies below shows through"},
    {RecordField::kDrawFlags, true, 0, "no effect on what gaugehost draws"},
    {RecordField::kMouseFlags, false, 0,
     "no click reaches the area (only a handler call, which ignores the flags, does)"},
    {RecordField::kMouseFlags, true, 0,
     "a click reaches the area when the click's FLAGS share a bit with these; gaugehost gives no "
     "bit a button or action of its own, and the page's click sends the area's own flags"},
    {RecordField::kCursor, false, 0xFFFFFFFF, "no cursor of its own"},
    {RecordField::kCursor, true, 0,
     "a cursor shape of the simulator's; gaugehost shows none, and the page shows a hand over "
     "every click area"},
};

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The row naming `value`, else the field's row for the others.
const char* WordsFor(RecordField field, uint32_t value) {
  // Exact rows are tried in a pass of their own, so a named value wins wherever the field's
  // `others` row stands.
  for (const RecordWord& row : kRecordWords) {
    if (row.field == field && !row.others && row.value == value) return row.words;
  }
  for (const RecordWord& row : kRecordWords) {
    if (row.field == field && row.others) return row.words;
  }
  return "";
}

bool Named(RecordField field, uint32_t bit) {
  for (const RecordWord& row : kRecordWords) {
    if (row.field == field && !row.others && row.value == bit) return true;
  }
  return false;
}

}  // namespace

std::span<const RecordWord> RecordWords() { return kRecordWords; }

std::string DrawFlagsInWords(uint32_t flags) {
  std::string text = Hex(flags) + ":";
  std::string others;
  bool first = true;
  // Shifting the top bit out leaves 0, which ends the loop after bit 31.
  for (uint32_t bit = 1; bit != 0; bit <<= 1) {
    if ((flags & bit) == 0) continue;
    if (!Named(RecordField::kDrawFlags, bit)) {
      // Bits without a row are gathered to share one explanation at the end: 0x82 gives "0x82:
      // 0x2, 0x80 (no effect on what gaugehost draws)".
      others += (others.empty() ? " " : ", ") + Hex(bit);
      continue;
    }
    text += std::string(first ? " " : "; ") + Hex(bit) + " (" +
            WordsFor(RecordField::kDrawFlags, bit) + ")";
    first = false;
  }
  if (!others.empty()) {
    // No draw-flag row names 0, so looking up 0 yields the `others` words; a row naming 0 would
    // change this text.
    text +=
        std::string(first ? "" : ";") + others + " (" + WordsFor(RecordField::kDrawFlags, 0) + ")";
  } else if (flags == 0) {
    text += " pure black is drawn as it is";
  }
  return text;
}

std::string MouseFlagsInWords(uint32_t flags) {
  return Hex(flags) + ": " + WordsFor(RecordField::kMouseFlags, flags);
}

std::string CursorInWords(int32_t cursor) {
  // The cast lets a cursor of -1 match the row for 0xFFFFFFFF, while the text still shows -1.
  return std::to_string(cursor) + ": " +
         WordsFor(RecordField::kCursor, static_cast<uint32_t>(cursor));
}

std::optional<std::string> NameCaseWarning(std::string_view gauge_name,
                                           std::string_view file_stem) {
  // Names of unequal length differ by more than case; this also keeps the index below within both.
  if (gauge_name == file_stem || gauge_name.size() != file_stem.size()) return std::nullopt;
  for (size_t i = 0; i < gauge_name.size(); ++i) {
    const auto lower = [](char c) {
      // tolower is undefined for negative values other than EOF, hence the unsigned char.
      return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    if (lower(gauge_name[i]) != lower(file_stem[i])) return std::nullopt;
  }
  return "gauge name \"" + std::string(gauge_name) + "\" differs from the file name \"" +
         std::string(file_stem) +
         "\" only in letter case: no breach, since the system's file names ignore case, but a "
         "copy on a file system that keeps case may not be found by its gauge name";
}
