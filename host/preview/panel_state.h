// The running state of the preview's panel: each module file once, every
// instance placed on the panel with its picture and what stopped it, the
// variables with their sliders' ranges, the sweeps, the events counted,
// and what goes out to the sink (log lines, notices). It calls no module:
// the engine does (module_engine.cpp), and keeps its books here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/core/loading/file_stamp.h"
#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_gauge.h"
#include "host/picture/canvas.h"
#include "host/picture/gauge_picture.h"
#include "host/picture/png_writer.h"
#include "host/preview/json.h"
#include "host/preview/panel_rules.h"
#include "host/preview/preview_engine.h"

// A variable no needle or icon shows (a module-variable list's): its slider
// covers this; the exact field takes anything.
constexpr double kListVariableLow = 0;
constexpr double kListVariableHigh = 5000;
constexpr size_t kNoticesKept = 20;

// The name the gauges' own descriptions give `token`; empty for the rest.
const char* NameOf(VariableToken token);

// The whole file as text; none when it cannot be read or is larger than a
// panel file may be.
std::optional<std::string> ReadWholeFile(const std::string& path);
// The folder part of `path`, its last slash kept; empty for a bare name.
std::string FolderOf(const std::string& path);

// kRemoved: taken off the panel on the page; its line goes at the next Save.
enum class InstanceState : uint8_t { kRunning, kFaulted, kNotLoaded, kRemoved };

const char* StateWord(InstanceState state);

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

struct Variable {
  VariableToken token = 0;
  double value = 0;
  double low = kListVariableLow, high = kListVariableHigh;
  bool scaled = false;  // low..high found from a gauge's scale
  std::set<uint32_t> readers;
};

struct PanelState {
  // Every placement an instance, numbered from 1, each module file once.
  PanelState(PreviewPanel panel_given, PreviewSink& sink_given);

  std::string Label(const Instance& instance) const;
  std::string Where(const Instance& instance) const;

  // Whether `instance` is one of `file`'s still on the panel.
  static bool Of(const Instance& instance, size_t file);
  bool Placed(size_t file) const;
  Instance& FirstOf(size_t file);
  // Instance `number` (1, 2, ...); null when there is none.
  Instance* Numbered(uint32_t number);

  // The file of `module_path` (the same file however its name is spelt),
  // one more when the panel holds none yet.
  size_t FileFor(const std::string& module_path);
  // A new instance of file `file` at `placement`, numbered next, not loaded.
  Instance& AddInstance(size_t file, const PanelPlacement& placement);
  // Off the panel: removed, nothing drawn, nothing shown.
  void TakeOff(Instance& instance);

  // Every instance of `file` still running stopped, with `problem` (a fault).
  void Freeze(size_t file, const std::string& problem);

  // The drawn rectangles and the panel's size, from the placements.
  void Layout();

  Variable& VariableOf(VariableToken token);

  // A line of the call log, at this update; a refresh counts its instance
  // among the token's readers.
  void LogLine(const std::string& text);
  void CountEvent(const Instance& instance, const ModuleCall& call);
  // The log lines so far to the sink.
  void FlushLog();
  // A line for stdout and the page's banners.
  void Notice(const std::string& text);

  PreviewSink& sink;
  PreviewPanel panel;
  std::vector<ModuleFile> files;
  std::vector<Instance> instances;
  std::vector<Variable> variables;
  std::map<VariableToken, std::set<uint32_t>> refreshed;
  std::vector<Sweep> sweeps;
  std::vector<std::pair<uint64_t, std::string>> notices;
  uint64_t notice_sequence = 0;
  std::vector<::LogLine> pending;
  uint64_t log_sequence = 0;
  uint64_t update = 0;
  bool paused = false;
  std::map<std::pair<uint32_t, uint32_t>, std::map<uint32_t, EventCount>> events;
  std::map<uint32_t, std::vector<std::string>> action_events;  // the last action's, by instance
  int32_t panel_width = 1, panel_height = 1;

  void NoteRefresh(const Refresh& refresh);
};
