// The preview's engine on the host core of this process: one host session
// holding each module file once and every instance placed on the panel,
// one variable table, every call of every step logged by instance.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <set>
#include <utility>

#include "host/core/panel/calibration.h"
#include "host/core/panel/gauge_bitmaps.h"
#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/session/call_guard.h"
#include "host/core/session/call_log.h"
#include "host/core/session/sound_control.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/picture/canvas.h"
#include "host/picture/gauge_picture.h"
#include "host/preview/frame_png.h"
#include "host/preview/json.h"
#include "host/preview/preview_engine.h"

namespace {

constexpr size_t kMaxTooltip = 256;
// A file must look the same at two looks this far apart before it is
// loaded again: a build still writing it is not caught half way.
constexpr uint32_t kFileLookMilliseconds = 250;
// A variable no needle or icon shows (a module-variable list's): its slider
// covers this; the exact field takes anything.
constexpr double kListVariableLow = 0;
constexpr double kListVariableHigh = 5000;
constexpr size_t kNoticesKept = 20;

struct FileStamp {
  bool exists = false;
  uint64_t written = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
  return {.exists = true,
          .written = uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 |
                     data.ftLastWriteTime.dwLowDateTime,
          .size = uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow};
}

enum class InstanceState : uint8_t { kRunning, kFaulted, kNotLoaded };

// The value range of a needle's calibration table, lowest first; false when
// the module holds no table the host can read.
bool CalibrationRange(const Module& module, const NeedleElement& needle, double& lowest,
                      double& highest) {
  try {
    const auto calibration = ReadCalibration(module, needle, "needle");
    if (calibration.empty()) return false;
    lowest = highest = calibration.front().value;
    for (const NonlinearityPoint& point : calibration) {
      lowest = std::min(lowest, point.value);
      highest = std::max(highest, point.value);
    }
    return std::isfinite(lowest) && std::isfinite(highest);
  } catch (const HostError&) {
    return false;
  }
}

// The box of pixels in which two pictures of one size differ; empty (0
// wide) when they are the same.
PixelBox ChangedBox(const Picture& now, const Picture& before) {
  int32_t left = now.width, right = -1, top = now.height, bottom = -1;
  const size_t row_bytes = size_t(now.width) * 3;
  for (int32_t y = 0; y < now.height; ++y) {
    const uint8_t* is = now.At(0, y);
    const uint8_t* was = before.At(0, y);
    if (std::equal(is, is + row_bytes, was)) continue;
    size_t first = 0;
    while (is[first] == was[first]) ++first;
    size_t last = row_bytes - 1;
    while (is[last] == was[last]) --last;
    left = std::min(left, int32_t(first / 3));
    right = std::max(right, int32_t(last / 3));
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  if (right < 0) return {.left = 0, .top = 0, .width = 0, .height = 0};
  return {.left = left, .top = top, .width = right - left + 1, .height = bottom - top + 1};
}

std::string ColourText(PanelColour colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.red, colour.green, colour.blue);
  return text;
}

const char* StateWord(InstanceState state) {
  switch (state) {
    case InstanceState::kRunning:
      return "running";
    case InstanceState::kFaulted:
      return "faulted";
    case InstanceState::kNotLoaded:
      return "not loaded";
  }
  return "?";
}

struct ModuleFile {
  std::string path;
  LoadedModule* loaded = nullptr;  // the session's, once it loaded
  bool playable = false;           // loaded as it is now, and fit to play on
  std::unique_ptr<GaugeArt> art;   // its bitmaps, while playable
  std::string gauge_name;          // the records' own, or the file's stem
  FileStamp stamp;                 // as loaded
  FileStamp seen;                  // at the last look
  bool initialised = false;        // the Linkage's initialise has run
};

struct Instance {
  uint32_t number = 0;
  size_t file = 0;
  PanelPlacement placement;     // as the panel places it
  PanelGauge* gauge = nullptr;  // the session's, once added
  int32_t face_width = 0, face_height = 0;
  int32_t x = 0, y = 0, width = 100, height = 100;  // drawn rectangle
  InstanceState state = InstanceState::kNotLoaded;
  std::string problem;                      // the guard's line, or why the file does not load
  Picture picture;                          // as last drawn, at its drawn size
  Picture face;                             // the same at the face's own size
  std::unique_ptr<Resampler> resampler;     // from the one to the other
  std::vector<ElementUpdate> drawn_values;  // what `picture` shows
  Picture sent;                             // as in `tile`
  PreviewTile tile;
};

struct Variable {
  VariableToken token = 0;
  double value = 0;
  double low = kListVariableLow, high = kListVariableHigh;
  bool scaled = false;  // low..high found from a gauge's scale
  std::set<uint32_t> readers;
};

struct Sweep {
  VariableToken token;
  double low, high, period;
  uint64_t first_update;
};

class ModuleEngine final : public PreviewEngine {
 public:
  ModuleEngine(PreviewPanel panel, double rate, PreviewSink& sink)
      : sink_(sink), rate_(rate), panel_(std::move(panel)), sound_(session_.state()) {
    for (const PanelPlacement& placement : panel_.gauges) {
      const auto file_of = [&] {
        return std::find_if(files_.begin(), files_.end(),
                            [&](const ModuleFile& f) { return f.path == placement.module_path; });
      };
      if (file_of() == files_.end()) {
        ModuleFile file;
        file.path = placement.module_path;
        files_.push_back(std::move(file));
      }
      Instance instance;
      instance.number = static_cast<uint32_t>(instances_.size() + 1);
      instance.file = static_cast<size_t>(file_of() - files_.begin());
      instance.placement = placement;
      instances_.push_back(std::move(instance));
    }
  }

  void Start() override {
    session_.log().SetPrinting(false);
    sound_.Choose(SoundLibrary::kAbsent, files_.front().path);
    for (size_t i = 0; i < files_.size(); ++i) LoadFile(i, "at start");
    Layout();
    Publish(true);
  }

  void Tick() override {
    LookAtFiles();
    if (!paused_) PlayUpdate();
    Publish(false);
  }

  ActionReply Act(const Action& action) override {
    ActionReply reply = Do(action);
    Publish(false);
    return reply;
  }

  void Stop() override {
    for (Instance& instance : instances_) {
      if (instance.state == InstanceState::kRunning) Step(instance, "prekill", kServicePreKill);
    }
    for (size_t i = 0; i < files_.size(); ++i) {
      ReleaseFile(i, "at the end");
      ModuleFile& file = files_[i];
      if (file.loaded == nullptr || !file.playable) continue;
      Guarded(FirstOf(i), "unload", [&] { file.loaded->Unload(); });
    }
    FlushLog();
  }

 private:
  // --- steps -----------------------------------------------------------------

  std::string Label(const Instance& instance) const {
    return "#" + std::to_string(instance.number) + " " + files_[instance.file].gauge_name;
  }
  std::string Where(const Instance& instance) const {
    return " at update " + std::to_string(update_) + " of " + Label(instance);
  }

  // Runs `body` as one logged action of `instance`'s module; a module that
  // stops the call freezes every instance of its file.
  bool Guarded(Instance& instance, const std::string& action, const std::function<void()>& body) {
    session_.log().BeginAction();
    bool done = true;
    std::string problem;
    try {
      body();
    } catch (const ModuleStopped& stopped) {
      problem = stopped.lines();
      done = false;
    } catch (const HostError& error) {
      problem = error.what();
      done = false;
    }
    for (const ModuleCall& call : session_.log().current().calls) {
      LogLine(Label(instance) + " " + action + " " + call.Spelled());
    }
    if (!done) Freeze(instance.file, problem);
    return done;
  }

  bool Step(Instance& instance, const std::string& action, uint32_t service) {
    return Guarded(instance, action, [&] { instance.gauge->Service(service, Where(instance)); });
  }

  void Freeze(size_t file, const std::string& problem) {
    for (Instance& instance : instances_) {
      if (instance.file != file || instance.state != InstanceState::kRunning) continue;
      instance.state = InstanceState::kFaulted;
      instance.problem = problem;
    }
    Notice("fault: " + problem);
  }

  void PlayUpdate() {
    ++update_;
    for (const Sweep& sweep : sweeps_) {
      const double phase =
          std::fmod(double(update_ - sweep.first_update) / (sweep.period * rate_), 1.0);
      const double share = phase < 0.5 ? phase * 2 : 2 - phase * 2;
      SetVariable(sweep.token, sweep.low + (sweep.high - sweep.low) * share);
    }
    for (Instance& instance : instances_) {
      if (instance.state != InstanceState::kRunning) continue;
      if (!Step(instance, "preupdate", kServicePreUpdate)) continue;
      std::vector<ElementUpdate> updates;
      const bool valued = Guarded(
          instance, "elements", [&] { updates = instance.gauge->UpdateElements(Where(instance)); });
      if (!valued) continue;
      for (const ElementUpdate& update : updates) {
        std::string line = Label(instance) + " element " + std::to_string(update.element) +
                           " value " + ShortestDecimal(update.value);
        if (update.frame) line += " frame " + std::to_string(*update.frame);
        LogLine(line);
      }
      if (!Step(instance, "predraw", kServicePreDraw)) continue;
      Draw(instance, updates);
    }
    FlushLog();
  }

  // Drawing is a function of the module's bitmaps and the values alone:
  // the same values as last time draw the same picture, so it is kept.
  static bool SameValues(const std::vector<ElementUpdate>& a, const std::vector<ElementUpdate>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].element != b[i].element || BitsOf(a[i].value) != BitsOf(b[i].value) ||
          a[i].frame != b[i].frame) {
        return false;
      }
    }
    return true;
  }

  void Draw(Instance& instance, const std::vector<ElementUpdate>& updates) {
    ModuleFile& file = files_[instance.file];
    if (!instance.picture.rgb.empty() && SameValues(updates, instance.drawn_values)) return;
    instance.drawn_values = updates;
    try {
      std::string summary;
      Picture face = file.art->Draw(updates, summary);
      // Between updates only the needles and icons move: only the pixels
      // they reach are scaled again (the same pixels Scaled gives).
      if (instance.resampler && instance.picture.width == instance.width &&
          instance.picture.height == instance.height && face.width == instance.face.width &&
          face.height == instance.face.height) {
        const PixelBox changed = ChangedBox(face, instance.face);
        if (changed.width > 0) {
          instance.resampler->Resample(face, instance.resampler->TargetsOf(changed),
                                       instance.picture, {.x = 0, .y = 0});
        }
      } else {
        instance.picture = Scaled(face, instance.width, instance.height);
        instance.resampler =
            std::make_unique<Resampler>(face.width, face.height, instance.width, instance.height);
      }
      instance.face = std::move(face);
    } catch (const HostError& error) {
      Freeze(instance.file, error.what());
    }
  }

  // --- loading ---------------------------------------------------------------

  Instance& FirstOf(size_t file) {
    return *std::find_if(instances_.begin(), instances_.end(),
                         [file](const Instance& i) { return i.file == file; });
  }

  // Loads the file (again, when the session holds it already: a change on
  // disk, a restart), plays the Linkage's initialise and PreInitialize on
  // each of its instances. A file that does not load leaves its instances
  // "not loaded", saying why; the rest of the panel plays on.
  void LoadFile(size_t index, const std::string& when) {
    ModuleFile& file = files_[index];
    file.stamp = file.seen = StampOf(file.path);
    file.gauge_name = StemOf(file.path);
    file.art.reset();
    file.playable = false;
    std::string problem;
    try {
      if (file.loaded == nullptr) {
        // The session keeps a module it loaded even when an instance of it
        // was refused; that load is stale now.
        for (const auto& held : session_.modules()) {
          if (held->path() == ShownPath(file.path)) held->Reload();
        }
        for (Instance& instance : instances_) {
          if (instance.file != index) continue;
          instance.gauge = &session_.AddInstance(file.path, instance.placement.gauge_name);
          file.loaded = &instance.gauge->loaded();
        }
      } else {
        file.loaded->Reload();
      }
      if (const auto name = file.loaded->GaugeName()) file.gauge_name = EscapedText(*name);
      const FaceSize face = GaugeFaceSize(file.loaded->module(), file.loaded->walk());
      for (Instance& instance : instances_) {
        if (instance.file != index) continue;
        instance.face_width = face.width;
        instance.face_height = face.height;
      }
      file.art = std::make_unique<GaugeArt>(file.loaded->module(), file.loaded->walk());
      file.playable = true;
    } catch (const ModuleStopped& stopped) {
      problem = stopped.lines();
    } catch (const HostError& error) {
      problem = error.what();
    }
    if (!problem.empty()) {
      for (Instance& instance : instances_) {
        if (instance.file != index) continue;
        instance.state = InstanceState::kNotLoaded;
        instance.problem = problem;
      }
      Notice("not loaded " + when + ": " + problem);
      return;
    }
    for (Instance& instance : instances_) {
      if (instance.file != index) continue;
      instance.state = InstanceState::kRunning;
      instance.problem.clear();
      instance.picture = Picture();
      instance.face = Picture();
      instance.resampler.reset();
      instance.drawn_values.clear();
    }
    Layout();
    Instance& first = FirstOf(index);
    if (!Guarded(first, "initialise", [&] { file.loaded->Initialise(Where(first)); })) return;
    file.initialised = true;
    for (Instance& instance : instances_) {
      if (instance.file != index || instance.state != InstanceState::kRunning) continue;
      if (!Step(instance, "preinit", kServicePreInitialize)) return;
    }
    for (Instance& instance : instances_) {
      if (instance.file == index && instance.state == InstanceState::kRunning) {
        FindScales(instance);
        FirstPicture(instance);
      }
    }
    FlushLog();
  }

  // The Linkage's release routine, when the module is fit to call.
  void ReleaseFile(size_t index, const std::string& when) {
    ModuleFile& file = files_[index];
    if (file.loaded == nullptr || !file.playable || !file.initialised) return;
    bool healthy = true;
    for (const Instance& instance : instances_) {
      if (instance.file == index && instance.state != InstanceState::kRunning) healthy = false;
    }
    file.initialised = false;
    if (!healthy) return;
    Instance& first = FirstOf(index);
    Guarded(first, "release", [&] { file.loaded->Release(" " + when); });
  }

  static std::string StemOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.rfind('.');
    return EscapedText(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
  }

  // The picture before the first update: as the face alone would not do for
  // needles, the same drawing as an update gives, from one value pass.
  void FirstPicture(Instance& instance) {
    std::vector<ElementUpdate> updates;
    if (Guarded(instance, "elements",
                [&] { updates = instance.gauge->UpdateElements(Where(instance)); })) {
      Draw(instance, updates);
    }
  }

  void LookAtFiles() {
    const DWORD now = GetTickCount();
    if (now - last_look_ < kFileLookMilliseconds) return;
    last_look_ = now;
    for (size_t i = 0; i < files_.size(); ++i) {
      ModuleFile& file = files_[i];
      const FileStamp stamp = StampOf(file.path);
      const bool settled = stamp == file.seen;
      file.seen = stamp;
      if (!settled || stamp == file.stamp) continue;
      if (!stamp.exists) {
        // Gone: a build about to write it again. The old image keeps running.
        file.stamp = stamp;
        Notice(file.path + ": the file is gone; the loaded module keeps running");
        continue;
      }
      Reload(i);
    }
  }

  void Reload(size_t index) {
    ModuleFile& file = files_[index];
    for (Instance& instance : instances_) {
      if (instance.file == index && instance.state == InstanceState::kRunning) {
        Step(instance, "prekill", kServicePreKill);
      }
    }
    ReleaseFile(index, "before reloading");
    LoadFile(index, "after a change");
    Layout();
    if (file.playable) Notice("reloaded " + file.path + " (" + file.gauge_name + ")");
  }

  // As the panel places them; without a panel, side by side at their own
  // size in the order given.
  void Layout() {
    const bool side_by_side = panel_.width == 0;
    int32_t x = 0;
    for (Instance& instance : instances_) {
      const bool known = instance.face_width > 0;
      const PanelPlacement& placement = instance.placement;
      if (side_by_side) {
        instance.width = known ? instance.face_width : 100;
        instance.height = known ? instance.face_height : 100;
        instance.x = x;
        instance.y = 0;
        x += instance.width;
      } else {
        instance.x = placement.x;
        instance.y = placement.y;
        instance.width = placement.width;
        instance.height = known ? DrawnHeight(placement, instance.face_width, instance.face_height)
                                : placement.height.value_or(placement.width);
      }
    }
    if (side_by_side) {
      panel_width_ = std::max(x, 1);
      panel_height_ = 1;
      for (const Instance& instance : instances_) {
        panel_height_ = std::max(panel_height_, instance.y + instance.height);
      }
    } else {
      panel_width_ = panel_.width;
      panel_height_ = panel_.height;
    }
  }

  // --- variables -------------------------------------------------------------

  Variable& VariableOf(VariableToken token) {
    auto found = std::find_if(variables_.begin(), variables_.end(),
                              [token](const Variable& v) { return v.token == token; });
    if (found != variables_.end()) return *found;
    Variable variable;
    variable.token = token;
    variables_.push_back(std::move(variable));
    std::sort(variables_.begin(), variables_.end(),
              [](const Variable& a, const Variable& b) { return a.token < b.token; });
    return VariableOf(token);
  }

  void SetVariable(VariableToken token, double value) {
    session_.variables().Set(token, value);
    VariableOf(token).value = value;
  }

  // Every needle's and icon's source; a needle's slider over the source
  // values that take it across its whole calibration, found by asking the
  // gauge's own callback. The tokens an instance refreshes (its
  // module-variable list) join as their refreshes are seen (NoteRefresh).
  void FindScales(Instance& instance) {
    const GaugeWalk& walk = instance.gauge->walk();
    for (size_t i = 0; i < walk.elements.size(); ++i) {
      const WalkedElement& element = walk.elements[i];
      const VariableToken token = element.header.source.token;
      if (token == 0 || element.value_callback() == 0) continue;
      Variable& variable = VariableOf(token);
      variable.readers.insert(instance.number);
      // Icons are not asked: a frame's value says nothing of its source's
      // range, and a callback is asked only what a needle's scale needs.
      double low = 0, high = 0;
      if (!element.needle ||
          !CalibrationRange(instance.gauge->module(), *element.needle, low, high)) {
        continue;
      }
      double from = 0, to = 0;
      if (!SourceRange(instance, i, low, high, from, to)) continue;
      if (!variable.scaled) {
        variable.low = from;
        variable.high = to;
        variable.scaled = true;
      } else {
        variable.low = std::min(variable.low, from);
        variable.high = std::max(variable.high, to);
      }
    }
  }

  // The source values over which element `index`'s value goes from `low` to
  // `high`, the callback asked at a spread of values and then narrowed by
  // halving; with a twentieth of the span either side.
  bool SourceRange(Instance& instance, size_t index, double low, double high, double& from,
                   double& to) {
    Module& module = instance.gauge->module();
    const WalkedElement& element = instance.gauge->walk().elements[index];
    const uintptr_t source = element.address + offsetof(ElementHeader, source);
    if (!module.image().Writable(source, sizeof(ModuleVariable))) return false;
    auto* variable = reinterpret_cast<ModuleVariable*>(source);
    bool faulted = false;
    const auto value_at = [&](double s) {
      if (faulted) return std::nan("");
      variable->value = s;
      double value = std::nan("");
      faulted = !Guarded(instance, "scale", [&] {
        value = module.CallValue(
            element.value_callback(), element.address,
            "the value callback of element " + std::to_string(index) + " while finding its scale");
      });
      return value;
    };
    std::vector<double> spread{0};
    for (double decade = 0.01; decade <= 1e6; decade *= 10) {
      for (const double step : {1.0, 2.0, 5.0}) {
        spread.push_back(decade * step);
        spread.push_back(-decade * step);
      }
    }
    std::sort(spread.begin(), spread.end());
    std::vector<double> values;
    for (const double s : spread) values.push_back(value_at(s));
    session_.log().BeginAction();
    if (faulted) return false;
    const bool rising = values.back() > values.front();
    if (!rising && !(values.back() < values.front())) return false;
    // A gauge that holds its value short of the calibration's end (a clamp
    // inside the dial) is taken to where it holds.
    low = std::max(low, std::min(values.front(), values.back()));
    high = std::min(high, std::max(values.front(), values.back()));
    // The last spread point still at or below `low` (above, when falling)
    // and the first at or beyond `high`, each then narrowed to its edge.
    const auto below = [&](double value) { return rising ? value <= low : value >= high; };
    const auto beyond = [&](double value) { return rising ? value >= high : value <= low; };
    size_t first_in = 0;
    while (first_in < values.size() && below(values[first_in])) ++first_in;
    size_t last_in = values.size();
    while (last_in > 0 && beyond(values[last_in - 1])) --last_in;
    if (first_in >= last_in) return false;
    const auto narrow = [&](double outside, double inside, const auto& is_outside) {
      for (int i = 0; i < 60; ++i) {
        const double middle = (outside + inside) / 2;
        (is_outside(value_at(middle)) ? outside : inside) = middle;
      }
      return (outside + inside) / 2;
    };
    from = first_in == 0 ? spread.front() : narrow(spread[first_in - 1], spread[first_in], below);
    to = last_in == values.size() ? spread.back()
                                  : narrow(spread[last_in], spread[last_in - 1], beyond);
    session_.log().BeginAction();
    if (faulted || !(to > from)) return false;
    const double margin = (to - from) / 20;
    from -= margin;
    to += margin;
    return true;
  }

  // --- actions ---------------------------------------------------------------

  static ActionReply Done(const std::string& json) { return {.done = true, .json = json}; }
  static ActionReply Refused(const std::string& why) {
    return {.done = false, .json = "{\"error\":" + JsonString(why) + "}"};
  }

  ActionReply Do(const Action& action) {
    switch (action.kind) {
      case ActionKind::kSet:
        SetVariable(action.token, action.value);
        return Done("{\"token\":" + std::to_string(action.token) +
                    ",\"value\":" + JsonString(ShortestDecimal(action.value)) +
                    ",\"bits\":" + JsonString(BitPattern(action.value)) + "}");
      case ActionKind::kClick:
        return Click(action);
      case ActionKind::kPause:
        paused_ = true;
        return Done("{\"paused\":true}");
      case ActionKind::kResume:
        paused_ = false;
        return Done("{\"paused\":false}");
      case ActionKind::kStep:
        PlayUpdate();
        return Done("{\"update\":" + std::to_string(update_) + "}");
      case ActionKind::kReset:
        for (Instance& instance : instances_) {
          if (instance.state == InstanceState::kRunning) Step(instance, "prekill", kServicePreKill);
        }
        for (Instance& instance : instances_) {
          if (instance.state == InstanceState::kRunning) {
            Step(instance, "preinit", kServicePreInitialize);
          }
        }
        FlushLog();
        Notice("reset: PreKill and PreInitialize on every instance");
        return Done("{\"reset\":true}");
      case ActionKind::kSweep: {
        if (!(action.period > 0) || !std::isfinite(action.low) || !std::isfinite(action.high)) {
          return Refused("a sweep needs finite low and high and a period above 0");
        }
        std::erase_if(sweeps_, [&](const Sweep& s) { return s.token == action.token; });
        sweeps_.push_back(Sweep{.token = action.token,
                                .low = action.low,
                                .high = action.high,
                                .period = action.period,
                                .first_update = update_});
        VariableOf(action.token);
        return Done("{\"sweep\":" + std::to_string(action.token) + "}");
      }
      case ActionKind::kStopSweep:
        sweeps_.clear();
        return Done("{\"sweep\":null}");
      case ActionKind::kRestart: {
        if (action.instance == 0 || action.instance > instances_.size()) {
          return Refused("no instance #" + std::to_string(action.instance));
        }
        const size_t file = instances_[action.instance - 1].file;
        for (Instance& instance : instances_) {
          if (instance.file == file && instance.state == InstanceState::kRunning) {
            Step(instance, "prekill", kServicePreKill);
          }
        }
        ReleaseFile(file, "before restarting");
        LoadFile(file, "at restart");
        Layout();
        Notice("restarted " + files_[file].path);
        return Done("{\"restarted\":" + std::to_string(action.instance) + "}");
      }
    }
    return Refused("unknown action");
  }

  ActionReply Click(const Action& action) {
    // The topmost instance whose drawn rectangle holds the point.
    Instance* target = nullptr;
    for (Instance& instance : instances_) {
      if (action.x >= instance.x && action.x < instance.x + instance.width &&
          action.y >= instance.y && action.y < instance.y + instance.height) {
        target = &instance;
      }
    }
    if (target == nullptr) return Done("{\"instance\":null,\"area\":null}");
    const std::string head = "{\"instance\":" + std::to_string(target->number);
    if (target->state != InstanceState::kRunning) {
      return Done(head + ",\"area\":null,\"state\":" + JsonString(StateWord(target->state)) + "}");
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
      if (!area) return Done(head + ",\"area\":null}");
      flags = gauge.walk().mouse_entries[*area].entry.mouse_flags;
    }
    ClickOutcome outcome;
    LogLine(Label(*target) + " click (" + std::to_string(face.x) + ", " + std::to_string(face.y) +
            ") flags " + HexNumber(flags));
    Guarded(*target, "click",
            [&] { outcome = gauge.Click(face, flags, true, " at a click on " + Label(*target)); });
    FlushLog();
    return Done(head + ",\"x\":" + std::to_string(face.x) + ",\"y\":" + std::to_string(face.y) +
                ",\"flags\":" + JsonString(HexNumber(flags)) +
                ",\"area\":" + (outcome.area ? std::to_string(*outcome.area) : "null") +
                ",\"result\":" + (outcome.result ? std::to_string(*outcome.result) : "null") + "}");
  }

  // --- what goes out ---------------------------------------------------------

  void LogLine(const std::string& text) {
    // Every refresh names a token some instance reads.
    static constexpr char kRefresh[] = "RefreshVariable:";
    const size_t at = text.find(kRefresh);
    if (at != std::string::npos) NoteRefresh(text, at + sizeof kRefresh - 1);
    pending_.push_back(::LogLine{.sequence = ++log_sequence_, .update = update_, .text = text});
  }

  void NoteRefresh(const std::string& text, size_t digits) {
    const auto token = ParseDecimal(std::string_view(text).substr(digits));
    const size_t hash = text.find(' ');
    const auto number = ParseDecimal(std::string_view(text).substr(1, hash - 1));
    if (!token || !number) return;
    auto& readers = refreshed_[*token];
    if (readers.insert(*number).second) VariableOf(*token).readers.insert(*number);
  }

  void FlushLog() {
    if (pending_.empty()) return;
    sink_.Log(std::move(pending_));
    pending_.clear();
  }

  void Notice(const std::string& text) {
    sink_.Say(text);
    notices_.push_back({++notice_sequence_, text});
    if (notices_.size() > kNoticesKept) notices_.erase(notices_.begin());
  }

  std::string InstanceJson(const Instance& instance) const {
    const ModuleFile& file = files_[instance.file];
    std::string json =
        "{\"number\":" + std::to_string(instance.number) +
        ",\"gauge\":" + JsonString(file.gauge_name) + ",\"file\":" + JsonString(file.path) +
        ",\"x\":" + std::to_string(instance.x) + ",\"y\":" + std::to_string(instance.y) +
        ",\"width\":" + std::to_string(instance.width) +
        ",\"height\":" + std::to_string(instance.height) +
        ",\"face_width\":" + std::to_string(instance.face_width) +
        ",\"face_height\":" + std::to_string(instance.face_height) +
        ",\"state\":" + JsonString(StateWord(instance.state)) +
        ",\"problem\":" + JsonString(instance.problem) + ",\"areas\":[";
    std::string tooltip;
    if (file.playable && instance.gauge != nullptr) {
      bool first = true;
      for (const WalkedMouseEntry& walked : instance.gauge->walk().mouse_entries) {
        const MouseEntry& entry = walked.entry;
        if (entry.kind == kMouseTooltip && tooltip.empty()) {
          const auto text = instance.gauge->module().image().ReadString(
              reinterpret_cast<uintptr_t>(entry.handler.tooltip_text), kMaxTooltip);
          if (text) tooltip = *text;
        }
        if (entry.kind != kMouseClickArea) continue;
        json += std::string(first ? "" : ",") + "{\"left\":" + std::to_string(entry.box.left) +
                ",\"top\":" + std::to_string(entry.box.top) +
                ",\"width\":" + std::to_string(entry.box.width) +
                ",\"height\":" + std::to_string(entry.box.height) +
                ",\"flags\":" + JsonString(HexNumber(entry.mouse_flags)) +
                ",\"cursor\":" + std::to_string(entry.cursor) + "}";
        first = false;
      }
    }
    return json + "],\"tooltip\":" + JsonString(tooltip) + "}";
  }

  std::string StateJson() const {
    std::string json = "{\"update\":" + std::to_string(update_) +
                       ",\"paused\":" + (paused_ ? "true" : "false") +
                       ",\"rate\":" + JsonNumber(rate_) +
                       ",\"background\":" + JsonString(ColourText(panel_.background)) +
                       ",\"width\":" + std::to_string(panel_width_) +
                       ",\"height\":" + std::to_string(panel_height_) +
                       ",\"log_next\":" + std::to_string(log_sequence_ + 1) + ",\"instances\":[";
    for (size_t i = 0; i < instances_.size(); ++i) {
      json += (i == 0 ? "" : ",") + InstanceJson(instances_[i]);
    }
    json += "],\"variables\":" + VariablesJson() + ",\"notices\":[";
    for (size_t i = 0; i < notices_.size(); ++i) {
      json += std::string(i == 0 ? "" : ",") +
              "{\"sequence\":" + std::to_string(notices_[i].first) +
              ",\"text\":" + JsonString(notices_[i].second) + "}";
    }
    return json + "]}";
  }

  std::string VariablesJson() const {
    std::string json = "[";
    for (size_t i = 0; i < variables_.size(); ++i) {
      const Variable& v = variables_[i];
      std::string readers;
      for (const uint32_t number : v.readers) {
        const Instance& instance = instances_[number - 1];
        readers += (readers.empty() ? "" : ",") + JsonString(Label(instance));
      }
      const bool sweeping = std::any_of(sweeps_.begin(), sweeps_.end(),
                                        [&](const Sweep& s) { return s.token == v.token; });
      json += std::string(i == 0 ? "" : ",") + "{\"token\":" + std::to_string(v.token) +
              ",\"value\":" + JsonString(ShortestDecimal(v.value)) +
              ",\"bits\":" + JsonString(BitPattern(v.value)) + ",\"low\":" + JsonNumber(v.low) +
              ",\"high\":" + JsonNumber(v.high) + ",\"scaled\":" + (v.scaled ? "true" : "false") +
              ",\"sweeping\":" + (sweeping ? "true" : "false") + ",\"readers\":[" + readers + "]}";
    }
    return json + "]";
  }

  void Publish(bool first) {
    Layout();
    bool changed = first;
    for (Instance& instance : instances_) {
      const Picture& drawn = instance.picture;
      const Picture& sent = instance.sent;
      if (!first && instance.tile.x == instance.x && instance.tile.y == instance.y &&
          instance.tile.width == instance.width && instance.tile.height == instance.height &&
          drawn.width == sent.width && drawn.height == sent.height && drawn.rgb == sent.rgb) {
        continue;
      }
      if (!changed) changed = true;
      instance.sent = drawn;
      instance.tile = PreviewTile{
          .instance = instance.number,
          .x = instance.x,
          .y = instance.y,
          .width = instance.width,
          .height = instance.height,
          .frame = frame_ + 1,
          .png = drawn.rgb.empty() ? nullptr
                                   : std::make_shared<const std::string>(EncodeFramePng(drawn)),
          .picture = drawn.rgb.empty() ? nullptr : std::make_shared<const Picture>(drawn)};
    }
    if (changed) ++frame_;
    PreviewView view;
    view.update = update_;
    view.frame = frame_;
    view.width = panel_width_;
    view.height = panel_height_;
    view.background = panel_.background;
    for (const Instance& instance : instances_) view.tiles.push_back(instance.tile);
    view.state_json = StateJson();
    view.variables_json = "{\"variables\":" + VariablesJson() + "}";
    sink_.Publish(std::move(view));
  }

 private:
  PreviewSink& sink_;
  double rate_;  // updates per second
  PreviewPanel panel_;
  HostSession session_;
  SoundControl sound_;
  std::vector<ModuleFile> files_;
  std::vector<Instance> instances_;
  std::vector<Variable> variables_;
  std::map<VariableToken, std::set<uint32_t>> refreshed_;
  std::vector<Sweep> sweeps_;
  std::vector<std::pair<uint64_t, std::string>> notices_;
  uint64_t notice_sequence_ = 0;
  std::vector<::LogLine> pending_;
  uint64_t log_sequence_ = 0;
  uint64_t update_ = 0;
  uint64_t frame_ = 0;
  bool paused_ = false;
  DWORD last_look_ = 0;
  int32_t panel_width_ = 1, panel_height_ = 1;
};

}  // namespace

std::unique_ptr<PreviewEngine> MakeModuleEngine(PreviewPanel panel, double rate,
                                                PreviewSink& sink) {
  return std::make_unique<ModuleEngine>(std::move(panel), rate, sink);
}
