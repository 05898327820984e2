// A gauge's picture drawn again only where it changed must be, pixel for
// pixel, the picture drawn whole: over a sweep of two needles that cross
// each other and an icon under them, with steps small and large, a needle
// coming back to an earlier angle, one that turns to no number at all and
// one that reaches past the face. The boxes it says it changed hold every
// pixel that changed, and a needle that did not move draws nothing again.
#include "host/picture/needle_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A face no two neighbouring pixels of which are alike, so that a pixel
// left out or drawn twice shows.
Picture Face(int32_t width, int32_t height) {
  Picture face(width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* pixel = face.At(x, y);
      pixel[0] = static_cast<uint8_t>(x * 7 + y * 3);
      pixel[1] = static_cast<uint8_t>(x * 5 ^ y * 11);
      pixel[2] = static_cast<uint8_t>(90 + (x + y) % 60);
    }
  }
  return face;
}

// A needle on a black (transparent) ground: a shaft to the right of the
// hub, a counterweight to its left, shaded along its length.
Picture Needle(int32_t length, int32_t thickness, int32_t hub) {
  Picture needle(length, thickness);
  for (int32_t y = 1; y + 1 < thickness; ++y) {
    for (int32_t x = 0; x < length; ++x) {
      const bool shaft = x >= hub ? (y >= thickness / 3 && y < thickness - thickness / 3) : true;
      if (!shaft) continue;
      uint8_t* pixel = needle.At(x, y);
      pixel[0] = 250;
      pixel[1] = static_cast<uint8_t>(40 + x * 3);
      pixel[2] = static_cast<uint8_t>(20 + y * 9);
    }
  }
  return needle;
}

// An icon with a hole: black pixels left out.
Picture Icon(int32_t side) {
  Picture icon(side, side);
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) {
      if ((x - side / 2) * (x - side / 2) + (y - side / 2) * (y - side / 2) < side * side / 16) {
        continue;
      }
      uint8_t* pixel = icon.At(x, y);
      pixel[0] = 10;
      pixel[1] = static_cast<uint8_t>(100 + x);
      pixel[2] = static_cast<uint8_t>(200 - y);
    }
  }
  return icon;
}

std::string BoxText(PixelBox box) {
  return "(" + std::to_string(box.left) + ", " + std::to_string(box.top) + ") " +
         std::to_string(box.width) + " x " + std::to_string(box.height);
}

// The first pixel at which two pictures differ, or "" when none does.
std::string FirstDifference(const Picture& got, const Picture& expected) {
  if (got.width != expected.width || got.height != expected.height) {
    return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) +
           ", expected " + std::to_string(expected.width) + " x " + std::to_string(expected.height);
  }
  for (int32_t y = 0; y < got.height; ++y) {
    for (int32_t x = 0; x < got.width; ++x) {
      const uint8_t* a = got.At(x, y);
      const uint8_t* b = expected.At(x, y);
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " +
               std::to_string(b[0]) + "," + std::to_string(b[1]) + "," + std::to_string(b[2]) +
               " but got " + std::to_string(a[0]) + "," + std::to_string(a[1]) + "," +
               std::to_string(a[2]);
      }
    }
  }
  return "";
}

bool Inside(int32_t x, int32_t y, const std::vector<PixelBox>& boxes) {
  for (const PixelBox box : boxes) {
    if (x >= box.left && x < box.left + box.width && y >= box.top && y < box.top + box.height) {
      return true;
    }
  }
  return false;
}

// A pixel that changed from `before` to `after` outside every box, or "".
std::string ChangedOutside(const Picture& before, const Picture& after,
                           const std::vector<PixelBox>& boxes) {
  for (int32_t y = 0; y < after.height; ++y) {
    for (int32_t x = 0; x < after.width; ++x) {
      if (std::equal(before.At(x, y), before.At(x, y) + 3, after.At(x, y))) continue;
      if (!Inside(x, y, boxes)) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") changed";
      }
    }
  }
  return "";
}

int64_t AreaOf(const std::vector<PixelBox>& boxes) {
  int64_t area = 0;
  for (const PixelBox box : boxes) area += int64_t{box.width} * box.height;
  return area;
}

constexpr double kDegree = 3.14159265358979323846 / 180;

struct Step {
  const char* what;
  double first;   // degrees, the first needle's angle
  double second;  // the second's
};

class NeedleCacheSweep : public ::testing::Test {
 protected:
  Picture face = Face(100, 90);
  Picture long_needle = Needle(70, 9, 20);
  Picture short_needle = Needle(44, 7, 12);
  Picture icon = Icon(30);
  TurnedBitmap long_turned{long_needle, true};
  TurnedBitmap short_turned{short_needle, true};

  std::vector<ElementDrawing> Drawings(double first, double second) const {
    ElementDrawing under;  // the icon under both needles
    under.bitmap = &icon;
    under.position = {.x = 45, .y = 35};
    under.black_transparent = true;
    ElementDrawing one;
    one.turned = &long_turned;
    one.pivot = {.x = 20, .y = 4};
    one.position = {.x = 60, .y = 50};
    one.angle = first * kDegree;
    ElementDrawing two;  // pivots near the first, so the two cross
    two.turned = &short_turned;
    two.pivot = {.x = 12, .y = 3};
    two.position = {.x = 70, .y = 55};
    two.angle = second * kDegree;
    return {under, one, two};
  }

  // The picture drawn whole, through the drawing calls a render makes.
  Picture Whole(double first, double second) const {
    Picture canvas = face;
    DrawUnrotated(canvas, icon, {.x = 45, .y = 35}, true);
    DrawRotated(canvas, long_needle, {.x = 20, .y = 4}, {.x = 60, .y = 50}, first * kDegree, true);
    DrawRotated(canvas, short_needle, {.x = 12, .y = 3}, {.x = 70, .y = 55}, second * kDegree,
                true);
    return canvas;
  }
};

TEST_F(NeedleCacheSweep, DrawnAgainWherePartsChangedEqualsDrawnWhole) {
  const Step steps[] = {
      {"the first picture", 200, 300},
      {"the first needle a degree on", 201, 300},
      {"both a small step", 203.5, 298},
      {"the first over the second", 330, 298},
      {"the second over the first", 330, 335},
      {"a half turn at once", 150, 335},
      {"past the face's right edge", 0, 30},
      {"past its bottom edge", 90, 30},
      {"back to the first picture's angles", 200, 300},
      {"a needle at no number", NAN, 300},
      {"back from no number", 210, 300},
      {"a quarter turn each", 300, 30},
      {"the same again", 300, 30},
  };
  NeedleCache cache;
  Picture before;
  for (const Step& step : steps) {
    const auto boxes = cache.Draw(face, Drawings(step.first, step.second));
    const Picture whole = Whole(step.first, step.second);
    EXPECT_EQ(FirstDifference(cache.picture(), whole), "")
        << step.what << ": the picture drawn again where it changed against the whole";
    if (!before.rgb.empty()) {
      EXPECT_EQ(ChangedOutside(before, whole, boxes), "")
          << step.what << ": every changed pixel inside the boxes said changed";
    }
    before = whole;
  }
}

TEST_F(NeedleCacheSweep, NothingMovedDrawsNothingAndOneMovedDrawsLessThanTheFace) {
  NeedleCache cache;
  const auto first = cache.Draw(face, Drawings(200, 300));
  ASSERT_EQ(first.size(), 1u) << "the first picture: expected one box, the whole face";
  EXPECT_EQ(BoxText(first[0]), BoxText({.left = 0, .top = 0, .width = 100, .height = 90}))
      << "the first picture";

  const auto still = cache.Draw(face, Drawings(200, 300));
  EXPECT_TRUE(still.empty()) << "nothing moved: expected no box but got " << still.size()
                             << ", the first " << (still.empty() ? "" : BoxText(still[0]));

  const auto moved = cache.Draw(face, Drawings(202, 300));
  const PixelBox old_box = DrawingBox(face, Drawings(200, 300)[1]);
  const PixelBox new_box = DrawingBox(face, Drawings(202, 300)[1]);
  EXPECT_LE(AreaOf(moved),
            int64_t{old_box.width} * old_box.height + int64_t{new_box.width} * new_box.height)
      << "one needle two degrees on: expected at most its old and new boxes, " << BoxText(old_box)
      << " and " << BoxText(new_box);
  EXPECT_LT(AreaOf(moved), int64_t{100} * 90) << "one needle two degrees on: less than the face";
  // Within the box around both: nothing drawn again where it never was.
  const int32_t left = std::min(old_box.left, new_box.left);
  const int32_t top = std::min(old_box.top, new_box.top);
  const int32_t right = std::max(old_box.left + old_box.width, new_box.left + new_box.width);
  const int32_t bottom = std::max(old_box.top + old_box.height, new_box.top + new_box.height);
  for (const PixelBox box : moved) {
    EXPECT_TRUE(box.left >= left && box.top >= top && box.left + box.width <= right &&
                box.top + box.height <= bottom)
        << "one needle two degrees on: expected boxes within " << BoxText(old_box) << " and "
        << BoxText(new_box) << " but got " << BoxText(box);
  }
}

TEST_F(NeedleCacheSweep, AnotherFaceOrAnotherListDrawsTheWhole) {
  NeedleCache cache;
  cache.Draw(face, Drawings(200, 300));
  const Picture other = Face(100, 90);  // the same pixels, another bitmap
  const auto boxes = cache.Draw(other, Drawings(200, 300));
  ASSERT_EQ(boxes.size(), 1u) << "another face: expected the whole drawn";
  EXPECT_EQ(BoxText(boxes[0]), BoxText({.left = 0, .top = 0, .width = 100, .height = 90}))
      << "another face";

  auto fewer = Drawings(200, 300);
  fewer.pop_back();
  const auto after = cache.Draw(other, fewer);
  ASSERT_EQ(after.size(), 1u) << "a drawing fewer: expected the whole drawn";
  Picture expected = other;
  DrawUnrotated(expected, icon, {.x = 45, .y = 35}, true);
  DrawRotated(expected, long_needle, {.x = 20, .y = 4}, {.x = 60, .y = 50}, 200 * kDegree, true);
  EXPECT_EQ(FirstDifference(cache.picture(), expected), "") << "a drawing fewer";

  cache.Forget();
  EXPECT_EQ(cache.Draw(other, fewer).size(), 1u) << "after Forget: expected the whole drawn";
}

TEST(NeedleCacheBoxes, JoinedOnlyWhereThatCostsNoMore) {
  const PixelBox empty{};
  const PixelBox a = {.left = 0, .top = 0, .width = 10, .height = 10};
  const PixelBox a_on = {.left = 1, .top = 0, .width = 10, .height = 10};     // nearly the same
  const PixelBox across = {.left = 0, .top = 40, .width = 100, .height = 4};  // a thin row
  const PixelBox down = {.left = 48, .top = 0, .width = 4, .height = 100};    // a thin column
  struct Case {
    const char* what;
    std::vector<PixelBox> before, after;
    std::vector<bool> moved;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"nothing moved", {a}, {a_on}, {false}, {}},
      {"a small step: one box", {a}, {a_on}, {true}, {BoxText({0, 0, 11, 10})}},
      {"a quarter turn: a row and a column kept apart",
       {across},
       {down},
       {true},
       {BoxText(across), BoxText(down)}},
      {"into nothing: only the old box", {a}, {empty}, {true}, {BoxText(a)}},
      {"the same box twice: once", {a, a}, {a, a}, {true, true}, {BoxText(a)}},
      {"only the moved one's boxes",
       {a, across},
       {a, down},
       {false, true},
       {BoxText(across), BoxText(down)}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    for (const PixelBox box : BoxesToRedraw(c.before, c.after, c.moved))
      got.push_back(BoxText(box));
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

}  // namespace
