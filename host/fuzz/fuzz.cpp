#include "host/fuzz/fuzz.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "host/core/call_log.h"
#include "host/core/host_error.h"
#include "host/core/host_panel.h"
#include "host/core/sound_control.h"
#include "host/core/value_text.h"
#include "host/fuzz/fuzz_runner.h"

namespace {

using Rng = std::mt19937_64;

// Own helpers rather than <random>'s distributions, whose results differ
// between standard libraries: a seed must mean the same steps everywhere.
uint64_t Below(Rng& rng, uint64_t n) { return n == 0 ? 0 : rng() % n; }
bool Chance(Rng& rng, uint32_t percent) { return Below(rng, 100) < percent; }
template <class T>
const T& Pick(Rng& rng, const std::vector<T>& items) {
  return items[Below(rng, items.size())];
}

constexpr int kMostLiveInstances = 4;
// A module's steps since its load are kept for its reproducer; past this
// many it is reloaded at the start of a sequence, which bounds the work.
constexpr size_t kMostStepsPerLoad = 12000;
constexpr int kMostReplays = 600;
constexpr double kMostShrinkSeconds = 60.0;

// Service ids no module answers, near the ones they do and at the ends of
// the 32-bit range. 4 and 12 are not among them: they open and close an
// instance's life, which the host keeps.
const std::vector<uint32_t> kOtherServiceIds = {
    0,          1,          2,     3,       5,       7,          8,          9,
    11,         13,         14,    15,      16,      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
    0xFFFFFFFC, 0xFFFFFFFA, 0x104, 0x10004, 0x10006, 0x1000A,    0x1000C};

// Our own lines, whether the log prints or not.
void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The log prints every call; millions of them would cost more than the
// calls, so it is quiet while sequences run.
struct QuietLog {
  QuietLog() { RunLog().SetPrinting(false); }
  ~QuietLog() { RunLog().SetPrinting(true); }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;
};

double Seconds() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

Step ProcessStep(StepKind kind) { return Step{.kind = kind}; }
Step SoundStep(SoundLibrary sound) {
  Step step{.kind = StepKind::kSound};
  step.sound = sound;
  return step;
}
Step SetStep(uint32_t token, uint64_t bits) {
  return Step{.kind = StepKind::kSet, .number = token, .bits = bits};
}
Step GaugeStep(StepKind kind, int gauge, uint32_t number = 0) {
  return Step{.kind = kind, .gauge = gauge, .number = number};
}

// The process as it was when a module was (re)loaded: what its reproducer
// must set up before the module's own steps.
struct LoadPoint {
  size_t log_index = 0;
  SoundLibrary on_disk = SoundLibrary::kAbsent;
  bool sound_loaded = false;
  bool loaded_has_terminate = false;
  int32_t sound_references = 0;
  std::vector<std::pair<uint32_t, uint64_t>> values;
};

struct Logged {
  Step step;
  // Change in the references all modules hold, by the models.
  int32_t module_reference_delta = 0;
};

struct Replayed {
  size_t index;
  Mismatch mismatch;
};

class Fuzzer {
 public:
  Fuzzer(std::vector<std::unique_ptr<PanelGauge>>& gauges, const FuzzOptions& options)
      : gauges_(gauges), options_(options), runner_(Pointers(gauges)), live_(gauges.size(), 0) {
    for (size_t g = 0; g < gauges_.size(); ++g) {
      const model::GaugeModel& gauge = runner_.model(g).gauge();
      std::vector<uint32_t> tokens;
      if (gauge.source_token() != 0) tokens.push_back(gauge.source_token());
      for (uint32_t token : gauge.listed_tokens()) tokens.push_back(token);
      for (size_t input = 0; input <= gauge.listed_tokens().size(); ++input) {
        const uint32_t token = input == 0 ? gauge.source_token() : gauge.listed_tokens()[input - 1];
        if (input == 0 && token == 0) continue;
        auto& edges = edge_values_[token];
        for (double value : gauge.EdgeValues(input))
          edges.push_back(std::bit_cast<uint64_t>(value));
      }
      std::sort(tokens.begin(), tokens.end());
      tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
      tokens_.push_back(tokens);
      load_points_.push_back(LoadPoint{});
    }
    for (double value : model::SpecialValues())
      special_bits_.push_back(std::bit_cast<uint64_t>(value));
  }

  int Sequences() {
    const uint64_t last = options_.seed + options_.sequences - 1;
    Print("fuzz: seeds " + std::to_string(options_.seed) + " to " +
                       std::to_string(last) + " (" + std::to_string(options_.sequences) +
                       " sequences of " + std::to_string(options_.length) + " steps) over " +
                       std::to_string(gauges_.size()) + " modules");
    const QuietLog quiet;
    for (uint64_t n = 0; n < options_.sequences; ++n) {
      const uint64_t seed = options_.seed + n;
      if (!Sequence(seed, n)) return 1;
    }
    PrintCoverage();
    Print(std::to_string(options_.sequences) + " sequences, " +
                       std::to_string(steps_played_) + " steps, all agree");
    return 0;
  }

  int SpecialValues() {
    Print("fuzz: special and edge values into every source and list variable of " +
                       std::to_string(gauges_.size()) + " modules, alone and in pairs");
    const QuietLog quiet;
    for (size_t g = 0; g < gauges_.size(); ++g) {
      sequence_label_ = "special values of " + gauges_[g]->path();
      step_in_sequence_ = 0;
      const int gauge = static_cast<int>(g);
      if (!Play(SoundStep(SoundLibrary::kPresent))) return 1;
      if (!Play(GaugeStep(StepKind::kPreinit, gauge))) return 1;
      const std::vector<uint32_t>& tokens = tokens_[g];
      std::vector<std::vector<uint64_t>> tables;
      for (uint32_t token : tokens) {
        std::vector<uint64_t> table = special_bits_;
        const auto edges = edge_values_.find(token);
        if (edges != edge_values_.end()) {
          table.insert(table.end(), edges->second.begin(), edges->second.end());
        }
        tables.push_back(table);
      }
      const auto update = GaugeStep(StepKind::kUpdate, gauge);
      for (size_t i = 0; i < tokens.size(); ++i) {
        for (uint64_t bits : tables[i]) {
          if (!Play(SetStep(tokens[i], bits)) || !Play(update)) return 1;
        }
        if (!Play(SetStep(tokens[i], 0))) return 1;
      }
      for (size_t i = 0; i < tokens.size(); ++i) {
        for (size_t j = i + 1; j < tokens.size(); ++j) {
          for (uint64_t a : tables[i]) {
            if (!Play(SetStep(tokens[i], a))) return 1;
            for (uint64_t b : tables[j]) {
              if (!Play(SetStep(tokens[j], b)) || !Play(update)) return 1;
            }
          }
          if (!Play(SetStep(tokens[i], 0)) || !Play(SetStep(tokens[j], 0))) return 1;
        }
      }
      if (!Play(GaugeStep(StepKind::kPrekill, gauge))) return 1;
    }
    Print(std::to_string(gauges_.size()) + " sequences, " +
                       std::to_string(steps_played_) + " steps, all agree");
    return 0;
  }

 private:
  static std::vector<PanelGauge*> Pointers(std::vector<std::unique_ptr<PanelGauge>>& gauges) {
    std::vector<PanelGauge*> pointers;
    for (auto& gauge : gauges) pointers.push_back(gauge.get());
    return pointers;
  }

  bool Reads(size_t gauge, uint32_t token) const {
    return std::binary_search(tokens_[gauge].begin(), tokens_[gauge].end(), token);
  }

  size_t LogEnd() const { return log_base_ + log_.size(); }

  // --- one sequence ---------------------------------------------------------

  bool Sequence(uint64_t seed, uint64_t index) {
    Rng rng(seed);
    sequence_label_ =
        "sequence " + std::to_string(index + 1) + " (seed " + std::to_string(seed) + ")";
    sequence_index_ = index;
    step_in_sequence_ = 0;
    const std::vector<int> chosen = ChooseGauges(rng);
    if (!StartSequence(rng, chosen)) return false;
    for (uint32_t i = 0; i < options_.length; ++i) {
      if (!Play(RandomStep(rng, chosen))) return false;
    }
    // Every instance ends with its sequence.
    for (size_t g = 0; g < gauges_.size(); ++g) {
      while (live_[g] > 0) {
        if (!Play(GaugeStep(StepKind::kPrekill, static_cast<int>(g)))) return false;
      }
    }
    if (Chance(rng, 15)) {
      while (runner_.host_references() > 0) {
        if (!Play(ProcessStep(StepKind::kHostFreeSound))) return false;
      }
    }
    TrimLog();
    return true;
  }

  std::vector<int> ChooseGauges(Rng& rng) {
    const int count = static_cast<int>(gauges_.size());
    const uint64_t r = Below(rng, 100);
    const int wanted = r < 40   ? 1
                       : r < 70 ? 2
                       : r < 90 ? 3 + static_cast<int>(Below(rng, 2))
                                : count;
    std::vector<int> all(count);
    for (int g = 0; g < count; ++g) all[g] = g;
    std::vector<int> chosen;
    for (int i = 0; i < std::min(wanted, count); ++i) {
      const size_t at = i + Below(rng, all.size() - i);
      std::swap(all[i], all[at]);
      chosen.push_back(all[i]);
    }
    return chosen;
  }

  SoundLibrary RandomSound(Rng& rng) {
    const uint64_t r = Below(rng, 100);
    return r < 65   ? SoundLibrary::kPresent
           : r < 85 ? SoundLibrary::kNoTerminate
                    : SoundLibrary::kAbsent;
  }

  bool StartSequence(Rng& rng, const std::vector<int>& chosen) {
    if (Chance(rng, 30) && !Play(SoundStep(RandomSound(rng)))) return false;
    if (Chance(rng, 25) && !Play(ProcessStep(StepKind::kHostLoadSound))) return false;
    if (runner_.host_references() > 0 && Chance(rng, 25) &&
        !Play(ProcessStep(StepKind::kHostFreeSound))) {
      return false;
    }
    for (int g : chosen) {
      const bool long_loaded = LogEnd() - load_points_[g].log_index > kMostStepsPerLoad;
      if ((long_loaded || Chance(rng, 2)) && !Play(GaugeStep(StepKind::kReload, g))) return false;
    }
    for (int g : chosen) {
      for (uint32_t token : tokens_[g]) {
        if (Chance(rng, 60) && !Play(SetStep(token, RandomBits(rng, token)))) return false;
      }
    }
    return true;
  }

  uint64_t RandomBits(Rng& rng, uint32_t token) {
    const uint64_t r = Below(rng, 100);
    if (r < 25) return Pick(rng, special_bits_);
    const auto edges = edge_values_.find(token);
    if (r < 50 && edges != edge_values_.end() && !edges->second.empty()) {
      return Pick(rng, edges->second);
    }
    if (r < 88) {
      double value = 0;
      switch (Below(rng, 3)) {
        case 0:  // an ordinary reading, often whole
          value = static_cast<double>(Below(rng, 5100)) - 100.0 +
                  static_cast<double>(Below(rng, 4)) * 0.25;
          break;
        case 1:  // around zero, where the thresholds of the small ones are
          value = (static_cast<double>(Below(rng, 1 << 20)) / (1 << 20) - 0.5) * 100.0;
          break;
        default:  // any magnitude
          value = std::pow(10.0, static_cast<double>(Below(rng, 1 << 20)) / (1 << 20) * 12.0 - 4.0);
          if (Chance(rng, 30)) value = -value;
          break;
      }
      return std::bit_cast<uint64_t>(value);
    }
    return rng();
  }

  PixelPoint RandomPoint(Rng& rng, const model::GaugeModel& gauge) {
    const model::ClickArea area = gauge.click_area().value_or(model::ClickArea{0, 0, 300, 300, 0});
    const uint64_t r = Below(rng, 100);
    const auto inside_x = [&] { return area.left + static_cast<int32_t>(Below(rng, area.width)); };
    const auto inside_y = [&] { return area.top + static_cast<int32_t>(Below(rng, area.height)); };
    if (r < 40) return {inside_x(), inside_y()};
    if (r < 60) {
      const std::vector<int32_t> xs = {area.left - 1, area.left, area.left + area.width - 1,
                                       area.left + area.width};
      const std::vector<int32_t> ys = {area.top - 1, area.top, area.top + area.height - 1,
                                       area.top + area.height};
      return Chance(rng, 50)
                 ? PixelPoint{Pick(rng, xs), Chance(rng, 50) ? Pick(rng, ys) : inside_y()}
                 : PixelPoint{inside_x(), Pick(rng, ys)};
    }
    if (r < 90) {
      return {static_cast<int32_t>(Below(rng, 700)) - 100,
              static_cast<int32_t>(Below(rng, 700)) - 100};
    }
    const std::vector<int32_t> extremes = {INT32_MIN, INT32_MAX, INT32_MAX - 1, -1, 0};
    return {Pick(rng, extremes), Pick(rng, extremes)};
  }

  uint32_t RandomFlags(Rng& rng, const model::GaugeModel& gauge) {
    const uint32_t answered = gauge.click_area() ? gauge.click_area()->mouse_flags : 0x20000000;
    const uint64_t r = Below(rng, 100);
    if (r < 30) return answered;
    if (r < 45) return 0;
    if (r < 60) return static_cast<uint32_t>(rng());
    if (r < 75) return 1u << Below(rng, 32);
    if (r < 85) return 0xFFFFFFFF;
    return answered | static_cast<uint32_t>(rng());
  }

  uint32_t RandomService(Rng& rng) {
    const uint64_t r = Below(rng, 100);
    if (r < 40) return kServicePreUpdate;
    if (r < 75) return kServicePreDraw;
    if (r < 90) return Pick(rng, kOtherServiceIds);
    uint32_t id = static_cast<uint32_t>(rng());
    while (id == kServicePreInitialize || id == kServicePreKill) id = static_cast<uint32_t>(rng());
    return id;
  }

  Step RandomStep(Rng& rng, const std::vector<int>& chosen) {
    const int g = Pick(rng, chosen);
    const model::GaugeModel& gauge = runner_.model(g).gauge();
    const bool clickable = gauge.has_click_area();
    struct Choice {
      StepKind kind;
      int weight;
    };
    std::vector<Choice> choices;
    if (live_[g] == 0) {
      choices = {{StepKind::kPreinit, 40}, {StepKind::kReload, 1}};
    } else {
      choices = {{StepKind::kPrekill, 7},
                 {StepKind::kUpdate, 24},
                 {StepKind::kElements, 8},
                 {StepKind::kService, 12},
                 {StepKind::kClick, clickable ? 12 : 5},
                 {StepKind::kHandler, clickable ? 7 : 2}};
      if (live_[g] < kMostLiveInstances) choices.push_back({StepKind::kPreinit, 7});
    }
    choices.push_back({StepKind::kSet, 16});
    choices.push_back({StepKind::kSound, 2});
    choices.push_back({StepKind::kHostLoadSound, 3});
    if (runner_.host_references() > 0) choices.push_back({StepKind::kHostFreeSound, 2});
    int total = 0;
    for (const Choice& choice : choices) total += choice.weight;
    int at = static_cast<int>(Below(rng, total));
    StepKind kind = choices.back().kind;
    for (const Choice& choice : choices) {
      if (at < choice.weight) {
        kind = choice.kind;
        break;
      }
      at -= choice.weight;
    }
    switch (kind) {
      case StepKind::kService:
        return GaugeStep(kind, g, RandomService(rng));
      case StepKind::kClick:
      case StepKind::kHandler: {
        Step step = GaugeStep(kind, g, RandomFlags(rng, gauge));
        step.point = RandomPoint(rng, gauge);
        return step;
      }
      case StepKind::kSet: {
        const uint32_t token = tokens_[g].empty() ? 0 : Pick(rng, tokens_[g]);
        return SetStep(token, RandomBits(rng, token));
      }
      case StepKind::kSound:
        return SoundStep(RandomSound(rng));
      case StepKind::kHostLoadSound:
      case StepKind::kHostFreeSound:
        return ProcessStep(kind);
      default:
        return GaugeStep(kind, g);
    }
  }

  // --- playing, logging, reporting -------------------------------------------

  std::string Where() const {
    return "fuzz " + sequence_label_ + " step " + std::to_string(step_in_sequence_);
  }

  // Plays, logs and counts one step; false after reporting a mismatch.
  bool Play(const Step& step) {
    ++step_in_sequence_;
    ++steps_played_;
    const int32_t references_before = runner_.module_references();
    log_.push_back({.step = step, .module_reference_delta = 0});
    if (step.kind == StepKind::kSet) set_tokens_.insert(step.number);
    const auto mismatch = runner_.Play(step, Where());
    log_.back().module_reference_delta = runner_.module_references() - references_before;
    ++step_counts_[static_cast<int>(step.kind)];
    for (const std::string& call : runner_.last_expected().calls) {
      if (!call.starts_with("RefreshVariable") && !call.starts_with("TriggerEvent")) {
        ++library_counts_[call];
      }
    }
    if (mismatch) {
      Report(step, *mismatch);
      return false;
    }
    if (step.kind == StepKind::kPreinit) most_live_ = std::max(most_live_, ++live_[step.gauge]);
    if (step.kind == StepKind::kPrekill) --live_[step.gauge];
    if (step.kind == StepKind::kReload) load_points_[step.gauge] = LoadPointNow(step.gauge);
    return true;
  }

  LoadPoint LoadPointNow(int g) const {
    LoadPoint point{.log_index = LogEnd(),
                    .on_disk = runner_.sound().on_disk(),
                    .sound_loaded = runner_.sound().loaded(),
                    .loaded_has_terminate = runner_.sound().has_terminate(),
                    .sound_references = runner_.sound().references(),
                    .values = {}};
    for (uint32_t token : tokens_[g]) point.values.push_back({token, runner_.values().Bits(token)});
    return point;
  }

  void TrimLog() {
    size_t keep_from = LogEnd();
    for (const LoadPoint& point : load_points_) keep_from = std::min(keep_from, point.log_index);
    while (log_base_ < keep_from) {
      log_.pop_front();
      ++log_base_;
    }
  }

  void PrintCoverage() {
    static const char* const kNames[] = {
        "preinit", "prekill", "service", "update", "elements",        "click",
        "handler", "reload",  "set",     "sound",  "host-load-sound", "host-free-sound"};
    std::string text = "fuzz: played";
    for (size_t k = 0; k < std::size(kNames); ++k) {
      text += (k == 0 ? " " : ", ") + std::to_string(step_counts_[k]) + " " + kNames[k];
    }
    Print(text);
    text = "fuzz: the modules' GaugeSound calls:";
    for (const auto& [call, count] : library_counts_) {
      text += (text.back() == ':' ? " " : ", ") + std::to_string(count) + " " + call;
    }
    Print(text);
    Print("fuzz: up to " + std::to_string(most_live_) +
                       " live instances of one gauge at once");
  }

  // The failing module's steps since its load, other modules' references
  // to GaugeSound standing in as the host's.
  std::vector<Step> Projection(int g, size_t last_index) const {
    const LoadPoint& point = load_points_[g];
    std::vector<Step> steps;
    if (point.sound_loaded) {
      steps.push_back(SoundStep(point.loaded_has_terminate ? SoundLibrary::kPresent
                                                           : SoundLibrary::kNoTerminate));
      for (int32_t i = 0; i < point.sound_references; ++i) {
        steps.push_back(ProcessStep(StepKind::kHostLoadSound));
      }
    }
    steps.push_back(SoundStep(point.on_disk));
    for (const auto& [token, bits] : point.values) {
      if (bits != 0) steps.push_back(SetStep(token, bits));
    }
    for (size_t i = std::max(point.log_index, log_base_); i <= last_index; ++i) {
      const Logged& logged = log_[i - log_base_];
      Step step = logged.step;
      if (step.gauge == g) {
        step.gauge = 0;
        steps.push_back(step);
      } else if (step.process_wide()) {
        if (step.kind != StepKind::kSet || Reads(g, step.number)) steps.push_back(step);
      } else {
        for (int32_t d = 0; d < std::abs(logged.module_reference_delta); ++d) {
          steps.push_back(ProcessStep(logged.module_reference_delta > 0
                                          ? StepKind::kHostLoadSound
                                          : StepKind::kHostFreeSound));
        }
      }
    }
    return steps;
  }

  // Plays `steps` on the one module, freshly loaded, in a process without
  // GaugeSound; where the first disagreement is, if any.
  std::optional<Replayed> Replay(int g, const std::vector<Step>& steps) {
    ++replays_;
    UnloadSoundLibrary();
    ReloadGauge(*gauges_[g]);
    for (uint32_t token : set_tokens_) RunVariables().Set(token, 0.0);
    Runner replay({gauges_[g].get()});
    for (size_t i = 0; i < steps.size(); ++i) {
      if (auto mismatch = replay.Play(steps[i], "fuzz replay step " + std::to_string(i + 1))) {
        return Replayed{.index = i, .mismatch = *mismatch};
      }
    }
    return std::nullopt;
  }

  // A reproducer keeps instance lives as the host does: no call before an
  // instance's PreInitialize, no PreKill without a live instance.
  static bool KeepsInstanceLives(const std::vector<Step>& steps) {
    int live = 0;
    for (const Step& step : steps) {
      if (step.kind == StepKind::kPreinit) ++live;
      if (step.kind == StepKind::kPrekill && --live < 0) return false;
      const bool needs_instance = step.kind != StepKind::kPreinit && step.kind != StepKind::kPrekill &&
                                  step.kind != StepKind::kReload && !step.process_wide();
      if (needs_instance && live == 0) return false;
    }
    return true;
  }

  // Drops steps while the replay still fails, halving the chunks dropped.
  std::optional<Replayed> Shrink(int g, std::vector<Step>* steps) {
    auto failing = Replay(g, *steps);
    if (!failing) return std::nullopt;
    steps->resize(failing->index + 1);
    const double start = Seconds();
    const auto in_budget = [&] {
      return replays_ < kMostReplays && Seconds() - start < kMostShrinkSeconds;
    };
    size_t chunk = std::max<size_t>(1, steps->size() / 2);
    while (in_budget()) {
      bool dropped = false;
      for (size_t from = 0; from < steps->size() && steps->size() > 1 && in_budget();) {
        std::vector<Step> candidate(steps->begin(), steps->begin() + from);
        candidate.insert(candidate.end(), steps->begin() + std::min(from + chunk, steps->size()),
                         steps->end());
        if (!KeepsInstanceLives(candidate)) {
          from += chunk;
        } else if (auto again = Replay(g, candidate)) {
          candidate.resize(again->index + 1);
          *steps = std::move(candidate);
          failing = again;
          dropped = true;
        } else {
          from += chunk;
        }
      }
      if (!dropped) {
        if (chunk == 1) break;
        chunk /= 2;
      }
    }
    return failing;
  }

  std::string RerunCommand() const {
    std::string command = "gaugehost fuzz";
    if (options_.special_values) {
      command += " --special-values";
    } else {
      command += " --seed " + std::to_string(options_.seed) + " --sequences " +
                 std::to_string(sequence_index_ + 1) + " --length " +
                 std::to_string(options_.length);
    }
    for (const std::string& path : options_.modules) command += " " + path;
    return command;
  }

  void Report(const Step& step, const Mismatch& mismatch) {
    const std::string blamed = mismatch.gauge >= 0 ? gauges_[mismatch.gauge]->path() : "gaugehost";
    const std::string action = step.kind == StepKind::kReload ? "reload" : ScenarioLine(step);
    Print("fuzz: " + sequence_label_ + " step " + std::to_string(step_in_sequence_) +
                       ": " + blamed + ": " + action + ": expected " + mismatch.expected +
                       " but got " + mismatch.got);
    Print("fuzz: the same run again: " + RerunCommand());
    if (mismatch.gauge < 0) {
      Print("fuzz: no module to blame, so no reproducer");
      return;
    }
    const int g = mismatch.gauge;
    std::vector<Step> steps = Projection(g, LogEnd() - 1);
    const size_t projected = steps.size();
    const auto shrunk = Shrink(g, &steps);
    if (!shrunk) {
      Print("fuzz: the module's own " + std::to_string(projected) +
                         " steps since its load do not show it alone; no reproducer");
      return;
    }
    std::string scenario = "# gaugehost fuzz, " + sequence_label_ + ": " +
                           shrunk->mismatch.expected + " expected, " + shrunk->mismatch.got +
                           " seen\n";
    for (const Step& kept : steps) scenario += ScenarioLine(kept) + "\n";
    scenario += ExpectationLines(shrunk->mismatch);
    Print("fuzz: reproducer, " + std::to_string(steps.size()) + " of " +
                       std::to_string(projected) + " steps (gaugehost run " + gauges_[g]->path() +
                       " SCENARIO):");
    std::string line;
    for (char c : scenario) {
      if (c != '\n') {
        line += c;
        continue;
      }
      Print(line);
      line.clear();
    }
    Print("fuzz: end of reproducer");
    reproducer_ = scenario;
  }

 public:
  const std::string& reproducer() const { return reproducer_; }

 private:
  std::vector<std::unique_ptr<PanelGauge>>& gauges_;
  const FuzzOptions& options_;
  Runner runner_;
  std::vector<int> live_;
  std::vector<std::vector<uint32_t>> tokens_;  // sorted, each module's
  std::map<uint32_t, std::vector<uint64_t>> edge_values_;
  std::vector<uint64_t> special_bits_;
  std::set<uint32_t> set_tokens_;
  std::deque<Logged> log_;
  size_t log_base_ = 0;
  std::vector<LoadPoint> load_points_;
  std::string sequence_label_;
  uint64_t sequence_index_ = 0;
  uint64_t step_in_sequence_ = 0;
  uint64_t steps_played_ = 0;
  uint64_t step_counts_[12] = {};
  std::map<std::string, uint64_t> library_counts_;
  int most_live_ = 0;
  int replays_ = 0;
  std::string reproducer_;
};

std::optional<uint64_t> Number(const std::string& text) {
  const auto value = ParseDecimal(text);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

std::optional<FuzzOptions> ParseFuzzOptions(const std::vector<std::string>& words,
                                            std::string* problem) {
  FuzzOptions options;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool has_value = i + 1 < words.size();
    if (word == "--special-values") {
      options.special_values = true;
    } else if (word == "--seed" || word == "--sequences" || word == "--length") {
      const auto value = has_value ? Number(words[i + 1]) : std::nullopt;
      if (!value || (word != "--seed" && *value == 0)) {
        *problem = word + " needs a " + (word == "--seed" ? "" : "positive ") + "decimal number";
        return std::nullopt;
      }
      if (word == "--seed") options.seed = *value;
      if (word == "--sequences") options.sequences = *value;
      if (word == "--length") options.length = static_cast<uint32_t>(*value);
      ++i;
    } else if (word == "--reproducer") {
      if (!has_value) {
        *problem = "--reproducer needs a FILE";
        return std::nullopt;
      }
      options.reproducer_path = words[++i];
    } else if (word.starts_with("--")) {
      *problem = "unknown fuzz option \"" + word + "\"";
      return std::nullopt;
    } else if (std::find(options.modules.begin(), options.modules.end(), word) ==
               options.modules.end()) {
      options.modules.push_back(word);
    }
  }
  if (options.modules.empty()) {
    *problem = "fuzz needs at least one FILE.gau";
    return std::nullopt;
  }
  return options;
}

int Fuzz(const FuzzOptions& options) {
  if (!options.reproducer_path.empty()) std::remove(options.reproducer_path.c_str());
  // Both test libraries must be there before the first sequence needs one.
  {
    SoundControl sound;
    sound.Choose(SoundLibrary::kPresent, "fuzz");
    sound.Choose(SoundLibrary::kNoTerminate, "fuzz");
    sound.Choose(SoundLibrary::kAbsent, "fuzz");
  }
  std::vector<std::unique_ptr<PanelGauge>> gauges;
  for (const std::string& path : options.modules) {
    auto gauge = std::make_unique<PanelGauge>(path);
    const auto name = gauge->GaugeName();
    if (!name) throw HostError(path, "not a gauge: its gauge name cannot be read");
    if (model::GaugeModel::Find(*name) == nullptr) {
      throw HostError(path, "no reference model for gauge \"" + *name + "\"");
    }
    gauge->Initialise("");
    // One image under two names would keep its state across a reload.
    for (const auto& loaded : gauges) {
      if (loaded->module().handle() == gauge->module().handle()) {
        throw HostError(path, "is the module " + loaded->path() + " again");
      }
    }
    gauges.push_back(std::move(gauge));
  }
  Fuzzer fuzzer(gauges, options);
  const int result = options.special_values ? fuzzer.SpecialValues() : fuzzer.Sequences();
  if (result != 0 && !options.reproducer_path.empty() && !fuzzer.reproducer().empty()) {
    std::ofstream file(options.reproducer_path, std::ios::binary);
    file << fuzzer.reproducer();
  }
  return result;
}
