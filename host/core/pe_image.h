// A loaded module's image as the host may touch it: every read of a module
// record goes through here, so a wild pointer in a record becomes a reported
// problem instead of a fault inside the host.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One entry of the module's import address table.
struct ImportSlot {
  std::string library;
  std::string name;  // "#N" for an import by ordinal, empty when unknown
  uintptr_t slot;    // address of the table entry the loader filled
};

class ImageView {
 public:
  // Null when the headers do not describe an image.
  static std::optional<ImageView> Of(HMODULE module);

  uintptr_t base() const { return base_; }
  uint32_t size() const { return size_; }
  bool Contains(uintptr_t address, size_t length) const;

  // Inside the image and mapped with the access asked for.
  bool Readable(uintptr_t address, size_t length) const;
  bool Writable(uintptr_t address, size_t length) const;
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
  std::vector<Section> sections_;
};

// "KERNEL32.dll" and "kernel32.DLL" name the same library.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
