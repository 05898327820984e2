/*
 * Chooses the steps the fuzzer plays, either as random sequences or as a fixed pass over special
 * values. StepGenerator gathers each module's tokens and the edge values its model gives for them;
 * SequenceSteps draws on these, one step for each call of Next, through a fixed order of phases.
 * Chance comes from one generator seeded per sequence, so the same seed and the same PlayState
 * answers give the same steps, and adding, dropping or moving a draw changes all that follows it.
 * The caller must bring PlayState up to date between calls.
 */
#include "host/fuzz/step_generator.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace {

constexpr int kMostLiveInstances = 4;

// Service ids no module answers, near the ones they do and at the ends of
// the 32-bit range. 4 and 12 are not among them: they open and close an
// instance's life, which the host keeps.
const std::vector<uint32_t> kOtherServiceIds = {
    0,          1,          2,     3,       5,       7,          8,          9,
    11,         13,         14,    15,      16,      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
    0xFFFFFFFC, 0xFFFFFFFA, 0x104, 0x10004, 0x10006, 0x1000A,    0x1000C};

// With n 0 it answers 0 without a draw, which also avoids a division by zero.
uint64_t Below(Rng& rng, uint64_t n) { return n == 0 ? 0 : rng() % n; }
bool Chance(Rng& rng, uint32_t percent) { return Below(rng, 100) < percent; }
template <class T>
const T& Pick(Rng& rng, const std::vector<T>& items) {
  // The list must not be empty: Below would answer 0 and index past its end.
  return items[Below(rng, items.size())];
}

// One module alone at most times, now and then all of them.
std::vector<int> ChooseGauges(Rng& rng, int count) {
  // Out of 100 draws, 40 want one module, 30 want two, 20 want three or four and 10 want all.
  const uint64_t r = Below(rng, 100);
  const int wanted = r < 40 ? 1 : r < 70 ? 2 : r < 90 ? 3 + static_cast<int>(Below(rng, 2)) : count;
  std::vector<int> all(count);
  for (int g = 0; g < count; ++g) all[g] = g;
  std::vector<int> chosen;
  // A shuffle stopped early: place i is swapped with a place from i onwards, so no module is
  // chosen twice. With 5 modules and 2 wanted, the first comes from places 0 to 4 and the second
  // from 1 to 4. The min covers runs with fewer modules than wanted.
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

uint64_t RandomBits(Rng& rng, const StepGenerator& generator, uint32_t token) {
  const uint64_t r = Below(rng, 100);
  if (r < 25) return Pick(rng, generator.special_bits());
  const std::vector<uint64_t>& edges = generator.edge_bits(token);
  // A token without edge values falls through to the readings below, which then take 63 draws in
  // 100 instead of 38.
  if (r < 50 && !edges.empty()) return Pick(rng, edges);
  if (r < 88) {
    double value = 0;
    switch (Below(rng, 3)) {
      case 0:  // an ordinary reading, often whole
        // Runs from -100 to 4999.75 in quarters.
        value = static_cast<double>(Below(rng, 5100)) - 100.0 +
                static_cast<double>(Below(rng, 4)) * 0.25;
        break;
      case 1:  // around zero, where the thresholds of the small ones are
        // The fraction lies in [0, 1), so the value runs from -50 to just under 50.
        value = (static_cast<double>(Below(rng, 1 << 20)) / (1 << 20) - 0.5) * 100.0;
        break;
      default:  // any magnitude
        // The exponent runs from -4 to just under 8, which spreads the values evenly over the
        // powers of ten rather than crowding them at the top.
        value = std::pow(10.0, static_cast<double>(Below(rng, 1 << 20)) / (1 << 20) * 12.0 - 4.0);
        if (Chance(rng, 30)) value = -value;
        break;
    }
    return std::bit_cast<uint64_t>(value);
  }
  // Raw bits reach what the arithmetic above does not, such as NaNs with odd payloads, infinities
  // and subnormals.
  return rng();
}

// Inside the click area, on and just past its edges, anywhere near the
// face, or at the ends of the coordinates.
PixelPoint RandomPoint(Rng& rng, const model::GaugeModel& gauge) {
  // A gauge without a click area is still clicked, as if it had one of 300 by 300 at the origin.
  const model::ClickArea area = gauge.click_area().value_or(model::ClickArea{0, 0, 300, 300, 0});
  const uint64_t r = Below(rng, 100);
  const auto inside_x = [&] { return area.left + static_cast<int32_t>(Below(rng, area.width)); };
  const auto inside_y = [&] { return area.top + static_cast<int32_t>(Below(rng, area.height)); };
  // Braces evaluate x before y, which keeps the order of the draws fixed; the arguments of a
  // function call would have no set order.
  if (r < 40) return {inside_x(), inside_y()};
  if (r < 60) {
    // For left 10 and width 5 these are 9, 10, 14 and 15: the last pixel outside and the first
    // inside at either end. At least one coordinate of the point comes from these lists.
    const std::vector<int32_t> xs = {area.left - 1, area.left, area.left + area.width - 1,
                                     area.left + area.width};
    const std::vector<int32_t> ys = {area.top - 1, area.top, area.top + area.height - 1,
                                     area.top + area.height};
    return Chance(rng, 50) ? PixelPoint{Pick(rng, xs), Chance(rng, 50) ? Pick(rng, ys) : inside_y()}
                           : PixelPoint{inside_x(), Pick(rng, ys)};
  }
  if (r < 90) {
    return {static_cast<int32_t>(Below(rng, 700)) - 100,
            static_cast<int32_t>(Below(rng, 700)) - 100};
  }
  const std::vector<int32_t> extremes = {INT32_MIN, INT32_MAX, INT32_MAX - 1, -1, 0};
  return {Pick(rng, extremes), Pick(rng, extremes)};
}

// The flags the area answers come up alone or with random bits added in 45 draws of 100; the rest
// are none, all, a single bit or any pattern.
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

// Any id but the two that open and close an instance's life.
uint32_t RandomService(Rng& rng) {
  const uint64_t r = Below(rng, 100);
  if (r < 40) return kServicePreUpdate;
  if (r < 75) return kServicePreDraw;
  if (r < 90) return Pick(rng, kOtherServiceIds);
  // Drawn again on the two life ids, because instances begin and end only through kPreinit and
  // kPrekill steps, which the live counts follow.
  uint32_t id = static_cast<uint32_t>(rng());
  while (id == kServicePreInitialize || id == kServicePreKill) id = static_cast<uint32_t>(rng());
  return id;
}

// A step on one of the chosen modules, or a process-wide one, weighed by
// kind; a module without a live instance is only begun or reloaded.
Step RandomStep(Rng& rng, const StepGenerator& generator, const std::vector<int>& chosen,
                const PlayState& now) {
  const int g = Pick(rng, chosen);
  const model::GaugeModel& gauge = generator.gauge(g);
  const bool clickable = gauge.has_click_area();
  struct Choice {
    StepKind kind;
    int weight;
  };
  std::vector<Choice> choices;
  // Without a live instance only a preinit or a reload may go to the module, so no call reaches it
  // before its PreInitialize.
  if (now.live[g] == 0) {
    choices = {{StepKind::kPreinit, 40}, {StepKind::kReload, 1}};
  } else {
    choices = {{StepKind::kPrekill, 7},
               {StepKind::kUpdate, 24},
               {StepKind::kElements, 8},
               {StepKind::kService, 12},
               {StepKind::kClick, clickable ? 12 : 5},
               {StepKind::kHandler, clickable ? 7 : 2}};
    if (now.live[g] < kMostLiveInstances) choices.push_back({StepKind::kPreinit, 7});
  }
  choices.push_back({StepKind::kSet, 16});
  choices.push_back({StepKind::kSound, 2});
  choices.push_back({StepKind::kHostLoadSound, 3});
  // Offered only while the host holds a reference, so a random step does not free one it never
  // took.
  if (now.host_references > 0) choices.push_back({StepKind::kHostFreeSound, 2});
  int total = 0;
  for (const Choice& choice : choices) total += choice.weight;
  // For a clickable gauge with one live instance and a host reference held, the weights add up to
  // 100. A draw of 50 then loses 7 for prekill, 24 for update and 8 for elements, and the 11 left
  // falls within service's 12.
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
      const std::vector<uint32_t>& tokens = generator.tokens(g);
      // A module without tokens still gets a set step, on token 0.
      const uint32_t token = tokens.empty() ? 0 : Pick(rng, tokens);
      return SetStep(token, RandomBits(rng, generator, token));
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

}  // namespace

// The pointers are kept, not copies, so the models must outlive the generator. tokens_ is filled
// in the order of gauges_, so a module's index serves for both.
StepGenerator::StepGenerator(std::vector<const model::GaugeModel*> gauges)
    : gauges_(std::move(gauges)) {
  for (const model::GaugeModel* gauge : gauges_) {
    std::vector<uint32_t> tokens;
    if (gauge->source_token() != 0) tokens.push_back(gauge->source_token());
    for (uint32_t token : gauge->listed_tokens()) tokens.push_back(token);
    // Input 0 is the source token and input k the listed token k - 1, hence the <= in the loop.
    // Edge values are kept by token, so modules that read the same token share them.
    for (size_t input = 0; input <= gauge->listed_tokens().size(); ++input) {
      const uint32_t token = input == 0 ? gauge->source_token() : gauge->listed_tokens()[input - 1];
      if (input == 0 && token == 0) continue;
      auto& edges = edge_bits_[token];
      for (double value : gauge->EdgeValues(input)) edges.push_back(std::bit_cast<uint64_t>(value));
    }
    std::sort(tokens.begin(), tokens.end());
    // A token can be both source and listed; unique drops only neighbours, so the sort has to come
    // first.
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    tokens_.push_back(tokens);
  }
  for (double value : model::SpecialValues())
    special_bits_.push_back(std::bit_cast<uint64_t>(value));
}

const std::vector<uint64_t>& StepGenerator::edge_bits(uint32_t token) const {
  // Static, so that the reference returned for an unknown token stays valid after the call.
  static const std::vector<uint64_t> kNone;
  const auto edges = edge_bits_.find(token);
  return edges == edge_bits_.end() ? kNone : edges->second;
}

// Tries each value of each token alone, then each pair of tokens in every combination of their
// values, on one instance that lives through the whole pass. Two tokens with 10 values each make
// 257 steps, and the count grows with the square of both numbers.
std::vector<Step> StepGenerator::SpecialValueSteps(int g) const {
  const std::vector<uint32_t>& tokens = tokens_[g];
  std::vector<std::vector<uint64_t>> tables;
  for (uint32_t token : tokens) {
    std::vector<uint64_t> table = special_bits_;
    const std::vector<uint64_t>& edges = edge_bits(token);
    table.insert(table.end(), edges.begin(), edges.end());
    tables.push_back(table);
  }
  std::vector<Step> steps = {SoundStep(SoundLibrary::kPresent), GaugeStep(StepKind::kPreinit, g)};
  const Step update = GaugeStep(StepKind::kUpdate, g);
  for (size_t i = 0; i < tokens.size(); ++i) {
    for (uint64_t bits : tables[i]) {
      steps.push_back(SetStep(tokens[i], bits));
      steps.push_back(update);
    }
    // Back to 0, so that the next token is tried without this one's last value.
    steps.push_back(SetStep(tokens[i], 0));
  }
  for (size_t i = 0; i < tokens.size(); ++i) {
    // Starting at i + 1 takes each pair once and never a token with itself.
    for (size_t j = i + 1; j < tokens.size(); ++j) {
      for (uint64_t a : tables[i]) {
        steps.push_back(SetStep(tokens[i], a));
        for (uint64_t b : tables[j]) {
          steps.push_back(SetStep(tokens[j], b));
          steps.push_back(update);
        }
      }
      steps.push_back(SetStep(tokens[i], 0));
      steps.push_back(SetStep(tokens[j], 0));
    }
  }
  steps.push_back(GaugeStep(StepKind::kPrekill, g));
  return steps;
}

// Members are initialised in the order the class declares them, and choosing the modules already
// draws from rng_, so rng_ and generator_ must be declared before chosen_.
SequenceSteps::SequenceSteps(const StepGenerator& generator, uint64_t seed, uint32_t length)
    : generator_(generator),
      rng_(seed),
      length_(length),
      chosen_(ChooseGauges(rng_, static_cast<int>(generator.gauge_count()))) {}

// A state machine that goes on where the last call stopped: a break moves round the loop without a
// step, a return gives one.
std::optional<Step> SequenceSteps::Next(const PlayState& now) {
  // Each phase gives its step or moves on: the draws are taken in the
  // order the steps come, each only when its step may come at all.
  for (;;) {
    switch (phase_) {
      case Phase::kSoundOnDisk:
        phase_ = Phase::kHostLoad;
        if (Chance(rng_, 30)) return SoundStep(RandomSound(rng_));
        break;
      case Phase::kHostLoad:
        phase_ = Phase::kHostFree;
        if (Chance(rng_, 25)) return ProcessStep(StepKind::kHostLoadSound);
        break;
      case Phase::kHostFree:
        phase_ = Phase::kReloads;
        if (now.host_references > 0 && Chance(rng_, 25)) {
          return ProcessStep(StepKind::kHostFreeSound);
        }
        break;
      case Phase::kReloads: {
        if (gauge_at_ == chosen_.size()) {
          phase_ = Phase::kSets;
          gauge_at_ = 0;
          break;
        }
        // Moved on before the decision, so each chosen module is considered once. A reload that is
        // due takes no draw.
        const int g = chosen_[gauge_at_++];
        if (now.reload_due[g] || Chance(rng_, 2)) return GaugeStep(StepKind::kReload, g);
        break;
      }
      case Phase::kSets: {
        if (gauge_at_ == chosen_.size()) {
          phase_ = Phase::kRandom;
          break;
        }
        const std::vector<uint32_t>& tokens = generator_.tokens(chosen_[gauge_at_]);
        if (token_at_ == tokens.size()) {
          ++gauge_at_;
          token_at_ = 0;
          break;
        }
        const uint32_t token = tokens[token_at_++];
        if (Chance(rng_, 60)) return SetStep(token, RandomBits(rng_, generator_, token));
        break;
      }
      case Phase::kRandom:
        if (random_steps_ == length_) {
          phase_ = Phase::kPrekills;
          // From here gauge_at_ is a module's own index, no longer a place in chosen_, as the
          // prekills go over every module.
          gauge_at_ = 0;
          break;
        }
        ++random_steps_;
        return RandomStep(rng_, generator_, chosen_, now);
      case Phase::kPrekills:
        // Every instance ends with its sequence.
        if (gauge_at_ == generator_.gauge_count()) {
          phase_ = Phase::kFreeChance;
          break;
        }
        // gauge_at_ stays until the module has no live instance: 3 live ones take three calls. The
        // phase ends only if the caller lowers now.live after each prekill.
        if (now.live[gauge_at_] > 0) {
          return GaugeStep(StepKind::kPrekill, static_cast<int>(gauge_at_));
        }
        ++gauge_at_;
        break;
      case Phase::kFreeChance:
        // In 15 sequences of 100 the host gives back all its references; otherwise they stay held
        // when the sequence ends.
        phase_ = Chance(rng_, 15) ? Phase::kFrees : Phase::kOver;
        break;
      case Phase::kFrees:
        if (now.host_references > 0) return ProcessStep(StepKind::kHostFreeSound);
        phase_ = Phase::kOver;
        break;
      case Phase::kOver:
        // The phase does not change any more, so further calls give nullopt again.
        return std::nullopt;
    }
  }
}
