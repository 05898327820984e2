// Draw flags, mouse flags and cursor codes in words.
#include "host/core/text/record_words.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordWords, SaidAsGaugehostUsesThem) {
  struct Case {
    std::string got;
    const char* want;
  };
  // 0x83 is 0x80 + 0x2 + 0x1. The bit that changes the drawing is explained first, and those
  // without effect share one group at the end, lowest first. Zero has words of its own, as there
  // is no bit to list. Flags are shown in hex, cursors as signed decimals.
  const Case cases[] = {
      {DrawFlagsInWords(0x83),
       "0x83: 0x1 (pure black pixels of its bitmap are left out, so what lies below shows "
       "through); 0x2, 0x80 (no effect on what gaugehost draws)"},
      {DrawFlagsInWords(0x1),
       "0x1: 0x1 (pure black pixels of its bitmap are left out, so what lies below shows "
       "through)"},
      {DrawFlagsInWords(0x80000000), "0x80000000: 0x80000000 (no effect on what gaugehost draws)"},
      {DrawFlagsInWords(0), "0x0: pure black is drawn as it is"},
      {MouseFlagsInWords(0), "0x0: no click reaches the area"},
      {MouseFlagsInWords(0x20000000),
       "0x20000000: a click reaches the area when the click's FLAGS"},
      {CursorInWords(-1), "-1: no cursor of its own"},
      {CursorInWords(1), "1: a cursor shape of the simulator's; gaugehost shows none"},
  };
  for (const Case& c : cases) {
    // Only the beginning is compared, so a row may stop short, as the one ending in FLAGS does,
    // and the words after it can change freely.
    EXPECT_TRUE(c.got.starts_with(c.want))
        << "expected \"" << c.want << "...\" but got \"" << c.got << "\"";
  }
}

TEST(RecordWords, EveryFieldHasWordsForWhatNoRowNames) {
  for (const RecordField field :
       {RecordField::kDrawFlags, RecordField::kMouseFlags, RecordField::kCursor}) {
    int others = 0;
    // A row counts as 1 when it belongs to the field and is marked others. With none, an unlisted
    // value would have no words; with two, it would be unclear which apply.
    for (const RecordWord& row : RecordWords()) others += row.field == field && row.others;
    EXPECT_EQ(others, 1) << "field " << static_cast<int>(field)
                         << ": expected one row for the values no row names but got " << others;
  }
}

TEST(RecordWords, GaugeNameAgainstFileName) {
  struct Case {
    const char* name;
    const char* stem;
    bool warned;
  };
  // A warning needs names that differ in case and in nothing else. Equal names give none, and
  // neither does RPM_10 against RPM_1, where one is merely the start of the other.
  const Case cases[] = {
      {"KD_71_RPM_1", "KD_71_RPM_1", false},  // the same
      {"KD_71_RPM_1", "kd_71_rpm_1", true},   // case only
      {"Q54_oil_pres", "Q54_OIL_PRES", true},
      {"KD_71_RPM_1", "KD_71_RPM_2", false},  // another name: a breach, not this warning
      {"KD_71_RPM_1", "KD_71_RPM_10", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    const auto warning = NameCaseWarning(c.name, c.stem);
    EXPECT_EQ(warning.has_value(), c.warned)
        << "gauge \"" << c.name << "\" in file \"" << c.stem << "\": expected "
        << (c.warned ? "a warning" : "none") << " but got " << warning.value_or("none");
    // The warning has to quote the file's spelling exactly as it stands, not the gauge's.
    if (warning) EXPECT_NE(warning->find(std::string("\"") + c.stem + "\""), std::string::npos);
  }
}

}  // namespace
