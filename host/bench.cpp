#include "host/bench.h"

#include <windows.h>

#include <bit>
#include <cstdio>

#include "host/fuzz_drive.h"
#include "host/host_error.h"
#include "host/host_panel.h"
#include "host/sound_control.h"
#include "host/trace.h"
#include "host/value_text.h"

namespace {

constexpr uint64_t kWarmUpdates = 200;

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
void Update(DrivenGauge& gauge, const model::PanelValues& values) {
  RunTrace().BeginAction();
  gauge.Service(kServicePreUpdate, "service 6 (preupdate) in bench");
  model::Outcome seen;
  gauge.Elements(values, "the value callback in bench", &seen);
  gauge.Service(kServicePreDraw, "service 10 (predraw) in bench");
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::optional<BenchOptions> ParseBenchOptions(const std::vector<std::string>& words,
                                              std::string* problem) {
  BenchOptions options;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--updates") {
      const auto value = i + 1 < words.size() ? ParseDecimal(words[i + 1]) : std::nullopt;
      if (!value || *value == 0) {
        *problem = "--updates needs a positive decimal number";
        return std::nullopt;
      }
      options.updates = *value;
      ++i;
    } else if (words[i].starts_with("--")) {
      *problem = "unknown bench option \"" + words[i] + "\"";
      return std::nullopt;
    } else {
      options.modules.push_back(words[i]);
    }
  }
  if (options.modules.empty()) {
    *problem = "bench needs at least one FILE.gau";
    return std::nullopt;
  }
  return options;
}

int Bench(const BenchOptions& options) {
  // GaugeSound in the process, as in the simulator: each PreUpdate then
  // finds it at once instead of searching the disk for it.
  SoundControl sound;
  sound.Choose(SoundVariant::kPresent, "bench");
  for (const std::string& path : options.modules) {
    DrivenGauge gauge(path);
    model::PanelValues values;
    const model::GaugeModel* gauge_model = model::GaugeModel::Find(gauge.gauge_name());
    double seconds = 0;
    {
      QuietStdout quiet;
      // Every token a refresh or an element asks for answers the reading.
      std::vector<uint32_t> tokens;
      if (gauge_model != nullptr) tokens = gauge_model->listed_tokens();
      for (const WalkedElement& element : gauge.walk().elements) {
        tokens.push_back(element.header.source.token);
      }
      for (uint32_t token : tokens) {
        values.Set(token, std::bit_cast<uint64_t>(kReading));
        RunVariables().Set(token, kReading);
      }
      RunTrace().BeginAction();
      gauge.Service(kServicePreInitialize, "service 4 (preinit) in bench");
      for (uint64_t i = 0; i < kWarmUpdates; ++i) Update(gauge, values);
      const double start = Seconds();
      for (uint64_t i = 0; i < options.updates; ++i) Update(gauge, values);
      seconds = Seconds() - start;
      RunTrace().BeginAction();
      gauge.Service(kServicePreKill, "service 12 (prekill) in bench");
    }
    const double rate = static_cast<double>(options.updates) / seconds;
    std::printf("%s: %s updates/s (%llu updates in %s s)\n", path.c_str(), Fixed(rate, 0).c_str(),
                static_cast<unsigned long long>(options.updates), Fixed(seconds, 3).c_str());
    std::fflush(stdout);
  }
  return 0;
}
