/*
 * Copies the running executable's import address table and later restores the live one slot by
 * slot. The copy must be taken before the first comparison counts: until then there are 0 slots,
 * so nothing is compared and the table is reported as kept.
 */
#include "host/core/host_image_guard.h"

#include <windows.h>

#include <cstdint>
#include <vector>

namespace {

// Volatile makes every slot access really happen, so the loops cannot be turned into library
// calls.
volatile uint32_t* import_table = nullptr;
uint32_t import_slots = 0;
std::vector<uint32_t> import_table_as_loaded;

}  // namespace

void RememberHostImportTable() {
  const auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IAT];
  import_table =
      reinterpret_cast<volatile uint32_t*>(const_cast<uint8_t*>(base) + directory.VirtualAddress);
  import_slots = directory.Size / sizeof(uint32_t);
  import_table_as_loaded.assign(import_slots, 0);
  for (uint32_t slot = 0; slot < import_slots; ++slot) {
    import_table_as_loaded[slot] = import_table[slot];
  }
}

// Plain loops: memcmp and memcpy are themselves reached through the table.
bool HostImportTableKept() {
  bool kept = true;
  for (uint32_t slot = 0; slot < import_slots; ++slot) {
    // Carries on after a mismatch, so that one pass restores every changed slot.
    if (import_table[slot] != import_table_as_loaded[slot]) {
      // The module made the page writable to write it; it still is.
      import_table[slot] = import_table_as_loaded[slot];
      kept = false;
    }
  }
  return kept;
}
