#include "host/core/sound_control.h"

#include <winternl.h>

#include <cwctype>

#include "host/core/host_error.h"

namespace {

constexpr char kSoundLibrary[] = "GaugeSound";

// The loader's entry for GaugeSound, found by the file name it was loaded
// from; null when it is not in the process.
HMODULE ListedSoundLibrary() {
  static constexpr wchar_t kFileName[] = L"gaugesound.dll";
  constexpr size_t kLength = sizeof kFileName / sizeof kFileName[0] - 1;
  // The process's PEB sits at fs:0x30 on i386 (NtCurrentTeb's inline read of
  // the same trips the compiler's bounds check).
  const PEB* peb = nullptr;
  asm("movl %%fs:0x30, %0" : "=r"(peb));
  const LIST_ENTRY* head = &peb->Ldr->InMemoryOrderModuleList;
  for (const LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
    const auto* entry = CONTAINING_RECORD(link, LDR_DATA_TABLE_ENTRY, InMemoryOrderLinks);
    const UNICODE_STRING& path = entry->FullDllName;
    const size_t length = path.Length / sizeof(wchar_t);
    if (path.Buffer == nullptr || length < kLength) continue;
    const wchar_t* name = path.Buffer + length - kLength;
    if (length > kLength && name[-1] != L'\\' && name[-1] != L'/') continue;
    bool same = true;
    for (size_t i = 0; i < kLength && same; ++i) same = std::towlower(name[i]) == kFileName[i];
    if (same) return static_cast<HMODULE>(entry->DllBase);
  }
  return nullptr;
}

}  // namespace

SoundControl::SoundControl(SessionState& session) : session_(session) {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string host_path(path, length);
  host_directory_ = host_path.substr(0, host_path.find_last_of("\\/") + 1);
}

void SoundControl::Choose(SoundLibrary library, const std::string& where) {
  switch (library) {
    case SoundLibrary::kSystem:
      SetDllDirectoryA(nullptr);
      session_.sound.library = library;
      return;
    case SoundLibrary::kAbsent:
      // Also takes the current directory out of the search.
      SetDllDirectoryA("");
      session_.sound.library = library;
      return;
    case SoundLibrary::kPresent:
    case SoundLibrary::kNoTerminate:
      break;
  }
  const std::string directory = host_directory_ + "sound\\" + SoundLibraryName(library);
  const DWORD attributes = GetFileAttributesA(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw HostError(where, "sound " + SoundLibraryName(library) + ": no directory " + directory +
                               " (gaugehost.exe finds its test libraries in sound\\present and "
                               "sound\\no-terminate beside it)");
  }
  SetDllDirectoryA(directory.c_str());
  session_.sound.library = library;
}

void SoundControl::HostLoad() {
  const HMODULE library = LoadLibraryA(kSoundLibrary);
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

bool SoundLibraryCannotBeFound(SoundLibrary chosen) {
  return chosen == SoundLibrary::kAbsent && !SoundLibraryListed();
}

bool SoundLibraryFoundByName() { return GetModuleHandleA(kSoundLibrary) != nullptr; }

bool SoundLibraryListed() { return ListedSoundLibrary() != nullptr; }

void UnloadSoundLibrary() {
  for (int i = 0; i < 256; ++i) {
    const HMODULE library = ListedSoundLibrary();
    if (library == nullptr) return;
    FreeLibrary(library);
  }
}
