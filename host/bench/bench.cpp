#include "host/bench/bench.h"

#include <windows.h>

#include <cstdio>
#include <optional>

#include "host/core/call_guard.h"
#include "host/core/call_log.h"
#include "host/core/gauge_panel.h"
#include "host/core/host_error.h"
#include "host/core/host_session.h"
#include "host/core/panel_file.h"
#include "host/core/panel_gauge.h"
#include "host/core/sound_control.h"
#include "host/core/value_text.h"
#include "host/picture/gauge_picture.h"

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

void UpdatePanel(GaugePanel& panel) {
  panel.BeginAction();
  panel.Update(kEveryInstance, kInBench);
}

// "12 renders/s (200 renders in 0.016 s)"
std::string Rate(uint64_t count, double seconds, const char* what) {
  return Fixed(static_cast<double>(count) / seconds, 0) + " " + what + "/s (" +
         std::to_string(count) + " " + what + " in " + Fixed(seconds, 3) + " s)";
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

  if (options.renders > 0) {
    PanelArt art(panel);
    std::vector<std::string> summaries;
    art.Draw(panel, summaries);  // every bitmap decoded before the clock runs
    const double drawing = Seconds();
    for (uint64_t i = 0; i < options.renders; ++i) art.Draw(panel, summaries);
    line += ", " + Rate(options.renders, Seconds() - drawing, "renders");
    if (!options.png_path.empty()) {
      const double writing = Seconds();
      for (uint64_t i = 0; i < options.renders; ++i) {
        WritePng(art.Draw(panel, summaries), options.png_path);
      }
      line += ", " + Rate(options.renders, Seconds() - writing, "renders") + " with the PNG";
    }
  }
  panel.BeginAction();
  panel.Service(kServicePreKill, kEveryInstance, kInBench);
  panel.ReleaseModules(kInBench);
  log.SetPrinting(true);
  PrintLine(line);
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
