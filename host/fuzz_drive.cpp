#include "host/fuzz_drive.h"

#include <io.h>
#include <winternl.h>

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <cwctype>

#include "host/host_error.h"
#include "host/trace.h"
#include "host/value_text.h"

// Loaded by its full path: once SetDllDirectoryA has pointed the search at
// a GaugeSound, a relative path is no longer looked up from the current
// directory, and a reload would not find the file.
DrivenGauge::DrivenGauge(std::string path) : path_(std::move(path)) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path_.c_str(), sizeof full, full, nullptr);
  load_path_ = length > 0 && length < sizeof full ? std::string(full, length) : path_;
  Load();
}

void DrivenGauge::Load() {
  module_ = Module::Load(load_path_);
  walk_ = WalkGauge(*module_);
  if (!walk_.problems.empty()) throw HostError(path_, "not a gauge: " + walk_.problems.front());
  const auto name =
      module_->image().ReadString(reinterpret_cast<uintptr_t>(walk_.definition.gauge_name), 256);
  if (!name) throw HostError(path_, "not a gauge: its gauge name cannot be read");
  gauge_name_ = *name;
  module_->CallRoutine(reinterpret_cast<uintptr_t>(walk_.linkage.initialise),
                       "the Linkage's initialise routine");
}

bool DrivenGauge::Reload() {
  module_->CallRoutine(reinterpret_cast<uintptr_t>(walk_.linkage.release),
                       "the Linkage's release routine");
  const HMODULE image = module_->handle();
  FreeLibrary(image);
  module_.reset();
  char name[MAX_PATH];
  const bool gone = GetModuleFileNameA(image, name, sizeof name) == 0;
  Load();
  return gone;
}

void DrivenGauge::Service(uint32_t service_id, const std::string& activity) {
  module_->CallService(reinterpret_cast<uintptr_t>(walk_.definition.service_handler),
                       walk_.definition_address, service_id, activity);
}

void DrivenGauge::Elements(const model::PanelValues& values, const std::string& activity,
                           model::Outcome* seen) {
  for (size_t i = 0; i < walk_.elements.size(); ++i) {
    const WalkedElement& element = walk_.elements[i];
    const uintptr_t callback = element.value_callback();
    if (callback == 0) continue;
    const VariableToken token = element.header.source.token;
    if (token != 0) {
      const uintptr_t source = element.address + offsetof(ElementHeader, source);
      if (!module_->image().Writable(source, sizeof(ModuleVariable))) {
        throw HostError(path_, "element " + std::to_string(i) + "'s source record " +
                                   HexNumber(source) + " is not writable data of the module");
      }
      // Bits, not a double: a copy through the x87 stack would quiet a
      // signalling NaN before the module saw it.
      const uint64_t bits = values.Bits(token);
      std::memcpy(reinterpret_cast<char*>(source) + offsetof(ModuleVariable, value), &bits,
                  sizeof bits);
    }
    const FLOAT64 value = module_->CallValue(callback, element.address, activity);
    seen->value_bits = std::bit_cast<uint64_t>(value);
    if (element.icon) seen->frame = model::FrameShown(value, element.icon->frame_count);
  }
}

void DrivenGauge::Click(PixelPoint point, uint32_t mouse_flags, bool match_flags,
                        const std::string& activity, model::Outcome* seen) {
  for (const WalkedMouseEntry& walked : walk_.mouse_entries) {
    const MouseEntry& entry = walked.entry;
    if (entry.kind != kMouseClickArea) continue;
    const model::ClickArea area{.left = entry.box.left,
                                .top = entry.box.top,
                                .width = entry.box.width,
                                .height = entry.box.height,
                                .mouse_flags = entry.mouse_flags};
    if (!area.Holds(point.x, point.y)) continue;
    if (match_flags && (entry.mouse_flags & mouse_flags) == 0) continue;
    const auto handler = reinterpret_cast<uintptr_t>(entry.handler.click);
    if (handler == 0) return;
    seen->click_result = module_->CallClick(handler, point, mouse_flags, activity);
    return;
  }
}

model::Outcome TracedOutcome() {
  const ActionRecord& record = RunTrace().current();
  model::Outcome seen;
  seen.refreshes.assign(record.refreshes.begin(), record.refreshes.end());
  for (const SentEvent& event : record.events) {
    seen.events.push_back({.id = event.id, .parameter = event.parameter});
  }
  for (const LibraryCall& call : record.library_calls) seen.library_calls.push_back(call.Spelled());
  return seen;
}

namespace {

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

int quiet_saved_stdout = -1;

}  // namespace

bool SoundLibraryListed() { return ListedSoundLibrary() != nullptr; }

void UnloadSoundLibrary() {
  for (int i = 0; i < 256; ++i) {
    const HMODULE library = ListedSoundLibrary();
    if (library == nullptr) return;
    FreeLibrary(library);
  }
}

// Closing the descriptor makes every write fail at once inside the C
// runtime; a null device would still cost a round trip per line under Wine.
// Nothing may open a file meanwhile, or it would get descriptor 1.
QuietStdout::QuietStdout() {
  std::fflush(stdout);
  saved_ = _dup(_fileno(stdout));
  if (saved_ >= 0) _close(_fileno(stdout));
  quiet_saved_stdout = saved_;
}

QuietStdout::~QuietStdout() {
  quiet_saved_stdout = -1;
  if (saved_ < 0) return;
  std::fflush(stdout);
  _dup2(saved_, 1);
  _close(saved_);
  std::clearerr(stdout);
}

void QuietStdout::Print(const std::string& line) {
  if (quiet_saved_stdout < 0) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return;
  }
  const std::string text = line + "\n";
  _write(quiet_saved_stdout, text.data(), static_cast<unsigned>(text.size()));
}
