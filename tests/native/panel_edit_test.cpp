// Save's decisions: a panel file's gauge lines written back with new
// places, removed or added, everything else kept byte for byte.
#include "host/preview/panel_edit.h"

#include <gtest/gtest.h>

namespace {

// Checks the way from a page's layout to the text of a panel file, and the small decisions made
// around it. EditPanelText applies edits, addressed by line number counted from 1, and appended
// gauge lines to this sample text. LayoutDiffers and EditsToSave compare a page with the saved
// places and yield such edits and lines. PlaceRefusal, AddedWidth and TopmostAt are tested apart
// from these, on bounds, the width of a new gauge and which gauge a click reaches. The sample
// mixes LF and CRLF ends, a tab, quotes, tight comments and a last line without a newline, so that
// a rewrite that normalizes any of them shows up as a difference.
constexpr char kPanel[] =
    "# A panel.\n"
    "panel 1100 470 #2C2D30   # size\n"
    "\n"
    "gauge ../dist/KD_71_RPM_1.gau   KD_71_RPM_1   20  20 260    # engine 1 (front)\n"
    "gauge \"my gauges/Q54 asi.gau\"\tQ54_asi_kph1 300 20 260 263\n"
    "gauge a.gau A 1 2 3#tight comment\r\n"
    "# the end, no newline";

// One edit and the single line it must produce. The number repeats edit.line, so the test can put
// the line in place without asking the code under test.
struct EditCase {
  const char* what;
  PlacementEdit edit;
  // Holds no newline, but does hold the carriage return where the line has one, since the test
  // splits at the newline alone.
  const char* line;  // the edited line as it must come out
  size_t number;
};

TEST(EditPanelText, ChangesOnlyTheNumbersOfTheEditedLine) {
  // An edit carries the complete new place, not a difference: leaving out the height removes the
  // one in the file along with the space before it, so 300 20 260 263 becomes 300 20 130 with
  // nothing trailing.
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
    // Rebuilds the expected text line by line. The last line has no newline, so its end is set to
    // the text's size; at then becomes size + 1 and the loop stops.
    while (at <= text.size()) {
      ++number;
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      expected += number == c.number ? std::string(c.line) : text.substr(at, end - at);
      // Adds a newline only where the sample has one, so an edit that completes the last line
      // would fail the comparison.
      if (end < text.size()) expected += '\n';
      at = end + 1;
    }
    EXPECT_EQ(edited, expected) << c.what;
  }
}

TEST(EditPanelText, RefusesLinesThatAreNotGaugeLines) {
  // A comment, the panel line, an empty line and a number past the end: an edit aimed at each must
  // fail and not be skipped.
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

// Additions must first complete the unfinished last line, or the new gauge would become part of
// its comment. That end and those of the added lines are CRLF, like the last line break already in
// the text, although earlier lines use LF. GaugeLine quotes a file name only where it needs it:
// the one with a space is quoted, c.gau is not.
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

// The page's gauges against the file's places for them: three in the file
// (lines 4, 5, 6) and one added on the page (line 0).
PanelPlacement Placed(size_t line, int32_t x, int32_t y, int32_t width,
                      std::optional<int32_t> height = std::nullopt) {
  return {.line = line,
          .file = "g" + std::to_string(line) + ".gau",
          .gauge_name = "G" + std::to_string(line),
          .x = x,
          .y = y,
          .width = width,
          .height = height};
}

const std::vector<PanelPlacement> kSaved = {Placed(4, 20, 20, 260), Placed(5, 300, 20, 260, 263),
                                            Placed(6, 1, 2, 3)};

std::vector<PagePlace> AsSaved() {
  std::vector<PagePlace> page;
  for (const PanelPlacement& placement : kSaved) page.push_back({.placement = placement});
  return page;
}

// Puts edits into one comparable string. A removal gives its line only, so the place left in a
// removed gauge's edit does not matter to the comparison.
std::string Described(const std::vector<PlacementEdit>& edits) {
  std::string text;
  for (const PlacementEdit& edit : edits) {
    text += "line " + std::to_string(edit.line) +
            (edit.remove ? " removed"
                         : " at " + std::to_string(edit.x) + " " + std::to_string(edit.y) + " " +
                               std::to_string(edit.width) +
                               (edit.height ? " " + std::to_string(*edit.height) : "")) +
            "; ";
  }
  return text;
}

// What a Save of the page's layout writes, and whether the page says it has
// unsaved moves: they agree, case by case.
TEST(LayoutSave, EditsOnlyWhatThePageChanged) {
  struct Case {
    const char* what;
    std::vector<PagePlace> page;
    bool differs;
    const char* edits;  // Described
    std::vector<std::string> added;
  };
  std::vector<Case> cases;
  cases.push_back({"as the file has it", AsSaved(), false, "", {}});
  {
    auto page = AsSaved();
    // Only x changes, yet the expected edit repeats y, width and height, because an edit without a
    // height would delete the 263 from the file.
    page[1].placement.x = 310;
    cases.push_back({"one moved by x alone", page, true, "line 5 at 310 20 260 263; ", {}});
  }
  {
    auto page = AsSaved();
    page[1].placement.height = std::nullopt;
    cases.push_back({"a height dropped", page, true, "line 5 at 300 20 260; ", {}});
  }
  {
    auto page = AsSaved();
    page[0].placement.height = 90;
    cases.push_back({"a height given", page, true, "line 4 at 20 20 260 90; ", {}});
  }
  {
    auto page = AsSaved();
    page[2].removed = true;
    cases.push_back({"one removed", page, true, "line 6 removed; ", {}});
  }
  {
    auto page = AsSaved();
    page[2].removed = true;
    // The removal wins over the move: one edit comes out for the line, not two.
    page[2].placement.x = 99;
    cases.push_back({"one moved then removed", page, true, "line 6 removed; ", {}});
  }
  {
    auto page = AsSaved();
    PanelPlacement added = {.file = "my dir/N.gau", .gauge_name = "N", .x = 5, .y = 6, .width = 70};
    page.push_back({.placement = added});
    cases.push_back({"one added", page, true, "", {"gauge \"my dir/N.gau\" N 5 6 70"}});
    // The case above took its own copy of the page, so changing this one further does not disturb
    // it.
    page.back().placement.height = 40;
    cases.push_back(
        {"one added with a height", page, true, "", {"gauge \"my dir/N.gau\" N 5 6 70 40"}});
    // A gauge that was never in the file and is gone again leaves nothing to write, so the page
    // must not count as changed either.
    page.back().removed = true;
    cases.push_back({"one added then removed", page, false, "", {}});
  }
  for (const Case& c : cases) {
    std::vector<PanelPlacement> saved = kSaved;
    // An added gauge has no place in the file. A default placement fills its slot, so both lists
    // have the same length and entries at the same index belong together.
    if (c.page.size() > saved.size()) saved.push_back(PanelPlacement{});
    EXPECT_EQ(LayoutDiffers(c.page, saved), c.differs)
        << "LayoutDiffers, " << c.what << ": expected " << c.differs << " but got " << !c.differs;
    const SaveEdits save = EditsToSave(c.page, saved);
    EXPECT_EQ(Described(save.edits), c.edits) << "EditsToSave, " << c.what << ": expected edits "
                                              << c.edits << " but got " << Described(save.edits);
    EXPECT_EQ(save.added, c.added) << "EditsToSave, " << c.what << ": the lines added";
  }
}

TEST(LayoutSave, APlaceIsTakenWithinThePanelsBoundsOnly) {
  struct Case {
    const char* what;
    int32_t x, y, width;
    std::optional<int32_t> height;
    bool taken;
  };
  // The limits themselves are accepted and one past them is refused. A missing height is fine, but
  // a height of 0 that is given is not.
  const Case cases[] = {
      {"inside", 10, 10, 100, std::nullopt, true},
      {"at the far corner", -kMaxPanelCoordinate, kMaxPanelCoordinate, kMaxPanelSide, kMaxPanelSide,
       true},
      {"x past the bound", kMaxPanelCoordinate + 1, 0, 100, std::nullopt, false},
      {"y past the bound", 0, -kMaxPanelCoordinate - 1, 100, std::nullopt, false},
      {"no width", 0, 0, 0, std::nullopt, false},
      {"too wide", 0, 0, kMaxPanelSide + 1, std::nullopt, false},
      {"a height of 0", 0, 0, 100, 0, false},
      {"too tall", 0, 0, 100, kMaxPanelSide + 1, false},
  };
  for (const Case& c : cases) {
    // Returns the reason for a refusal, and nullopt when the place is accepted.
    const auto why = PlaceRefusal(c.x, c.y, c.width, c.height);
    EXPECT_EQ(!why.has_value(), c.taken)
        << "PlaceRefusal, " << c.what << ": expected " << (c.taken ? "taken" : "refused")
        << " but got " << why.value_or("taken");
    if (why) {
      // The same sentence is expected whichever number is at fault, so an x past the bound and a
      // height of 0 read alike.
      EXPECT_EQ(*why,
                "a place needs |x| and |y| at most 100000 and a width and height of 1 to 8192")
          << "PlaceRefusal, " << c.what << ": the reason";
    }
  }
}

TEST(LayoutSave, AnAddedGaugeIsAtMostAQuarterOfThePanelWide) {
  struct Case {
    const char* what;
    int32_t face_width, panel_width, width;
  };
  // The results fit the smaller of the face's width and a limit, the limit being a quarter of the
  // panel but at least 16. For a 300 face on a 40 panel the quarter is 10, raised to 16; a 10 face
  // there stays at 10. A face width of 0 means unknown and gives 100 here.
  const Case cases[] = {
      {"a small face keeps its width", 200, 2000, 200},
      {"a large face a quarter of the panel", 600, 2000, 500},
      {"a narrow panel still 16", 300, 40, 16},
      {"a face narrower than 16 keeps its own", 10, 40, 10},
      {"no face known", 0, 2000, 100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddedWidth(c.face_width, c.panel_width), c.width)
        << "AddedWidth, " << c.what << ": expected " << c.width << " but got "
        << AddedWidth(c.face_width, c.panel_width);
  }
}

// A click goes to the topmost gauge under it: the last in instance order,
// removed ones aside; a rectangle holds its left and top edges, not its
// right and bottom ones.
TEST(LayoutClick, TheTopmostGaugeUnderThePointTakesIt) {
  // The answer is an index into this list, and the third entry is off the panel. At (65, 65) all
  // three rectangles hold the point; the third is passed over and index 1 takes the click. The
  // second covers 50 to 149 each way, so y = 150 is already outside.
  const std::vector<DrawnPlace> places = {
      {.x = 0, .y = 0, .width = 100, .height = 100},
      {.x = 50, .y = 50, .width = 100, .height = 100},
      {.x = 60, .y = 60, .width = 10, .height = 10, .on_panel = false},
  };
  struct Case {
    const char* what;
    int32_t x, y;
    std::optional<size_t> taken;
  };
  const Case cases[] = {
      {"the first alone", 10, 10, 0},
      {"where both are, the later", 55, 55, 1},
      {"a removed gauge on top takes nothing", 65, 65, 1},
      {"the first's right edge is out", 100, 10, std::nullopt},
      {"the second's left and top edges are in", 50, 50, 1},
      {"the second's bottom edge is out", 60, 150, std::nullopt},
      {"left of everything", -1, 10, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto taken = TopmostAt(places, c.x, c.y);
    EXPECT_EQ(taken, c.taken) << "TopmostAt(" << c.x << ", " << c.y << "), " << c.what
                              << ": expected " << (c.taken ? std::to_string(*c.taken) : "none")
                              << " but got " << (taken ? std::to_string(*taken) : "none");
  }
  EXPECT_EQ(TopmostAt({}, 0, 0), std::nullopt) << "TopmostAt on an empty panel";
}

}  // namespace
