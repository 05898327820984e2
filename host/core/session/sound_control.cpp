#include "host/core/session/sound_control.h"

#include <winternl.h>

#include <array>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <string>

#include "host/core/text/host_error.h"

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
  // The names as the loop compares them, folded once.
  static const std::array<std::string, std::size(kSoundFiles)> files = [] {
    std::array<std::string, std::size(kSoundFiles)> lowered;
    for (size_t i = 0; i < lowered.size(); ++i) {
      for (const char* c = kSoundFiles[i]; *c != '\0'; ++c) {
        lowered[i] += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
      }
    }
    return lowered;
  }();
  for (const std::string& file : files) {
    if (file.size() > length) continue;
    // First where the name would start: at once for almost every entry.
    const size_t start = length - file.size();
    if (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/') continue;
    bool same = true;
    for (size_t i = 0; i < file.size() && same; ++i) {
      const wchar_t c = path[start + i];
      // ASCII folded inline: the runtime's towlower reads the locale each time.
      const wchar_t folded = c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A'))
                             : c < 0x80             ? c
                                                    : static_cast<wchar_t>(std::towlower(c));
      same = folded == static_cast<wchar_t>(static_cast<unsigned char>(file[i]));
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

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  return bytes;
}

}  // namespace

SoundControl::SoundControl(SessionState& session) : session_(session) {
  // Wide and unbounded: the host may live deeper than the 260 characters an
  // ANSI path can hold.
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) >=
         path.size()) {
    path.resize(path.size() * 2);
  }
  path.resize(length);
  host_directory_ = path.substr(0, path.find_last_of(L"\\/") + 1);
}

void SoundControl::Choose(SoundLibrary library, const std::string& where) {
  // Never the current directory: a GaugeSound there must not answer.
  SetDllDirectoryA(library == SoundLibrary::kSystem ? nullptr : "");
  if (const char* stand_in = SoundStandInFile(library)) {
    const std::wstring path =
        host_directory_ + L"sound\\" + std::wstring(stand_in, stand_in + std::strlen(stand_in));
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      throw HostError(where, "sound " + SoundLibraryName(library) + ": no file " + Utf8(path) +
                                 " (gaugehost.exe finds its GaugeSound stand-ins in sound\\ "
                                 "beside it)");
    }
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
  if (const HMODULE listed = ListedSoundLibrary()) {
    // The loader finds a library already in the process by its name first.
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(listed, path, MAX_PATH);
    library = length > 0 && length < MAX_PATH ? LoadLibraryW(path) : nullptr;
  } else if (SoundStandInFile(sound.library) != nullptr) {
    library = LoadLibraryW(sound.stand_in_path.c_str());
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

bool SoundLibraryFoundByName(const SoundState& sound) {
  // A name the loader does not hold costs a search of the disk under Wine:
  // the library in the process is asked for by its own file name, and with
  // none there only the one name the session's choice would load.
  if (const HMODULE listed = ListedSoundLibrary()) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(listed, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    const wchar_t* file = path + length;
    while (file > path && file[-1] != L'\\' && file[-1] != L'/') --file;
    return GetModuleHandleW(file) != nullptr;
  }
  const char* stand_in = SoundStandInFile(sound.library);
  return GetModuleHandleA(stand_in != nullptr ? stand_in : kSoundFiles[0]) != nullptr;
}

bool SoundLibraryListed() { return ListedSoundLibrary() != nullptr; }

void UnloadSoundLibrary() {
  for (int i = 0; i < 256; ++i) {
    const HMODULE library = ListedSoundLibrary();
    if (library == nullptr) return;
    FreeLibrary(library);
  }
}
