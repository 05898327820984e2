// A panel's layout as a designer reads it, and click areas in panel pixels.
#include "host/core/panel/panel_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the warnings LayoutWarnings gives for gauges placed on a panel, and the rectangle
// geometry of PanelBoxOfFaceBox and Intersection. Gauge builds the inputs and Joined flattens the
// warnings to text, in which the tests look for expected pieces in order. The click areas are
// compared with ByEveryPixel, a slow count over the drawn pixels that serves as the reference for
// the direct computation. Rectangles hold their left and top edges but not their right and bottom
// ones, so neighbours that share an edge do not overlap.
LayoutGauge Gauge(size_t line, const char* name, LayoutRect drawn, int32_t face_width,
                  int32_t face_height, bool height_given = false) {
  return {.line = line,
          .name = name,
          .drawn = drawn,
          .face_width = face_width,
          .face_height = face_height,
          .height_given = height_given};
}

std::string Joined(const std::vector<LayoutWarning>& warnings) {
  std::string text;
  for (const LayoutWarning& w : warnings) text += std::to_string(w.line) + ": " + w.text + "\n";
  return text;
}

TEST(PanelLayout, EachWarningAndWhatStaysQuiet) {
  struct Case {
    const char* name;
    std::vector<LayoutGauge> gauges;
    std::vector<std::string> wanted;  // each a line "LINE: text" holds, in order
  };
  // The panel is 300 x 200. In the quiet case the last gauge ends exactly at 220 + 80 = 300 and 65
  // + 135 = 200, which is still inside. Half of an 80 x 135 face is 40 x 67.5, rounded up to 40 x
  // 68, so 40 x 68 passes and 39 x 66 does not. In the partly outside case the bottom is 100 + 135
  // = 235, 35 past the panel.
  const Case cases[] = {
      {"a clean panel says nothing: edges touch, half the face, HEIGHT a pixel off",
       {Gauge(2, "#1 MAP", {0, 0, 40, 68}, 80, 135),
        Gauge(3, "#2 MAP", {40, 0, 40, 68}, 80, 135, true),
        Gauge(4, "#3 MAP", {80, 0, 80, 136}, 80, 135, true),
        Gauge(5, "#4 MAP", {220, 65, 80, 135}, 80, 135)},
       {}},
      {"wholly outside, past the right and bottom",
       {Gauge(2, "#1 MAP", {400, 0, 80, 135}, 80, 135)},
       {"2: #1 MAP at (400, 0), 80 x 135, lies wholly outside the 300 x 200 panel"}},
      {"wholly outside at negative coordinates, not counted as partly",
       {Gauge(2, "#1 MAP", {-80, 10, 80, 135}, 80, 135)},
       {"2: #1 MAP at (-80, 10), 80 x 135, lies wholly outside"}},
      {"partly outside names every edge and by how much",
       {Gauge(5, "#1 MAP", {-3, 100, 80, 135}, 80, 135)},
       {"5: #1 MAP at (-3, 100), 80 x 135, reaches past the panel's left by 3 and bottom by 35 "
        "pixels"}},
      {"below half the face in one side",
       {Gauge(2, "#1 MAP", {0, 0, 40, 68}, 80, 135, true),
        Gauge(3, "#2 MAP", {100, 0, 39, 66}, 80, 135)},
       {"3: #2 MAP drawn 39 x 66, below the smallest size its 80 x 135 face reads at, 40 x 68"}},
      {"stretched past one part in fifty, only when HEIGHT is written",
       {Gauge(2, "#1 MAP", {0, 0, 80, 120}, 80, 135, true),
        Gauge(3, "#2 MAP", {100, 0, 80, 120}, 80, 135, false)},
       {"2: #1 MAP drawn 80 x 120, stretched from its 80 x 135 face: 80 wide keeps its "
        "proportions at 135 high"}},
      {"overlap under the later line, with the shared area",
       {Gauge(2, "#1 A", {0, 0, 100, 100}, 100, 100),
        Gauge(3, "#2 B", {90, 95, 100, 100}, 100, 100)},
       {"3: #2 B overlaps #1 A (line 2) by 10 x 5 pixels, drawn over it"}},
  };
  for (const Case& c : cases) {
    const auto warnings = LayoutWarnings(300, 200, c.gauges);
    const std::string got = Joined(warnings);
    // Compares the whole text with nothing, so a stray warning fails the case and is printed.
    if (c.wanted.empty()) {
      EXPECT_EQ(got, "") << c.name << ": expected no warning but got\n" << got;
      continue;
    }
    // The count catches extra warnings, which the search for pieces below would pass over.
    EXPECT_EQ(warnings.size(), c.wanted.size()) << c.name << ": got\n" << got;
    size_t from = 0;
    for (const std::string& want : c.wanted) {
      const size_t at = got.find(want, from);
      EXPECT_NE(at, std::string::npos)
          << c.name << ": expected a line holding \"" << want << "\" but got\n"
          << got;
      // Moves past the match so that the next piece has to come later in the text. After a miss
      // the position stays, and later pieces can still be found.
      if (at != std::string::npos) from = at + want.size();
    }
  }
}

TEST(PanelLayout, StretchNeedsMoreThanOneInFiftyAndAPixel) {
  // 100 wide keeps a 300 x 300 face at 100; 102 is within one in fifty, 103 is not.
  for (const auto& [height, stretched] : std::vector<std::pair<int32_t, bool>>{
           {100, false}, {102, false}, {98, false}, {103, true}, {97, true}}) {
    // Drawn at twice the sizes in the table, because 100 wide would be below half of the 300 face
    // and warn for that instead. At 200 wide one part in fifty is 4 pixels: 204 and 196 are off by
    // 4 and stay quiet, 206 and 194 are off by 6 and warn. A single gauge well inside the panel
    // leaves no other reason for a warning.
    const auto warnings =
        LayoutWarnings(1000, 1000, {Gauge(2, "#1 OIL", {0, 0, 200, height * 2}, 300, 300, true)});
    EXPECT_EQ(!warnings.empty(), stretched)
        << "200 x " << height * 2 << " of a 300 x 300 face: expected "
        << (stretched ? "stretched" : "no warning") << " but got\n"
        << Joined(warnings);
  }
}

// The oracle: the panel pixels a click maps into the face box, one by one.
std::optional<LayoutRect> ByEveryPixel(const LayoutRect& box, const LayoutRect& drawn, int32_t fw,
                                       int32_t fh) {
  // Starts with the extremes swapped, so the first pixel that hits sets all four and left > right
  // afterwards means that none did.
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  for (int32_t dy = 0; dy < drawn.height; ++dy) {
    for (int32_t dx = 0; dx < drawn.width; ++dx) {
      // Integer division rounds down, which decides the edge pixels. With a 495 face drawn 150
      // wide, pixel 30 maps to 99 and pixel 31 to 102, so a box from 100 begins at pixel 31.
      const int32_t x = dx * fw / drawn.width;
      const int32_t y = dy * fh / drawn.height;
      if (x < box.x || x >= box.x + box.width || y < box.y || y >= box.y + box.height) continue;
      left = std::min(left, dx), right = std::max(right, dx);
      top = std::min(top, dy), bottom = std::max(bottom, dy);
    }
  }
  if (left > right) return std::nullopt;
  // The drawn position is added only here, as the loops count from the gauge's own corner. Both
  // extremes are included, hence the + 1.
  return LayoutRect{drawn.x + left, drawn.y + top, right - left + 1, bottom - top + 1};
}

TEST(PanelLayout, ClickAreaInPanelPixelsIsWhereClicksReachIt) {
  struct Case {
    LayoutRect box;
    LayoutRect drawn;
    int32_t face_width, face_height;
  };
  // Boxes may reach beyond the face, and only the part on it counts: the one from -5 to 5 across
  // keeps face pixels 0, 2 and 4 at half size, 3 panel pixels wide. The last box starts at 90 on
  // an 80 wide face, so no pixel reaches it and the answer is none.
  const Case cases[] = {
      {{3, 2, 73, 129}, {0, 0, 160, 270}, 80, 135},    // doubled: starts at panel x 6
      {{3, 2, 73, 129}, {100, 0, 80, 135}, 80, 135},   // 1:1, moved
      {{3, 2, 73, 129}, {10, 10, 40, 68}, 80, 135},    // halved
      {{100, 40, 50, 7}, {7, 9, 150, 152}, 495, 503},  // a third, not a whole ratio
      {{0, 0, 1, 1}, {0, 0, 30, 30}, 100, 100},        // one face pixel
      {{50, 50, 1, 1}, {0, 0, 30, 30}, 100, 100},      // no panel pixel maps to it
      {{-5, -5, 10, 200}, {0, 0, 40, 40}, 80, 80},     // past the face's edges
      {{90, 0, 20, 10}, {0, 0, 40, 40}, 80, 80},       // wholly past its right edge
  };
  for (const Case& c : cases) {
    const auto want = ByEveryPixel(c.box, c.drawn, c.face_width, c.face_height);
    const auto got = PanelBoxOfFaceBox(c.box, c.drawn, c.face_width, c.face_height);
    // Turns both results into text, so one comparison covers all four numbers as well as a missing
    // rectangle.
    const auto text = [](const std::optional<LayoutRect>& r) {
      return r ? "(" + std::to_string(r->x) + ", " + std::to_string(r->y) + ") " +
                     std::to_string(r->width) + " x " + std::to_string(r->height)
               : std::string("none");
    };
    EXPECT_EQ(text(got), text(want))
        << "face box (" << c.box.x << ", " << c.box.y << ") " << c.box.width << " x "
        << c.box.height << " on " << c.face_width << " x " << c.face_height << " drawn "
        << c.drawn.width << " x " << c.drawn.height;
  }
  // The doubled map switch's box starts at panel x 6, as the click cases say.
  EXPECT_EQ(PanelBoxOfFaceBox({3, 2, 73, 129}, {0, 0, 160, 270}, 80, 135)->x, 6);
}

TEST(PanelLayout, IntersectionOfTwoRectangles) {
  const auto text = [](const std::optional<LayoutRect>& r) {
    return r ? "(" + std::to_string(r->x) + ", " + std::to_string(r->y) + ") " +
                   std::to_string(r->width) + " x " + std::to_string(r->height)
             : std::string("none");
  };
  // The first spans 0 to 100 and the second starts at (90, 95), leaving 100 - 90 = 10 by 100 - 95
  // = 5.
  EXPECT_EQ(text(Intersection({0, 0, 100, 100}, {90, 95, 100, 100})), "(90, 95) 10 x 5");
  EXPECT_EQ(text(Intersection({0, 0, 100, 100}, {100, 0, 10, 10})), "none");  // edges touch
  // The first ends at -5 + 10 = 5, so only 0 to 5 is shared each way.
  EXPECT_EQ(text(Intersection({-5, -5, 10, 10}, {0, 0, 80, 80})), "(0, 0) 5 x 5");
  EXPECT_EQ(text(Intersection({10, 10, 5, 5}, {0, 0, 80, 80})), "(10, 10) 5 x 5");  // inside
}

}  // namespace
