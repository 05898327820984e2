/*
 * Plays one step on the real module and on its model, then compares the two. Play lets the model
 * compute the expected outcome, makes the module act and reads what it did from the call log;
 * Compare checks that outcome, and CheckReferences the sound library's counts and loaded state.
 * models_, values_ and sound_ mirror the modules, the session's variables and the loader, so an
 * action has to reach both sides or later steps would disagree. Play stops at the first
 * difference.
 */
#include "host/fuzz/runner.h"

#include <algorithm>
#include <bit>

#include "host/core/session/call_log.h"
#include "host/core/text/value_text.h"

namespace {

std::string Same(const std::string& text) { return text; }

std::string CallsText(const std::vector<std::string>& calls) {
  return "calls " + ListText(calls, Same);
}

std::string ValueText(const std::optional<uint64_t>& bits) {
  if (!bits) return "no value";
  return "value " + ShortestDecimal(std::bit_cast<double>(*bits)) + " (" + BitsWord(*bits) + ")";
}

std::string FrameText(const std::optional<uint32_t>& frame) {
  return frame ? "frame " + std::to_string(*frame) : "no frame";
}

std::string ResultText(const std::optional<int32_t>& result) {
  return result ? "result " + std::to_string(*result) : "no click handler call";
}

std::string LoadedText(bool loaded) { return std::string("loaded ") + (loaded ? "yes" : "no"); }

}  // namespace

bool ReloadGauge(PanelGauge& gauge) {
  gauge.Release("");
  const bool gone = gauge.Reload();
  gauge.Initialise("");
  return gone;
}

std::string ExpectationLines(const Mismatch& mismatch) {
  const model::Outcome& outcome = mismatch.outcome;
  std::string lines;
  if (outcome.Empty()) {
    lines += "expect nothing\n";
  } else {
    // Written even for an empty list when something else is expected: a step with only frame 3
    // gives a calls line and `expect frame 3`.
    lines += "expect " + CallsText(outcome.calls) + "\n";
    if (outcome.value_bits) lines += "expect value " + BitsWord(*outcome.value_bits) + "\n";
    if (outcome.frame) lines += "expect frame " + std::to_string(*outcome.frame) + "\n";
    if (outcome.click_result) {
      lines += "expect result " + std::to_string(*outcome.click_result) + "\n";
    }
  }
  lines += "expect references " + std::to_string(mismatch.references) + "\n";
  lines += "expect violations 0\n";
  lines += "expect terminate-count " + std::to_string(mismatch.terminate_calls) + "\n";
  lines += "expect " + LoadedText(mismatch.sound_loaded) + "\n";
  return lines;
}

// The session's terminate counter may already have moved, so its value here is the zero that later
// counts are measured from.
Runner::Runner(HostSession& session, std::vector<PanelGauge*> gauges)
    : session_(session),
      gauges_(std::move(gauges)),
      sound_control_(session.state()),
      terminate_calls_before_(session.terminate_sounds_calls()) {
  for (PanelGauge* gauge : gauges_) {
    // One model per gauge, at the same index. Find must not give null, which Fuzz makes sure of
    // before it builds the runner.
    models_.emplace_back(*model::GaugeModel::Find(gauge->GaugeName().value_or("")));
  }
  sound_control_.Choose(SoundLibrary::kAbsent, "fuzz");
}

int32_t Runner::module_references() const {
  int32_t references = 0;
  for (const auto& model : models_) references += model.own_references();
  return references;
}

// References, terminate count and loaded state come from the models, not from what was seen,
// because ExpectationLines writes them as what a correct module would show. With no module to
// blame, references stay 0.
Mismatch Runner::Differs(int gauge, std::string expected, std::string got,
                         const model::Outcome& outcome) {
  return {.gauge = gauge,
          .expected = std::move(expected),
          .got = std::move(got),
          .outcome = outcome,
          .references = gauge >= 0 ? models_[gauge].own_references() : 0,
          .terminate_calls = sound_.terminate_calls(),
          .sound_loaded = sound_.loaded()};
}

std::optional<Mismatch> Runner::Play(const Step& step, const std::string& where) {
  // Starts a new action, so that the log's current calls are this step's alone.
  session_.log().BeginAction();
  const int g = step.gauge;
  const bool sound_loaded_before = sound_.loaded();
  model::Outcome expected;
  model::Outcome seen;
  model::Outcome called;  // value, frame and click result as the host received them
  const std::string in = " in " + where;
  const auto service = [&](uint32_t id) {
    // The model may allow several answers, each with the module and loader state that follows from
    // it. Only the chosen one's state is taken over below, so the model follows the path the
    // module took. There must be at least one, as the first serves when none matches.
    const auto answers = models_[g].Service(id, values_, sound_);
    // An update step calls the module's service twice in one action, so an answer is compared from
    // where its own calls start: after 2 earlier calls, those of PreDraw begin at index 2.
    const size_t before = session_.log().current().calls.size();
    gauges_[g]->Service(id, in);
    // The answer the module gave, if the text allows it; else ours, which
    // then shows as the difference.
    const auto& calls = session_.log().current().calls;
    const auto gave = [&](const model::ServiceAnswer& answer) {
      const auto& expected_calls = answer.outcome.calls;
      if (expected_calls.size() != calls.size() - before) return false;
      for (size_t i = 0; i < expected_calls.size(); ++i) {
        if (expected_calls[i] != calls[before + i].Spelled()) return false;
      }
      return true;
    };
    const auto given = std::find_if(answers.begin(), answers.end(), gave);
    const model::ServiceAnswer& answer = given != answers.end() ? *given : answers.front();
    expected.Append(answer.outcome);
    models_[g] = answer.module;
    sound_ = answer.sound;
  };
  const auto elements = [&] {
    expected.Append(models_[g].Elements(values_));
    for (const ElementUpdate& update : gauges_[g]->UpdateElements(in)) {
      // Later elements overwrite earlier ones: the outcome holds one value and one frame.
      called.value_bits = std::bit_cast<uint64_t>(update.value);
      called.frame = update.frame;
    }
  };
  switch (step.kind) {
    case StepKind::kPreinit:
      service(kServicePreInitialize);
      break;
    case StepKind::kPrekill:
      service(kServicePreKill);
      break;
    case StepKind::kService:
      service(step.number);
      break;
    case StepKind::kUpdate:
      service(kServicePreUpdate);
      elements();
      service(kServicePreDraw);
      break;
    case StepKind::kElements:
      elements();
      break;
    case StepKind::kClick:
    case StepKind::kHandler: {
      const bool match = step.kind == StepKind::kClick;
      expected = models_[g].Click(step.point.x, step.point.y, step.number, match);
      called.click_result = gauges_[g]->Click(step.point, step.number, match, in).result;
      break;
    }
    case StepKind::kReload:
      models_[g].Reload();
      if (!ReloadGauge(*gauges_[g])) {
        return Differs(g, "the module gone from the process after FreeLibrary",
                       "its image still in the process", {});
      }
      break;
    case StepKind::kSet:
      values_.Set(step.number, step.bits);
      session_.variables().Set(step.number, std::bit_cast<double>(step.bits));
      break;
    case StepKind::kSound:
      sound_.SetOnDisk(step.sound);
      sound_control_.Choose(step.sound, "fuzz");
      break;
    case StepKind::kHostLoadSound:
      // Counted only if the modelled load succeeds; a failed one leaves no reference to give back.
      if (sound_.Load()) ++host_references_;
      sound_control_.HostLoad();
      break;
    case StepKind::kHostFreeSound:
      // Without a host reference the model's loader is left as it is, so that the host cannot give
      // back a reference that a module holds.
      if (host_references_ > 0) {
        sound_.Free();
        --host_references_;
      }
      sound_control_.HostFree();
      break;
  }
  last_expected_ = expected;
  // Process-wide steps call no module, and a reload's release and initialise calls are not
  // compared; for both, only the reference check below applies.
  if (!step.process_wide() && step.kind != StepKind::kReload) {
    for (const ModuleCall& call : session_.log().current().calls)
      seen.calls.push_back(call.Spelled());
    seen.value_bits = called.value_bits;
    seen.frame = called.frame;
    seen.click_result = called.click_result;
    if (auto mismatch = Compare(g, expected, seen)) return mismatch;
    if (!session_.log().current().LibraryCalls().empty()) last_sound_user_ = g;
  }
  if (auto mismatch =
          CheckReferences(step.process_wide() ? -1 : g, sound_loaded_before && !sound_.loaded())) {
    // CheckReferences does not know the step's outcome and leaves it empty, but the reproducer
    // needs it for its expectations.
    mismatch->outcome = expected;
    return mismatch;
  }
  return std::nullopt;
}

// The first difference wins, in the order calls, value, frame, click result. An absent optional
// equals only another absent one, so a missing value and a value of 0 differ.
std::optional<Mismatch> Runner::Compare(int gauge, const model::Outcome& expected,
                                        const model::Outcome& seen) {
  // Text only for a difference: this runs after every step.
  const auto differs = [&](bool same, auto text, const auto& e,
                           const auto& s) -> std::optional<Mismatch> {
    if (same) return std::nullopt;
    return Differs(gauge, text(e), text(s), expected);
  };
  // One ordered list: the order between library calls, refreshes and
  // events is part of what the module must get right.
  if (auto m = differs(expected.calls == seen.calls, CallsText, expected.calls, seen.calls)) {
    return m;
  }
  // Bit patterns, so that NaN equals its own pattern and -0 is not 0.
  if (auto m = differs(expected.value_bits == seen.value_bits, ValueText, expected.value_bits,
                       seen.value_bits)) {
    return m;
  }
  if (auto m = differs(expected.frame == seen.frame, FrameText, expected.frame, seen.frame)) {
    return m;
  }
  return differs(expected.click_result == seen.click_result, ResultText, expected.click_result,
                 seen.click_result);
}

// The host's own counts of each module's references, and the loader itself.
std::optional<Mismatch> Runner::CheckReferences(int gauge, bool sound_released) {
  // Covers all modules, not just the one played, so a step can bring out a wrong count in another
  // module, which is then the one blamed.
  for (size_t i = 0; i < gauges_.size(); ++i) {
    const SoundReferences& counted = gauges_[i]->module().sound();
    const int index = static_cast<int>(i);
    if (counted.violations != 0) {
      return Differs(index, "violations 0", "violations " + std::to_string(counted.violations), {});
    }
    const int32_t modelled = models_[i].own_references();
    if (counted.held() != modelled) {
      return Differs(index, "references " + std::to_string(modelled),
                     "references " + std::to_string(counted.held()), {});
    }
    // Whatever its bookkeeping, a module whose every instance is killed
    // holds no reference of its own.
    if (models_[i].live_instances() == 0 && counted.held() != 0) {
      return Differs(index, "references 0 once every instance is killed",
                     "references " + std::to_string(counted.held()), {});
    }
  }
  // Terminate count and loaded state belong to the process, so they do not show which module
  // caused a difference. After a process-wide step the last module that called the library is
  // taken, or -1 if none has.
  const int blamed = gauge >= 0 ? gauge : last_sound_user_;
  const int32_t terminated = session_.terminate_sounds_calls() - terminate_calls_before_;
  if (terminated != sound_.terminate_calls()) {
    return Differs(blamed, "terminate-count " + std::to_string(sound_.terminate_calls()),
                   "terminate-count " + std::to_string(terminated), {});
  }
  const bool listed = SoundLibraryListed();
  if (listed != sound_.loaded()) {
    return Differs(blamed, LoadedText(sound_.loaded()), LoadedText(listed), {});
  }
  // By name as well. Asking for a library that is not there costs a search
  // of the disk under Wine, so that way round only at every fourth time the
  // last reference went.
  const bool ask = listed || (sound_released && released_count_++ % 4 == 0);
  // While the library is listed, the counter is not advanced. Otherwise the releases numbered 1,
  // 5, 9 and so on are asked about, because the old count is tested before it is raised.
  if (ask && SoundLibraryFoundByName(session_.state().sound) != listed) {
    return Differs(blamed, std::string("GetModuleHandleA ") + (listed ? "found" : "null"),
                   std::string("GetModuleHandleA ") + (listed ? "null" : "found"), {});
  }
  return std::nullopt;
}
