// One loaded gauge module: its image, the host's table it was handed, its
// GaugeSound bookkeeping, and the only ways the host calls into it.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/calls/panel_table_zone.h"
#include "host/core/loading/pe_image.h"
#include "host/core/session/call_guard.h"
#include "host/core/session/session_state.h"
#include "runtime/gauge_records.h"

// "no such file", and for a name ending in a dot or a space why: Windows
// drops those, so "X.gau." means X.gau, which a Linux folder may not hold.
std::string NoSuchFile(const std::string& path);

// A range of addresses, as a loaded image takes one.
struct AddressRange {
  uintptr_t base;
  uint32_t size;
};

// An image a session loaded and has not seen leave the process, with its
// ImportTable as it was before the host first wrote into it. Loaded again
// while still in the process, a module holds the host table of its earlier
// load there, which is no module's own.
struct KnownImage {
  HMODULE handle;
  std::string file;  // as the loader names it, to know the image again
  std::array<ImportEntry, kImportTableLength> import_table_at_load;
};
using KnownImages = std::vector<KnownImage>;

// The file `path` names, as Load opens it: its full path as the system
// spells it. Throws HostError, as Load does, for a name the system does not
// take.
std::string ModuleFilePath(const std::string& path);

class Module {
 public:
  // Loads the file as a library by its full path (its entry point under the
  // call guard), hands it the host's table before anything else calls into
  // it, and routes its library calls through the host. Throws HostError when
  // the file is missing, is no library, is built for another machine (a
  // 64-bit module), its entry point fails, or it is no gauge; ModuleStopped
  // when its entry point stopped the load (a fault, a hang, the process
  // ended).
  //
  // Any name the system takes names its file: relative or absolute, with
  // forward or back slashes, a trailing dot dropped as the system drops it
  // ("X.gau." is X.gau), and a name without extension is that file, not
  // NAME.dll. A file still in the process from an earlier Load of the
  // session (`known`: one FreeLibrary did not free) is loaded again as it
  // was first found: its ImportTable as the module held it, a fresh host
  // table. A session loads each file through HostSession, which loads it
  // once.
  static std::unique_ptr<Module> Load(const std::string& path, KnownImages& known);
  // As Load, with `avoid` reserved while the loader places the image, so that
  // it must put it elsewhere and apply the module's relocations. Loads it
  // where it can when the range cannot be reserved (something holds it).
  static std::unique_ptr<Module> LoadAvoiding(const std::string& path, AddressRange avoid,
                                              KnownImages& known);
  // A module stays loaded until the process ends or Unload: modules are
  // loaded side by side, and unloading one runs its code outside every
  // scenario line.
  ~Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  // FreeLibrary by the host, the entry point under the call guard. False
  // when the image is still in the process afterwards (someone else holds
  // it), so its state could survive; it then stays in `known`.
  bool Unload(KnownImages& known);

  // As the user wrote it (escaped, see ShownPath); every message names the
  // module by it.
  const std::string& path() const { return target_.path; }
  // The file the loader opened: its full path as the system spells it.
  const std::string& file_path() const { return file_path_; }
  // The file's name without its extension.
  std::string FileStem() const;
  HMODULE handle() const { return handle_; }
  const ImageView& image() const { return target_.image; }
  uintptr_t linkage_address() const { return linkage_address_; }
  uintptr_t import_table_address() const { return import_table_address_; }
  // ImportTable as the module held it before the host wrote into it.
  const std::array<ImportEntry, kImportTableLength>& import_table_at_load() const {
    return import_table_at_load_;
  }
  // Its GaugeSound counts, which every instance of it shares.
  const SoundReferences& sound() const { return sound_; }

  // The host's calls into the module, through the call guard.
  void CallRoutine(uintptr_t routine, const std::string& activity) {
    ::CallRoutine(target_, routine, activity);
  }
  void CallService(uintptr_t handler, uintptr_t gauge, uint32_t service_id,
                   const std::string& activity) {
    ::CallService(target_, handler, gauge, service_id, activity);
  }
  FLOAT64 CallValue(uintptr_t callback, uintptr_t element, const std::string& activity) {
    return ::CallValue(target_, callback, element, activity);
  }
  int32_t CallClick(uintptr_t handler, const PixelPoint& point, uint32_t mouse_flags,
                    const std::string& activity) {
    return ::CallClick(target_, handler, point, mouse_flags, activity);
  }

 private:
  Module(std::string path, std::string file_path, HMODULE handle, ImageView image);
  static std::unique_ptr<Module> LoadFile(const std::string& path, const AddressRange* avoid,
                                          KnownImages& known);

  HMODULE handle_;
  std::string file_path_;
  SoundReferences sound_;
  CallTarget target_;
  uintptr_t linkage_address_ = 0;
  uintptr_t import_table_address_ = 0;
  std::array<ImportEntry, kImportTableLength> import_table_at_load_{};
  ZonedPanelTable panel_table_{};
};
