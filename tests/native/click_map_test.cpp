// Where a click lands: the first click area whose box holds the point (its
// left and top edges in, its right and bottom edges out) and, when flags
// are matched, that shares a flag bit with the click; and a pixel of a
// gauge drawn at another size taken as the face pixel it shows, rounding
// down.
#include "host/core/panel/click_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int32_t kMost = std::numeric_limits<int32_t>::max();

WalkedMouseEntry Entry(MouseEntryKind kind, PixelBox box, uint32_t flags) {
  MouseEntry entry{};
  entry.kind = kind;
  entry.box = box;
  entry.mouse_flags = flags;
  return {.address = 0, .entry = entry};
}

std::string Shown(std::optional<size_t> area) {
  return area ? "entry " + std::to_string(*area) : "none";
}

TEST(ClickMap, AreaThatAnswers) {
  // A parent and a tooltip first, as every mouse list begins; two click
  // areas overlapping at (20..29, 20..29); the end markers.
  const std::vector<WalkedMouseEntry> list = {
      Entry(kMouseParent, {0, 0, 100, 100}, 0x3),    Entry(kMouseTooltip, {0, 0, 100, 100}, 0x3),
      Entry(kMouseClickArea, {10, 10, 20, 20}, 0x1), Entry(kMouseClickArea, {20, 20, 20, 20}, 0x6),
      Entry(kMouseEndParent, {0, 0, 100, 100}, 0x3), Entry(kMouseEndOfList, {0, 0, 0, 0}, 0),
  };
  struct Case {
    const char* name;
    PixelPoint point;
    uint32_t flags;
    bool match;
    std::optional<size_t> expected;
  };
  const Case cases[] = {
      {"inside the first area", {15, 15}, 0x1, true, 2},
      {"its top-left pixel", {10, 10}, 0x1, true, 2},
      {"its last pixel", {29, 29}, 0x1, true, 2},
      {"one past its right edge, in the second", {30, 25}, 0x2, true, 3},
      {"one past its right edge, the second's flags not shared", {30, 25}, 0x1, true, std::nullopt},
      {"left of every area", {9, 15}, 0x1, true, std::nullopt},
      {"above every area", {15, 9}, 0x1, true, std::nullopt},
      {"where both overlap, the first answers", {25, 25}, 0x1, true, 2},
      {"where both overlap, flags only the second shares", {25, 25}, 0x4, true, 3},
      {"where both overlap, flags unmatched: the first", {25, 25}, 0x4, false, 2},
      {"no flag shared, flags unmatched", {15, 15}, 0x8, false, 2},
      {"no flag shared", {15, 15}, 0x8, true, std::nullopt},
      {"the last pixel of the second", {39, 39}, 0x2, true, 3},
      {"one below the second", {39, 40}, 0x2, true, std::nullopt},
      // The parent's and tooltip's boxes hold it, but they are no click areas.
      {"only markers hold it", {80, 80}, 0x3, false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(FindClickArea(list, c.point, c.flags, c.match)), Shown(c.expected))
        << c.name << " (" << c.point.x << ", " << c.point.y << "): expected " << Shown(c.expected);
  }
}

TEST(ClickMap, BoxesAtTheEdgeOfTheRange) {
  const std::vector<WalkedMouseEntry> list = {
      Entry(kMouseClickArea, {kMost - 10, kMost - 10, kMost, kMost}, 0x1),
      Entry(kMouseClickArea, {0, 0, 0, 10}, 0x1),
  };
  EXPECT_EQ(Shown(FindClickArea(list, {kMost, kMost}, 0x1, true)), "entry 0")
      << "a box running past the int32 range: expected it to hold (2147483647, 2147483647)";
  EXPECT_EQ(Shown(FindClickArea(list, {0, 5}, 0x1, true)), "none")
      << "a box of no width: expected it to hold no pixel";
  EXPECT_EQ(Shown(FindClickArea({}, {0, 0}, 0x1, false)), "none")
      << "no mouse list: expected no area";
}

TEST(ClickMap, DrawnPixelAsFacePixel) {
  struct Case {
    const char* name;
    PixelPoint offset;
    int32_t drawn_width, drawn_height, face_width, face_height;
    PixelPoint expected;
  };
  const Case cases[] = {
      {"the same size", {7, 9}, 100, 100, 100, 100, {7, 9}},
      {"drawn at half the size", {7, 9}, 50, 50, 100, 100, {14, 18}},
      {"drawn at twice the size, rounding down", {7, 9}, 200, 200, 100, 100, {3, 4}},
      {"the drawn rectangle's last pixel", {199, 99}, 200, 100, 497, 502, {494, 496}},
      {"a third, rounding down", {1, 2}, 3, 3, 1, 1, {0, 0}},
      {"the first pixel", {0, 0}, 300, 300, 497, 502, {0, 0}},
      {"drawn no width: taken as 1", {0, 0}, 0, 0, 80, 135, {0, 0}},
      {"a large face, no overflow", {8000, 8000}, 8192, 8192, 8192, 8192, {8000, 8000}},
  };
  for (const Case& c : cases) {
    const PixelPoint got =
        FacePixelOf(c.offset, c.drawn_width, c.drawn_height, c.face_width, c.face_height);
    EXPECT_TRUE(got.x == c.expected.x && got.y == c.expected.y)
        << c.name << ": expected (" << c.expected.x << ", " << c.expected.y << ") but got ("
        << got.x << ", " << got.y << ")";
  }
}

}  // namespace
