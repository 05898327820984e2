#include "host/core/sound_control.h"

#include <winternl.h>

#include <array>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <string_view>

#include "host/core/host_error.h"

namespace {

constexpr char kSoundLibrary[] = "GaugeSound";

// The file names GaugeSound can have in the process: the real library's
// and the host's stand-ins'.
const char* const kSoundFiles[] = {"GaugeSound.dll", SoundStandInFile(SoundLibrary::kPresent),
                                   SoundStandInFile(SoundLibrary::kNoTerminate)};

// Whether the path's last part is one of kSoundFiles: every update looks
// GaugeSound up in the loader's list, so each entry is turned away by one
// character where it can be.
bool IsSoundLibraryPath(const wchar_t* path, size_t length) {
  static const std::array<std::string_view, std::size(kSoundFiles)> files = [] {
    std::array<std::string_view, std::size(kSoundFiles)> views;
    for (size_t i = 0; i < views.size(); ++i) views[i] = kSoundFiles[i];
    return views;
  }();
  for (const std::string_view file : files) {
    if (file.size() > length) continue;
    // First where the name would start: at once for almost every entry.
    const size_t start = length - file.size();
    if (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/') continue;
    bool same = true;
    for (size_t i = 0; i < file.size() && same; ++i) {
      same = std::towlower(path[start + i]) ==
             static_cast<wchar_t>(std::tolower(static_cast<unsigned char>(file[i])));
    }
    if (same) return true;
  }
  return false;
}

// The loader's entry for GaugeSound, found by the file name it was loaded
// from; null when it is not in the process.
HMODULE ListedSoundLibrary() {
  // The process's PEB sits at fs:0x30 on i386 (NtCurrentTeb's inline read of
  // the same trips the compiler's bounds check).
  const PEB* peb = nullptr;
  asm("movl %%fs:0x30, %0" : "=r"(peb));
  const LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
  for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
    const auto* entry = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
    const UNICODE_STRING& path = entry->FullDllName;
    const size_t length = path.Length / sizeof(wchar_t);
    if (path.Buffer == nullptr) continue;
    if (IsSoundLibraryPath(path.Buffer, length)) {
      return static_cast<HMODULE>(entry->DllBase);
    }
  }
  return nullptr;
}

}  // namespace

SoundControl::SoundControl(SessionState& session) : session_(session) {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string host_path(path, length);
  // Keeps the trailing separator. Without any separator npos + 1 wraps to 0 and the directory is
  // empty.
  host_directory_ = host_path.substr(0, host_path.find_last_of("\\/") + 1);
}

void SoundControl::Choose(SoundLibrary library, const std::string& where) {
  // Never the current directory: a GaugeSound there must not answer.
  SetDllDirectoryA(library == SoundLibrary::kSystem ? nullptr : "");
  if (const char* stand_in = SoundStandInFile(library)) {
    const std::string path = host_directory_ + "sound\\" + stand_in;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw HostError(where, "sound " + SoundLibraryName(library) + ": no file " + path +
                                 " (gaugehost.exe finds its GaugeSound stand-ins in sound\\ "
                                 "beside it)");
    }
    // Stored only after the file was found, as is the choice below, so a throw leaves the earlier
    // library and path in the session.
    session_.sound.stand_in_path = path;
  }
  session_.sound.library = library;
}

void SoundControl::HostLoad() {
  DWORD error = 0;
  const HMODULE library = LoadSoundLibraryByName(session_.sound, kSoundLibrary, &error);
  if (library != nullptr) host_references_.push_back(library);
  session_.log.Note(std::string("host LoadLibraryA GaugeSound -> ") +
                    (library != nullptr ? "loaded" : "null"));
}

void SoundControl::HostFree() {
  // Giving back only what HostLoad took keeps the host from using up a reference the module holds.
  if (host_references_.empty()) {
    session_.log.Note("host holds no GaugeSound reference to give back");
    return;
  }
  FreeLibrary(host_references_.back());
  host_references_.pop_back();
  session_.log.Note("host FreeLibrary GaugeSound");
}

HMODULE LoadSoundLibraryByName(const SoundState& sound, const char* name, DWORD* error) {
  HMODULE library = nullptr;
  // Comes before the choice is looked at, so even `absent` yields a library that is still loaded.
  if (const HMODULE listed = ListedSoundLibrary()) {
    // The loader finds a library already in the process by its name first.
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(listed, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut, so it is not used. Loading by the full path
    // adds a reference to the listed module.
    library = length > 0 && length < MAX_PATH ? LoadLibraryW(path) : nullptr;
  } else if (SoundStandInFile(sound.library) != nullptr) {
    library = LoadLibraryA(sound.stand_in_path.c_str());
  } else if (sound.library == SoundLibrary::kAbsent) {
    *error = ERROR_MOD_NOT_FOUND;
    return nullptr;
  } else {
    library = LoadLibraryA(name);
  }
  *error = library != nullptr ? 0 : GetLastError();
  return library;
}

HMODULE ListedSoundLibraryHandle() { return ListedSoundLibrary(); }

bool SoundLibraryFoundByName() {
  for (const char* file : kSoundFiles) {
    if (GetModuleHandleA(file) != nullptr) return true;
  }
  return false;
}

bool SoundLibraryListed() { return ListedSoundLibrary() != nullptr; }

void UnloadSoundLibrary() {
  // One FreeLibrary drops one reference, so the list is read again each time; the bound ends the
  // loop for a library that stays listed however often it is freed.
  for (int i = 0; i < 256; ++i) {
    const HMODULE library = ListedSoundLibrary();
    if (library == nullptr) return;
    FreeLibrary(library);
  }
}
