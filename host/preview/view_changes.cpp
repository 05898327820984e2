/*
 * Finds the smallest box around every differing pixel by comparing two pictures row by row; both
 * must have the same size, as only the first one's is read.
 */
#include "host/preview/view_changes.h"

#include <algorithm>

PixelBox ChangedBox(const Picture& now, const Picture& before) {
  int32_t left = now.width, right = -1, top = now.height, bottom = -1;
  const size_t row_bytes = size_t(now.width) * 3;
  for (int32_t y = 0; y < now.height; ++y) {
    const uint8_t* is = now.At(0, y);
    const uint8_t* was = before.At(0, y);
    if (std::equal(is, is + row_bytes, was)) continue;
    // The row is known to differ, so both scans stop inside it. Three bytes make a pixel: a first
    // difference at byte 7 is pixel 2.
    size_t first = 0;
    while (is[first] == was[first]) ++first;
    size_t last = row_bytes - 1;
    while (is[last] == was[last]) --last;
    left = std::min(left, int32_t(first / 3));
    right = std::max(right, int32_t(last / 3));
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  if (right < 0) return {.left = 0, .top = 0, .width = 0, .height = 0};
  return {.left = left, .top = top, .width = right - left + 1, .height = bottom - top + 1};
}
