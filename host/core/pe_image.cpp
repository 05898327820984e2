/*
 * Reads a loaded 32-bit PE module in place: its headers, sections, strings and import slots.
 * ImageView::Of checks the headers and notes the image's base, size, import directory and
 * sections, and the other methods work from those. Contains gives the cheap bounds test, and
 * Mapped adds a query of the pages' current protection, on which Readable and Writable rest.
 * Imports walks the import tables with reads that can fail, so a damaged table ends or shortens
 * the list. The view holds addresses only, so the module must stay loaded while it is used.
 */
#include "host/core/pe_image.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr DWORD kReadAccess = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
// Copy-on-write pages count as writable: the first write gives the process its own copy of the
// page.
constexpr DWORD kWriteAccess =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Sane bounds for tables a damaged image could make endless.
constexpr uint32_t kMaxImportLibraries = 256;
// With 4-byte entries, this bounds the walk of a table that has no zero entry to end it.
constexpr uint32_t kMaxImportsPerLibrary = 4096;
constexpr size_t kMaxImportName = 256;

// The headers live inside the image's first page, which the loader mapped.
std::optional<uint32_t> HeaderWord(uintptr_t base, uint32_t offset, uint32_t header_bytes) {
  if (offset + 4 > header_bytes) return std::nullopt;
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const void*>(base + offset), 4);
  return value;
}

}  // namespace

// The four-iterator form of equal also compares lengths, so a prefix does not match. The casts are
// needed because tolower is undefined for negative char values.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::optional<ImageView> ImageView::Of(HMODULE module) {
  const auto base = reinterpret_cast<uintptr_t>(module);
  MEMORY_BASIC_INFORMATION region;
  if (base == 0 || VirtualQuery(module, &region, sizeof region) == 0) return std::nullopt;
  // The bytes from the module's base to the end of the region it lies in, which is the limit for
  // each header read below.
  const auto header_bytes = static_cast<uint32_t>(std::min<uintptr_t>(
      region.RegionSize,
      reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize - base));
  if (header_bytes < sizeof(IMAGE_DOS_HEADER)) return std::nullopt;
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, module, sizeof dos);
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return std::nullopt;
  const auto nt_offset = static_cast<uint32_t>(dos.e_lfanew);
  // The offset is compared first so that the subtraction cannot wrap below zero.
  if (nt_offset > header_bytes || header_bytes - nt_offset < sizeof(IMAGE_NT_HEADERS32)) {
    return std::nullopt;
  }
  IMAGE_NT_HEADERS32 nt;
  std::memcpy(&nt, reinterpret_cast<const void*>(base + nt_offset), sizeof nt);
  // Only the 32-bit optional header is accepted, since the fields read below lie elsewhere in the
  // 64-bit one.
  if (nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    return std::nullopt;
  }
  ImageView view;
  view.base_ = base;
  view.size_ = nt.OptionalHeader.SizeOfImage;
  // The count must exceed the index for the entry to exist. Otherwise the import directory keeps
  // the value it had in a new view, and Imports tests it for 0.
  if (nt.OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_IMPORT) {
    const auto& entry = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    view.import_directory_ = entry.VirtualAddress;
    view.import_directory_size_ = entry.Size;
  }
  // The section table follows the optional header at the size the file header states, which may
  // differ from the size of the structure declared here.
  const uint32_t sections_offset =
      nt_offset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  for (uint32_t i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    const uint32_t at = sections_offset + i * sizeof(IMAGE_SECTION_HEADER);
    // Probes the last four bytes of the section header, so the whole of it is known to fit before
    // the copy. A table that runs past the headers keeps the sections read so far.
    if (!HeaderWord(base, at + sizeof(IMAGE_SECTION_HEADER) - 4, header_bytes)) break;
    IMAGE_SECTION_HEADER section;
    std::memcpy(&section, reinterpret_cast<const void*>(base + at), sizeof section);
    // Some linkers leave the virtual size at 0; the raw size then stands in for it.
    const uint32_t length =
        section.Misc.VirtualSize != 0 ? section.Misc.VirtualSize : section.SizeOfRawData;
    view.sections_.push_back({.start = section.VirtualAddress,
                              .end = section.VirtualAddress + length,
                              .characteristics = section.Characteristics});
  }
  return view;
}

bool ImageView::Contains(uintptr_t address, size_t length) const {
  // Compares by subtraction so that address + length cannot wrap. In an image of 0x1000 bytes,
  // offset 0xFF0 takes a length of 0x10 but not 0x11.
  return address >= base_ && address - base_ <= size_ && length <= size_ - (address - base_);
}

bool ImageView::Mapped(uintptr_t address, size_t length, DWORD wanted_access) const {
  if (!Contains(address, length)) return false;
  const uintptr_t end = address + length;
  uintptr_t at = address;
  // A range may span several regions with different protection, so each is queried in turn. The
  // body runs at least once, so even a length of 0 has its address checked.
  do {
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) return false;
    // A guard page is refused although its protection may allow the access, because touching it
    // raises an exception.
    if (region.State != MEM_COMMIT || (region.Protect & PAGE_GUARD) != 0 ||
        (region.Protect & wanted_access) == 0) {
      return false;
    }
    at = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
  } while (at < end);
  return true;
}

bool ImageView::Readable(uintptr_t address, size_t length) const {
  return Mapped(address, length, kReadAccess);
}

bool ImageView::Writable(uintptr_t address, size_t length) const {
  return Mapped(address, length, kWriteAccess);
}

// Goes by the section flags in the headers, not by the pages' current protection as Readable and
// Writable do.
bool ImageView::IsCode(uintptr_t address) const {
  if (!Contains(address, 1)) return false;
  const auto offset = static_cast<uint32_t>(address - base_);
  return std::any_of(sections_.begin(), sections_.end(), [offset](const Section& section) {
    return (section.characteristics & IMAGE_SCN_MEM_EXECUTE) != 0 && offset >= section.start &&
           offset < section.end;
  });
}

std::optional<std::string> ImageView::ReadString(uintptr_t address, size_t max_length) const {
  std::string text;
  // The bound is inclusive to leave room for the terminator: a string of exactly max_length
  // characters is returned, a longer one gives nullopt. Reading one character at a time lets a
  // string end right before unreadable memory.
  for (size_t i = 0; i <= max_length; ++i) {
    const auto c = Read<char>(address + i);
    if (!c) return std::nullopt;
    if (*c == '\0') return text;
    text.push_back(*c);
  }
  return std::nullopt;
}

std::vector<ImportSlot> ImageView::Imports() const {
  std::vector<ImportSlot> slots;
  if (import_directory_ == 0) return slots;
  for (uint32_t i = 0; i < kMaxImportLibraries; ++i) {
    const auto descriptor = Read<IMAGE_IMPORT_DESCRIPTOR>(base_ + import_directory_ +
                                                          i * sizeof(IMAGE_IMPORT_DESCRIPTOR));
    // The table ends with a zeroed descriptor; one that cannot be read ends the walk as well.
    if (!descriptor || descriptor->Name == 0 || descriptor->FirstThunk == 0) break;
    const auto library = ReadString(base_ + descriptor->Name, kMaxImportName);
    // An unreadable library name drops that library only, and the walk goes on with the next.
    if (!library) continue;
    // The lookup table keeps the names; without it only addresses are left.
    const uint32_t names = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                               : descriptor->FirstThunk;
    for (uint32_t k = 0; k < kMaxImportsPerLibrary; ++k) {
      // The name table and the slot table run in parallel, so entry k of one describes slot k of
      // the other.
      const uintptr_t slot = base_ + descriptor->FirstThunk + k * 4;
      const auto entry = Read<uint32_t>(base_ + names + k * 4);
      if (!entry || *entry == 0 || !Readable(slot, 4)) break;
      std::string import_name;
      // The top bit marks an import by number, held in the low 16 bits: 0x80000011 becomes "#17".
      if ((*entry & IMAGE_ORDINAL_FLAG32) != 0) {
        import_name = "#" + std::to_string(*entry & 0xFFFF);
      } else if (descriptor->OriginalFirstThunk != 0) {
        // A two-byte hint stands before the name. When the name cannot be read the slot is still
        // listed, with an empty name.
        import_name = ReadString(base_ + *entry + 2, kMaxImportName).value_or("");
      }
      slots.push_back({.library = *library, .name = import_name, .slot = slot});
    }
  }
  return slots;
}
