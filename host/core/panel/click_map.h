// Where a click lands: the panel pixel taken as a pixel of a gauge's face,
// and the click area of the gauge's mouse list that answers it. Pure, so
// that every command and the preview map a click alike.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "runtime/gauge_records.h"

// One entry of a gauge's mouse list, where the module holds it.
struct WalkedMouseEntry {
  uintptr_t address;
  MouseEntry entry;
};

// The first click area of `entries` whose box holds the point (left <= x <
// left + width, likewise y) and, when `match_flags`, whose mouse flags
// share a bit with the click's. Its index, or nullopt when none holds it.
std::optional<size_t> FindClickArea(std::span<const WalkedMouseEntry> entries, PixelPoint point,
                                    uint32_t mouse_flags, bool match_flags);

// A pixel of a gauge drawn `drawn_width` x `drawn_height` (0 is taken as 1)
// from a face of `face_width` x `face_height`, `offset` from the drawn
// rectangle's top-left (non-negative, inside it), taken as the face pixel
// it shows: floor(offset x face width / drawn width), likewise y.
PixelPoint FacePixelOf(PixelPoint offset, int32_t drawn_width, int32_t drawn_height,
                       int32_t face_width, int32_t face_height);
