// A loaded module's image as the host may touch it: every read of a module
// record goes through here, so a wild pointer in a record becomes a reported
// problem instead of a fault inside the host.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/loading/image_memory.h"

// One entry of the module's import address table.
struct ImportSlot {
  std::string library;
  std::string name;  // "#N" for an import by ordinal, empty when unknown
  uintptr_t slot;    // address of the table entry the loader filled
};

// One entry of the module's export table.
struct ImageExport {
  std::string name;  // empty for an entry exported by ordinal alone
  uint32_t ordinal;
  uintptr_t address;
};

class ImageView {
 public:
  // Null when the headers do not describe an image.
  static std::optional<ImageView> Of(HMODULE module);

  uintptr_t base() const { return base_; }
  uint32_t size() const { return size_; }
  bool Contains(uintptr_t address, size_t length) const;

  // Inside the image and mapped with the access asked for, as the image's
  // memory map says (image_memory.h), which every copy of the view shares.
  bool Readable(uintptr_t address, size_t length) const;
  bool Writable(uintptr_t address, size_t length) const;
  // How many bytes from `address` on, inside the image, can be read.
  size_t ReadableRun(uintptr_t address) const;
  // Inside a section marked executable.
  bool IsCode(uintptr_t address) const;

  template <class T>
  std::optional<T> Read(uintptr_t address) const {
    if (!Readable(address, sizeof(T))) return std::nullopt;
    T value;
    std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
    return value;
  }

  // A zero-terminated string of at most `max_length` characters; null when it
  // runs out of readable memory or past the limit before its terminator.
  std::optional<std::string> ReadString(uintptr_t address, size_t max_length) const;

  // Where the module's calls into other libraries land.
  std::vector<ImportSlot> Imports() const;
  // What the module offers by name or ordinal.
  std::vector<ImageExport> Exports() const;

 private:
  struct Section {
    uint32_t start;  // relative to the base
    uint32_t end;
    uint32_t characteristics;
  };
  bool Mapped(uintptr_t address, size_t length, DWORD wanted_access) const;

  uintptr_t base_ = 0;
  uint32_t size_ = 0;
  uint32_t import_directory_ = 0;
  uint32_t import_directory_size_ = 0;
  uint32_t export_directory_ = 0;
  std::vector<Section> sections_;
  std::shared_ptr<ImageMemory> memory_;
};

// A module file's headers as they are on disk, read before the loader sees
// the file: the host refuses a module built for another machine in words of
// its own, and check judges the file itself (sections cut short, the
// relocations that let it load anywhere).
struct FileSection {
  std::string name;  // up to 8 characters, as the header holds it
  uint32_t virtual_address;
  uint32_t virtual_size;
  uint32_t raw_offset;  // where its data lies in the file
  uint32_t raw_size;
};

struct PeFile {
  uint64_t file_size;
  uint16_t machine;          // IMAGE_FILE_MACHINE_*
  uint16_t characteristics;  // IMAGE_FILE_*
  uint16_t magic;            // 0x10B for a 32-bit image, 0x20B for a 64-bit one
  // The rest only for a 32-bit image.
  uint32_t image_base;
  uint32_t size_of_image;
  uint32_t relocations_rva;  // the base relocation directory, 0 when none
  uint32_t relocations_size;
  uint32_t exports_rva = 0;  // the export directory, 0 when none
  uint32_t exports_size = 0;
  uint32_t imports_rva = 0;  // the import descriptors, 0 when none
  std::vector<FileSection> sections;

  // For a 64-bit machine or a 64-bit optional header.
  bool Is64Bit() const;
  // The section whose virtual range holds [rva, rva + length), if one does.
  const FileSection* SectionHolding(uint32_t rva, uint32_t length) const;
};

// Null when the file cannot be read or holds no PE headers (MZ, then PE).
std::optional<PeFile> ReadPeFile(const std::string& path);

// Why the loader must not be handed the file: its export directory, or a
// table or name it gives, or an import descriptor, or the library name or
// thunks one gives, lies outside the file's data ("its export directory at
// RVA 0x00F00000 lies outside the file"). Nullopt when all lie inside.
std::optional<std::string> DirectoryOutsideFile(const PeFile& file, const std::string& path);

// `length` bytes of the file from `offset`; fewer where the file ends first.
std::vector<uint8_t> ReadFileBytes(const std::string& path, uint64_t offset, uint32_t length);

// "KERNEL32.dll" and "kernel32.DLL" name the same library.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
