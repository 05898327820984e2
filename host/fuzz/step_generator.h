// Where the fuzzer's steps come from: seeded random sequences, and the pass
// that writes every special and edge value into every variable a module
// reads. The generator knows the modules through their models (the
// variables each reads, the values worth writing there) and plays nothing:
// whoever plays its steps tells it how the process stands before each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include "host/fuzz/step.h"
#include "tests/model/gauge_model.h"

// The process as the generator must know it before each step; whoever
// plays the steps keeps it current.
struct PlayState {
  std::vector<int> live;         // live instances of each module
  int32_t host_references = 0;   // references to GaugeSound the host holds
  std::vector<bool> reload_due;  // each module: reload it when next chosen
};

// What the steps are made of, from the models of the modules in order:
// module g of the steps is model g here.
class StepGenerator {
 public:
  explicit StepGenerator(std::vector<const model::GaugeModel*> gauges);

  size_t gauge_count() const { return gauges_.size(); }
  const model::GaugeModel& gauge(int g) const { return *gauges_[g]; }
  // The tokens module g reads, its source and its list, sorted, each once.
  const std::vector<uint32_t>& tokens(int g) const { return tokens_[g]; }
  // model::SpecialValues() as bit patterns.
  const std::vector<uint64_t>& special_bits() const { return special_bits_; }
  // The edge values of every input that reads `token`, over all modules,
  // as bit patterns; empty for a token no input reads.
  const std::vector<uint64_t>& edge_bits(uint32_t token) const;

  // The special-values pass over module g, from a fresh process: with the
  // test library on disk, one instance gets every special and edge value
  // of each token it reads, alone and then in pairs, an update after each.
  std::vector<Step> SpecialValueSteps(int g) const;

 private:
  std::vector<const model::GaugeModel*> gauges_;
  std::vector<std::vector<uint32_t>> tokens_;
  std::map<uint32_t, std::vector<uint64_t>> edge_bits_;
  std::vector<uint64_t> special_bits_;
};

// A seed's random numbers. mt19937_64 is the same engine everywhere; our
// own draws on it (not <random>'s distributions) keep a seed's steps the
// same on every standard library.
using Rng = std::mt19937_64;

// One seeded random sequence, given a step at a time: a few modules chosen,
// a start (GaugeSound on disk and held by the host, reloads, variables), a
// number of random steps on the chosen modules, then every live instance
// ended and now and then the host's references given back. The same seed
// and the same play states give the same steps from the same draws.
class SequenceSteps {
 public:
  SequenceSteps(const StepGenerator& generator, uint64_t seed, uint32_t length);

  // The next step for the process as `now` says it is after the steps
  // given so far; nullopt once the sequence is over.
  std::optional<Step> Next(const PlayState& now);

 private:
  enum class Phase {
    kSoundOnDisk,
    kHostLoad,
    kHostFree,
    kReloads,  // each chosen module
    kSets,     // each token each chosen module reads
    kRandom,
    kPrekills,  // every module, while it has live instances
    kFreeChance,
    kFrees,  // while the host holds references
    kOver,
  };

  const StepGenerator& generator_;
  Rng rng_;
  uint32_t length_;
  std::vector<int> chosen_;
  Phase phase_ = Phase::kSoundOnDisk;
  size_t gauge_at_ = 0;  // in chosen_, or the module while ending instances
  size_t token_at_ = 0;
  uint32_t random_steps_ = 0;
};
