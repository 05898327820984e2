/*
 * Keeps a copy and a position-keyed checksum of the executable's import address table, and uses
 * them to spot and undo overwritten slots. RememberHostImportTable fills the one shared
 * HostImportTable, and HostImportTableKept works from that record alone. RebindHostImport changes
 * a live slot and its copy together, so that the next check does not undo the change. Until the
 * table is remembered its count is 0 and the check returns true.
 */
#include "host/core/calls/host_image_guard.h"

#include <emmintrin.h>
#include <windows.h>

#include <vector>

namespace {

// The table where the loader put it, as it should be, and its checksum.
// Process-wide, as the image is.
struct HostImportTable {
  uint32_t* slots = nullptr;
  uint32_t count = 0;
  std::vector<uint32_t> as_loaded;
  uint32_t checksum = 0;
};
HostImportTable& Table() {
  static HostImportTable table;
  return table;
}

// A system call, itself made through an import, so HostImportTableKept has to use the stored slots
// pointer instead.
const uint8_t* HostBase() { return reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr)); }
const IMAGE_NT_HEADERS32* HostHeaders() {
  const uint8_t* base = HostBase();
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

// Each slot's word, mixed with a key of its place, added up: a slot changed
// changes the sum, and so do two swapped. Four slots at a time (SSE2), which
// the host needs anyway. Inline code only: nothing here goes through the
// table.
constexpr uint32_t kPlaceKey = 0x9E3779B9u;

// Lane i of keys holds (slot + i) * kPlaceKey modulo 2^32, the key the tail loop computes too, so
// the result does not depend on where the fours end. With 6 slots the vector loop takes 0 to 3 and
// the tail 4 and 5.
uint32_t Checksum(const uint32_t* slots, uint32_t count) {
  __m128i sums = _mm_setzero_si128();
  __m128i keys = _mm_setr_epi32(0, static_cast<int>(kPlaceKey), static_cast<int>(2 * kPlaceKey),
                                static_cast<int>(3 * kPlaceKey));
  const __m128i step = _mm_set1_epi32(static_cast<int>(4 * kPlaceKey));
  uint32_t slot = 0;
  for (; slot + 4 <= count; slot += 4) {
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots + slot));
    sums = _mm_add_epi32(sums, _mm_xor_si128(words, keys));
    keys = _mm_add_epi32(keys, step);
  }
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
  uint32_t sum = lanes[0] + lanes[1] + lanes[2] + lanes[3];
  for (; slot < count; ++slot) sum += slots[slot] ^ (slot * kPlaceKey);
  return sum;
}

// Summed from the copy, not the live slots, so a slot overwritten before a rebind still shows as a
// mismatch afterwards.
uint32_t ChecksumOfCopy(const HostImportTable& table) {
  return Checksum(table.as_loaded.data(), table.count);
}

}  // namespace

void RememberHostImportTable() {
  HostImportTable& table = Table();
  const IMAGE_DATA_DIRECTORY& directory =
      HostHeaders()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IAT];
  table.slots =
      reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(HostBase()) + directory.VirtualAddress);
  table.count = directory.Size / sizeof(uint32_t);
  table.as_loaded.assign(table.count, 0);
  for (uint32_t slot = 0; slot < table.count; ++slot) table.as_loaded[slot] = table.slots[slot];
  table.checksum = ChecksumOfCopy(table);
}

bool HostImportTableKept() {
  HostImportTable& table = Table();
  if (Checksum(table.slots, table.count) == table.checksum) return true;
  bool kept = true;
  // Does not stop at the first difference, as several slots may be overwritten. The copy is
  // unchanged, so the stored checksum stays valid.
  for (uint32_t slot = 0; slot < table.count; ++slot) {
    if (table.slots[slot] != table.as_loaded[slot]) {
      // The module made the page writable to write it; it still is.
      table.slots[slot] = table.as_loaded[slot];
      kept = false;
    }
  }
  return kept;
}

uintptr_t RebindHostImport(const char* name, uintptr_t entry) {
  HostImportTable& table = Table();
  const uint8_t* base = HostBase();
  const IMAGE_DATA_DIRECTORY& imports =
      HostHeaders()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return 0;
  for (auto* library =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    if (library->OriginalFirstThunk == 0) continue;
    // Names and slots run in parallel: the loader replaced slots[k] with an address, so names[k]
    // is what still tells which import it is.
    const auto* names = reinterpret_cast<const uint32_t*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(base) + library->FirstThunk);
    for (uint32_t k = 0; names[k] != 0; ++k) {
      // An ordinal import holds a number, not an offset to a name: 0x80000010 is ordinal 16 and
      // must not be followed.
      if ((names[k] & IMAGE_ORDINAL_FLAG32) != 0) continue;
      const auto* by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names[k]);
      if (lstrcmpA(reinterpret_cast<const char*>(by_name->Name), name) != 0) continue;
      const uintptr_t previous = slots[k];
      DWORD protection = 0;
      // A failure here also returns 0, with slot and copy untouched.
      if (!VirtualProtect(&slots[k], sizeof slots[k], PAGE_READWRITE, &protection)) return 0;
      slots[k] = static_cast<uint32_t>(entry);
      VirtualProtect(&slots[k], sizeof slots[k], protection, &protection);
      // Unsigned, so a slot below the table wraps to a huge offset and one comparison covers both
      // ends; 12 bytes in gives index 3.
      const uintptr_t offset =
          reinterpret_cast<uintptr_t>(&slots[k]) - reinterpret_cast<uintptr_t>(table.slots);
      if (table.slots != nullptr && offset / sizeof(uint32_t) < table.count) {
        const auto index = static_cast<uint32_t>(offset / sizeof(uint32_t));
        table.as_loaded[index] = static_cast<uint32_t>(entry);
        table.checksum = ChecksumOfCopy(table);
      }
      return previous;
    }
  }
  return 0;
}
