// A loaded module image's memory map (memory_regions.h), read once per load:
// one VirtualQuery per region of the image, from its first page to its last.
// Read again only when the process's address space may have changed since:
// after a load or an unload (call_guard.h), and after a module called a
// service that changes memory (VirtualProtect, VirtualAlloc, VirtualFree and
// their kin, which the host wraps: library_intercept.h). A VirtualQuery under
// Wine costs two system calls; asking it per byte or per record was most of
// what a panel update cost.
//
// The map answers "yes" from what it holds; a "no" is asked of the system
// again before it stands, so that a map older than the module's last change
// never blames the module for what it may do now. A module that changes its
// own memory by a way the host does not see (its own system call) can make
// a "yes" out of date: the host's write then faults, and the fault report
// puts that down to the module whose image holds the address (call_guard.h).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/core/loading/memory_regions.h"

class ImageMemory {
 public:
  ImageMemory(uintptr_t base, uint32_t size) : base_(base), size_(size) {}

  // Whether [address, address + length), inside the image, is committed
  // memory with one of `wanted_access` and no PAGE_GUARD.
  bool Grants(uintptr_t address, size_t length, DWORD wanted_access);
  // How many bytes from `address` on can be read; 0 when none.
  size_t ReadableRun(uintptr_t address);

  // The regions as last read (for a test or a report).
  const std::vector<MemoryRegion>& regions() const { return regions_; }

 private:
  void RenewIfOld();

  uintptr_t base_;
  uint32_t size_;
  std::vector<MemoryRegion> regions_;
  uint64_t read_at_change_ = UINT64_MAX;  // never read
};

// PAGE_* protections that let the host read, or write.
inline constexpr DWORD kReadAccess = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                     PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                     PAGE_EXECUTE_WRITECOPY;
inline constexpr DWORD kWriteAccess =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// The system's answer, one VirtualQuery per region the range touches: for
// memory no map holds (a name on the module's stack), and for a map's "no".
bool SystemGrants(uintptr_t address, size_t length, DWORD wanted_access);
// How many bytes from `address` on can be read, up to `limit`, one
// VirtualQuery per region.
size_t SystemReadableRun(uintptr_t address, size_t limit);

// Every map is old from now on: the process's address space may have changed.
void AddressSpaceMayHaveChanged();
