/*
 * Loads a gauge module from disk, checks that it has the two exports the host works through, and
 * hooks it up to the host. Load turns the given path into one the Windows loader takes, loads it,
 * and validates the image and the exports before writing into the module. Each refusal is a
 * HostError under the path as the caller gave it. The Module then holds the handle and the host's
 * panel table until Unload clears the handle.
 */
#include "host/core/module.h"

#include <cstring>

#include "host/core/host_error.h"
#include "host/core/host_panel.h"
#include "host/core/library_intercept.h"
#include "host/core/value_text.h"

namespace {

// The loader wants backslashes, and appends ".dll" to a name with no
// extension unless it ends in a dot.
std::string SystemPath(const std::string& path) {
  std::string system_path = path;
  for (char& c : system_path) {
    if (c == '/') c = '\\';
  }
  // With no separator, find_last_of gives npos and the + 1 wraps to 0, so the whole string is the
  // name. Only the last part is searched: "a.b/rpm" becomes "a.b\rpm.".
  const size_t name_start = system_path.find_last_of("\\:") + 1;
  if (system_path.find('.', name_start) == std::string::npos) system_path += '.';
  return system_path;
}

std::string SystemMessage(DWORD error) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  // FormatMessageA returns 0 when it has no text for the code; the number alone is then the
  // message.
  std::string message = "Windows error " + std::to_string(error);
  std::string detail(text, length);
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r' ||
                             detail.back() == ' ' || detail.back() == '.')) {
    detail.pop_back();
  }
  return detail.empty() ? message : message + ": " + detail;
}

}  // namespace

Module::Module(std::string path, HMODULE handle, ImageView image)
    : handle_(handle), target_{.path = std::move(path), .image = std::move(image), .sound = {}} {}

std::unique_ptr<Module> Module::Load(const std::string& path) {
  const std::string system_path = SystemPath(path);
  const DWORD attributes = GetFileAttributesA(system_path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) throw HostError(path, "no such file");
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw HostError(path, "is a directory, not a gauge module");
  }
  // By its full path: a relative one would go through the library search,
  // which no longer holds the current directory once a sound directory is
  // chosen.
  char full_path[MAX_PATH];
  // The call returns 0 on failure and the size it needs when the buffer is too small, so only a
  // length below MAX_PATH means full_path was filled.
  const DWORD full_length = GetFullPathNameA(system_path.c_str(), MAX_PATH, full_path, nullptr);
  const bool have_full = full_length > 0 && full_length < MAX_PATH;
  const HMODULE handle = LoadGuarded(path, have_full ? full_path : system_path.c_str());
  if (handle == nullptr) {
    throw HostError(path, "cannot be loaded as a library (" + SystemMessage(GetLastError()) + ")");
  }
  const auto image = ImageView::Of(handle);
  if (!image) throw HostError(path, "not a gauge: its image headers cannot be read");
  std::unique_ptr<Module> module(new Module(path, handle, *image));

  const auto linkage = reinterpret_cast<uintptr_t>(GetProcAddress(handle, "Linkage"));
  const auto import_table = reinterpret_cast<uintptr_t>(GetProcAddress(handle, "ImportTable"));
  if (linkage == 0) throw HostError(path, "not a gauge: it exports no Linkage");
  if (import_table == 0) throw HostError(path, "not a gauge: it exports no ImportTable");
  if (!image->Readable(linkage, sizeof(ModuleLinkage))) {
    throw HostError(path, "not a gauge: its Linkage export is not a record inside the module");
  }
  // Writable, not just readable, because entry 0 is overwritten below.
  if (!image->Writable(import_table, sizeof(ImportEntry) * kImportTableLength)) {
    throw HostError(path, "not a gauge: its ImportTable export is not writable data of the module");
  }
  module->linkage_address_ = linkage;
  module->import_table_address_ = import_table;
  // Copied before entry 0 is replaced, so the copy keeps the pointer the module was loaded with.
  std::memcpy(module->import_table_at_load_.data(), reinterpret_cast<const void*>(import_table),
              sizeof(ImportEntry) * kImportTableLength);

  // The table goes in before anything else of the host reaches the module.
  FillHostPanelTable(&module->panel_table_);
  // The module now points into this Module object, which therefore must neither move nor die while
  // the module can still call through the table.
  reinterpret_cast<ImportEntry*>(import_table)[0].table = &module->panel_table_;
  module->target_.panel_table = &module->panel_table_;
  InterceptLibraryCalls(module->image());
  return module;
}

bool Module::Unload() {
  // A copy, because the last query needs the old handle: a null one would ask about the running
  // program. The result is true only when no module answers to the handle any more.
  const HMODULE image = handle_;
  FreeGuarded(target_, image);
  handle_ = nullptr;
  char name[MAX_PATH];
  return GetModuleFileNameA(image, name, sizeof name) == 0;
}

std::string Module::FileStem() const {
  const std::string& path = target_.path;
  const std::string name = path.substr(path.find_last_of("/\\:") + 1);
  // Only the last extension goes: "gauges/rpm.v2.dll" gives "rpm.v2".
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}
