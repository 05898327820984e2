// instruction_count_probe: the instruction counter of
// host/core/instruction_count.h at work under Wine, on its fixture module
// and on a shipped module.
//   instruction_count_probe fixture FIXTURE.gau
//       counts each fixture function twice: one line per function, then
//       whether the fixture's code and page protections are as they were
//   instruction_count_probe fault FIXTURE.gau
//       counts a function that faults after a call out; the fault must
//       reach this program's unhandled-exception filter (exit code 3)
//   instruction_count_probe modules GAUGESOUND.dll FILE.gau...
//       after one uncounted update, counts two updates of each gauge module
//       (PreUpdate, its element's value callback, PreDraw) for each of two
//       sets of variable values, then whether the module's code is as it was
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/core/instruction_count.h"
#include "runtime/gauge_records.h"

namespace {

using FixtureFn = int32_t (*)(void*);
using StdcallFixtureFn = int32_t(GAUGE_CALL*)(int32_t);

struct ImageRange {
  uintptr_t begin;
  uintptr_t end;
};

ImageRange RangeOf(HMODULE module) {
  const auto base = reinterpret_cast<uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  return {base, base + nt->OptionalHeader.SizeOfImage};
}

// The bytes and page protections of the module's executable sections.
struct CodeSnapshot {
  std::vector<uint8_t> bytes;
  std::vector<DWORD> protections;
  bool operator==(const CodeSnapshot&) const = default;
};

CodeSnapshot SnapshotCode(HMODULE module) {
  const auto base = reinterpret_cast<uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  CodeSnapshot snapshot;
  for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if ((section->Characteristics & IMAGE_SCN_MEM_EXECUTE) == 0) continue;
    const auto* start = reinterpret_cast<const uint8_t*>(base + section->VirtualAddress);
    snapshot.bytes.insert(snapshot.bytes.end(), start, start + section->Misc.VirtualSize);
    for (uint32_t page = 0; page < section->Misc.VirtualSize; page += 4096) {
      MEMORY_BASIC_INFORMATION region;
      VirtualQuery(start + page, &region, sizeof region);
      snapshot.protections.push_back(region.Protect);
    }
  }
  return snapshot;
}

const char* EndName(CountEnd end) {
  switch (end) {
    case CountEnd::kReturned:
      return "ended by return";
    case CountEnd::kJumpedOut:
      return "ended by a jump out";
    case CountEnd::kNotEntered:
      return "never entered";
    case CountEnd::kNotFinished:
      return "not finished";
  }
  return "?";
}

// The call guards: StepIntoNextCall is the last thing before the call.
__attribute__((noinline)) int32_t SteppedFixture(FixtureFn function, void* argument) {
  StepIntoNextCall();
  return function(argument);
}

__attribute__((noinline)) int32_t SteppedStdcall(StdcallFixtureFn function, int32_t argument) {
  StepIntoNextCall();
  return function(argument);
}

__attribute__((noinline)) void SteppedService(ServiceHandlerFn handler, uint32_t service_id) {
  StepIntoNextCall();
  handler(nullptr, service_id, nullptr);
}

__attribute__((noinline)) FLOAT64 SteppedValue(ValueCallbackFn callback,
                                               const ElementHeader* element) {
  StepIntoNextCall();
  return callback(element);
}

// The host function the fixture calls out to: enough work of its own that
// counting it would show.
int32_t outside_runs = 0;
__attribute__((noinline)) int32_t Outside() {
  ++outside_runs;
  volatile int32_t sum = 0;
  for (int32_t i = 0; i < 25; ++i) sum = sum + i;
  return sum == 300 ? 40 : -1;
}

// Not in any module: a call to it never enters the image.
__attribute__((noinline)) int32_t HostOnly(void*) { return 13; }

HMODULE LoadOrExit(const char* path) {
  const HMODULE module = LoadLibraryA(path);
  if (module == nullptr) {
    std::fprintf(stderr, "error: %s: cannot be loaded (Windows error %lu)\n", path, GetLastError());
    std::exit(2);
  }
  return module;
}

template <class Function>
Function EntryOrExit(HMODULE module, const char* name) {
  const FARPROC entry = GetProcAddress(module, name);
  if (entry == nullptr) {
    std::fprintf(stderr, "error: the module exports no %s\n", name);
    std::exit(2);
  }
  return reinterpret_cast<Function>(reinterpret_cast<void*>(entry));
}

// One fixture function as the test sees it.
struct FixtureCase {
  const char* name;
  enum Argument { kNone, kOutside, kOutsideCell } argument;
};

int ProbeFixture(const char* path) {
  const HMODULE fixture = LoadOrExit(path);
  const ImageRange image = RangeOf(fixture);
  const CodeSnapshot before = SnapshotCode(fixture);
  static FixtureFn outside_cell = [](void*) { return Outside(); };
  const FixtureCase cases[] = {
      {"StraightRun", FixtureCase::kNone},    {"CountedLoop", FixtureCase::kNone},
      {"NestedCall", FixtureCase::kNone},     {"OneCallOut", FixtureCase::kOutside},
      {"TwoCallsOut", FixtureCase::kOutside}, {"CallThroughThunk", FixtureCase::kOutsideCell},
      {"TailJumpOut", FixtureCase::kOutside}, {"RepReturn", FixtureCase::kNone},
  };
  for (const FixtureCase& fixture_case : cases) {
    const auto function = EntryOrExit<FixtureFn>(fixture, fixture_case.name);
    void* argument = nullptr;
    if (fixture_case.argument == FixtureCase::kOutside) {
      argument = reinterpret_cast<void*>(&Outside);
    } else if (fixture_case.argument == FixtureCase::kOutsideCell) {
      argument = &outside_cell;
    }
    InstructionCount counts[2];
    int32_t results[2];
    for (int round = 0; round < 2; ++round) {
      ArmInstructionCount(image.begin, image.end);
      results[round] = SteppedFixture(function, argument);
      counts[round] = DisarmInstructionCount();
    }
    std::printf("%s: %llu instructions, again %llu, %u calls out, result %d, again %d, %s\n",
                fixture_case.name, static_cast<unsigned long long>(counts[0].instructions),
                static_cast<unsigned long long>(counts[1].instructions), counts[0].calls_out,
                results[0], results[1], EndName(counts[0].end));
  }

  const auto stdcall_function = EntryOrExit<StdcallFixtureFn>(fixture, "StdcallReturn@4");
  ArmInstructionCount(image.begin, image.end);
  const int32_t stdcall_result = SteppedStdcall(stdcall_function, 41);
  const InstructionCount stdcall_count = DisarmInstructionCount();
  std::printf("StdcallReturn: %llu instructions, result %d, %s\n",
              static_cast<unsigned long long>(stdcall_count.instructions), stdcall_result,
              EndName(stdcall_count.end));

  // A call that goes to the host's own code counts nothing.
  ArmInstructionCount(image.begin, image.end);
  const int32_t host_result = SteppedFixture(HostOnly, nullptr);
  const InstructionCount host_count = DisarmInstructionCount();
  std::printf("host function: %llu instructions, result %d, %s\n",
              static_cast<unsigned long long>(host_count.instructions), host_result,
              EndName(host_count.end));

  // Not armed: the guard's StepIntoNextCall does nothing.
  const int32_t unarmed_result = SteppedFixture(EntryOrExit<FixtureFn>(fixture, "OneCallOut"),
                                                reinterpret_cast<void*>(&Outside));
  std::printf("not armed: result %d\n", unarmed_result);

  std::printf("outside ran %d times\n", outside_runs);
  const CodeSnapshot after = SnapshotCode(fixture);
  std::printf("fixture code after every count: %s\n",
              after.bytes == before.bytes ? "unchanged" : "changed");
  std::printf("fixture code page protections after every count: %s\n",
              after.protections == before.protections ? "unchanged" : "changed");
  return 0;
}

LONG WINAPI ReportFault(EXCEPTION_POINTERS* exception) {
  std::printf("fault reported: exception 0x%08lX\n", exception->ExceptionRecord->ExceptionCode);
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}

int ProbeFault(const char* path) {
  const HMODULE fixture = LoadOrExit(path);
  const ImageRange image = RangeOf(fixture);
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(ReportFault);
  ArmInstructionCount(image.begin, image.end);
  SteppedFixture(EntryOrExit<FixtureFn>(fixture, "FaultAfterCallOut"),
                 reinterpret_cast<void*>(&Outside));
  const InstructionCount count = DisarmInstructionCount();
  std::printf("no fault: %llu instructions, %s\n",
              static_cast<unsigned long long>(count.instructions), EndName(count.end));
  return 0;
}

// --- a shipped module ----------------------------------------------------

std::map<VariableToken, FLOAT64> variable_values;
FLOAT64 every_other_value = 0.0;
std::vector<HostEventId> events_sent;
int32_t refreshes = 0;

uint32_t GAUGE_CALL TriggerEvent(HostEventId event, uint32_t) {
  events_sent.push_back(event);
  return 0;
}

void WriteValue(ModuleVariable* variable) {
  const auto found = variable_values.find(variable->token);
  variable->value = found == variable_values.end() ? every_other_value : found->second;
}

uint32_t GAUGE_CALL RefreshVariable(ModuleVariable* variable) {
  ++refreshes;
  WriteValue(variable);
  return 0;
}

// A module may call slots 36 and 40 only.
void GAUGE_CALL UnusedSlot() {
  std::fprintf(stderr, "error: the module called a host slot no module may use\n");
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), 1);
}

HostPanelTable panel_table;

// What one stepped call into the module counted; exits when it did not end
// by the module's return.
uint64_t Counted(const char* what) {
  const InstructionCount count = DisarmInstructionCount();
  if (count.end != CountEnd::kReturned) {
    std::fprintf(stderr, "error: counting %s: %s\n", what, EndName(count.end));
    std::exit(1);
  }
  return count.instructions;
}

struct UpdateCount {
  uint64_t pre_update;
  uint64_t value;
  uint64_t pre_draw;
  uint64_t total() const { return pre_update + value + pre_draw; }
  bool operator==(const UpdateCount&) const = default;
};

// What one update calls, found through the Linkage: the service handler and
// the face's one child (a needle or an icon) with its value callback. Both
// kinds keep the callback at the same offset.
struct GaugeParts {
  ServiceHandlerFn service_handler;
  ElementHeader* element;
  ValueCallbackFn value_callback;
};

GaugeParts FindParts(HMODULE module, const char* path) {
  const auto* linkage = EntryOrExit<const ModuleLinkage*>(module, "Linkage");
  const GaugeDefinition* gauge = linkage->gauge_list[0];
  ElementHeader* element = (*gauge->root_element)->children[0];
  if (element->kind == kElementNeedle) {
    return {gauge->service_handler, element,
            reinterpret_cast<NeedleElement*>(element)->value_callback};
  }
  if (element->kind == kElementIcon) {
    return {gauge->service_handler, element,
            reinterpret_cast<IconElement*>(element)->value_callback};
  }
  std::fprintf(stderr, "error: %s: the face's first child is neither needle nor icon\n", path);
  std::exit(2);
}

UpdateCount CountUpdate(const ImageRange& image, const GaugeParts& parts, FLOAT64* shown) {
  UpdateCount count{};
  ArmInstructionCount(image.begin, image.end);
  SteppedService(parts.service_handler, kServicePreUpdate);
  count.pre_update = Counted("PreUpdate");
  // The host refreshes the element's source before calling its callback.
  WriteValue(&parts.element->source);
  ArmInstructionCount(image.begin, image.end);
  *shown = SteppedValue(parts.value_callback, parts.element);
  count.value = Counted("the value callback");
  ArmInstructionCount(image.begin, image.end);
  SteppedService(parts.service_handler, kServicePreDraw);
  count.pre_draw = Counted("PreDraw");
  return count;
}

std::string EventList() {
  std::string text;
  char one[16];
  for (HostEventId event : events_sent) {
    std::snprintf(one, sizeof one, " 0x%X", event);
    text += one;
  }
  return text.empty() ? " none" : text;
}

std::string FileName(const char* path) {
  const std::string text = path;
  return text.substr(text.find_last_of("/\\") + 1);
}

void FillPanelTable() {
  for (HostEntryFn& slot : panel_table.slots_0_to_35) slot = UnusedSlot;
  for (HostEntryFn& slot : panel_table.slots_37_to_39) slot = UnusedSlot;
  for (HostEntryFn& slot : panel_table.slots_41_to_63) slot = UnusedSlot;
  panel_table.trigger_event = TriggerEvent;
  panel_table.refresh_variable = RefreshVariable;
}

// Variable values for the updates: the front RPM gauge's low-throttle event
// condition, and the values the native bench refreshes with.
struct Setting {
  const char* name;
  std::map<VariableToken, FLOAT64> values;
  FLOAT64 every_other;
};

void ProbeOneModule(const char* path) {
  const HMODULE module = LoadOrExit(path);
  const std::string name = FileName(path);
  const ImageRange image = RangeOf(module);
  EntryOrExit<ImportEntry*>(module, "ImportTable")[0].table = &panel_table;
  const GaugeParts parts = FindParts(module, path);
  const CodeSnapshot before = SnapshotCode(module);
  parts.service_handler(nullptr, kServicePreInitialize, nullptr);
  // One update uncounted: the first PreDraw runs a gauge's first-draw step,
  // which no later update does.
  parts.service_handler(nullptr, kServicePreUpdate, nullptr);
  WriteValue(&parts.element->source);
  parts.value_callback(parts.element);
  parts.service_handler(nullptr, kServicePreDraw, nullptr);

  const Setting settings[] = {
      {"73 = 5, 390 = 1500, others 0", {{73, 5.0}, {390, 1500.0}}, 0.0},
      {"every variable 1234.5, as the native bench", {}, 1234.5},
  };
  for (const Setting& setting : settings) {
    variable_values = setting.values;
    every_other_value = setting.every_other;
    UpdateCount updates[2];
    for (int update = 0; update < 2; ++update) {
      events_sent.clear();
      refreshes = 0;
      FLOAT64 shown = 0.0;
      updates[update] = CountUpdate(image, parts, &shown);
      std::printf(
          "%s (%s): update %d: PreUpdate %llu + value %llu + PreDraw %llu = %llu module "
          "instructions; %d refreshes, events%s, value %g\n",
          name.c_str(), setting.name, update + 1,
          static_cast<unsigned long long>(updates[update].pre_update),
          static_cast<unsigned long long>(updates[update].value),
          static_cast<unsigned long long>(updates[update].pre_draw),
          static_cast<unsigned long long>(updates[update].total()), refreshes, EventList().c_str(),
          shown);
    }
    std::printf("%s (%s): updates 1 and 2 counted %s\n", name.c_str(), setting.name,
                updates[0] == updates[1] ? "the same" : "differently");
  }
  std::printf("%s: code after every count: %s\n", name.c_str(),
              SnapshotCode(module) == before ? "unchanged" : "changed");
}

int ProbeModules(const char* sound_library, char** paths, int count) {
  // Loaded first, so the modules' lookups by name find it.
  LoadOrExit(sound_library);
  FillPanelTable();
  for (int i = 0; i < count; ++i) ProbeOneModule(paths[i]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  int code = 2;
  if (mode == "fixture" && argc == 3) {
    code = ProbeFixture(argv[2]);
  } else if (mode == "fault" && argc == 3) {
    code = ProbeFault(argv[2]);
  } else if (mode == "modules" && argc >= 4) {
    code = ProbeModules(argv[2], argv + 3, argc - 3);
  } else {
    std::fprintf(stderr,
                 "usage: instruction_count_probe fixture FIXTURE.gau | fault FIXTURE.gau |\n"
                 "       modules GAUGESOUND.dll FILE.gau...\n");
  }
  std::fflush(stdout);
  return code;
}
