// The preview's engine on the host core of this process: one host session
// holding each module file once and every instance placed on the panel,
// one variable table, every call of every step logged by instance.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <utility>

#include "artwork/needle_placement.h"
#include "host/core/panel/calibration.h"
#include "host/core/panel/gauge_bitmaps.h"
#include "host/core/panel/host_session.h"
#include "host/core/panel/needle_scale.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/panel/panel_layout.h"
#include "host/core/panel/scratch_session.h"
#include "host/core/session/call_guard.h"
#include "host/core/session/call_log.h"
#include "host/core/session/sound_control.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/picture/canvas.h"
#include "host/picture/gauge_picture.h"
#include "host/picture/png_writer.h"
#include "host/preview/json.h"
#include "host/preview/panel_edit.h"
#include "host/preview/preview_engine.h"
#include "host/preview/scenario_recorder.h"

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
// The state's JSON is made anew at most this often between actions.
constexpr DWORD kStateEveryMs = 100;
// The module files offered to add: looked for this often at most, this many.
constexpr DWORD kCandidatesEveryMs = 3000;
constexpr size_t kMostCandidates = 200;

// The variables the gauges' own descriptions name, by token.
struct VariableName {
  VariableToken token;
  const char* name;
};
constexpr VariableName kVariableNames[] = {
    {61, "airspeed"},
    {390, "engine 1 RPM"},
    {708, "engine 2 RPM"},
    {417, "engine 1 coolant temperature"},
    {456, "engine 2 coolant temperature"},
    {425, "fuel pressure"},
    {561, "engine 1 oil temperature"},
    {571, "engine 2 oil temperature"},
    {562, "engine 1 oil pressure"},
    {572, "engine 2 oil pressure"},
};

const char* NameOf(VariableToken token) {
  for (const VariableName& known : kVariableNames) {
    if (known.token == token) return known.name;
  }
  return "";
}

// A value as a scenario's `set` and `expect value` take it back exactly.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str().size() > kMaxPanelFileBytes) return std::nullopt;
  return text.str();
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// What tells one build of a file from the next. All missing files have equal stamps, for the
// defaults stand for "not there".
struct FileStamp {
  bool exists = false;
  uint64_t written = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

// Any failure to read the attributes counts as a missing file. Time and size come in two 32-bit
// halves, so the high half is widened before it is shifted.
FileStamp StampOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
  return {.exists = true,
          .written = uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 |
                     data.ftLastWriteTime.dwLowDateTime,
          .size = uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow};
}

// kRemoved: taken off the panel on the page; its line goes at the next Save.
enum class InstanceState : uint8_t { kRunning, kFaulted, kNotLoaded, kRemoved };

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
    // An infinite or NaN end would leave the search in SourceRange nothing to compare with, so it
    // counts as no range.
    return std::isfinite(lowest) && std::isfinite(highest);
  } catch (const HostError&) {
    return false;
  }
}

// Eight characters hold '#', six hex digits and the closing zero.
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
    case InstanceState::kRemoved:
      return "removed";
  }
  return "?";
}

// One per distinct path, shared by all instances placed from it. `loaded` can be set while
// `playable` is false, after a reload that failed; code that reads the module's records has to
// test `playable`.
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
  BandedPng encoder;                        // the tile's PNG, only changed rows deflated anew
  PreviewTile tile;
  Json shows = Json::array();  // each needle's and icon's value, angle, frame as drawn
};

// One event id with its parameter, by the instances that sent it.
struct EventCount {
  uint64_t count = 0;
  uint64_t last_update = 0;
};

// A token's row for the page: its value, the range of its slider and the numbers of the instances
// that read it.
struct Variable {
  VariableToken token = 0;
  double value = 0;
  double low = kListVariableLow, high = kListVariableHigh;
  bool scaled = false;  // low..high found from a gauge's scale
  std::set<uint32_t> readers;
};

// A triangle wave on one token: from `low` to `high` and back in `period` seconds, counted in
// updates from `first_update`.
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
    saved_ = panel_.gauges;
    if (!panel_.path.empty()) {
      panel_stamp_ = panel_seen_ = StampOf(panel_.path);
      panel_text_ = ReadWholeFile(panel_.path).value_or("");
    }
  }

  void Start() override {
    session_.log().SetPrinting(false);
    sound_.Choose(SoundLibrary::kAbsent, files_.front().path);
    for (size_t i = 0; i < files_.size(); ++i) LoadFile(i, "at start");
    Layout();
    Publish(true, true);
  }

  void Tick() override {
    LookAtFiles();
    if (!paused_ && !recorder_.recording()) PlayUpdate();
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
    if (recorder_.recording() && reply.done && shown_at_once) PlayUpdate();
    Publish(false, true);
    return reply;
  }

  // The order is PreKill on what still runs, then the Linkage's release, then the unload, as the
  // first two call code that the unload takes away.
  void Stop() override {
    for (Instance& instance : instances_) {
      if (instance.state == InstanceState::kRunning) Step(instance, "prekill", kServicePreKill);
    }
    for (size_t i = 0; i < files_.size(); ++i) {
      ReleaseFile(i, "at the end");
      ModuleFile& file = files_[i];
      // A file that never loaded, or whose last load failed, has nothing here to unload.
      if (file.loaded == nullptr || !file.playable) continue;
      Guarded(FirstOf(i), "unload", [&] { file.loaded->Unload(); });
    }
    FlushLog();
  }

 private:
  // --- steps -----------------------------------------------------------------

  std::string Label(const Instance& instance) const {
    // NoteRefresh reads the instance's number back out of this text, so the '#', the digits and
    // the space after them must stay at the front.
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
      if (call.kind == CallKind::kEvent) CountEvent(instance, call);
    }
    if (!done) Freeze(instance.file, problem);
    return done;
  }

  // Returns false when the service was stopped; the instance is frozen by then, and the caller
  // should make no further calls on it. Needs a gauge, which a running instance has.
  bool Step(Instance& instance, const std::string& action, uint32_t service) {
    return Guarded(instance, action, [&] { instance.gauge->Service(service, Where(instance)); });
  }

  // All instances of a file run on one loaded module, so a fault in one stops them together. Those
  // already faulted or not loaded keep the problem they had first.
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
    recorder_.Update();
    action_events_.clear();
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
      RecordOutcome(instance, &updates, std::nullopt);
    }
    FlushLog();
  }

  // Drawing is a function of the module's bitmaps and the values alone:
  // the same values as last time draw the same picture, so it is kept.
  static bool SameValues(const std::vector<ElementUpdate>& a, const std::vector<ElementUpdate>& b) {
    // Values are compared by their bits, so a NaN equals the same NaN and does not force a drawing
    // every update, while 0 and -0 count as different.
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
      // Only what the needles and icons changed is drawn again, and only
      // those pixels scaled again (the same pixels Scaled gives).
      const auto changed = file.art->DrawKept(instance.number, updates, summary);
      const Picture& face = file.art->Kept(instance.number);
      if (instance.resampler && instance.picture.width == instance.width &&
          instance.picture.height == instance.height &&
          instance.resampler->Fits(face, instance.picture) && face.width == instance.face.width &&
          face.height == instance.face.height) {
        for (const PixelBox box : changed) {
          CopyBox(face, box, instance.face);
          instance.resampler->Resample(face, instance.resampler->TargetsOf(box), instance.picture,
                                       {.x = 0, .y = 0});
        }
      } else {
        instance.face = face;
        instance.picture = Scaled(face, instance.width, instance.height);
        instance.resampler =
            std::make_unique<Resampler>(face.width, face.height, instance.width, instance.height);
      }
      instance.shows = Shows(instance, updates);
    } catch (const HostError& error) {
      Freeze(instance.file, error.what());
    }
  }

  // Each needle's and icon's source, value and what it shows, as drawn.
  Json Shows(const Instance& instance, const std::vector<ElementUpdate>& updates) const {
    Json shows = Json::array();
    const GaugeWalk& walk = instance.gauge->walk();
    for (const ElementUpdate& update : updates) {
      if (update.element >= walk.elements.size()) continue;
      const WalkedElement& element = walk.elements[update.element];
      Json shown = {{"element", update.element},
                    {"kind", element.needle ? "needle"
                             : element.icon ? "icon"
                                            : "image"},
                    {"token", element.header.source.token},
                    {"value", ScenarioValue(update.value)}};
      if (element.needle) {
        try {
          const auto calibration = ReadCalibration(instance.gauge->module(), *element.needle,
                                                   "element " + std::to_string(update.element));
          shown["angle"] = DegreesText(
              needle_placement::NeedleAngle(calibration, element.header.position, update.value));
        } catch (const HostError&) {
        }
      }
      if (update.frame) shown["frame"] = *update.frame;
      shows.push_back(std::move(shown));
    }
    return shows;
  }

  // --- loading ---------------------------------------------------------------

  // Whether `instance` is one of `file`'s still on the panel.
  static bool Of(const Instance& instance, size_t file) {
    return instance.file == file && instance.state != InstanceState::kRemoved;
  }
  bool Placed(size_t file) const {
    return std::any_of(instances_.begin(), instances_.end(),
                       [file](const Instance& i) { return Of(i, file); });
  }

  Instance& FirstOf(size_t file) {
    return *std::find_if(instances_.begin(), instances_.end(),
                         [file](const Instance& i) { return Of(i, file); });
  }

  // Loads the file (again, when the session holds it already: a change on
  // disk, a restart), plays the Linkage's initialise and PreInitialize on
  // each of its instances. A file that does not load leaves its instances
  // "not loaded", saying why; the rest of the panel plays on.
  void LoadFile(size_t index, const std::string& when) {
    if (!Placed(index)) return;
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
          if (!Of(instance, index)) continue;
          instance.gauge = &session_.AddInstance(file.path, instance.placement.gauge_name);
          file.loaded = &instance.gauge->loaded();
        }
      } else {
        file.loaded->Reload();
      }
      if (const auto name = file.loaded->GaugeName()) file.gauge_name = EscapedText(*name);
      const FaceSize face = GaugeFaceSize(file.loaded->module(), file.loaded->walk());
      for (Instance& instance : instances_) {
        if (!Of(instance, index)) continue;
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
        if (!Of(instance, index)) continue;
        instance.state = InstanceState::kNotLoaded;
        instance.problem = problem;
      }
      Notice("not loaded " + when + ": " + problem);
      return;
    }
    for (Instance& instance : instances_) {
      if (!Of(instance, index)) continue;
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
    if (file.loaded == nullptr || !file.playable || !file.initialised || !Placed(index)) return;
    bool healthy = true;
    for (const Instance& instance : instances_) {
      if (Of(instance, index) && instance.state != InstanceState::kRunning) healthy = false;
    }
    file.initialised = false;
    if (!healthy) return;
    Instance& first = FirstOf(index);
    Guarded(first, "release", [&] { file.loaded->Release(" " + when); });
  }

  static std::string StemOf(const std::string& path) {
    // "C:\gauges\Fuel.v2.gau" gives "Fuel.v2". A name whose only dot comes first, like ".gau", is
    // kept whole rather than becoming empty.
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
    LookAtPanel();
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

  // The panel file saved on disk (settled over two looks): its places, size
  // and background taken at once, unless the page has moves not saved yet,
  // which the file's would undo; then both are kept and the page told.
  void LookAtPanel() {
    if (panel_.path.empty()) return;
    const FileStamp stamp = StampOf(panel_.path);
    const bool settled = stamp == panel_seen_;
    panel_seen_ = stamp;
    if (!settled || stamp == panel_stamp_ || !stamp.exists) return;
    panel_stamp_ = stamp;
    const auto text = ReadWholeFile(panel_.path);
    if (!text) return;
    // What a Save of the page's wrote (the supervisor writes it after the
    // reply): nothing changed on disk.
    if (*text == panel_text_) return;
    std::vector<std::string> problems;
    PanelFile file = ParsePanelText(ShownPath(panel_.path), FolderOf(panel_.path), *text, problems);
    if (!problems.empty()) {
      Notice(
          "panel file changed on disk, not taken: " + problems.front() +
          (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)" : ""));
      return;
    }
    const std::vector<Instance*> placed = PlacedInFile();
    bool same_gauges = file.gauges.size() == placed.size();
    for (size_t i = 0; same_gauges && i < file.gauges.size(); ++i) {
      same_gauges =
          ModuleKey(file.gauges[i].module_path) == ModuleKey(placed[i]->placement.module_path) &&
          file.gauges[i].gauge_name == placed[i]->placement.gauge_name;
    }
    if (!same_gauges) {
      Notice("panel file changed on disk: it now places other gauges than the " +
             std::to_string(placed.size()) +
             " loaded; their places are not taken (start the preview again to load them)");
      return;
    }
    disk_text_ = *text;
    disk_ = file;
    if (Dirty()) {
      conflict_ = true;
      Notice(
          "panel file changed on disk while the page has moves not saved: Save writes the "
          "page's (the file's kept beside it), Take the file's drops the page's");
      return;
    }
    TakePanel(file, *text);
    Notice("panel file changed on disk: reloaded");
  }

  // The instances the panel file places, in its order: those it placed at
  // start and those added since that a Save wrote, less the removed.
  std::vector<Instance*> PlacedInFile() {
    std::vector<Instance*> placed;
    for (size_t i = 0; i < instances_.size(); ++i) {
      if (instances_[i].state != InstanceState::kRemoved && saved_[i].line != 0) {
        placed.push_back(&instances_[i]);
      }
    }
    return placed;
  }

  // The file's places for the instances it places (PlacedInFile, the same
  // gauges); gauges added and not saved, or removed, stay as they are.
  void TakePanel(const PanelFile& file, const std::string& text) {
    panel_.width = file.width;
    panel_.height = file.height;
    panel_.background = file.background;
    const std::vector<Instance*> placed = PlacedInFile();
    for (size_t i = 0; i < placed.size() && i < file.gauges.size(); ++i) {
      Instance& instance = *placed[i];
      const PanelPlacement& placement = file.gauges[i];
      instance.placement.line = placement.line;
      Place(instance, placement.x, placement.y, placement.width, placement.height);
      saved_[instance.number - 1] = placement;
    }
    panel_text_ = text;
    conflict_ = false;
    Layout();
  }

  // A new place; the picture scaled to a new size at once, paused or not.
  void Place(Instance& instance, int32_t x, int32_t y, int32_t width,
             std::optional<int32_t> height) {
    PanelPlacement& placement = instance.placement;
    const bool resized = placement.width != width || placement.height != height;
    placement.x = x;
    placement.y = y;
    placement.width = width;
    placement.height = height;
    Layout();
    if (resized && !instance.face.rgb.empty()) {
      instance.picture = Scaled(instance.face, instance.width, instance.height);
      instance.resampler = std::make_unique<Resampler>(instance.face.width, instance.face.height,
                                                       instance.width, instance.height);
    }
  }

  bool Dirty() const {
    for (size_t i = 0; i < instances_.size() && i < saved_.size(); ++i) {
      const PanelPlacement& now = instances_[i].placement;
      const PanelPlacement& was = saved_[i];
      const bool removed = instances_[i].state == InstanceState::kRemoved;
      if (removed != (was.line == 0)) return true;  // removed from the file, or added to it
      if (removed) continue;
      if (now.x != was.x || now.y != was.y || now.width != was.width || now.height != was.height)
        return true;
    }
    return false;
  }

  void Reload(size_t index) {
    if (!Placed(index)) return;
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
    // A panel width of 0 stands for "no panel given". Faces 200 and 150 wide then land at x 0 and
    // 200, on a panel 350 wide and as high as the tallest.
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
        // Without a face there is no aspect to work from: the panel's own height is used if it
        // gives one, else the width, which makes a square.
        instance.height = known ? DrawnHeight(placement, instance.face_width, instance.face_height)
                                : placement.height.value_or(placement.width);
      }
    }
    if (side_by_side) {
      // At least one pixel each way, so the view never has an empty panel.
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
    // Finds the token's row or adds one with the list's default range. Adding sorts the rows and
    // may move them, so a reference from here holds only until another token is added.
    auto found = std::find_if(variables_.begin(), variables_.end(),
                              [token](const Variable& v) { return v.token == token; });
    if (found != variables_.end()) return *found;
    Variable variable;
    variable.token = token;
    variables_.push_back(std::move(variable));
    std::sort(variables_.begin(), variables_.end(),
              [](const Variable& a, const Variable& b) { return a.token < b.token; });
    // The sort has moved the new row, so it is looked up again; this time it is found, and the
    // call goes no deeper.
    return VariableOf(token);
  }

  void SetVariable(VariableToken token, double value) {
    recorder_.Set(token, value);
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
      // Token 0 or an element without a value callback leaves nothing to put a slider on.
      if (token == 0 || element.value_callback() == 0) continue;
      Variable& variable = VariableOf(token);
      // Entered before the scale is tried, so the instance is listed as a reader even when no
      // range can be found.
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
      // The first scale found replaces the default range; later ones widen it. Scales 0 to 100 and
      // 50 to 300 give 0 to 300, whereas merging with the default would have kept its 5000.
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
  // What element `index`'s callback gives for source value `source`, its
  // source variable set to it for the call; NaN once a call faulted.
  // Called inside a ScratchSession: what the module calls meanwhile (its
  // events among them) goes to the scratch log, never the panel's.
  double AskCallback(Instance& instance, size_t index, ModuleVariable* variable, double source,
                     const std::string& action, const std::string& why, bool& faulted) {
    if (faulted) return std::nan("");
    Module& module = instance.gauge->module();
    const WalkedElement& element = instance.gauge->walk().elements[index];
    variable->value = source;
    double value = std::nan("");
    faulted = !Guarded(instance, action, [&] {
      value =
          module.CallValue(element.value_callback(), element.address,
                           "the value callback of element " + std::to_string(index) + " " + why);
    });
    return value;
  }

  // The source value in the variable's slider range whose needle value is
  // `shown`, found by halving where the callback's value is monotone over
  // the range (asked at 64 points first); none where it is not, or where
  // `shown` lies outside what the range gives.
  std::optional<double> SourceFor(Instance& instance, double shown, VariableToken& token,
                                  std::string& why) {
    const GaugeWalk& walk = instance.gauge->walk();
    for (size_t i = 0; i < walk.elements.size(); ++i) {
      const WalkedElement& element = walk.elements[i];
      if (!element.needle || element.header.source.token == 0 || element.value_callback() == 0)
        continue;
      token = element.header.source.token;
      const Variable& range = VariableOf(token);
      const uintptr_t address = element.address + offsetof(ElementHeader, source);
      if (!instance.gauge->module().image().Writable(address, sizeof(ModuleVariable))) {
        why = "its needle's source variable cannot be written";
        return std::nullopt;
      }
      auto* variable = reinterpret_cast<ModuleVariable*>(address);
      const double kept = variable->value;
      bool faulted = false;
      // Asked in a scratch session: what the module calls meanwhile (its
      // events, its refreshes) reaches no panel, nor the page's log.
      ScratchSession scratch;
      const auto at = [&](double s) {
        return AskCallback(instance, i, variable, s, "drive", "while finding a source value",
                           faulted);
      };
      constexpr int kLooks = 64;
      std::vector<double> values;
      for (int k = 0; k <= kLooks; ++k)
        values.push_back(at(range.low + (range.high - range.low) * k / kLooks));
      const bool rising = values.back() > values.front();
      bool monotone = !faulted && values.back() != values.front();
      for (int k = 1; monotone && k <= kLooks; ++k) {
        monotone = rising ? values[k] >= values[k - 1] : values[k] <= values[k - 1];
      }
      std::optional<double> found;
      if (!monotone) {
        why = "its needle's value is not monotone over the slider's range " +
              ShortestDecimal(range.low) + " to " + ShortestDecimal(range.high);
      } else if (shown < std::min(values.front(), values.back()) ||
                 shown > std::max(values.front(), values.back())) {
        why = "the slider's range " + ShortestDecimal(range.low) + " to " +
              ShortestDecimal(range.high) + " shows " + ShortestDecimal(values.front()) + " to " +
              ShortestDecimal(values.back()) + ", not " + ShortestDecimal(shown);
      } else {
        double below = range.low, above = range.high;
        for (int k = 0; k < 64 && !faulted; ++k) {
          const double middle = (below + above) / 2;
          ((at(middle) < shown) == rising ? below : above) = middle;
        }
        // The shortest decimal in the last interval that still shows it, when one does.
        found = at(above) == shown ? above : at(below) == shown ? below : (below + above) / 2;
        const double rounded = std::round(*found * 1e6) / 1e6;
        if (at(rounded) == shown) found = rounded;
        const double whole = std::round(*found);
        if (at(whole) == shown) found = whole;
      }
      variable->value = kept;
      session_.log().BeginAction();
      if (faulted) {
        why = "its callback faulted";
        return std::nullopt;
      }
      return found;
    }
    why = "it has no needle with a source variable";
    return std::nullopt;
  }

  bool SourceRange(Instance& instance, size_t index, double low, double high, double& from,
                   double& to) {
    Module& module = instance.gauge->module();
    const WalkedElement& element = instance.gauge->walk().elements[index];
    const uintptr_t source = element.address + offsetof(ElementHeader, source);
    if (!module.image().Writable(source, sizeof(ModuleVariable))) return false;
    auto* variable = reinterpret_cast<ModuleVariable*>(source);
    bool faulted = false;
    ScratchSession scratch;  // what the asking makes the module call reaches no panel
    const auto value_at = [&](double s) {
      return AskCallback(instance, index, variable, s, "scale", "while finding its scale", faulted);
    };
    // The reading `info` finds, from the same asking of the callback.
    std::string problem;
    const auto reading = ReadNeedleScale(value_at, {low, high}, "its source", problem);
    session_.log().BeginAction();
    if (faulted || !reading || !(reading->to > reading->from)) return false;
    const double margin = (reading->to - reading->from) / 20;
    from = reading->from - margin;
    to = reading->to + margin;
    return true;
  }

  // --- actions ---------------------------------------------------------------

  static ActionReply Done(const std::string& json) { return {.done = true, .json = json}; }
  // A file an action writes, sent with its reply: the worker may write no
  // folder of the user's (its sandbox binds them read-only), so the
  // supervisor writes it (WriteActionFiles) before the page hears.
  static Json FileToWrite(const std::string& path, const std::string& text) {
    return {{"path", path}, {"text", text}};
  }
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
        if (instances_[action.instance - 1].state == InstanceState::kRemoved) {
          return Refused(Label(instances_[action.instance - 1]) + " is removed");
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
      case ActionKind::kMove:
        return Move(action);
      case ActionKind::kAdd:
        return Add(action);
      case ActionKind::kRemove:
        return Remove(action);
      case ActionKind::kSave:
        return Save(action.force);
      case ActionKind::kRevert:
        if (disk_) {
          TakePanel(*disk_, disk_text_);
        } else {
          for (size_t i = 0; i < instances_.size() && i < saved_.size(); ++i) {
            if (saved_[i].line == 0) continue;
            Place(instances_[i], saved_[i].x, saved_[i].y, saved_[i].width, saved_[i].height);
          }
          conflict_ = false;
        }
        Notice("layout as the panel file has it");
        return Done("{\"reverted\":true}");
      case ActionKind::kRecord:
        return action.value != 0 ? RecordStart() : RecordStop();
      case ActionKind::kDrive: {
        if (action.instance == 0 || action.instance > instances_.size()) {
          return Refused("no instance #" + std::to_string(action.instance));
        }
        Instance& instance = instances_[action.instance - 1];
        if (instance.state != InstanceState::kRunning) {
          return Refused(Label(instance) + " is " + StateWord(instance.state));
        }
        VariableToken token = 0;
        std::string why;
        const auto source = SourceFor(instance, action.value, token, why);
        FlushLog();
        if (!source) {
          return Refused("no source value makes " + Label(instance) + " show " +
                         ShortestDecimal(action.value) + ": " + why);
        }
        SetVariable(token, *source);
        return Done(JsonText({{"token", token},
                              {"value", ScenarioValue(*source)},
                              {"shows", ScenarioValue(action.value)}}));
      }
    }
    return Refused("unknown action");
  }

  // --- adding and removing ---------------------------------------------------

  struct Candidate {
    std::string written;  // as the panel file would name it
    std::string path;     // as the host opens it
  };

  // The module files beside the panel file and beside each module it
  // places, each as the panel would name it (in the latter's folder as the
  // panel names that folder). Looked at again every few seconds at most.
  const std::vector<Candidate>& Candidates() const {
    const DWORD now = GetTickCount();
    if (candidates_looked_ != 0 && now - candidates_looked_ < kCandidatesEveryMs)
      return candidates_;
    candidates_looked_ = now | 1;
    candidates_.clear();
    std::vector<std::pair<std::string, std::string>> folders;  // (as written, as opened)
    folders.emplace_back("", FolderOf(panel_.path));
    for (const PanelPlacement& placement : panel_.gauges) {
      const std::string written = FolderOf(placement.file);
      folders.emplace_back(written, FolderOf(placement.module_path));
    }
    std::set<std::string> seen;
    for (const auto& [written, folder] : folders) {
      WIN32_FIND_DATAA found;
      const HANDLE search = FindFirstFileA((folder + "*.gau").c_str(), &found);
      if (search == INVALID_HANDLE_VALUE) continue;
      do {
        const std::string path = folder + found.cFileName;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        if (!seen.insert(ModuleKey(path)).second) continue;
        candidates_.push_back({written + found.cFileName, path});
      } while (FindNextFileA(search, &found) && candidates_.size() < kMostCandidates);
      FindClose(search);
    }
    std::sort(candidates_.begin(), candidates_.end(),
              [](const Candidate& a, const Candidate& b) { return a.written < b.written; });
    return candidates_;
  }

  Json CandidatesJson() const {
    Json modules = Json::array();
    if (panel_.path.empty()) return modules;
    for (const Candidate& candidate : Candidates()) modules.push_back(candidate.written);
    return modules;
  }

  // A new instance of one of the Candidates at (x, y), at its face's width
  // (at most a quarter of the panel's): loaded when its file is new to the
  // panel, else one more instance of the loaded module; PreInitialize and
  // a first picture as for the others. Its line is written at Save.
  ActionReply Add(const Action& action) {
    if (panel_.path.empty()) return Refused("module files alone have no panel file to add to");
    const auto& candidates = Candidates();
    const auto candidate =
        std::find_if(candidates.begin(), candidates.end(),
                     [&](const Candidate& c) { return c.written == action.text; });
    if (candidate == candidates.end()) {
      return Refused("not a module file beside the panel file or its modules: " +
                     JsonString(action.text));
    }
    auto file_of = std::find_if(files_.begin(), files_.end(), [&](const ModuleFile& f) {
      return ModuleKey(f.path) == ModuleKey(candidate->path);
    });
    if (file_of == files_.end()) {
      ModuleFile file;
      file.path = candidate->path;
      files_.push_back(std::move(file));
      file_of = files_.end() - 1;
    }
    const size_t index = static_cast<size_t>(file_of - files_.begin());
    const bool loaded = Placed(index) && files_[index].playable;
    Instance instance;
    instance.number = static_cast<uint32_t>(instances_.size() + 1);
    instance.file = index;
    instance.placement.file = candidate->written;
    instance.placement.module_path = candidate->path;
    instance.placement.x = action.x;
    instance.placement.y = action.y;
    instance.placement.width = 100;
    instances_.push_back(std::move(instance));
    saved_.push_back(PanelPlacement{});
    Instance& added = instances_.back();
    ModuleFile& file = files_[index];
    if (!loaded) {
      LoadFile(index, "when added");
    } else {
      try {
        added.gauge = &session_.AddInstance(file.path, "");
        added.face_width = FirstOf(index).face_width;
        added.face_height = FirstOf(index).face_height;
        added.state = InstanceState::kRunning;
        if (Step(added, "preinit", kServicePreInitialize)) {
          FindScales(added);
          FirstPicture(added);
        }
      } catch (const HostError& error) {
        added.state = InstanceState::kNotLoaded;
        added.problem = error.what();
      }
      FlushLog();
    }
    added.placement.gauge_name = file.gauge_name;
    const int32_t width =
        added.face_width > 0 ? std::min(added.face_width, std::max(panel_width_ / 4, 16)) : 100;
    Place(added, action.x, action.y, width, std::nullopt);
    Notice("added " + Label(added) + " at (" + std::to_string(action.x) + ", " +
           std::to_string(action.y) + "); Save writes its line");
    return Done(JsonText({{"instance", added.number}, {"gauge", file.gauge_name}}));
  }

  // Off the panel: PreKill played, nothing drawn or clicked, its line
  // removed at Save (its number stays until the preview starts again).
  ActionReply Remove(const Action& action) {
    if (panel_.path.empty()) return Refused("module files alone have no panel file to remove from");
    if (action.instance == 0 || action.instance > instances_.size()) {
      return Refused("no instance #" + std::to_string(action.instance));
    }
    Instance& instance = instances_[action.instance - 1];
    if (instance.state == InstanceState::kRemoved) return Refused(Label(instance) + " is removed");
    if (instance.state == InstanceState::kRunning) Step(instance, "prekill", kServicePreKill);
    const bool last = std::count_if(instances_.begin(), instances_.end(),
                                    [&](const Instance& i) { return Of(i, instance.file); }) == 1;
    if (last) ReleaseFile(instance.file, "as its last gauge is removed");
    FlushLog();
    instance.state = InstanceState::kRemoved;
    instance.problem.clear();
    instance.picture = Picture();
    instance.face = Picture();
    instance.resampler.reset();
    instance.shows = Json::array();
    Notice("removed " + Label(instance) + "; Save takes its line out of the panel file");
    return Done(JsonText({{"removed", instance.number}}));
  }

  ActionReply Move(const Action& action) {
    if (panel_.path.empty()) return Refused("module files alone have no panel file to lay out");
    if (action.instance == 0 || action.instance > instances_.size()) {
      return Refused("no instance #" + std::to_string(action.instance));
    }
    const auto within = [](int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; };
    if (!within(action.x, -kMaxPanelCoordinate, kMaxPanelCoordinate) ||
        !within(action.y, -kMaxPanelCoordinate, kMaxPanelCoordinate) ||
        !within(action.width, 1, kMaxPanelSide) ||
        (action.height && !within(*action.height, 1, kMaxPanelSide))) {
      return Refused("a place needs |x| and |y| at most " + std::to_string(kMaxPanelCoordinate) +
                     " and a width and height of 1 to " + std::to_string(kMaxPanelSide));
    }
    Instance& instance = instances_[action.instance - 1];
    if (instance.state == InstanceState::kRemoved) return Refused(Label(instance) + " is removed");
    Place(instance, action.x, action.y, action.width, action.height);
    return Done(JsonText({{"instance", instance.number},
                          {"x", instance.x},
                          {"y", instance.y},
                          {"width", instance.width},
                          {"height", instance.height}}));
  }

  // The moved gauges' lines written back in place; on a change on disk
  // made since, only when forced, the file's text kept beside it.
  ActionReply Save(bool force) {
    if (panel_.path.empty()) return Refused("module files alone have no panel file to save");
    if (conflict_ && !force) {
      return Refused(
          "the panel file changed on disk since it was loaded: save anyway (the "
          "file's text is kept beside it) or take the file's");
    }
    std::vector<PlacementEdit> edits;
    std::vector<std::string> added;
    for (size_t i = 0; i < instances_.size() && i < saved_.size(); ++i) {
      const Instance& instance = instances_[i];
      const PanelPlacement& now = instance.placement;
      const PanelPlacement& was = saved_[i];
      const bool removed = instance.state == InstanceState::kRemoved;
      if (was.line == 0) {
        if (!removed) {
          added.push_back(GaugeLine(now.file, now.gauge_name, now.x, now.y, now.width));
          if (now.height) added.back() += " " + std::to_string(*now.height);
        }
        continue;
      }
      if (removed) {
        edits.push_back({.line = was.line, .remove = true});
        continue;
      }
      if (now.x == was.x && now.y == was.y && now.width == was.width && now.height == was.height)
        continue;
      edits.push_back(
          {.line = was.line, .x = now.x, .y = now.y, .width = now.width, .height = now.height});
    }
    std::string text, problem;
    if (!EditPanelText(panel_text_, edits, added, text, problem)) {
      return Refused("not saved: " + problem);
    }
    std::string kept;
    Json writes = Json::array();
    if (conflict_) {
      kept = panel_.path + ".on-disk";
      writes.push_back(FileToWrite(kept, disk_text_));
    }
    writes.push_back(FileToWrite(panel_.path, text));
    panel_text_ = text;
    // The lines as the file now has them, for the next Save.
    std::vector<std::string> problems;
    const PanelFile saved =
        ParsePanelText(ShownPath(panel_.path), FolderOf(panel_.path), text, problems);
    size_t next = 0;
    for (size_t i = 0; i < instances_.size(); ++i) {
      if (instances_[i].state == InstanceState::kRemoved) {
        saved_[i].line = 0;
      } else if (next < saved.gauges.size()) {
        saved_[i] = saved.gauges[next++];
        instances_[i].placement.line = saved_[i].line;
      }
    }
    panel_stamp_ = panel_seen_ = StampOf(panel_.path);
    conflict_ = false;
    disk_.reset();
    const size_t lines = edits.size() + added.size();
    Notice("saved " + ShownPath(panel_.path) + ": " + std::to_string(lines) + " gauge line" +
           (lines == 1 ? "" : "s") + " changed" +
           (kept.empty() ? "" : "; the file's own text kept as " + ShownPath(kept)));
    return Done(JsonText({{"saved", ShownPath(panel_.path)},
                          {"lines", lines},
                          {"kept", kept.empty() ? Json(nullptr) : Json(ShownPath(kept))},
                          {"write", writes}}));
  }

  // --- recording -------------------------------------------------------------

  // From a fresh load of every module, as `run` starts, and the values set
  // so far; then each set, click and update with what it showed.
  ActionReply RecordStart() {
    if (recorder_.recording()) return Refused("already recording");
    for (size_t file = 0; file < files_.size(); ++file) {
      for (Instance& instance : instances_) {
        if (instance.file == file && instance.state == InstanceState::kRunning) {
          Step(instance, "prekill", kServicePreKill);
        }
      }
      ReleaseFile(file, "before recording");
      LoadFile(file, "for recording");
    }
    Layout();
    std::map<uint32_t, double> values;
    for (const Variable& variable : variables_) values[variable.token] = variable.value;
    recorder_.Begin(panel_.path.empty() ? std::string() : ShownPath(panel_.path), values);
    PlayUpdate();
    Notice(
        "recording: every module loaded afresh; the clock waits, each set, click and Step "
        "plays one update");
    return Done("{\"recording\":true}");
  }

  ActionReply RecordStop() {
    if (!recorder_.recording()) return Refused("not recording");
    const std::string text = recorder_.Finish();
    const std::string folder = FolderOf(panel_.path.empty() ? files_.front().path : panel_.path);
    SYSTEMTIME now;
    GetLocalTime(&now);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", now.wYear, now.wMonth, now.wDay,
                  now.wHour, now.wMinute, now.wSecond);
    const std::string path = folder + "recorded-" + stamp + ".scn";
    Notice("recorded " + ShownPath(path));
    return Done(JsonText({{"scenario", text},
                          {"file", ShownPath(path)},
                          {"problem", ""},
                          {"write", Json::array({FileToWrite(path, text)})}}));
  }

  // What instance `instance` did in the action just recorded.
  void RecordOutcome(const Instance& instance, const std::vector<ElementUpdate>* updates,
                     std::optional<int32_t> result) {
    if (!recorder_.recording()) return;
    std::optional<double> value;
    std::optional<int32_t> frame;
    if (updates != nullptr && !updates->empty()) {
      value = updates->back().value;
      if (updates->back().frame) frame = static_cast<int32_t>(*updates->back().frame);
    }
    const auto sent = action_events_.find(instance.number);
    recorder_.Outcome(instance.number, value, frame, result,
                      sent != action_events_.end() ? sent->second : std::vector<std::string>{});
  }

  ActionReply Click(const Action& action) {
    // The topmost instance whose drawn rectangle holds the point.
    Instance* target = nullptr;
    for (Instance& instance : instances_) {
      if (instance.state == InstanceState::kRemoved) continue;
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
    action_events_.clear();
    recorder_.Click(action.x, action.y, HexNumber(flags));
    LogLine(Label(*target) + " click (" + std::to_string(face.x) + ", " + std::to_string(face.y) +
            ") flags " + HexNumber(flags));
    Guarded(*target, "click",
            [&] { outcome = gauge.Click(face, flags, true, " at a click on " + Label(*target)); });
    FlushLog();
    if (recorder_.recording()) {
      RecordOutcome(*target, nullptr, outcome.result);
      PlayUpdate();
    }
    return Done(head + ",\"x\":" + std::to_string(face.x) + ",\"y\":" + std::to_string(face.y) +
                ",\"flags\":" + JsonString(HexNumber(flags)) +
                ",\"area\":" + (outcome.area ? std::to_string(*outcome.area) : "null") +
                ",\"result\":" + (outcome.result ? std::to_string(*outcome.result) : "null") + "}");
  }

  // --- what goes out ---------------------------------------------------------

  void LogLine(const std::string& text) {
    // Every refresh names a token some instance reads.
    static constexpr char kRefresh[] = "RefreshVariable:";
    // Every line of the log passes here, which makes it the one place where refreshed tokens can
    // be picked up.
    const size_t at = text.find(kRefresh);
    // `sizeof` counts the closing zero of the literal, hence the 1 taken off to land on the first
    // digit.
    if (at != std::string::npos) NoteRefresh(text, at + sizeof kRefresh - 1);
    pending_.push_back(::LogLine{.sequence = ++log_sequence_, .update = update_, .text = text});
  }

  // `digits` is where the token begins. The instance's number is taken from the label: in "#12
  // Fuel preupdate ..." the first space is at 3, and the two characters after the '#' give 12. A
  // line where either is no number is passed over.
  void NoteRefresh(const std::string& text, size_t digits) {
    const auto token = ParseDecimal(std::string_view(text).substr(digits));
    const size_t hash = text.find(' ');
    const auto number = ParseDecimal(std::string_view(text).substr(1, hash - 1));
    if (!token || !number) return;
    auto& readers = refreshed_[*token];
    // A module may refresh the same token at every update; the variable's row is searched for only
    // the first time this instance does so.
    if (readers.insert(*number).second) VariableOf(*token).readers.insert(*number);
  }

  void CountEvent(const Instance& instance, const ModuleCall& call) {
    EventCount& counted = events_[{call.number, call.parameter}][instance.number];
    ++counted.count;
    counted.last_update = update_;
    action_events_[instance.number].push_back(HexNumber(call.number) + ":" +
                                              std::to_string(call.parameter));
  }

  void FlushLog() {
    if (pending_.empty()) return;
    sink_.Log(std::move(pending_));
    // A vector that was moved from has unspecified contents, so it is cleared before lines are
    // added again.
    pending_.clear();
  }

  void Notice(const std::string& text) {
    sink_.Say(text);
    // The sequence goes on rising as old notices are dropped, so a number is not used twice.
    notices_.push_back({++notice_sequence_, text});
    if (notices_.size() > kNoticesKept) notices_.erase(notices_.begin());
  }

  Json InstanceJson(const Instance& instance) const {
    const ModuleFile& file = files_[instance.file];
    const PanelPlacement& placement = instance.placement;
    Json json = {{"number", instance.number},
                 {"gauge", file.gauge_name},
                 {"file", file.path},
                 {"line", placement.line},
                 {"x", instance.x},
                 {"y", instance.y},
                 {"width", instance.width},
                 {"height", instance.height},
                 {"height_given", placement.height.has_value()},
                 {"face_width", instance.face_width},
                 {"face_height", instance.face_height},
                 {"state", StateWord(instance.state)},
                 {"problem", instance.problem},
                 {"shows", instance.shows}};
    Json areas = Json::array();
    std::string tooltip;
    if (file.playable && instance.gauge != nullptr) {
      for (const WalkedMouseEntry& walked : instance.gauge->walk().mouse_entries) {
        const MouseEntry& entry = walked.entry;
        if (entry.kind == kMouseTooltip && tooltip.empty()) {
          const auto text = instance.gauge->module().image().ReadString(
              reinterpret_cast<uintptr_t>(entry.handler.tooltip_text), kMaxTooltip);
          if (text) tooltip = *text;
        }
        if (entry.kind != kMouseClickArea) continue;
        areas.push_back({{"left", entry.box.left},
                         {"top", entry.box.top},
                         {"width", entry.box.width},
                         {"height", entry.box.height},
                         {"flags", HexNumber(entry.mouse_flags)},
                         {"cursor", entry.cursor}});
      }
    }
    json["areas"] = std::move(areas);
    json["tooltip"] = tooltip;
    Json refreshes = Json::array();
    for (const auto& [token, readers] : refreshed_) {
      if (readers.contains(instance.number)) refreshes.push_back(token);
    }
    json["refreshes"] = std::move(refreshes);
    return json;
  }

  Json EventsJson() const {
    Json events = Json::array();
    for (const auto& [id, senders] : events_) {
      Json by = Json::array();
      uint64_t count = 0, last = 0;
      for (const auto& [number, counted] : senders) {
        by.push_back({{"instance", number},
                      {"gauge", Label(instances_[number - 1])},
                      {"count", counted.count},
                      {"last_update", counted.last_update}});
        count += counted.count;
        last = std::max(last, counted.last_update);
      }
      events.push_back({{"event", HexNumber(id.first)},
                        {"parameter", id.second},
                        {"count", count},
                        {"last_update", last},
                        {"senders", std::move(by)}});
    }
    return events;
  }

  Json PanelJson() const {
    // As `check PANEL` says them, with the line each is of.
    std::vector<LayoutGauge> laid;
    for (const Instance& instance : instances_) {
      if (instance.state == InstanceState::kRemoved) continue;
      laid.push_back({.line = instance.placement.line,
                      .name = Label(instance),
                      .drawn = {.x = instance.x,
                                .y = instance.y,
                                .width = instance.width,
                                .height = instance.height},
                      .face_width = instance.face_width,
                      .face_height = instance.face_height,
                      .height_given = instance.placement.height.has_value()});
    }
    Json warnings = Json::array();
    if (!panel_.path.empty()) {
      for (const LayoutWarning& warning : LayoutWarnings(panel_width_, panel_height_, laid)) {
        warnings.push_back(warning.line == 0
                               ? warning.text
                               : "line " + std::to_string(warning.line) + ": " + warning.text);
      }
    }
    return {{"file", panel_.path.empty() ? Json(nullptr) : Json(ShownPath(panel_.path))},
            {"unsaved", Dirty()},
            {"conflict", conflict_},
            {"warnings", std::move(warnings)},
            {"modules", CandidatesJson()}};
  }

  std::string StateJson() const {
    Json notices = Json::array();
    for (const auto& [sequence, text] : notices_) {
      notices.push_back({{"sequence", sequence}, {"text", text}});
    }
    Json instances = Json::array();
    for (const Instance& instance : instances_) instances.push_back(InstanceJson(instance));
    const Json state = {{"update", update_},
                        {"paused", paused_ || recorder_.recording()},
                        {"recording", recorder_.recording()},
                        {"rate", JsonReal(rate_)},
                        {"background", ColourText(panel_.background)},
                        {"width", panel_width_},
                        {"height", panel_height_},
                        {"log_next", log_sequence_ + 1},
                        {"panel", PanelJson()},
                        {"instances", std::move(instances)},
                        {"variables", VariablesJson()},
                        {"events", EventsJson()},
                        {"notices", std::move(notices)}};
    return JsonText(state);
  }

  // How instance `number` uses `token`: the source of a needle or icon
  // (with what it shows now), or only refreshed (its callbacks may read it
  // to decide the events it sends).
  Json UsesJson(const Variable& variable) const {
    Json uses = Json::array();
    for (const Instance& instance : instances_) {
      if (instance.state == InstanceState::kRemoved) continue;
      bool source = false;
      for (const Json& shown : instance.shows) {
        if (shown["token"] != variable.token) continue;
        source = true;
        Json use = {{"instance", instance.number},
                    {"gauge", Label(instance)},
                    {"use", shown["kind"].get<std::string>() + " source"},
                    {"shows", shown["value"]}};
        if (shown.contains("angle")) use["angle"] = shown["angle"];
        if (shown.contains("frame")) use["frame"] = shown["frame"];
        uses.push_back(std::move(use));
      }
      const auto refreshed = refreshed_.find(variable.token);
      const bool refreshes =
          refreshed != refreshed_.end() && refreshed->second.contains(instance.number);
      if (!source && (refreshes || variable.readers.contains(instance.number))) {
        const bool sends = std::any_of(events_.begin(), events_.end(), [&](const auto& event) {
          return event.second.contains(instance.number);
        });
        uses.push_back({{"instance", instance.number},
                        {"gauge", Label(instance)},
                        {"use", refreshes ? (sends ? "refreshed; its callbacks may read it to "
                                                     "decide the events it sends"
                                                   : "refreshed only")
                                          : "source (not drawn yet)"}});
      }
    }
    return uses;
  }

  Json VariablesJson() const {
    Json variables = Json::array();
    for (const Variable& v : variables_) {
      const bool sweeping = std::any_of(sweeps_.begin(), sweeps_.end(),
                                        [&](const Sweep& s) { return s.token == v.token; });
      Json readers = Json::array();
      for (const uint32_t number : v.readers) readers.push_back(Label(instances_[number - 1]));
      variables.push_back({{"token", v.token},
                           {"name", NameOf(v.token)},
                           {"value", ShortestDecimal(v.value)},
                           {"bits", BitPattern(v.value)},
                           {"low", JsonReal(v.low)},
                           {"high", JsonReal(v.high)},
                           {"scaled", v.scaled},
                           {"sweeping", sweeping},
                           {"readers", std::move(readers)},
                           {"uses", UsesJson(v)}});
    }
    return variables;
  }

  // `state`: the state's JSON made anew (else as last made).
  void Publish(bool first, bool state) {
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
          .png = drawn.rgb.empty()
                     ? nullptr
                     : std::make_shared<const std::string>(instance.encoder.Encode(drawn)),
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
    if (state || state_json_.empty()) {
      state_json_ = StateJson();
      variables_json_ = JsonText({{"variables", VariablesJson()}});
    }
    view.state_json = state_json_;
    view.variables_json = variables_json_;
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
  // The layout: the places as the panel file has them (as loaded or
  // saved), its text then, and what changed on disk since.
  std::vector<PanelPlacement> saved_;
  std::string panel_text_;
  FileStamp panel_stamp_, panel_seen_;
  std::optional<PanelFile> disk_;
  std::string disk_text_;
  bool conflict_ = false;
  std::map<std::pair<uint32_t, uint32_t>, std::map<uint32_t, EventCount>> events_;
  std::map<uint32_t, std::vector<std::string>> action_events_;  // the last action's, by instance
  std::string state_json_, variables_json_;                     // as last made
  DWORD state_at_ = 0;
  ScenarioRecorder recorder_;
  mutable std::vector<Candidate> candidates_;
  mutable DWORD candidates_looked_ = 0;
  DWORD last_look_ = 0;
  int32_t panel_width_ = 1, panel_height_ = 1;
};

}  // namespace

// Building the engine only sets up its lists; no module is loaded until Start.
std::unique_ptr<PreviewEngine> MakeModuleEngine(PreviewPanel panel, double rate,
                                                PreviewSink& sink) {
  return std::make_unique<ModuleEngine>(std::move(panel), rate, sink);
}
