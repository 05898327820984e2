// A module image's memory as the host last read it from the system: runs of
// pages that share a state and a protection, in address order. The host asks
// the map, not the system, whether it may read or write an address a module
// hands it (image_memory.h reads and renews it); the rule it asks is here,
// apart from the system, so that it is tested on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct MemoryRegion {
  uintptr_t begin;
  uintptr_t end;  // one past the last byte
  bool committed;
  uint32_t protect;  // PAGE_* bits as the system gave them, PAGE_GUARD included
};

// What [address, address + length) is in `regions`: wholly inside regions
// that are committed, carry none of `refused` and at least one of `wanted`
// (kGranted); touching a region that fails that (kRefused); or reaching past
// what the map covers, which only the system can answer (kUnknown). A length
// of 0 asks about the one byte at `address`.
enum class RegionAnswer : uint8_t { kGranted, kRefused, kUnknown };
RegionAnswer AskRegions(const std::vector<MemoryRegion>& regions, uintptr_t address, size_t length,
                        uint32_t wanted, uint32_t refused);

// How many bytes from `address` on lie in regions granting `wanted` and none
// of `refused`, up to where the map ends; 0 when the byte at `address` does
// not. `known` is set false when the run reached the map's end.
size_t GrantedRun(const std::vector<MemoryRegion>& regions, uintptr_t address, uint32_t wanted,
                  uint32_t refused, bool* known);
