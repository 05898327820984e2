/*
 * Keeps the books of the preview panel in a few growing vectors and maps. An instance refers to
 * its module file by index into `files`, and its number is its index in `instances` plus one, so
 * entries are appended and marked removed, not erased. Log text does double duty: each line is
 * queued for the sink and also searched for a refresh, which makes the instance a reader of that
 * variable. Queued lines wait for FlushLog, while a notice reaches the sink at once.
 */
#include "host/preview/panel_state.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "host/core/panel/panel_file.h"
#include "host/core/text/value_text.h"

namespace {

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

}  // namespace

// An unlisted token gives an empty string, not null, so the result can be used as text unchecked.
const char* NameOf(VariableToken token) {
  for (const VariableName& known : kVariableNames) {
    if (known.token == token) return known.name;
  }
  return "";
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  // Binary mode keeps the line ends as they are on disk, and the size check below counts those
  // same bytes.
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

PanelState::PanelState(PreviewPanel panel_given, PreviewSink& sink_given)
    : sink(sink_given), panel(std::move(panel_given)) {
  for (const PanelPlacement& placement : panel.gauges) {
    // Called again after the push_back below, because growing `files` invalidates the earlier
    // iterator.
    const auto file_of = [&] {
      return std::find_if(files.begin(), files.end(),
                          [&](const ModuleFile& f) { return f.path == placement.module_path; });
    };
    if (file_of() == files.end()) {
      ModuleFile file;
      file.path = placement.module_path;
      files.push_back(std::move(file));
    }
    Instance instance;
    instance.number = static_cast<uint32_t>(instances.size() + 1);
    instance.file = static_cast<size_t>(file_of() - files.begin());
    instance.placement = placement;
    instances.push_back(std::move(instance));
  }
}

std::string PanelState::Label(const Instance& instance) const {
  return "#" + std::to_string(instance.number) + " " + files[instance.file].gauge_name;
}

std::string PanelState::Where(const Instance& instance) const {
  return " at update " + std::to_string(update) + " of " + Label(instance);
}

// Zero is tested first: numbers start at 1, and `number - 1` would wrap round.
Instance* PanelState::Numbered(uint32_t number) {
  return number == 0 || number > instances.size() ? nullptr : &instances[number - 1];
}

// Paths are compared by their ModuleKey, yet a new entry keeps the spelling it was given.
size_t PanelState::FileFor(const std::string& module_path) {
  auto file_of = std::find_if(files.begin(), files.end(), [&](const ModuleFile& f) {
    return ModuleKey(f.path) == ModuleKey(module_path);
  });
  if (file_of == files.end()) {
    ModuleFile file;
    file.path = module_path;
    files.push_back(std::move(file));
    file_of = files.end() - 1;
  }
  return static_cast<size_t>(file_of - files.begin());
}

// The reference returned points into `instances` and holds only until the next instance is added.
Instance& PanelState::AddInstance(size_t file, const PanelPlacement& placement) {
  Instance instance;
  instance.number = static_cast<uint32_t>(instances.size() + 1);
  instance.file = file;
  instance.placement = placement;
  instances.push_back(std::move(instance));
  return instances.back();
}

// The entry itself stays in `instances`, so later numbers do not shift and Numbered still finds
// the right one.
void PanelState::TakeOff(Instance& instance) {
  instance.state = InstanceState::kRemoved;
  instance.problem.clear();
  instance.picture = Picture();
  instance.face = Picture();
  instance.resampler.reset();
  instance.shows = Json::array();
}

// Instances already faulted keep their first problem, and removed or unloaded ones are left alone.
// The notice goes out once per call, however many instances stopped.
void PanelState::Freeze(size_t file, const std::string& problem) {
  for (Instance& instance : instances) {
    if (instance.file != file || instance.state != InstanceState::kRunning) continue;
    instance.state = InstanceState::kFaulted;
    instance.problem = problem;
  }
  Notice("fault: " + problem);
}

// Whether `instance` is one of `file`'s still on the panel.
bool PanelState::Of(const Instance& instance, size_t file) {
  return instance.file == file && instance.state != InstanceState::kRemoved;
}

bool PanelState::Placed(size_t file) const {
  return std::any_of(instances.begin(), instances.end(),
                     [file](const Instance& i) { return Of(i, file); });
}

// Call only when Placed(file) holds: with no match the end iterator would be dereferenced.
Instance& PanelState::FirstOf(size_t file) {
  return *std::find_if(instances.begin(), instances.end(),
                       [file](const Instance& i) { return Of(i, file); });
}

// As the panel places them; without a panel, side by side at their own
// size in the order given.
void PanelState::Layout() {
  // A panel width of 0 stands for no panel. Two gauges, one with a 300 x 200 face and one not yet
  // known, then land at x 0 and 300, giving a panel 400 x 200.
  const bool side_by_side = panel.width == 0;
  int32_t x = 0;
  for (Instance& instance : instances) {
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
      // Until the face is known its proportions are too, so the line's HEIGHT is used, or a square
      // of its WIDTH.
      instance.height = known ? DrawnHeight(placement, instance.face_width, instance.face_height)
                              : placement.height.value_or(placement.width);
    }
  }
  if (side_by_side) {
    // With no instances the panel is still 1 x 1, never empty.
    panel_width = std::max(x, 1);
    panel_height = 1;
    for (const Instance& instance : instances) {
      panel_height = std::max(panel_height, instance.y + instance.height);
    }
  } else {
    panel_width = panel.width;
    panel_height = panel.height;
  }
}

// Finds the variable or creates it with the default range. A new token moves the others, so a
// reference from an earlier call must not be kept across one that may add a token.
Variable& PanelState::VariableOf(VariableToken token) {
  auto found = std::find_if(variables.begin(), variables.end(),
                            [token](const Variable& v) { return v.token == token; });
  if (found != variables.end()) return *found;
  Variable variable;
  variable.token = token;
  variables.push_back(std::move(variable));
  std::sort(variables.begin(), variables.end(),
            [](const Variable& a, const Variable& b) { return a.token < b.token; });
  // Sorting has moved the new entry, so it is looked up again; the token now exists, and this
  // second call returns at the search.
  return VariableOf(token);
}

void PanelState::LogLine(const std::string& text) {
  // Every refresh names a token some instance reads.
  if (const auto refresh = RefreshIn(text)) NoteRefresh(*refresh);
  // `::` is needed because the method's own name hides the LogLine type here. Sequence numbers
  // start at 1 and run on across flushes.
  pending.push_back(::LogLine{.sequence = ++log_sequence, .update = update, .text = text});
}

void PanelState::NoteRefresh(const Refresh& refresh) {
  auto& readers = refreshed[refresh.token];
  // Only an instance's first refresh of a token goes on to VariableOf; repeats stop at the set.
  if (readers.insert(refresh.instance).second)
    VariableOf(refresh.token).readers.insert(refresh.instance);
}

void PanelState::CountEvent(const Instance& instance, const ModuleCall& call) {
  // Both lookups create what is missing, so a first event starts from a count of zero. The same
  // event id with another parameter is counted separately.
  EventCount& counted = events[{call.number, call.parameter}][instance.number];
  ++counted.count;
  counted.last_update = update;
  action_events[instance.number].push_back(HexNumber(call.number) + ":" +
                                           std::to_string(call.parameter));
}

void PanelState::FlushLog() {
  if (pending.empty()) return;
  sink.Log(std::move(pending));
  // A moved-from vector has no guaranteed contents, so it is emptied explicitly before new lines
  // are queued.
  pending.clear();
}

void PanelState::Notice(const std::string& text) {
  sink.Say(text);
  notices.push_back({++notice_sequence, text});
  // One notice is added per call, so dropping one is enough to keep the limit. Sequence numbers
  // are not reused: after the 21st notice, 2 to 21 remain.
  if (notices.size() > kNoticesKept) notices.erase(notices.begin());
}
