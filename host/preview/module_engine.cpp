// The preview's engine on the host core of this process: one host session
// holding each module file once and every instance placed on the panel,
// one variable table, every call of every step logged by instance. This
// file composes the engine's parts and routes the page's actions to them:
// the panel's running state (panel_state.h), the guarded calls into its
// modules (panel_calls.h), loading them (module_loading.h), reading the
// gauges by asking them (engine_reading.h), the layout the page edits
// (layout_edit.h), the recording (engine_recording.h), the pictures and
// views (engine_views.h) and the JSON the page gets (state_json.h,
// engine_replies.h).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/core/panel/click_map.h"
#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_file.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/session/sound_control.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/preview/engine_reading.h"
#include "host/preview/engine_recording.h"
#include "host/preview/engine_replies.h"
#include "host/preview/engine_views.h"
#include "host/preview/json.h"
#include "host/preview/layout_edit.h"
#include "host/preview/module_loading.h"
#include "host/preview/panel_calls.h"
#include "host/preview/panel_edit.h"
#include "host/preview/panel_state.h"
#include "host/preview/preview_engine.h"
#include "host/preview/state_json.h"

namespace {

// A file must look the same at two looks this far apart before it is
// loaded again: a build still writing it is not caught half way.
constexpr uint32_t kFileLookMilliseconds = 250;
// The state's JSON is made anew at most this often between actions.
constexpr DWORD kStateEveryMs = 100;

class ModuleEngine final : public PreviewEngine {
 public:
  ModuleEngine(PreviewPanel panel, double rate, PreviewSink& sink)
      : rate_(rate),
        sound_(session_.state()),
        state_(std::move(panel), sink),
        calls_(session_, state_),
        reading_(session_, state_, calls_),
        layout_(state_),
        views_(state_),
        loading_(session_, state_, calls_, reading_, views_),
        recording_(state_) {}

  void Start() override {
    session_.log().SetPrinting(false);
    sound_.Choose(SoundLibrary::kAbsent, state_.files.front().path);
    for (size_t i = 0; i < state_.files.size(); ++i) loading_.LoadFile(i, "at start");
    state_.Layout();
    Publish(true, true);
  }

  void Tick() override {
    LookAtFiles();
    if (!state_.paused && !recording_.recording()) PlayUpdate();
    // The state (values, what each gauge shows, the events) ten times a
    // second, as the page reads it; the pictures at every update.
    const DWORD now = GetTickCount();
    const bool state_due = now - state_at_ >= kStateEveryMs;
    if (state_due) state_at_ = now;
    Publish(false, state_due);
  }

  ActionReply Act(const Action& action) override {
    ActionReply reply = Do(action);
    const bool shown_at_once = action.kind == ActionKind::kSet || action.kind == ActionKind::kDrive;
    if (recording_.recording() && reply.done && shown_at_once) PlayUpdate();
    Publish(false, true);
    return reply;
  }

  void Stop() override {
    for (Instance& instance : state_.instances) {
      if (instance.state == InstanceState::kRunning)
        calls_.Step(instance, "prekill", kServicePreKill);
    }
    for (size_t i = 0; i < state_.files.size(); ++i) {
      loading_.ReleaseFile(i, "at the end");
      ModuleFile& file = state_.files[i];
      if (file.loaded == nullptr || !file.playable) continue;
      calls_.Guarded(state_.FirstOf(i), "unload", [&] { file.loaded->Unload(); });
    }
    state_.FlushLog();
  }

 private:
  // --- steps -----------------------------------------------------------------

  void PlayUpdate() {
    ++state_.update;
    for (const Sweep& sweep : state_.sweeps) {
      SetVariable(sweep.token, SweepValue(sweep, state_.update, rate_));
    }
    recording_.Update();
    state_.action_events.clear();
    for (Instance& instance : state_.instances) {
      if (instance.state != InstanceState::kRunning) continue;
      if (!calls_.Step(instance, "preupdate", kServicePreUpdate)) continue;
      std::vector<ElementUpdate> updates;
      const bool valued = calls_.Guarded(instance, "elements", [&] {
        updates = instance.gauge->UpdateElements(state_.Where(instance));
      });
      if (!valued) continue;
      for (const ElementUpdate& update : updates) {
        std::string line = state_.Label(instance) + " element " + std::to_string(update.element) +
                           " value " + ShortestDecimal(update.value);
        if (update.frame) line += " frame " + std::to_string(*update.frame);
        state_.LogLine(line);
      }
      if (!calls_.Step(instance, "predraw", kServicePreDraw)) continue;
      views_.Draw(instance, updates);
      recording_.Outcome(instance, &updates, std::nullopt);
    }
    state_.FlushLog();
  }

  // --- loading ---------------------------------------------------------------

  // The panel file, then every module file, looked at once every
  // kFileLookMilliseconds at most.
  void LookAtFiles() {
    const DWORD now = GetTickCount();
    if (now - last_look_ < kFileLookMilliseconds) return;
    last_look_ = now;
    layout_.LookAtPanel();
    loading_.LookAtModules();
  }

  // --- variables -------------------------------------------------------------

  void SetVariable(VariableToken token, double value) {
    recording_.Set(token, value);
    session_.variables().Set(token, value);
    state_.VariableOf(token).value = value;
  }

  // --- actions ---------------------------------------------------------------

  ActionReply Do(const Action& action) {
    switch (action.kind) {
      case ActionKind::kSet:
        SetVariable(action.token, action.value);
        return Done(SetReply(action.token, action.value));
      case ActionKind::kClick:
        return Click(action);
      case ActionKind::kPause:
        state_.paused = true;
        return Done("{\"paused\":true}");
      case ActionKind::kResume:
        state_.paused = false;
        return Done("{\"paused\":false}");
      case ActionKind::kStep:
        PlayUpdate();
        return Done("{\"update\":" + std::to_string(state_.update) + "}");
      case ActionKind::kReset:
        return Reset();
      case ActionKind::kSweep:
        return StartSweep(action);
      case ActionKind::kStopSweep:
        state_.sweeps.clear();
        return Done("{\"sweep\":null}");
      case ActionKind::kRestart:
        return Restart(action);
      case ActionKind::kMove:
        return layout_.Move(action);
      case ActionKind::kAdd:
        return Add(action);
      case ActionKind::kRemove:
        return Remove(action);
      case ActionKind::kSave:
        return layout_.Save(action.force);
      case ActionKind::kRevert:
        return layout_.Revert();
      case ActionKind::kRecord:
        return action.value != 0 ? RecordStart() : recording_.Finish();
      case ActionKind::kDrive:
        return Drive(action);
    }
    return Refused("unknown action");
  }

  // PreKill then PreInitialize on every running instance.
  ActionReply Reset() {
    for (Instance& instance : state_.instances) {
      if (instance.state == InstanceState::kRunning)
        calls_.Step(instance, "prekill", kServicePreKill);
    }
    for (Instance& instance : state_.instances) {
      if (instance.state == InstanceState::kRunning) {
        calls_.Step(instance, "preinit", kServicePreInitialize);
      }
    }
    state_.FlushLog();
    state_.Notice("reset: PreKill and PreInitialize on every instance");
    return Done("{\"reset\":true}");
  }

  // The token over low..high and back, from this update on; one sweep a token.
  ActionReply StartSweep(const Action& action) {
    if (!(action.period > 0) || !std::isfinite(action.low) || !std::isfinite(action.high)) {
      return Refused("a sweep needs finite low and high and a period above 0");
    }
    std::erase_if(state_.sweeps, [&](const Sweep& s) { return s.token == action.token; });
    state_.sweeps.push_back(Sweep{.token = action.token,
                                  .low = action.low,
                                  .high = action.high,
                                  .period = action.period,
                                  .first_update = state_.update});
    state_.VariableOf(action.token);
    return Done("{\"sweep\":" + std::to_string(action.token) + "}");
  }

  // The instance's module loaded again (after a fault, say), with every
  // instance of its file.
  ActionReply Restart(const Action& action) {
    const Instance* instance = state_.Numbered(action.instance);
    if (instance == nullptr) return NoInstance(action.instance);
    if (instance->state == InstanceState::kRemoved) {
      return Refused(state_.Label(*instance) + " is removed");
    }
    const size_t file = instance->file;
    loading_.LoadAgain(file, "before restarting", "at restart");
    state_.Layout();
    state_.Notice("restarted " + state_.files[file].path);
    return Done("{\"restarted\":" + std::to_string(action.instance) + "}");
  }

  // The source variable of the instance's needle set to the value that
  // makes it show `action.value`, found by asking the gauge.
  ActionReply Drive(const Action& action) {
    Instance* found = state_.Numbered(action.instance);
    if (found == nullptr) return NoInstance(action.instance);
    Instance& instance = *found;
    if (instance.state != InstanceState::kRunning) {
      return Refused(state_.Label(instance) + " is " + StateWord(instance.state));
    }
    VariableToken token = 0;
    std::string why;
    const auto source = reading_.SourceFor(instance, action.value, token, why);
    state_.FlushLog();
    if (!source) {
      return Refused("no source value makes " + state_.Label(instance) + " show " +
                     ShortestDecimal(action.value) + ": " + why);
    }
    SetVariable(token, *source);
    return Done(DriveReply(token, *source, action.value));
  }

  // --- adding and removing ---------------------------------------------------

  // A new instance of one of the Candidates at (x, y), at its face's width
  // (at most a quarter of the panel's): loaded when its file is new to the
  // panel, else one more instance of the loaded module; PreInitialize and
  // a first picture as for the others. Its line is written at Save.
  ActionReply Add(const Action& action) {
    if (state_.panel.path.empty())
      return Refused("module files alone have no panel file to add to");
    const auto& candidates = layout_.Candidates();
    const auto candidate =
        std::find_if(candidates.begin(), candidates.end(),
                     [&](const Candidate& c) { return c.written == action.text; });
    if (candidate == candidates.end()) {
      return Refused("not a module file beside the panel file or its modules: " +
                     JsonString(action.text));
    }
    const size_t index = state_.FileFor(candidate->path);
    const bool loaded = state_.Placed(index) && state_.files[index].playable;
    PanelPlacement placement;
    placement.file = candidate->written;
    placement.module_path = candidate->path;
    placement.x = action.x;
    placement.y = action.y;
    placement.width = 100;
    Instance& added = state_.AddInstance(index, placement);
    layout_.Added();
    if (!loaded) {
      loading_.LoadFile(index, "when added");
    } else {
      loading_.LoadInstance(added);
    }
    const ModuleFile& file = state_.files[index];
    added.placement.gauge_name = file.gauge_name;
    const int32_t width = AddedWidth(added.face_width, state_.panel_width);
    layout_.Place(added, action.x, action.y, width, std::nullopt);
    state_.Notice("added " + state_.Label(added) + " at (" + std::to_string(action.x) + ", " +
                  std::to_string(action.y) + "); Save writes its line");
    return Done(JsonText({{"instance", added.number}, {"gauge", file.gauge_name}}));
  }

  // Off the panel: PreKill played, nothing drawn or clicked, its line
  // removed at Save (its number stays until the preview starts again).
  ActionReply Remove(const Action& action) {
    if (state_.panel.path.empty())
      return Refused("module files alone have no panel file to remove from");
    Instance* found = state_.Numbered(action.instance);
    if (found == nullptr) return NoInstance(action.instance);
    Instance& instance = *found;
    if (instance.state == InstanceState::kRemoved)
      return Refused(state_.Label(instance) + " is removed");
    if (instance.state == InstanceState::kRunning)
      calls_.Step(instance, "prekill", kServicePreKill);
    const bool last =
        std::count_if(state_.instances.begin(), state_.instances.end(),
                      [&](const Instance& i) { return PanelState::Of(i, instance.file); }) == 1;
    if (last) loading_.ReleaseFile(instance.file, "as its last gauge is removed");
    state_.FlushLog();
    state_.TakeOff(instance);
    state_.Notice("removed " + state_.Label(instance) +
                  "; Save takes its line out of the panel file");
    return Done(JsonText({{"removed", instance.number}}));
  }

  // --- recording -------------------------------------------------------------

  // From a fresh load of every module, as `run` starts, and the values set
  // so far; then each set, click and update with what it showed.
  ActionReply RecordStart() {
    if (recording_.recording()) return Refused("already recording");
    for (size_t file = 0; file < state_.files.size(); ++file) {
      loading_.LoadAgain(file, "before recording", "for recording");
    }
    state_.Layout();
    recording_.Begin();
    PlayUpdate();
    state_.Notice(
        "recording: every module loaded afresh; the clock waits, each set, click and Step "
        "plays one update");
    return Done("{\"recording\":true}");
  }

  ActionReply Click(const Action& action) {
    // The topmost instance whose drawn rectangle holds the point.
    std::vector<DrawnPlace> places;
    for (const Instance& instance : state_.instances) {
      places.push_back({.x = instance.x,
                        .y = instance.y,
                        .width = instance.width,
                        .height = instance.height,
                        .on_panel = instance.state != InstanceState::kRemoved});
    }
    const auto topmost = TopmostAt(places, action.x, action.y);
    Instance* target = topmost ? &state_.instances[*topmost] : nullptr;
    if (target == nullptr) return Done(ClickOnNothing());
    if (target->state != InstanceState::kRunning) {
      return Done(ClickNotRunning(target->number, StateWord(target->state)));
    }
    PanelGauge& gauge = *target->gauge;
    const PixelPoint face =
        FacePixelOf({.x = action.x - target->x, .y = action.y - target->y}, target->width,
                    target->height, target->face_width, target->face_height);
    uint32_t flags = 0;
    if (action.flags) {
      flags = *action.flags;
    } else {
      const auto area = FindClickArea(gauge.walk(), face, 0, false);
      if (!area) return Done(ClickOnNoArea(target->number));
      flags = gauge.walk().mouse_entries[*area].entry.mouse_flags;
    }
    ClickOutcome outcome;
    state_.action_events.clear();
    recording_.Click(action.x, action.y, HexNumber(flags));
    state_.LogLine(state_.Label(*target) + " click (" + std::to_string(face.x) + ", " +
                   std::to_string(face.y) + ") flags " + HexNumber(flags));
    calls_.Guarded(*target, "click", [&] {
      outcome = gauge.Click(face, flags, true, " at a click on " + state_.Label(*target));
    });
    state_.FlushLog();
    if (recording_.recording()) {
      recording_.Outcome(*target, nullptr, outcome.result);
      PlayUpdate();
    }
    return Done(ClickReply(target->number, face, flags, outcome.area, outcome.result));
  }

  // --- what goes out ---------------------------------------------------------

  // `state`: the state's JSON made anew (else as last made).
  void Publish(bool first, bool state) {
    views_.Publish(first, state, [&] {
      return StateJson(state_, layout_.PanelJson(), recording_.recording(), rate_);
    });
  }

 private:
  double rate_;  // updates per second
  HostSession session_;
  SoundControl sound_;
  PanelState state_;
  PanelCalls calls_;
  GaugeReading reading_;
  LayoutEdit layout_;
  EngineViews views_;
  ModuleLoading loading_;
  EngineRecording recording_;
  DWORD state_at_ = 0;
  DWORD last_look_ = 0;
};

}  // namespace

std::unique_ptr<PreviewEngine> MakeModuleEngine(PreviewPanel panel, double rate,
                                                PreviewSink& sink) {
  return std::make_unique<ModuleEngine>(std::move(panel), rate, sink);
}
