// The memory map's rule: a range is granted only when every byte of it lies
// in committed regions with the access asked for and none refused; where
// the map ends only the system can answer.
#include "host/core/loading/memory_regions.h"

#include <gtest/gtest.h>

namespace {

// As the system spells them.
constexpr uint32_t kReadOnly = 0x02;
constexpr uint32_t kReadWrite = 0x04;
constexpr uint32_t kExecuteRead = 0x20;
// This bit is set on top of an ordinary protection: the guard page below is 0x104, which holds the
// write bit and must be refused all the same.
constexpr uint32_t kGuard = 0x100;
constexpr uint32_t kWrite = kReadWrite;
// A mask of alternatives: a region sharing one of these bits can be read, so data open to writing
// counts as readable too.
constexpr uint32_t kRead = kReadOnly | kReadWrite | kExecuteRead;

// An image at 0x10000000: headers, code, read-only data, data, a guard
// page, a reserved page; then a gap.
const std::vector<MemoryRegion> kImage = {
    {0x10000000, 0x10001000, true, kReadOnly},
    {0x10001000, 0x10003000, true, kExecuteRead},
    {0x10003000, 0x10004000, true, kReadOnly},
    {0x10004000, 0x10006000, true, kReadWrite},
    {0x10006000, 0x10007000, true, kReadWrite | kGuard},
    {0x10007000, 0x10008000, false, 0},
    {0x10009000, 0x1000A000, true, kReadWrite},
};

// Names an answer for the failure messages; the "?" is reached only by a value outside the
// enumeration.
const char* Spelled(RegionAnswer answer) {
  switch (answer) {
    case RegionAnswer::kGranted:
      return "granted";
    case RegionAnswer::kRefused:
      return "refused";
    case RegionAnswer::kUnknown:
      return "unknown";
  }
  return "?";
}

TEST(MemoryRegions, AskedForARange) {
  struct Case {
    const char* what;
    uintptr_t address;
    size_t length;
    uint32_t wanted;
    RegionAnswer answer;
  };
  // Region ends are exclusive: 0x10005FFF is the data's last byte and 0x10006000 already the guard
  // page. The 16-byte ranges starting at ...FF8 put 8 bytes on each side of a border, so both
  // regions count. Reserved memory is refused because the map lists it, while an address in no
  // region is unknown. Length SIZE_MAX from 0x10004000 would wrap to an end of 0x10003FFF, below
  // its start, and must be refused.
  const Case cases[] = {
      {"a variable in the data", 0x10004010, 12, kWrite, RegionAnswer::kGranted},
      {"the data's last byte", 0x10005FFF, 1, kWrite, RegionAnswer::kGranted},
      {"a variable in read-only data", 0x10003010, 12, kWrite, RegionAnswer::kRefused},
      {"read-only data read", 0x10003010, 12, kRead, RegionAnswer::kGranted},
      {"a range across read-only data into data", 0x10003FF8, 16, kWrite, RegionAnswer::kRefused},
      {"a range across two readable regions", 0x10002FF8, 16, kRead, RegionAnswer::kGranted},
      {"a range from the data into the guard page", 0x10005FF8, 16, kWrite, RegionAnswer::kRefused},
      {"the guard page itself", 0x10006000, 4, kRead, RegionAnswer::kRefused},
      {"reserved memory", 0x10007800, 4, kRead, RegionAnswer::kRefused},
      {"before the map", 0x0FFFFFF0, 4, kRead, RegionAnswer::kUnknown},
      {"in the gap after it", 0x10008010, 4, kRead, RegionAnswer::kUnknown},
      {"a range running past the last region", 0x10009FF8, 16, kRead, RegionAnswer::kUnknown},
      {"one byte asked as length 0", 0x10004000, 0, kWrite, RegionAnswer::kGranted},
      {"a range wrapping round the address space", 0x10004000, SIZE_MAX, kRead,
       RegionAnswer::kRefused},
  };
  for (const Case& c : cases) {
    // The guard bit goes in as the refused mask, apart from the access wanted, because it
    // overrules a match there.
    const RegionAnswer got = AskRegions(kImage, c.address, c.length, c.wanted, kGuard);
    EXPECT_EQ(got, c.answer) << c.what << ": expected " << Spelled(c.answer) << " but got "
                             << Spelled(got);
  }
}

// GrantedRun counts the bytes from an address on that can be read, and known says whether the map
// itself shows where the run stops.
TEST(MemoryRegions, ReadableRunEndsWhereReadingStops) {
  struct Case {
    const char* what;
    uintptr_t address;
    size_t run;
    bool known;
  };
  // The first run crosses four regions of differing protection and is 0x5FF0 bytes long. A run of
  // 0 has two meanings that only known tells apart: at the guard page reading is refused, outside
  // the map nothing is known. The last region gives 0x100 bytes, but what follows it is not in the
  // map.
  const Case cases[] = {
      {"from the headers to the guard page", 0x10000010, 0x10006000 - 0x10000010, true},
      {"from the data's last byte", 0x10005FFF, 1, true},
      {"at the guard page", 0x10006000, 0, true},
      {"in the last region, up to the map's end", 0x10009F00, 0x100, false},
      {"outside the map", 0x20000000, 0, false},
  };
  for (const Case& c : cases) {
    // Starts as the opposite of the expected value, so a call that never sets it fails the check
    // below.
    bool known = !c.known;
    const size_t got = GrantedRun(kImage, c.address, kRead, kGuard, &known);
    EXPECT_EQ(got, c.run) << c.what << ": expected a run of " << c.run << " bytes but got " << got;
    EXPECT_EQ(known, c.known) << c.what << ": expected known " << c.known << " but got " << known;
  }
}

}  // namespace
