#include "host/bench/bench.h"

#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "host/core/calls/host_image_guard.h"
#include "host/core/panel/gauge_panel.h"
#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_file.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/panel/scratch_session.h"
#include "host/core/session/call_guard.h"
#include "host/core/session/call_log.h"
#include "host/core/session/sound_control.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/picture/gauge_picture.h"
#include "host/picture/png_writer.h"

namespace {

constexpr uint64_t kWarmUpdates = 200;
// Updates whose instructions are counted one by one, after the timed ones.
constexpr int kCountedUpdates = 3;

// A plain reading on every variable the gauge reads, so that each update
// takes its ordinary path (no NaN, nothing past a bound).
constexpr double kReading = 1200.0;

double Seconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// PreUpdate, the elements, PreDraw: what the host does per update.
void Update(HostSession& session, PanelGauge& gauge) {
  session.log().BeginAction();
  gauge.Update(" in bench");
}

// The module's own instructions in one update, counted on the shipped code;
// nullopt when a count was not whole or two updates differed.
std::optional<uint64_t> InstructionsPerUpdate(HostSession& session, PanelGauge& gauge) {
  std::optional<uint64_t> figure;
  for (int i = 0; i < kCountedUpdates; ++i) {
    InstructionTally tally;
    session.SetInstructionTally(&tally);
    Update(session, gauge);
    session.SetInstructionTally(nullptr);
    if (tally.incomplete != 0 || (figure && *figure != tally.instructions)) return std::nullopt;
    figure = tally.instructions;
  }
  return figure;
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

constexpr char kInBench[] = " in bench";

// The host's own VirtualQuery calls, counted while the bench points the
// host's import of it here (RebindHostImport): the one system call a panel
// update could make many times.
using VirtualQueryFn = SIZE_T(WINAPI*)(const void*, MEMORY_BASIC_INFORMATION*, SIZE_T);
struct QueryCounter {
  VirtualQueryFn real = nullptr;
  uint64_t calls = 0;
};
QueryCounter& Queries() {
  static QueryCounter counter;
  return counter;
}
SIZE_T WINAPI CountedVirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info,
                                  SIZE_T size) {
  ++Queries().calls;
  return Queries().real(address, info, size);
}

// The host's VirtualQuery calls in `updates` runs of `update`.
template <class Update>
double QueriesPer(uint64_t updates, Update update) {
  const uintptr_t real =
      RebindHostImport("VirtualQuery", reinterpret_cast<uintptr_t>(&CountedVirtualQuery));
  if (real == 0) return -1;
  Queries().real = reinterpret_cast<VirtualQueryFn>(real);
  // A call of the bench's own first, to show that the counter sees them.
  Queries().calls = 0;
  MEMORY_BASIC_INFORMATION info;
  VirtualQuery(&info, &info, sizeof info);
  const bool counting = Queries().calls == 1;
  Queries().calls = 0;
  for (uint64_t i = 0; i < updates; ++i) update();
  const uint64_t calls = Queries().calls;
  RebindHostImport("VirtualQuery", real);
  return counting ? static_cast<double>(calls) / static_cast<double>(updates) : -1;
}

// The guard's checks in `updates` runs of `update`, each timed by the
// time stamp counter against the clock: "guard checks per update: 33
// calls; import table 33 (0.41 us), ...".
template <class Update>
std::string GuardChecksPer(uint64_t updates, Update update) {
  ResetGuardChecks(true);
  const double start = Seconds();
  const uint64_t start_cycles = __rdtsc();
  for (uint64_t i = 0; i < updates; ++i) update();
  const double seconds = Seconds() - start;
  const auto cycles = static_cast<double>(__rdtsc() - start_cycles);
  const GuardCheckFigures figures = GuardChecks();
  ResetGuardChecks(false);
  const double per = static_cast<double>(updates);
  std::string text = "guard checks per update: " + Fixed(figures.calls / per, 0) + " calls";
  for (size_t i = 0; i < kGuardCheckCount; ++i) {
    const double micros = figures.cycles[i] / cycles * seconds * 1e6 / per;
    text += std::string(i == 0 ? "; " : ", ") + GuardCheckName(static_cast<GuardCheck>(i)) + " " +
            Fixed(figures.runs[i] / per, 0) + " (" + Fixed(micros, 2) + " us)";
  }
  return text;
}

void UpdatePanel(GaugePanel& panel) {
  panel.BeginAction();
  panel.Update(kEveryInstance, kInBench);
}

// Each needle's source and the source values that take it across its
// whole scale (ReadNeedle), so that a render can find every needle moved.
struct NeedleSweep {
  VariableToken token;
  double from, to;
};

std::vector<NeedleSweep> NeedleSweeps(GaugePanel& panel) {
  std::vector<NeedleSweep> sweeps;
  for (const PanelInstance& instance : panel.instances()) {
    PanelGauge& gauge = panel.GaugeOf(instance);
    const auto& elements = gauge.walk().elements;
    for (size_t i = 0; i < elements.size(); ++i) {
      if (!elements[i].needle || elements[i].header.source.token == 0) continue;
      std::string problem;
      const auto reading = ReadNeedle(gauge, i, kInBench, problem);
      if (reading) sweeps.push_back({elements[i].header.source.token, reading->from, reading->to});
    }
  }
  return sweeps;
}

// Render `step` of a sweep as the preview plays one: every needle's source
// from one end of its scale to the other and back in 240 steps (4 s at 60
// updates a second), then a panel update.
void SweepStep(GaugePanel& panel, HostSession& session, const std::vector<NeedleSweep>& sweeps,
               uint64_t step) {
  const double phase = static_cast<double>(step % 240) / 240.0;
  const double share = phase < 0.5 ? phase * 2 : 2 - phase * 2;
  for (const NeedleSweep& sweep : sweeps) {
    session.variables().Set(sweep.token, sweep.from + (sweep.to - sweep.from) * share);
  }
  UpdatePanel(panel);
}

// "12 renders/s (200 renders in 0.016 s)"
std::string Rate(uint64_t count, double seconds, const char* what) {
  return Fixed(static_cast<double>(count) / seconds, 0) + " " + what + "/s (" +
         std::to_string(count) + " " + what + " in " + Fixed(seconds, 3) + " s)";
}

// --- the modules' own cost, beside the host's --------------------------------
// The same panel update with each instance's PreUpdate, value callbacks and
// PreDraw called straight, the host out of the way: its panel table's
// RefreshVariable and TriggerEvent and the module's GetModuleHandleA
// pointed at stand-ins that do only what the module needs (the reading, an
// answer, the GaugeSound handle), as natively in bench/update_cost.cpp.
// Only after the guarded updates, which met every module's calls first.

struct BareHost {
  HMODULE sound = nullptr;
};
BareHost& Bare() {
  static BareHost host;
  return host;
}
uint32_t GAUGE_CALL BareRefresh(ModuleVariable* variable) {
  variable->value = kReading;
  return 1;
}
uint32_t GAUGE_CALL BareEvent(HostEventId, uint32_t) { return 1; }
HMODULE WINAPI BareGetModuleHandle(const char*) { return Bare().sound; }

// Sets the word at `address`, writable or not, and says what it was.
uintptr_t SetWord(uintptr_t address, uintptr_t value) {
  auto* cell = reinterpret_cast<uintptr_t*>(address);
  DWORD protection = 0;
  VirtualProtect(cell, sizeof *cell, PAGE_READWRITE, &protection);
  const uintptr_t previous = *cell;
  *cell = value;
  VirtualProtect(cell, sizeof *cell, protection, &protection);
  return previous;
}

// One instance's update, called straight.
struct BareUpdate {
  ServiceHandlerFn handler;
  const GaugeDefinition* gauge;
  std::vector<std::pair<ValueCallbackFn, const ElementHeader*>> values;
};

// While it lasts, the stand-ins are in place; then everything as it was.
class BareModules {
 public:
  explicit BareModules(GaugePanel& panel) {
    Bare().sound = ListedSoundLibraryHandle();
    for (const LoadedModule* module : panel.modules()) {
      // The host's panel table, where the host handed it to the module.
      HostPanelTable* const table =
          reinterpret_cast<const ImportEntry*>(module->module().import_table_address())->table;
      if (table == nullptr) continue;
      Swap(reinterpret_cast<uintptr_t>(&table->refresh_variable),
           reinterpret_cast<uintptr_t>(&BareRefresh));
      Swap(reinterpret_cast<uintptr_t>(&table->trigger_event),
           reinterpret_cast<uintptr_t>(&BareEvent));
      for (const ImportSlot& import : module->module().image().Imports()) {
        if (import.name == "GetModuleHandleA") {
          Swap(import.slot, reinterpret_cast<uintptr_t>(&BareGetModuleHandle));
        }
      }
    }
    for (const PanelInstance& instance : panel.instances()) {
      const GaugeWalk& walk = panel.modules()[instance.module]->walk();
      BareUpdate update{.handler = walk.definition.service_handler,
                        .gauge = reinterpret_cast<const GaugeDefinition*>(walk.definition_address),
                        .values = {}};
      for (const WalkedElement& element : walk.elements) {
        if (element.value_callback() == 0) continue;
        update.values.emplace_back(reinterpret_cast<ValueCallbackFn>(element.value_callback()),
                                   reinterpret_cast<const ElementHeader*>(element.address));
      }
      updates_.push_back(std::move(update));
    }
  }
  ~BareModules() {
    for (auto swap = swaps_.rbegin(); swap != swaps_.rend(); ++swap) {
      SetWord(swap->first, swap->second);
    }
  }
  BareModules(const BareModules&) = delete;
  BareModules& operator=(const BareModules&) = delete;

  void Update() const {
    for (const BareUpdate& update : updates_) {
      update.handler(update.gauge, kServicePreUpdate, nullptr);
      for (const auto& [callback, element] : update.values) sink_ = callback(element);
      update.handler(update.gauge, kServicePreDraw, nullptr);
    }
  }

 private:
  void Swap(uintptr_t address, uintptr_t value) {
    swaps_.push_back({address, SetWord(address, value)});
  }

  std::vector<std::pair<uintptr_t, uintptr_t>> swaps_;
  std::vector<BareUpdate> updates_;
  mutable volatile FLOAT64 sink_ = 0;
};

// Nanoseconds per panel update, guarded and bare, side by side: five rounds,
// each `updates` guarded updates and then as many bare ones, the best round
// of each kept, so that both figures are taken alike and a slow moment of
// the machine falls on both.
struct SideBySide {
  double guarded_ns = 0;
  double bare_ns = 0;
};
SideBySide GuardedAndBare(GaugePanel& panel, uint64_t updates) {
  constexpr int kRounds = 5;
  SideBySide best;
  for (int round = 0; round < kRounds; ++round) {
    const double start = Seconds();
    for (uint64_t i = 0; i < updates; ++i) UpdatePanel(panel);
    const double guarded = Seconds() - start;
    double bare = 0;
    {
      // The stand-ins only between the guarded rounds: the guard would
      // take them for the module's own writes into the host's table.
      const BareModules modules(panel);
      const double bare_start = Seconds();
      for (uint64_t i = 0; i < updates; ++i) modules.Update();
      bare = Seconds() - bare_start;
    }
    const double per = 1e9 / static_cast<double>(updates);
    if (round == 0 || guarded * per < best.guarded_ns) best.guarded_ns = guarded * per;
    if (round == 0 || bare * per < best.bare_ns) best.bare_ns = bare * per;
  }
  return best;
}

// The PNG of `picture` at every zlib level, the levels taken in turn seven
// times over and each one's median time shown: "PNG of the panel by zlib
// level (the encoder's is 2): level 1 7.99 ms 146274 bytes; ...".
std::string PngLevels(const Picture& picture) {
  constexpr int kRounds = 7;
  constexpr int kLevels = 9;
  std::vector<double> millis[kLevels];
  size_t bytes[kLevels] = {};
  for (int round = 0; round < kRounds; ++round) {
    for (int level = 1; level <= kLevels; ++level) {
      const double start = Seconds();
      bytes[level - 1] = EncodePng(picture, level).size();
      millis[level - 1].push_back((Seconds() - start) * 1000);
    }
  }
  std::string text = "PNG of the panel by zlib level, median of " + std::to_string(kRounds) +
                     " (the encoder's is " + std::to_string(kPngLevel) + "):";
  for (int level = 1; level <= kLevels; ++level) {
    std::vector<double>& times = millis[level - 1];
    std::sort(times.begin(), times.end());
    text += (level == 1 ? " " : "; ") + std::string("level ") + std::to_string(level) + " " +
            Fixed(times[kRounds / 2], 2) + " ms " + std::to_string(bytes[level - 1]) + " bytes";
  }
  return text;
}

// Every instance of the panel updated N times; then its pictures drawn.
void BenchPanel(const std::string& path, const BenchOptions& options) {
  // A session of its own: its instances are this panel's alone.
  HostSession session;
  SoundControl sound(session.state());
  sound.Choose(SoundLibrary::kPresent, "bench");
  GaugePanel panel = GaugePanel::OfFile(session, ReadPanelFile(path));
  CallLog& log = session.log();
  log.SetPrinting(false);
  panel.InitialiseModules(kInBench);
  panel.BeginAction();
  panel.Service(kServicePreInitialize, kEveryInstance, kInBench);
  UpdatePanel(panel);
  for (const VariableToken token : panel.Record(kEveryInstance).Refreshes()) {
    session.variables().Set(token, kReading);
  }
  for (const LoadedModule* module : panel.modules()) {
    for (const WalkedElement& element : module->walk().elements) {
      session.variables().Set(element.header.source.token, kReading);
    }
  }
  for (uint64_t i = 0; i < kWarmUpdates; ++i) UpdatePanel(panel);
  const double start = Seconds();
  for (uint64_t i = 0; i < options.updates; ++i) UpdatePanel(panel);
  const double update_seconds = Seconds() - start;
  std::string line = path + ": " + std::to_string(panel.instances().size()) + " gauges, " +
                     Rate(options.updates, update_seconds, "panel updates");
  const uint64_t counted = std::min<uint64_t>(options.updates, 1000);
  const auto update = [&panel] { UpdatePanel(panel); };
  // The first line as before; each further figure on a line of its own.
  std::vector<std::string> details;
  const double queries = QueriesPer(counted, update);
  details.push_back(queries < 0 ? "VirtualQuery calls not countable"
                                : Fixed(queries, 2) + " VirtualQuery calls per panel update");
  details.push_back(GuardChecksPer(counted, update));
  const SideBySide side = GuardedAndBare(panel, std::max<uint64_t>(options.updates / 5, 1));
  details.push_back("the modules' own code " + Fixed(side.bare_ns, 0) +
                    " ns per panel update, the host's " + Fixed(side.guarded_ns - side.bare_ns, 0) +
                    " ns (best of 5 rounds of guarded and bare updates side by side)");

  if (options.renders > 0) {
    // A picture is drawn again only where a needle moved: each render
    // follows a panel update that moved every needle, as the preview's
    // sweep does (the update's cost, some 0.1 ms, is in the figure).
    const auto sweeps = NeedleSweeps(panel);
    PanelArt art(panel);
    std::vector<std::string> summaries;
    art.Draw(panel, summaries);  // every bitmap decoded before the clock runs
    uint64_t step = 1;
    const double drawing = Seconds();
    for (uint64_t i = 0; i < options.renders; ++i) {
      SweepStep(panel, session, sweeps, step++);
      art.Draw(panel, summaries);
    }
    line += ", " + Rate(options.renders, Seconds() - drawing, "renders");
    if (!options.png_path.empty()) {
      const double writing = Seconds();
      for (uint64_t i = 0; i < options.renders; ++i) {
        SweepStep(panel, session, sweeps, step++);
        WritePng(art.Draw(panel, summaries), options.png_path);
      }
      line += ", " + Rate(options.renders, Seconds() - writing, "renders") + " with the PNG";
      details.push_back(PngLevels(art.Draw(panel, summaries)));
    }
    const double still = Seconds();
    for (uint64_t i = 0; i < options.renders; ++i) art.Draw(panel, summaries);
    details.push_back(Rate(options.renders, Seconds() - still, "renders") +
                      " with no needle moved");
    // After all those pictures drawn again in parts, the whole drawn anew
    // must give the same pixels.
    std::vector<std::string> fresh_summaries;
    PanelArt whole(panel);
    const Picture fresh = whole.Draw(panel, fresh_summaries);
    if (fresh.rgb != art.Draw(panel, summaries).rgb) {
      throw HostError(path,
                      "the panel drawn again where its needles moved differs from the "
                      "panel drawn whole after " +
                          std::to_string(2 * options.renders) + " moves");
    }
  }
  panel.BeginAction();
  panel.Service(kServicePreKill, kEveryInstance, kInBench);
  panel.ReleaseModules(kInBench);
  log.SetPrinting(true);
  PrintLine(line);
  for (const std::string& detail : details) PrintLine("  " + detail);
}

}  // namespace

std::optional<BenchOptions> ParseBenchOptions(const std::vector<std::string>& words,
                                              std::string* problem) {
  BenchOptions options;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--updates" || words[i] == "--renders") {
      const auto value = i + 1 < words.size() ? ParseDecimal(words[i + 1]) : std::nullopt;
      if (!value || (*value == 0 && words[i] == "--updates")) {
        *problem = words[i] + (words[i] == "--updates" ? " needs a positive decimal number"
                                                       : " needs a decimal number");
        return std::nullopt;
      }
      (words[i] == "--updates" ? options.updates : options.renders) = *value;
      ++i;
    } else if (words[i] == "--png") {
      if (i + 1 == words.size()) {
        *problem = "--png needs FILE.png";
        return std::nullopt;
      }
      if (!options.png_path.empty()) {
        *problem = "--png given twice";
        return std::nullopt;
      }
      options.png_path = words[++i];
    } else if (words[i].starts_with("--")) {
      *problem = "unknown bench option " + QuotedWord(words[i]);
      return std::nullopt;
    } else {
      options.modules.push_back(words[i]);
    }
  }
  if (options.modules.empty()) {
    *problem = "bench needs at least one FILE.gau or panel file";
    return std::nullopt;
  }
  return options;
}

int Bench(const BenchOptions& options) {
  for (const std::string& path : options.modules) {
    if (IsPanelFile(path)) {
      BenchPanel(path, options);
      continue;
    }
    // GaugeSound in the process, as in the simulator: each PreUpdate then
    // finds it at once instead of searching the disk for it.
    HostSession session;
    SoundControl sound(session.state());
    sound.Choose(SoundLibrary::kPresent, "bench");
    PanelGauge& gauge = session.AddInstance(path);
    double seconds = 0;
    std::optional<uint64_t> instructions;
    {
      session.log().SetPrinting(false);
      // Every token an element asks for, and every token refreshed at the
      // first update, answers the reading from then on.
      gauge.Initialise(" in bench");
      session.log().BeginAction();
      gauge.Service(kServicePreInitialize, " in bench");
      Update(session, gauge);
      for (const VariableToken token : session.log().current().Refreshes()) {
        session.variables().Set(token, kReading);
      }
      for (const WalkedElement& element : gauge.walk().elements) {
        session.variables().Set(element.header.source.token, kReading);
      }
      for (uint64_t i = 0; i < kWarmUpdates; ++i) Update(session, gauge);
      const double start = Seconds();
      for (uint64_t i = 0; i < options.updates; ++i) Update(session, gauge);
      seconds = Seconds() - start;
      instructions = InstructionsPerUpdate(session, gauge);
      session.log().BeginAction();
      gauge.Service(kServicePreKill, " in bench");
      gauge.Release(" in bench");
      session.log().SetPrinting(true);
    }
    const double rate = static_cast<double>(options.updates) / seconds;
    const std::string counted =
        instructions ? std::to_string(*instructions) + " module instructions per update"
                     : "module instructions per update not countable";
    PrintLine(path + ": " + Fixed(rate, 0) + " updates/s (" + std::to_string(options.updates) +
              " updates in " + Fixed(seconds, 3) + " s), " + counted);
  }
  return 0;
}
