// The host's panel table as a module is handed it: between two guard zones
// of a known pattern, so that a module writing just past either end of its
// table writes into a zone, not into the host's own data, and the guard
// sees it after the call.
#pragma once

#include <cstdint>

#include "runtime/gauge_records.h"

inline constexpr uint32_t kGuardZoneWords = 16;
inline constexpr uint32_t kGuardZonePattern = 0x6A7E6A7E;

struct ZonedPanelTable {
  uint32_t before[kGuardZoneWords];
  HostPanelTable table;
  uint32_t after[kGuardZoneWords];
};

// Both zones filled with the pattern; the table is the caller's to fill.
void FillGuardZones(ZonedPanelTable* zoned);
// "before" or "after" for a zone that lost its pattern (refilled now), or
// null when both kept it.
const char* GuardZoneWrittenAndRefilled(ZonedPanelTable* zoned);
