/*
 * Fills and checks the guard words on either side of a panel table.
 */
#include "host/core/calls/panel_table_zone.h"

void FillGuardZones(ZonedPanelTable* zoned) {
  for (uint32_t word = 0; word < kGuardZoneWords; ++word) {
    zoned->before[word] = kGuardZonePattern;
    zoned->after[word] = kGuardZonePattern;
  }
}

const char* GuardZoneWrittenAndRefilled(ZonedPanelTable* zoned) {
  const char* written = nullptr;
  // The last damaged word names the zone: before[0] and after[3] give "after"; at equal indexes
  // "before" wins.
  for (uint32_t word = 0; word < kGuardZoneWords; ++word) {
    if (zoned->after[word] != kGuardZonePattern) written = "after";
    if (zoned->before[word] != kGuardZonePattern) written = "before";
  }
  if (written != nullptr) FillGuardZones(zoned);
  return written;
}
