/*
 * Loads the given modules, pairs them with their reference models and plays generated steps until
 * one disagrees or all are done. Fuzz checks the modules and hands them to a FuzzRun, where each
 * step goes from the generator through Play to the step log and the runner. Play feeds what it
 * learns back into state_, which the generator reads for the next sequence step, so choosing and
 * playing have to alternate. On a mismatch, Report cuts the log down to the blamed module's steps,
 * shrinks them and keeps the scenario for Fuzz to write out.
 */
#include "host/fuzz/fuzz.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "host/core/panel/host_session.h"
#include "host/core/session/call_log.h"
#include "host/core/session/sound_control.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/fuzz/reporter.h"
#include "host/fuzz/runner.h"
#include "host/fuzz/shrinker.h"
#include "host/fuzz/step_generator.h"
#include "host/fuzz/step_log.h"

namespace {

// The log prints every call; millions of them would cost more than the
// calls, so it is quiet while sequences run.
class QuietLog {
 public:
  explicit QuietLog(CallLog& log) : log_(log) { log.SetPrinting(false); }
  // Turns printing on rather than back to what it was, so two of these must not be nested: the
  // inner one's end would let the outer one's calls print.
  ~QuietLog() { log_.SetPrinting(true); }
  QuietLog(const QuietLog&) = delete;
  QuietLog& operator=(const QuietLog&) = delete;

 private:
  CallLog& log_;
};

std::vector<const model::GaugeModel*> Models(const Runner& runner) {
  std::vector<const model::GaugeModel*> models;
  for (size_t g = 0; g < runner.gauge_count(); ++g) models.push_back(&runner.model(g).gauge());
  return models;
}

// One fuzz run over the loaded modules: plays the generator's steps, logs
// and counts them, and reports the first disagreement with a reproducer.
class FuzzRun {
 public:
  FuzzRun(HostSession& session, std::vector<PanelGauge*>& gauges, const FuzzOptions& options)
      : session_(session),
        gauges_(gauges),
        options_(options),
        runner_(session, gauges),
        generator_(Models(runner_)),
        log_(gauges.size()),
        state_{.live = std::vector<int>(gauges.size(), 0),
               .host_references = 0,
               .reload_due = std::vector<bool>(gauges.size(), false)} {}

  // 0 when every sequence agreed, 1 after reporting the first that did not.
  int Sequences() {
    // Inclusive: seed 5 with 3 sequences plays 5, 6 and 7. The option parser refuses a count of 0.
    const uint64_t last = options_.seed + options_.sequences - 1;
    Print("fuzz: seeds " + std::to_string(options_.seed) + " to " + std::to_string(last) + " (" +
          std::to_string(options_.sequences) + " sequences of " + std::to_string(options_.length) +
          " steps) over " + std::to_string(gauges_.size()) + " modules");
    const QuietLog quiet(session_.log());
    for (uint64_t n = 0; n < options_.sequences; ++n) {
      const uint64_t seed = options_.seed + n;
      label_ = "sequence " + std::to_string(n + 1) + " (seed " + std::to_string(seed) + ")";
      sequence_index_ = n;
      step_in_sequence_ = 0;
      // Nothing in this loop resets the modules, runner_ or state_ between sequences, so a later
      // sequence can depend on the earlier ones and its seed alone need not show the same thing
      // again.
      SequenceSteps steps(generator_, seed, options_.length);
      while (const auto step = steps.Next(state_)) {
        if (!Play(*step)) return 1;
      }
      log_.Trim();
    }
    for (const std::string& line : CoverageLines(coverage_)) Print(line);
    Print(std::to_string(options_.sequences) + " sequences, " + std::to_string(steps_played_) +
          " steps, all agree");
    return 0;
  }

  // Likewise for the special-values pass, one module after another.
  int SpecialValues() {
    Print("fuzz: special and edge values into every source and list variable of " +
          std::to_string(gauges_.size()) + " modules, alone and in pairs");
    const QuietLog quiet(session_.log());
    for (size_t g = 0; g < gauges_.size(); ++g) {
      label_ = "special values of " + gauges_[g]->path();
      step_in_sequence_ = 0;
      for (const Step& step : generator_.SpecialValueSteps(static_cast<int>(g))) {
        if (!Play(step)) return 1;
      }
    }
    Print(std::to_string(gauges_.size()) + " sequences, " + std::to_string(steps_played_) +
          " steps, all agree");
    return 0;
  }

  // The reproducer's scenario, once one has been reported.
  const std::string& reproducer() const { return reproducer_; }

 private:
  std::string Where() const {
    return "fuzz " + label_ + " step " + std::to_string(step_in_sequence_);
  }

  // Plays, logs and counts one step; false after reporting a mismatch.
  bool Play(const Step& step) {
    ++step_in_sequence_;
    ++steps_played_;
    const int32_t references_before = runner_.module_references();
    // Logged before it is played, so that a step that disagrees is itself the last one in the log
    // when Report projects it.
    log_.Add(step);
    const auto mismatch = runner_.Play(step, Where());
    log_.SetReferenceDelta(runner_.module_references() - references_before);
    CountStep(step, runner_.last_expected(), &coverage_);
    if (mismatch) {
      Report(step, *mismatch);
      return false;
    }
    const int g = step.gauge;
    if (step.kind == StepKind::kPreinit) {
      // The count changes only after agreement. g may index live here because the step names a
      // module; process-wide steps carry -1.
      coverage_.most_live = std::max(coverage_.most_live, ++state_.live[g]);
    }
    if (step.kind == StepKind::kPrekill) --state_.live[g];
    if (step.kind == StepKind::kReload) {
      // The log gets the loader state, variable values and tokens as they stand right after the
      // load, the point from which the module's later steps are projected.
      log_.MarkLoad(g, runner_.sound(), runner_.values(), generator_.tokens(g));
    }
    state_.host_references = runner_.host_references();
    for (size_t i = 0; i < gauges_.size(); ++i) {
      state_.reload_due[i] = log_.ReloadDue(static_cast<int>(i));
    }
    return true;
  }

  // The blamed module may differ from the one the step addressed, since the runner checks the
  // references of all modules. A reproducer needs a single module: without one, or when its own
  // steps do not show a mismatch alone, only the messages and the rerun command are printed.
  void Report(const Step& step, const Mismatch& mismatch) {
    const int g = mismatch.gauge;
    const std::string blamed = g >= 0 ? gauges_[g]->path() : "gaugehost";
    Print(MismatchLine(label_, step_in_sequence_, blamed, step, mismatch));
    Print("fuzz: the same run again: " + RerunCommand(options_, sequence_index_));
    if (g < 0) {
      Print("fuzz: no module to blame, so no reproducer");
      return;
    }
    std::vector<Step> steps = log_.Projection(g, generator_.tokens(g));
    // Taken first, because Shrink shortens the list in place.
    const size_t projected = steps.size();
    const auto shrunk = Shrink(session_, *gauges_[g], log_.set_tokens(), &steps);
    if (!shrunk) {
      Print("fuzz: the module's own " + std::to_string(projected) +
            " steps since its load do not show it alone; no reproducer");
      return;
    }
    // Uses the mismatch of the shrunk steps, whose expected state can differ from that of the full
    // run.
    reproducer_ = ReproducerScenario(label_, steps, shrunk->mismatch);
    PrintReproducer(reproducer_, steps.size(), projected, gauges_[g]->path());
  }

  HostSession& session_;
  std::vector<PanelGauge*>& gauges_;
  const FuzzOptions& options_;
  // Has to stay declared before generator_: members are initialised in this order, and generator_
  // is built from the models in runner_.
  Runner runner_;
  StepGenerator generator_;
  StepLog log_;
  PlayState state_;
  Coverage coverage_;
  std::string label_;  // the sequence's, in messages
  uint64_t sequence_index_ = 0;
  uint64_t step_in_sequence_ = 0;
  uint64_t steps_played_ = 0;
  std::string reproducer_;
};

}  // namespace

int Fuzz(const FuzzOptions& options) {
  // Done before loading, so that an earlier run's scenario does not stay behind when this run
  // agrees or finds no reproducer.
  if (!options.reproducer_path.empty()) std::remove(options.reproducer_path.c_str());
  HostSession session;
  // Both test libraries must be there before the first sequence needs one.
  {
    SoundControl sound(session.state());
    sound.Choose(SoundLibrary::kPresent, "fuzz");
    sound.Choose(SoundLibrary::kNoTerminate, "fuzz");
    sound.Choose(SoundLibrary::kAbsent, "fuzz");
  }
  std::vector<PanelGauge*> gauges;
  for (const std::string& path : options.modules) {
    PanelGauge* const gauge = &session.AddInstance(path);
    const auto name = gauge->GaugeName();
    if (!name) throw HostError(gauge->path(), "not a gauge: its gauge name cannot be read");
    // The runner dereferences the same lookup without checking it, so a gauge without a model has
    // to be stopped here.
    if (model::GaugeModel::Find(*name) == nullptr) {
      throw HostError(gauge->path(), "no reference model for gauge " + QuotedWord(*name));
    }
    gauge->Initialise("");
    // One image under two names would keep its state across a reload.
    for (const auto& loaded : gauges) {
      // The option parser drops only words spelled alike, so two spellings of one file can get
      // this far; the shared handle gives them away.
      if (loaded->module().handle() == gauge->module().handle()) {
        throw HostError(gauge->path(), "is the module " + loaded->path() + " again");
      }
    }
    gauges.push_back(gauge);
  }
  FuzzRun run(session, gauges, options);
  const int result = options.special_values ? run.SpecialValues() : run.Sequences();
  std::string why;
  if (result != 0 && !options.reproducer_path.empty() && !run.reproducer().empty() &&
      !WriteReproducer(options.reproducer_path, run.reproducer(), &why)) {
    // The disagreement stands: the exit code stays the one it earned.
    PrintErrorLine("error: " + ShownPath(options.reproducer_path) + ": " + why +
                   ", so the reproducer printed above is not written there");
  }
  return result;
}
