// One loaded gauge module: its image, the host's table it was handed, its
// GaugeSound bookkeeping, and the only ways the host calls into it.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/pe_image.h"
#include "runtime/gauge_records.h"

// GaugeSound references the module took (LoadLibraryA that succeeded) and
// gave back (FreeLibrary); a FreeLibrary beyond what it took is a violation.
struct SoundReferences {
  int32_t taken = 0;
  int32_t given_back = 0;
  int32_t violations = 0;
  int32_t held() const { return taken - given_back; }
};

class Module {
 public:
  // Loads the file as a library, hands it the host's table before anything
  // else calls into it, and routes its library calls through the host.
  // Throws HostError when the file is missing, is no library or no gauge.
  static std::unique_ptr<Module> Load(const std::string& path);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // As the user wrote it; every message names the module by it.
  const std::string& path() const { return path_; }
  // The file name without its extension.
  std::string FileStem() const;
  HMODULE handle() const { return handle_; }
  const ImageView& image() const { return image_; }
  uintptr_t linkage_address() const { return linkage_address_; }
  uintptr_t import_table_address() const { return import_table_address_; }
  // ImportTable as the module held it before the host wrote into it.
  const std::array<ImportEntry, kImportTableLength>& import_table_at_load() const {
    return import_table_at_load_;
  }
  SoundReferences& sound() { return sound_; }
  const SoundReferences& sound() const { return sound_; }

  // The host's calls into the module. Each first makes sure the address is
  // code of the module (HostError if not) and that the callee removed its
  // own arguments, as the binding's calling convention has it.
  void CallRoutine(uintptr_t routine, const std::string& activity);
  void CallService(uintptr_t handler, uintptr_t gauge, uint32_t service_id,
                   const std::string& activity);
  FLOAT64 CallValue(uintptr_t callback, uintptr_t element, const std::string& activity);
  int32_t CallClick(uintptr_t handler, const PixelPoint& point, uint32_t mouse_flags,
                    const std::string& activity);

 private:
  Module(std::string path, HMODULE handle, ImageView image);
  void RequireCode(uintptr_t address, const std::string& what) const;

  std::string path_;
  HMODULE handle_;
  ImageView image_;
  uintptr_t linkage_address_ = 0;
  uintptr_t import_table_address_ = 0;
  std::array<ImportEntry, kImportTableLength> import_table_at_load_{};
  HostPanelTable panel_table_{};
  SoundReferences sound_;
};
