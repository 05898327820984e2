/*
 * Maps a click in two independent steps: FacePixelOf scales an offset in the drawn gauge to a face
 * pixel, and FindClickArea looks up the click area at a point.
 */
#include "host/core/panel/click_map.h"

#include <algorithm>

std::optional<size_t> FindClickArea(std::span<const WalkedMouseEntry> entries, PixelPoint point,
                                    uint32_t mouse_flags, bool match_flags) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const MouseEntry& entry = entries[i].entry;
    if (entry.kind != kMouseClickArea) continue;
    const PixelBox& box = entry.box;
    // 64-bit sums: a box at the edge of the int32 range must not wrap.
    const bool inside = box.left <= point.x && int64_t{point.x} < int64_t{box.left} + box.width &&
                        box.top <= point.y && int64_t{point.y} < int64_t{box.top} + box.height;
    // An area with the wrong flags does not end the search, so a later area overlapping it can
    // still answer.
    if (!inside || (match_flags && (entry.mouse_flags & mouse_flags) == 0)) continue;
    return i;
  }
  return std::nullopt;
}

// Drawn 200 wide from a face 100 wide, offset 50 gives 25 and the last offset, 199, gives 99,
// still inside the face.
PixelPoint FacePixelOf(PixelPoint offset, int32_t drawn_width, int32_t drawn_height,
                       int32_t face_width, int32_t face_height) {
  // Non-negative offsets: the division floors.
  return {.x = static_cast<int32_t>(int64_t{offset.x} * face_width / std::max(drawn_width, 1)),
          .y = static_cast<int32_t>(int64_t{offset.y} * face_height / std::max(drawn_height, 1))};
}
