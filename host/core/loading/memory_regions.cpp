/*
 * Answers access questions from a sorted list of regions, without asking the system. Both entry
 * points find the region holding the first byte by binary search, then walk forward while each
 * region grants the access and begins exactly where the one before it ended. The list must be in
 * address order without overlaps.
 */
#include "host/core/loading/memory_regions.h"

#include <algorithm>

namespace {

bool Grants(const MemoryRegion& region, uint32_t wanted, uint32_t refused) {
  return region.committed && (region.protect & refused) == 0 && (region.protect & wanted) != 0;
}

// The region holding `address`, or regions.end().
std::vector<MemoryRegion>::const_iterator Holding(const std::vector<MemoryRegion>& regions,
                                                  uintptr_t address) {
  // The region before the first one beginning above `address` is the only candidate. With [0x1000,
  // 0x2000) and [0x3000, 0x4000), 0x2800 picks the first, whose end then rules it out.
  const auto after =
      std::upper_bound(regions.begin(), regions.end(), address,
                       [](uintptr_t at, const MemoryRegion& region) { return at < region.begin; });
  if (after == regions.begin()) return regions.end();
  const auto region = std::prev(after);
  return address < region->end ? region : regions.end();
}

}  // namespace

RegionAnswer AskRegions(const std::vector<MemoryRegion>& regions, uintptr_t address, size_t length,
                        uint32_t wanted, uint32_t refused) {
  // Inclusive, so a range ending at the very top of the address space does not wrap.
  const uintptr_t last = address + (length == 0 ? 0 : length - 1);
  if (last < address) return RegionAnswer::kRefused;  // wraps round the address space
  auto region = Holding(regions, address);
  while (true) {
    if (region == regions.end()) return RegionAnswer::kUnknown;
    if (!Grants(*region, wanted, refused)) return RegionAnswer::kRefused;
    if (last < region->end) return RegionAnswer::kGranted;
    const uintptr_t next = region->end;
    ++region;
    if (region == regions.end() || region->begin != next) return RegionAnswer::kUnknown;
  }
}

size_t GrantedRun(const std::vector<MemoryRegion>& regions, uintptr_t address, uint32_t wanted,
                  uint32_t refused, bool* known) {
  *known = true;
  auto region = Holding(regions, address);
  if (region == regions.end()) {
    *known = false;
    return 0;
  }
  uintptr_t at = address;
  // A refusing first region gives 0 with `known` still true.
  while (Grants(*region, wanted, refused)) {
    at = region->end;
    ++region;
    if (region == regions.end() || region->begin != at) {
      *known = false;
      break;
    }
  }
  return at - address;
}
