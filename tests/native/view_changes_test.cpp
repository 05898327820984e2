// Which pixels of an instance's picture changed between two updates: the
// box that holds every differing pixel and nothing wider, by whole pixels
// (three bytes each), or nothing when the pictures are the same.
#include "host/preview/view_changes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Change {
  int32_t x, y, byte;  // the byte of the pixel changed: 0 red, 1 green, 2 blue
};

std::string Text(const PixelBox& box) {
  return std::to_string(box.left) + "," + std::to_string(box.top) + " " +
         std::to_string(box.width) + "x" + std::to_string(box.height);
}

TEST(ViewChanges, TheBoxHoldsEveryChangedPixelAndNoMore) {
  struct Case {
    const char* what;
    std::vector<Change> changes;
    const char* box;  // Text, "0,0 0x0" for none
  };
  const Case cases[] = {
      {"the same picture", {}, "0,0 0x0"},
      {"one pixel's red", {{3, 2, 0}}, "3,2 1x1"},
      {"one pixel's blue, the last byte of its pixel", {{3, 2, 2}}, "3,2 1x1"},
      {"the first pixel", {{0, 0, 1}}, "0,0 1x1"},
      {"the last pixel's last byte", {{6, 4, 2}}, "6,4 1x1"},
      {"two pixels on one row", {{1, 1, 2}, {5, 1, 0}}, "1,1 5x1"},
      {"two corners", {{6, 0, 0}, {0, 4, 2}}, "0,0 7x5"},
      {"rows apart, columns crossed", {{5, 1, 1}, {2, 3, 1}}, "2,1 4x3"},
  };
  for (const Case& c : cases) {
    Picture before(7, 5);
    for (size_t i = 0; i < before.rgb.size(); ++i) before.rgb[i] = static_cast<uint8_t>(i * 7);
    Picture now = before;
    for (const Change& change : c.changes) now.At(change.x, change.y)[change.byte] ^= 0x80;
    const std::string got = Text(ChangedBox(now, before));
    EXPECT_EQ(got, c.box) << "ChangedBox, " << c.what << ": expected " << c.box << " but got "
                          << got;
  }
}

}  // namespace
