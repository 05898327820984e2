// Save's decisions: a panel file's gauge lines written back with new
// places, removed or added, everything else kept byte for byte.
#include "host/preview/panel_edit.h"

#include <gtest/gtest.h>

namespace {

constexpr char kPanel[] =
    "# A panel.\n"
    "panel 1100 470 #2C2D30   # size\n"
    "\n"
    "gauge ../dist/KD_71_RPM_1.gau   KD_71_RPM_1   20  20 260    # engine 1 (front)\n"
    "gauge \"my gauges/Q54 asi.gau\"\tQ54_asi_kph1 300 20 260 263\n"
    "gauge a.gau A 1 2 3#tight comment\r\n"
    "# the end, no newline";

struct EditCase {
  const char* what;
  PlacementEdit edit;
  const char* line;  // the edited line as it must come out
  size_t number;
};

TEST(EditPanelText, ChangesOnlyTheNumbersOfTheEditedLine) {
  const EditCase cases[] = {
      {"moved, spacing and comment kept",
       {.line = 4, .x = 35, .y = 21, .width = 260},
       "gauge ../dist/KD_71_RPM_1.gau   KD_71_RPM_1   35  21 260    # engine 1 (front)",
       4},
      {"a height added after the width",
       {.line = 4, .x = 20, .y = 20, .width = 100, .height = 90},
       "gauge ../dist/KD_71_RPM_1.gau   KD_71_RPM_1   20  20 100 90    # engine 1 (front)",
       4},
      {"quoted file with a tab, height kept",
       {.line = 5, .x = 7, .y = 8, .width = 9, .height = 10},
       "gauge \"my gauges/Q54 asi.gau\"\tQ54_asi_kph1 7 8 9 10",
       5},
      {"a height removed with its space",
       {.line = 5, .x = 300, .y = 20, .width = 130},
       "gauge \"my gauges/Q54 asi.gau\"\tQ54_asi_kph1 300 20 130",
       5},
      {"a comment right after the width, CRLF kept",
       {.line = 6, .x = -5, .y = 0, .width = 48},
       "gauge a.gau A -5 0 48#tight comment\r",
       6},
  };
  for (const EditCase& c : cases) {
    std::string edited, problem;
    ASSERT_TRUE(EditPanelText(kPanel, {c.edit}, {}, edited, problem)) << c.what << ": " << problem;
    // Every line but the edited one as it was.
    std::string expected;
    size_t number = 0, at = 0;
    const std::string text = kPanel;
    while (at <= text.size()) {
      ++number;
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      expected += number == c.number ? std::string(c.line) : text.substr(at, end - at);
      if (end < text.size()) expected += '\n';
      at = end + 1;
    }
    EXPECT_EQ(edited, expected) << c.what;
  }
}

TEST(EditPanelText, RefusesLinesThatAreNotGaugeLines) {
  for (const size_t line : {1, 2, 3, 99}) {
    std::string edited, problem;
    EXPECT_FALSE(
        EditPanelText(kPanel, {{.line = line, .x = 1, .y = 1, .width = 1}}, {}, edited, problem))
        << "line " << line;
    EXPECT_NE(problem.find("line " + std::to_string(line)), std::string::npos)
        << "line " << line << ": the problem names another line: " << problem;
  }
}

TEST(EditPanelText, NoEditsGiveTheTextBack) {
  std::string edited, problem;
  ASSERT_TRUE(EditPanelText(kPanel, {}, {}, edited, problem));
  EXPECT_EQ(edited, kPanel);
}

TEST(EditPanelText, RemovesALineWithItsEndAndAddsAfterTheLast) {
  std::string edited, problem;
  ASSERT_TRUE(
      EditPanelText(kPanel, {{.line = 4, .remove = true}},
                    {GaugeLine("my dir/B.gau", "B", 5, 6, 70), GaugeLine("c.gau", "C", 0, 0, 9)},
                    edited, problem))
      << problem;
  EXPECT_EQ(edited,
            "# A panel.\n"
            "panel 1100 470 #2C2D30   # size\n"
            "\n"
            "gauge \"my gauges/Q54 asi.gau\"\tQ54_asi_kph1 300 20 260 263\n"
            "gauge a.gau A 1 2 3#tight comment\r\n"
            "# the end, no newline\r\n"
            "gauge \"my dir/B.gau\" B 5 6 70\r\n"
            "gauge c.gau C 0 0 9\r\n");
  // A removal still names a gauge line.
  EXPECT_FALSE(EditPanelText(kPanel, {{.line = 2, .remove = true}}, {}, edited, problem));
}

}  // namespace
