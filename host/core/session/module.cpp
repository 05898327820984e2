#include "host/core/session/module.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "host/core/loading/file_kind.h"
#include "host/core/session/host_panel.h"
#include "host/core/session/library_intercept.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

namespace {

// The system's text for `error`. It cannot fill the text's inserts for us:
// "%1" names the file, any other goes.
std::string SystemMessage(DWORD error) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  std::string message = "Windows error " + std::to_string(error);
  std::string detail(text, length);
  for (size_t at = detail.find('%'); at != std::string::npos; at = detail.find('%', at)) {
    size_t end = at + 1;
    while (end < detail.size() && std::isdigit(static_cast<unsigned char>(detail[end]))) ++end;
    const std::string insert = detail.substr(at, end - at);
    const std::string filled = insert == "%1" ? "the file" : insert == "%" ? "%" : "";
    detail.replace(at, end - at, filled);
    at += filled.size();
  }
  for (size_t at; (at = detail.find("  ")) != std::string::npos;) detail.erase(at, 1);
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r' ||
                             detail.back() == ' ' || detail.back() == '.')) {
    detail.pop_back();
  }
  return detail.empty() ? message : message + ": " + detail;
}

// The full path as the system spells it: backslashes, and without the
// trailing dots and spaces the system drops from a name ("X.gau." opens
// X.gau), so that the file named is the one judged and loaded.
std::string FullFilePath(const std::string& path, const std::string& shown) {
  std::string system_path = path;
  std::replace(system_path.begin(), system_path.end(), '/', '\\');
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(system_path.c_str(), MAX_PATH, full, nullptr);
  if (length == 0) {
    throw HostError(shown,
                    "is not a file name the system takes (" + SystemMessage(GetLastError()) + ")");
  }
  if (length >= MAX_PATH) {
    throw HostError(shown, "names a file whose full path is longer than " +
                               std::to_string(MAX_PATH - 1) + " characters");
  }
  return std::string(full, length);
}

// The loader appends ".dll" to a name without extension unless it ends in a
// dot, so a file without extension is named with one.
std::string LoaderName(const std::string& full_path) {
  const size_t name_start = full_path.find_last_of('\\') + 1;
  return full_path.find('.', name_start) == std::string::npos ? full_path + "." : full_path;
}

void RefuseOtherMachines(const PeFile& file, const std::string& shown) {
  if (file.Is64Bit()) throw HostError(shown, "is a 64-bit module; gauges are 32-bit");
  if (file.machine != IMAGE_FILE_MACHINE_I386) {
    throw HostError(shown, "is a module for another machine (" + HexNumber(file.machine) +
                               "); gauges are 32-bit x86 modules");
  }
}

// Whether the file begins as every Windows library does.
bool StartsAsALibrary(const std::string& file) {
  const HANDLE handle =
      CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  char start[2] = {};
  DWORD read = 0;
  const bool whole = ReadFile(handle, start, sizeof start, &read, nullptr) && read == 2;
  CloseHandle(handle);
  return whole && start[0] == 'M' && start[1] == 'Z';
}

std::string LoadFailure(DWORD error, const std::string& file, const std::string& shown) {
  constexpr char kCannot[] = "cannot be loaded as a library";
  if (error == ERROR_DLL_INIT_FAILED) {
    return std::string(kCannot) + ": its entry point (DllMain) failed";
  }
  if (error == ERROR_BAD_EXE_FORMAT && StartsAsALibrary(file)) {
    return "is cut short or damaged: it begins as a Windows library but the system cannot load "
           "it (" +
           SystemMessage(error) + "); gaugehost check " + shown + " says what is wrong with it";
  }
  if (error == ERROR_BAD_EXE_FORMAT) {
    if (const auto text = TextFileProblemOf(file)) return "cannot be loaded: it " + *text;
    return std::string(kCannot) + " (" + SystemMessage(error) +
           "): it is not a Windows library, as a gauge module is";
  }
  return std::string(kCannot) + " (" + SystemMessage(error) + ")";
}

std::string LoadedFileName(HMODULE handle) {
  char name[MAX_PATH];
  const DWORD length = GetModuleFileNameA(handle, name, sizeof name);
  return length == 0 || length >= sizeof name ? "" : std::string(name, length);
}

// Drops the images that left the process behind the host's back (a module
// may free itself).
void ForgetImagesGone(KnownImages& known) {
  std::erase_if(known,
                [](const KnownImage& image) { return LoadedFileName(image.handle) != image.file; });
}

}  // namespace

std::string ModuleFilePath(const std::string& path) { return FullFilePath(path, ShownPath(path)); }

Module::Module(std::string path, std::string file_path, HMODULE handle, ImageView image)
    : handle_(handle),
      file_path_(std::move(file_path)),
      target_{.path = std::move(path), .image = std::move(image), .sound = &sound_} {}

std::string NoSuchFile(const std::string& path) {
  if (path.empty() || (path.back() != '.' && path.back() != ' ')) return "no such file";
  std::string meant = path;
  while (!meant.empty() && (meant.back() == '.' || meant.back() == ' ')) meant.pop_back();
  return "no such file: Windows drops a name's trailing dots and spaces, so this name means " +
         QuotedWord(meant) + ", which is not there (rename the file without them)";
}

std::unique_ptr<Module> Module::Load(const std::string& path, KnownImages& known) {
  return LoadFile(path, nullptr, known);
}

std::unique_ptr<Module> Module::LoadAvoiding(const std::string& path, AddressRange avoid,
                                             KnownImages& known) {
  return LoadFile(path, &avoid, known);
}

std::unique_ptr<Module> Module::LoadFile(const std::string& path, const AddressRange* avoid,
                                         KnownImages& known) {
  const std::string shown = ShownPath(path);
  // By its full path: a relative one would go through the library search,
  // which no longer holds the current directory once a sound directory is
  // chosen.
  const std::string file = FullFilePath(path, shown);
  if (const auto device = DeviceProblem(path))
    throw HostError(shown, *device + ", not a gauge module");
  const DWORD attributes = GetFileAttributesA(file.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw HostError(shown, NoSuchFile(path));
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw HostError(shown, "is a directory, not a gauge module");
  }
  // Before the loader sees it: for another machine it says only "bad format".
  if (const auto headers = ReadPeFile(file)) {
    RefuseOtherMachines(*headers, shown);
    // The loader would follow these wherever they point.
    if (const auto outside = DirectoryOutsideFile(*headers, file)) {
      throw HostError(shown, "damaged file, not loaded: " + *outside);
    }
  }

  ForgetImagesGone(known);
  void* reserved = nullptr;
  if (avoid != nullptr) {
    reserved =
        VirtualAlloc(reinterpret_cast<void*>(avoid->base), avoid->size, MEM_RESERVE, PAGE_NOACCESS);
  }
  // The entry point runs under the call guard: a fault, a hang or an end of
  // the process in it stops the load (ModuleStopped), named as such.
  const HMODULE handle =
      LoadGuarded(shown, LoaderName(file).c_str(), InterceptProcessEndingCalls, avoid != nullptr);
  const DWORD error = GetLastError();
  if (reserved != nullptr) VirtualFree(reserved, 0, MEM_RELEASE);
  if (handle == nullptr) throw HostError(shown, LoadFailure(error, file, shown));

  const auto image = ImageView::Of(handle);
  if (!image) throw HostError(shown, "not a gauge: its image headers cannot be read");
  std::unique_ptr<Module> module(new Module(shown, file, handle, *image));

  const auto linkage = reinterpret_cast<uintptr_t>(GetProcAddress(handle, "Linkage"));
  const auto import_table = reinterpret_cast<uintptr_t>(GetProcAddress(handle, "ImportTable"));
  if (linkage == 0) throw HostError(shown, "not a gauge: it exports no Linkage");
  if (import_table == 0) throw HostError(shown, "not a gauge: it exports no ImportTable");
  if (!image->Readable(linkage, sizeof(ModuleLinkage))) {
    throw HostError(shown, "not a gauge: its Linkage export is not a record inside the module");
  }
  if (!image->Writable(import_table, sizeof(ImportEntry) * kImportTableLength)) {
    throw HostError(shown,
                    "not a gauge: its ImportTable export is not writable data of the module");
  }
  module->linkage_address_ = linkage;
  module->import_table_address_ = import_table;
  const auto seen = std::find_if(known.begin(), known.end(), [handle](const KnownImage& image) {
    return image.handle == handle;
  });
  if (seen != known.end()) {
    module->import_table_at_load_ = seen->import_table_at_load;
  } else {
    std::memcpy(module->import_table_at_load_.data(), reinterpret_cast<const void*>(import_table),
                sizeof(ImportEntry) * kImportTableLength);
    known.push_back({.handle = handle,
                     .file = LoadedFileName(handle),
                     .import_table_at_load = module->import_table_at_load_});
  }

  // The table goes in before anything else of the host reaches the module.
  FillGuardZones(&module->panel_table_);
  FillHostPanelTable(&module->panel_table_.table);
  reinterpret_cast<ImportEntry*>(import_table)[0].table = &module->panel_table_.table;
  module->target_.panel_table = &module->panel_table_.table;
  module->target_.panel_zones = &module->panel_table_;
  module->target_.panel_table_as_written = &HostPanelTableAsWritten();
  InterceptLibraryCalls(module->image());
  return module;
}

bool Module::Unload(KnownImages& known) {
  const HMODULE image = handle_;
  FreeGuarded(target_, image);
  handle_ = nullptr;
  char name[MAX_PATH];
  const bool gone = GetModuleFileNameA(image, name, sizeof name) == 0;
  if (gone) {
    std::erase_if(known, [image](const KnownImage& seen) { return seen.handle == image; });
  }
  return gone;
}

std::string Module::FileStem() const {
  const std::string name = file_path_.substr(file_path_.find_last_of("\\/:") + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}
