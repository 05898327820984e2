#include "host/core/loading/image_memory.h"

#include <algorithm>
#include <atomic>

namespace {

// The count of times the process's address space may have changed: a map
// read at an older count is read again before it answers. Process-wide, as
// the address space is; a module's own thread may count a change too.
struct AddressSpaceChanges {
  std::atomic<uint64_t> count{0};
};
AddressSpaceChanges& Changes() {
  static AddressSpaceChanges changes;
  return changes;
}

// A region fuller than this is left to the system: a module could cut its
// image into a region per page.
constexpr size_t kMaxRegions = 64;

MemoryRegion Region(const MEMORY_BASIC_INFORMATION& info) {
  const auto begin = reinterpret_cast<uintptr_t>(info.BaseAddress);
  return {.begin = begin,
          .end = begin + info.RegionSize,
          .committed = info.State == MEM_COMMIT,
          .protect = info.Protect};
}

}  // namespace

void AddressSpaceMayHaveChanged() { ++Changes().count; }

void ImageMemory::RenewIfOld() {
  const uint64_t now = Changes().count.load();
  if (read_at_change_ == now) return;
  read_at_change_ = now;
  regions_.clear();
  const uintptr_t end = base_ + size_;
  for (uintptr_t at = base_; at < end && regions_.size() < kMaxRegions;) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) break;
    MemoryRegion region = Region(info);
    if (region.end <= at) break;
    region.begin = std::max(region.begin, at);
    region.end = std::min(region.end, end);
    regions_.push_back(region);
    at = region.end;
  }
}

bool ImageMemory::Grants(uintptr_t address, size_t length, DWORD wanted_access) {
  RenewIfOld();
  switch (AskRegions(regions_, address, length, wanted_access, PAGE_GUARD)) {
    case RegionAnswer::kGranted:
      return true;
    case RegionAnswer::kRefused:
    case RegionAnswer::kUnknown:
      break;
  }
  // Only the system says no; a map it contradicts is read again next time.
  const bool granted = SystemGrants(address, length, wanted_access);
  if (granted) read_at_change_ = UINT64_MAX;
  return granted;
}

size_t ImageMemory::ReadableRun(uintptr_t address) {
  RenewIfOld();
  bool known = true;
  const size_t run = GrantedRun(regions_, address, kReadAccess, PAGE_GUARD, &known);
  // The caller asks again where the run ends.
  if (run > 0) return run;
  // Refused by the map, or past it: only the system says no.
  const size_t in_image = address >= base_ && address < base_ + size_ ? base_ + size_ - address : 0;
  const size_t live = SystemReadableRun(address, in_image);
  if (live > 0 && known) read_at_change_ = UINT64_MAX;  // the map was out of date
  return live;
}

bool SystemGrants(uintptr_t address, size_t length, DWORD wanted_access) {
  const uintptr_t end = address + std::max<size_t>(length, 1);
  if (end < address) return false;
  uintptr_t at = address;
  do {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) return false;
    if (info.State != MEM_COMMIT || (info.Protect & PAGE_GUARD) != 0 ||
        (info.Protect & wanted_access) == 0) {
      return false;
    }
    at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  } while (at < end && at != 0);
  return true;
}

size_t SystemReadableRun(uintptr_t address, size_t limit) {
  uintptr_t at = address;
  while (at - address < limit) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) break;
    if (info.State != MEM_COMMIT || (info.Protect & PAGE_GUARD) != 0 ||
        (info.Protect & kReadAccess) == 0) {
      break;
    }
    const uintptr_t next = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return std::min<size_t>(at - address, limit);
}
