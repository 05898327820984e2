/*
 * Reads PE images in two forms: mapped by the loader, and as a file on disk. For a mapped module,
 * the headers are checked once and give the bounds, directories and sections; later reads of
 * records, strings, imports and exports first pass the bounds check and then the memory map. For a
 * file, the headers are copied into a buffer and picked apart there, and the resulting section
 * list translates RVAs into file offsets. That translation is what decides whether the export and
 * import tables really have data behind them before a load is tried.
 */
#include "host/core/loading/pe_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// Sane bounds for tables a damaged image could make endless.
constexpr uint32_t kMaxImportLibraries = 256;
constexpr uint32_t kMaxImportsPerLibrary = 4096;
constexpr size_t kMaxImportName = 256;
constexpr uint32_t kMaxExports = 4096;
// Headers and section table fit in this much of any image a linker writes.
constexpr uint32_t kFirstHeaderBytes = 4096;
constexpr uint32_t kMaxHeaderBytes = 64 * 1024;
constexpr uint32_t kMaxSections = 96;

// The headers live inside the image's first page, which the loader mapped.
std::optional<uint32_t> HeaderWord(uintptr_t base, uint32_t offset, uint32_t header_bytes) {
  if (offset + 4 > header_bytes) return std::nullopt;
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const void*>(base + offset), 4);
  return value;
}

}  // namespace

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  // ASCII letters folded inline, the rest as the C runtime folds them: the
  // runtime's tolower reads the thread's locale at every character, and a
  // GaugeSound name is compared at every update.
  const auto folded = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 'A' && byte <= 'Z') return byte + ('a' - 'A');
    return byte < 0x80 ? int{byte} : std::tolower(byte);
  };
  // The four-iterator form also compares lengths, so a name never equals its own prefix.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [&folded](char x, char y) { return x == y || folded(x) == folded(y); });
}

std::optional<ImageView> ImageView::Of(HMODULE module) {
  const auto base = reinterpret_cast<uintptr_t>(module);
  MEMORY_BASIC_INFORMATION region;
  if (base == 0 || VirtualQuery(module, &region, sizeof region) == 0) return std::nullopt;
  // Counts only the bytes from `base` to the end of the region that VirtualQuery reports, the
  // limit for every header read below.
  const auto header_bytes = static_cast<uint32_t>(std::min<uintptr_t>(
      region.RegionSize,
      reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize - base));
  if (header_bytes < sizeof(IMAGE_DOS_HEADER)) return std::nullopt;
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, module, sizeof dos);
  // e_lfanew is signed; a negative value would turn into a huge offset in the cast below.
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return std::nullopt;
  const auto nt_offset = static_cast<uint32_t>(dos.e_lfanew);
  // The offset is compared first, so that the subtraction cannot wrap below zero.
  if (nt_offset > header_bytes || header_bytes - nt_offset < sizeof(IMAGE_NT_HEADERS32)) {
    return std::nullopt;
  }
  IMAGE_NT_HEADERS32 nt;
  std::memcpy(&nt, reinterpret_cast<const void*>(base + nt_offset), sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE ||
      nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    return std::nullopt;
  }
  ImageView view;
  view.base_ = base;
  view.size_ = nt.OptionalHeader.SizeOfImage;
  view.memory_ = std::make_shared<ImageMemory>(base, view.size_);
  // A directory entry exists only when the count exceeds its index: the import entry has index 1,
  // so the count must be at least 2. Otherwise the field stays 0, which Imports takes as no
  // imports.
  if (nt.OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_IMPORT) {
    const auto& entry = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    view.import_directory_ = entry.VirtualAddress;
    view.import_directory_size_ = entry.Size;
  }
  if (nt.OptionalHeader.NumberOfRvaAndSizes > IMAGE_DIRECTORY_ENTRY_EXPORT) {
    view.export_directory_ =
        nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress;
  }
  // The section table follows the optional header, whose length is the one the file header states,
  // not the size of the structure here.
  const uint32_t sections_offset =
      nt_offset + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
  for (uint32_t i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
    const uint32_t at = sections_offset + i * sizeof(IMAGE_SECTION_HEADER);
    // Probing the last four bytes shows that the whole 40-byte header fits: for a header at 0x1F8
    // the probe is at 0x21C and needs 0x220 header bytes. The sections found before a cut are
    // kept.
    if (!HeaderWord(base, at + sizeof(IMAGE_SECTION_HEADER) - 4, header_bytes)) break;
    IMAGE_SECTION_HEADER section;
    std::memcpy(&section, reinterpret_cast<const void*>(base + at), sizeof section);
    // A section with no virtual size is taken to be as long as its raw data.
    const uint32_t length =
        section.Misc.VirtualSize != 0 ? section.Misc.VirtualSize : section.SizeOfRawData;
    view.sections_.push_back({.start = section.VirtualAddress,
                              .end = section.VirtualAddress + length,
                              .characteristics = section.Characteristics});
  }
  return view;
}

bool ImageView::Contains(uintptr_t address, size_t length) const {
  // Each subtraction comes after the comparison that keeps it from wrapping, and no sum is formed
  // that could overflow. In an image of 0x5000 bytes, 4 bytes at offset 0x4FFC fit and 8 do not. A
  // length of 0 is accepted even at the image's end.
  return address >= base_ && address - base_ <= size_ && length <= size_ - (address - base_);
}

bool ImageView::Mapped(uintptr_t address, size_t length, DWORD wanted_access) const {
  if (!Contains(address, length)) return false;
  // A view not made by Of has no map, so the system is asked directly.
  return memory_ != nullptr ? memory_->Grants(address, length, wanted_access)
                            : SystemGrants(address, length, wanted_access);
}

size_t ImageView::ReadableRun(uintptr_t address) const {
  if (!Contains(address, 1)) return 0;
  const size_t run = memory_ != nullptr ? memory_->ReadableRun(address)
                                        : SystemReadableRun(address, base_ + size_ - address);
  // The run is cut at the image's end, whatever lies readable behind it.
  return std::min<size_t>(run, base_ + size_ - address);
}

bool ImageView::Readable(uintptr_t address, size_t length) const {
  return Mapped(address, length, kReadAccess);
}

bool ImageView::Writable(uintptr_t address, size_t length) const {
  return Mapped(address, length, kWriteAccess);
}

bool ImageView::IsCode(uintptr_t address) const {
  if (!Contains(address, 1)) return false;
  // Goes by the section flags from the headers, not by the current page protection, so a page made
  // executable later does not count as code. An address between sections, or in the headers, is
  // not code either.
  const auto offset = static_cast<uint32_t>(address - base_);
  return std::any_of(sections_.begin(), sections_.end(), [offset](const Section& section) {
    return (section.characteristics & IMAGE_SCN_MEM_EXECUTE) != 0 && offset >= section.start &&
           offset < section.end;
  });
}

std::optional<std::string> ImageView::ReadString(uintptr_t address, size_t max_length) const {
  std::string text;
  // The bound is inclusive to leave room for the terminator: with a limit of 3, "abc" is returned
  // and "abcd" gives null. Each byte is checked on its own, so a string may end right before
  // unreadable memory.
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
    // The list ends at a descriptor without a name or an address table, the zero descriptor
    // included.
    if (!descriptor || descriptor->Name == 0 || descriptor->FirstThunk == 0) break;
    const auto library = ReadString(base_ + descriptor->Name, kMaxImportName);
    // An unreadable library name drops this descriptor alone; the ones after it are still read.
    if (!library) continue;
    // The lookup table keeps the names; without it only addresses are left.
    const uint32_t names = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                               : descriptor->FirstThunk;
    // The lookup table and the address table run in step: entry k of one names what the loader put
    // into entry k of the other. With FirstThunk 0x2000, entry 3 has its slot at base + 0x200C.
    for (uint32_t k = 0; k < kMaxImportsPerLibrary; ++k) {
      const uintptr_t slot = base_ + descriptor->FirstThunk + k * 4;
      const auto entry = Read<uint32_t>(base_ + names + k * 4);
      if (!entry || *entry == 0 || !Readable(slot, 4)) break;
      std::string import_name;
      if ((*entry & IMAGE_ORDINAL_FLAG32) != 0) {
        // The low 16 bits hold the ordinal: 0x80000010 becomes "#16".
        import_name = "#" + std::to_string(*entry & 0xFFFF);
      } else if (descriptor->OriginalFirstThunk != 0) {
        // The entry is the RVA of a two-byte hint followed by the name, hence the 2. An unreadable
        // name is left empty and the slot is still listed.
        import_name = ReadString(base_ + *entry + 2, kMaxImportName).value_or("");
      }
      slots.push_back({.library = *library, .name = import_name, .slot = slot});
    }
  }
  return slots;
}

std::vector<ImageExport> ImageView::Exports() const {
  std::vector<ImageExport> exports;
  if (export_directory_ == 0) return exports;
  const auto directory = Read<IMAGE_EXPORT_DIRECTORY>(base_ + export_directory_);
  if (!directory) return exports;
  const uint32_t functions = std::min<uint32_t>(directory->NumberOfFunctions, kMaxExports);
  const uint32_t names = std::min<uint32_t>(directory->NumberOfNames, kMaxExports);
  for (uint32_t i = 0; i < functions; ++i) {
    const auto rva = Read<uint32_t>(base_ + directory->AddressOfFunctions + 4 * i);
    if (!rva) break;
    if (*rva == 0) continue;  // a gap in the ordinals
    std::string name;
    // Names and functions are joined through the ordinal table: its element k holds the function
    // index that name k belongs to. The search runs for each function and stops at the first name
    // it can read, so a function exported under two names is listed once.
    for (uint32_t k = 0; k < names && name.empty(); ++k) {
      const auto index = Read<uint16_t>(base_ + directory->AddressOfNameOrdinals + 2 * k);
      if (!index || *index != i) continue;
      const auto name_rva = Read<uint32_t>(base_ + directory->AddressOfNames + 4 * k);
      if (name_rva) name = ReadString(base_ + *name_rva, kMaxImportName).value_or("");
    }
    // The ordinal table's indexes do not include Base, but the published ordinal does: with Base
    // 1, index 4 is ordinal 5.
    exports.push_back({.name = name, .ordinal = directory->Base + i, .address = base_ + *rva});
  }
  return exports;
}

bool PeFile::Is64Bit() const {
  // Either field is enough, so a header whose machine and magic disagree still counts as 64-bit.
  return magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC || machine == IMAGE_FILE_MACHINE_AMD64 ||
         machine == IMAGE_FILE_MACHINE_ARM64 || machine == IMAGE_FILE_MACHINE_IA64;
}

const FileSection* PeFile::SectionHolding(uint32_t rva, uint32_t length) const {
  for (const FileSection& section : sections) {
    // The larger of the two sizes counts, so raw data beyond the virtual size is held as well. The
    // pointer returned points into `sections` and lasts only while that vector is unchanged.
    const uint32_t size = std::max(section.virtual_size, section.raw_size);
    if (rva >= section.virtual_address && rva - section.virtual_address <= size &&
        length <= size - (rva - section.virtual_address)) {
      return &section;
    }
  }
  return nullptr;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t offset, uint32_t length) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes(length);
  // A file that did not open fails here too, and gives an empty result.
  if (!file.seekg(static_cast<std::streamoff>(offset))) return {};
  file.read(reinterpret_cast<char*>(bytes.data()), length);
  // A short read still reports how much arrived: 20 bytes asked at offset 90 of a 100-byte file
  // give 10.
  bytes.resize(static_cast<size_t>(file.gcount()));
  return bytes;
}

std::optional<PeFile> ReadPeFile(const std::string& path) {
  // Opening at the end lets tellg give the file's size.
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return std::nullopt;
  PeFile pe{};
  pe.file_size = static_cast<uint64_t>(file.tellg());
  // One page holds the headers of any image a linker of ours writes; more
  // is read only for a section table beyond it.
  std::vector<uint8_t> headers = ReadFileBytes(path, 0, kFirstHeaderBytes);
  const auto fits = [&headers](uint32_t offset, uint32_t bytes) {
    return offset <= headers.size() && bytes <= headers.size() - offset;
  };
  // Starts from 0 so that a two-byte field leaves the upper half clear. The lambdas hold `headers`
  // by reference and so see the longer buffer when it is read again below.
  const auto word = [&](uint32_t offset, uint32_t bytes) -> std::optional<uint32_t> {
    if (bytes > 4 || !fits(offset, bytes)) return std::nullopt;
    uint32_t value = 0;
    std::memcpy(&value, headers.data() + offset, bytes);
    return value;
  };
  const auto mz = word(0, 2);
  const auto nt = word(offsetof(IMAGE_DOS_HEADER, e_lfanew), 4);
  // PE headers starting beyond 2048 might not end within the first page, so more is read. A first
  // read that came back short already holds the whole file, and reading again would gain nothing.
  if (nt && *nt > kFirstHeaderBytes / 2 && headers.size() == kFirstHeaderBytes) {
    headers = ReadFileBytes(path, 0, kMaxHeaderBytes);
  }
  // An empty optional is unequal to the signature, so an offset beyond the buffer is refused here
  // as well.
  if (!mz || *mz != IMAGE_DOS_SIGNATURE || !nt || word(*nt, 4) != IMAGE_NT_SIGNATURE) {
    return std::nullopt;
  }
  const uint32_t file_header = *nt + 4;
  const uint32_t optional_header = file_header + sizeof(IMAGE_FILE_HEADER);
  const auto machine = word(file_header + offsetof(IMAGE_FILE_HEADER, Machine), 2);
  const auto section_count = word(file_header + offsetof(IMAGE_FILE_HEADER, NumberOfSections), 2);
  const auto optional_size =
      word(file_header + offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader), 2);
  const auto characteristics = word(file_header + offsetof(IMAGE_FILE_HEADER, Characteristics), 2);
  const auto magic = word(optional_header, 2);
  if (!machine || !section_count || !optional_size || !characteristics || !magic) {
    return std::nullopt;
  }
  pe.machine = static_cast<uint16_t>(*machine);
  pe.characteristics = static_cast<uint16_t>(*characteristics);
  pe.magic = static_cast<uint16_t>(*magic);
  // Other images return with machine, characteristics and magic set, which is all Is64Bit needs;
  // sections stay empty and the remaining header fields 0.
  if (pe.magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) return pe;

  // A field beyond the buffer reads as 0, which for a directory means there is none.
  const auto field = [&](size_t offset) {
    return word(optional_header + static_cast<uint32_t>(offset), 4).value_or(0);
  };
  pe.image_base = field(offsetof(IMAGE_OPTIONAL_HEADER32, ImageBase));
  pe.size_of_image = field(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfImage));
  if (field(offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes)) >
      IMAGE_DIRECTORY_ENTRY_BASERELOC) {
    const size_t entry = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) +
                         IMAGE_DIRECTORY_ENTRY_BASERELOC * sizeof(IMAGE_DATA_DIRECTORY);
    pe.relocations_rva = field(entry + offsetof(IMAGE_DATA_DIRECTORY, VirtualAddress));
    pe.relocations_size = field(entry + offsetof(IMAGE_DATA_DIRECTORY, Size));
  }
  const auto directory = [&](uint32_t index) {
    return offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory) + index * sizeof(IMAGE_DATA_DIRECTORY);
  };
  const uint32_t directories = field(offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes));
  if (directories > IMAGE_DIRECTORY_ENTRY_EXPORT) {
    pe.exports_rva = field(directory(IMAGE_DIRECTORY_ENTRY_EXPORT));
    pe.exports_size = field(directory(IMAGE_DIRECTORY_ENTRY_EXPORT) + 4);
  }
  if (directories > IMAGE_DIRECTORY_ENTRY_IMPORT) {
    pe.imports_rva = field(directory(IMAGE_DIRECTORY_ENTRY_IMPORT));
  }
  const uint32_t table = optional_header + *optional_size;
  const uint32_t table_end = table + std::min<uint32_t>(*section_count, kMaxSections) *
                                         static_cast<uint32_t>(sizeof(IMAGE_SECTION_HEADER));
  // With PE headers at 0x80 and an optional header of 224 bytes, the table starts at 376. At 40
  // bytes each, 93 sections end exactly at 4096, while 96 end at 4216 and need the longer read.
  if (table_end > headers.size() && headers.size() == kFirstHeaderBytes) {
    headers = ReadFileBytes(path, 0, std::min(table_end, kMaxHeaderBytes));
  }
  for (uint32_t i = 0; i < std::min<uint32_t>(*section_count, kMaxSections); ++i) {
    const uint32_t at = table + i * sizeof(IMAGE_SECTION_HEADER);
    if (!fits(at, sizeof(IMAGE_SECTION_HEADER))) break;
    IMAGE_SECTION_HEADER section;
    std::memcpy(&section, headers.data() + at, sizeof section);
    const char* name = reinterpret_cast<const char*>(section.Name);
    // A name of eight characters fills the field without a terminating zero, so the length is
    // bounded.
    pe.sections.push_back({.name = std::string(name, strnlen(name, IMAGE_SIZEOF_SHORT_NAME)),
                           .virtual_address = section.VirtualAddress,
                           .virtual_size = section.Misc.VirtualSize,
                           .raw_offset = section.PointerToRawData,
                           .raw_size = section.SizeOfRawData});
  }
  return pe;
}

namespace {

// Where [rva, rva + length) lies in the file, when a section's data there
// holds all of it.
std::optional<uint64_t> FileOffsetOf(const PeFile& file, uint32_t rva, uint32_t length) {
  // Only raw data counts, since the part of a section beyond it has no bytes in the file. For a
  // section at RVA 0x1000 with 0x200 raw bytes at file offset 0x400, 4 bytes at 0x1010 lie at
  // 0x410, but 4 bytes at 0x11FE run past the data and give null. The sums are 64-bit and cannot
  // wrap.
  for (const FileSection& section : file.sections) {
    if (rva < section.virtual_address) continue;
    const uint64_t into = rva - section.virtual_address;
    if (into + length > section.raw_size) continue;
    const uint64_t offset = section.raw_offset + into;
    // The section table may promise data that a file cut short no longer has.
    if (offset + length > file.file_size) return std::nullopt;
    return offset;
  }
  return std::nullopt;
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t word = 0;
  // Bytes that could not be read give 0.
  if (at + 4 <= bytes.size()) std::memcpy(&word, bytes.data() + at, 4);
  return word;
}

std::string Outside(const std::string& what, uint32_t rva) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(rva));
  return what + " at RVA " + text + " lies outside the file";
}

}  // namespace

std::optional<std::string> DirectoryOutsideFile(const PeFile& file, const std::string& path) {
  if (file.exports_rva != 0) {
    const uint32_t length = sizeof(IMAGE_EXPORT_DIRECTORY);
    const auto at = FileOffsetOf(file, file.exports_rva, length);
    if (!at) return Outside("its export directory", file.exports_rva);
    const auto directory = ReadFileBytes(path, *at, length);
    const uint32_t functions =
        WordAt(directory, offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfFunctions));
    const uint32_t names = WordAt(directory, offsetof(IMAGE_EXPORT_DIRECTORY, NumberOfNames));
    // Lengths are 64-bit so that a large count does not wrap: 0x40000001 entries of 4 bytes make
    // 0x100000004, not 4. For the name only its first byte is checked.
    const struct {
      const char* what;
      size_t field;
      uint64_t length;
    } tables[] = {
        {"its export directory's name", offsetof(IMAGE_EXPORT_DIRECTORY, Name), 1},
        {"its export table of functions", offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfFunctions),
         uint64_t{functions} * 4},
        {"its export table of names", offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNames),
         uint64_t{names} * 4},
        {"its export table of ordinals", offsetof(IMAGE_EXPORT_DIRECTORY, AddressOfNameOrdinals),
         uint64_t{names} * 2},
    };
    for (const auto& table : tables) {
      const uint32_t rva = WordAt(directory, table.field);
      // An empty table may have no address; one that gives an address is still checked.
      if (table.length == 0 && rva == 0) continue;
      // Comparing with the file size comes before the cast to 32 bits, which would cut off the
      // upper half of the length.
      if (table.length > file.file_size ||
          !FileOffsetOf(file, rva, static_cast<uint32_t>(table.length))) {
        return Outside(table.what, rva);
      }
    }
  }
  if (file.imports_rva != 0) {
    constexpr uint32_t kDescriptor = sizeof(IMAGE_IMPORT_DESCRIPTOR);
    constexpr uint32_t kMostDescriptors = 256;
    for (uint32_t index = 0; index < kMostDescriptors; ++index) {
      const uint32_t rva = file.imports_rva + index * kDescriptor;
      const auto at = FileOffsetOf(file, rva, kDescriptor);
      const std::string descriptor = "its import descriptor " + std::to_string(index + 1);
      // The closing zero descriptor must lie in the file too, since each one is located before it
      // is read.
      if (!at) return Outside(descriptor, rva);
      const auto bytes = ReadFileBytes(path, *at, kDescriptor);
      const uint32_t lookup = WordAt(bytes, offsetof(IMAGE_IMPORT_DESCRIPTOR, OriginalFirstThunk));
      const uint32_t name = WordAt(bytes, offsetof(IMAGE_IMPORT_DESCRIPTOR, Name));
      const uint32_t thunks = WordAt(bytes, offsetof(IMAGE_IMPORT_DESCRIPTOR, FirstThunk));
      if (lookup == 0 && name == 0 && thunks == 0) break;
      if (!FileOffsetOf(file, name, 1)) return Outside(descriptor + "'s library name", name);
      // Only the first entry of the address table and of the lookup table is checked, not their
      // full length.
      if (!FileOffsetOf(file, thunks, 4)) return Outside(descriptor + "'s address table", thunks);
      if (lookup != 0 && !FileOffsetOf(file, lookup, 4)) {
        return Outside(descriptor + "'s lookup table", lookup);
      }
    }
  }
  return std::nullopt;
}
