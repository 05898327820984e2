// The geometry rule every record must keep before the host draws from it:
// a face pixel, or a pixel of an element's bitmap, no more than the largest
// face's side (8192) left of or above the largest face, nor beyond it by
// more: (-8192, -8192) to (16384, 16384), both ends in; a calibration value
// that is a finite number; a click box whose corners both lie within reach.
#include "host/core/panel/record_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

// The ends of the 32-bit range, where adding a width to a left edge no longer fits in 32 bits. The
// rule must still give the right answer there.
constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
constexpr int32_t kLeast = std::numeric_limits<int32_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The end shared by each message about reach. The tests compare whole lines, so a change to the
// rule's wording or limits must be made here too.
const std::string kReach = "expected within (-8192, -8192) to (16384, 16384)";

// Joins the findings into one string so that a single comparison checks their number, order and
// wording. No findings become \"(none)\", which is what the passing rows expect.
std::string Lines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) joined += (joined.empty() ? "" : " | ") + line;
  return joined.empty() ? "(none)" : joined;
}

TEST(RecordGeometry, ElementPositionAndPivot) {
  struct Case {
    const char* name;
    PixelPoint position;
    PixelPoint pivot;
    std::string expected;
  };
  // The last pixel inside passes and the next one out fails, tried on each of the four sides for
  // the position. The pivot has the same limits, but its line speaks of bitmaps where the
  // position's speaks of faces. One bad coordinate is enough, and the line always gives both. When
  // position and pivot are both wrong, each gets its line, the position's first.
  const Case cases[] = {
      {"at the face's origin", {0, 0}, {0, 0}, "(none)"},
      {"a shipped needle's", {250, 250}, {89, 18}, "(none)"},
      {"at the far corner of the reach", {16384, 16384}, {16384, 16384}, "(none)"},
      {"at the near corner of the reach", {-8192, -8192}, {-8192, -8192}, "(none)"},
      {"one pixel right of the reach",
       {16385, 0},
       {0, 0},
       "position (16385, 0) lies far outside every face, " + kReach},
      {"one pixel above the reach",
       {0, -8193},
       {0, 0},
       "position (0, -8193) lies far outside every face, " + kReach},
      {"one pixel below the reach",
       {0, 16385},
       {0, 0},
       "position (0, 16385) lies far outside every face, " + kReach},
      {"one pixel left of the reach",
       {-8193, 0},
       {0, 0},
       "position (-8193, 0) lies far outside every face, " + kReach},
      {"at the largest coordinates",
       {kMost, kMost},
       {0, 0},
       "position (2147483647, 2147483647) lies far outside every face, " + kReach},
      {"at the most negative coordinates",
       {kLeast, kLeast},
       {0, 0},
       "position (-2147483648, -2147483648) lies far outside every face, " + kReach},
      {"a pivot past the reach",
       {0, 0},
       {16385, 0},
       "pivot (16385, 0) lies far outside every bitmap, " + kReach},
      {"a pivot far above its bitmap",
       {0, 0},
       {0, -8193},
       "pivot (0, -8193) lies far outside every bitmap, " + kReach},
      {"both wrong, each its own line",
       {kMost, 0},
       {kLeast, 0},
       "position (2147483647, 0) lies far outside every face, " + kReach +
           " | pivot (-2147483648, 0) lies far outside every bitmap, " + kReach},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(ElementGeometryProblems(c.position, c.pivot)), c.expected)
        << c.name << ": expected " << c.expected;
  }
}

TEST(RecordGeometry, CalibrationPoints) {
  struct Case {
    const char* name;
    NonlinearityPoint point;
    std::string expected;
  };
  // Every ordered comparison with a NaN is false, so a test for too large or too small would let
  // it pass; it has to be caught as not finite.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The value is held to being finite and to nothing else: the largest double and the smallest one
  // above zero, 5e-324, both pass. The point keeps the same reach as an element's position, both
  // ends in. A point wrong in both ways gets two lines, the place before the value.
  const Case cases[] = {
      {"a shipped dial's", {.x = 171, .y = 418, .value = 1400.0, .angle = 0.0}, "(none)"},
      {"the largest finite value",
       {.x = 0, .y = 0, .value = 1.7976931348623157e308, .angle = 0},
       "(none)"},
      {"the smallest value", {.x = 0, .y = 0, .value = 5e-324, .angle = 0}, "(none)"},
      {"at the edge of the reach", {.x = -8192, .y = 16384, .value = -1.0, .angle = 0}, "(none)"},
      {"infinity",
       {.x = 0, .y = 0, .value = kInf, .angle = 0},
       "value inf, expected a finite number"},
      {"minus infinity",
       {.x = 0, .y = 0, .value = -kInf, .angle = 0},
       "value -inf, expected a finite number"},
      {"not a number",
       {.x = 0, .y = 0, .value = nan, .angle = 0},
       "value nan, expected a finite number"},
      {"pointing past the reach",
       {.x = 16385, .y = 0, .value = 0, .angle = 0},
       "point (16385, 0) lies far outside every face, " + kReach},
      {"pointing above the reach",
       {.x = 0, .y = -8193, .value = 0, .angle = 0},
       "point (0, -8193) lies far outside every face, " + kReach},
      {"far away and infinite",
       {.x = kMost, .y = kLeast, .value = -kInf, .angle = 0},
       "point (2147483647, -2147483648) lies far outside every face, " + kReach +
           " | value -inf, expected a finite number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(CalibrationPointProblems(c.point)), c.expected)
        << c.name << ": expected " << c.expected;
  }
}

TEST(RecordGeometry, ClickBoxes) {
  struct Case {
    const char* name;
    PixelBox box;
    bool far;
  };
  // A box is left, top, width and height, and its far corner is their sum: -8192 + 24576 = 16384
  // is the last that fits, and 24577 gives 16385. At the largest coordinates even a width of 1
  // overflows 32 bits, so the sum needs a wider type. At the most negative ones the sum is -1,
  // well within reach, so there the near corner is what puts the box out.
  const Case cases[] = {
      {"a shipped switch's", {3, 2, 73, 129}, false},
      {"the whole reach", {-8192, -8192, 24576, 24576}, false},
      {"one pixel wider than the reach", {-8192, -8192, 24577, 24576}, true},
      {"one pixel taller than the reach", {-8192, -8192, 24576, 24577}, true},
      {"starting left of the reach", {-8193, 0, 10, 10}, true},
      {"starting above the reach", {0, -8193, 10, 10}, true},
      {"of the largest size", {0, 0, kMost, kMost}, true},
      {"at the largest coordinates", {kMost, kMost, 1, 1}, true},
      {"at the most negative coordinates", {kLeast, kLeast, kMost, kMost}, true},
      // No width: check's own finding ("a positive width and height"), and
      // nothing a click can reach.
      {"of no width", {0, 0, 0, 10}, false},
      {"of negative size", {10, 10, -5, -5}, false},
  };
  for (const Case& c : cases) {
    // The message repeats the box as the record has it, size and not far corner, so it can be
    // built from the row; the other tables spell theirs out.
    const std::string expected =
        c.far ? "click area box (" + std::to_string(c.box.left) + ", " + std::to_string(c.box.top) +
                    ", " + std::to_string(c.box.width) + ", " + std::to_string(c.box.height) +
                    ") reaches far outside every face, " + kReach
              : "(none)";
    EXPECT_EQ(Lines(ClickBoxProblems(c.box)), expected) << c.name << ": expected " << expected;
  }
}

}  // namespace
