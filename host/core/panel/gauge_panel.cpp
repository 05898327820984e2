/*
 * Runs actions on a lone module or on a panel's gauges through one set of calls. The two factories
 * fill the instance list, and each instance's number less one is its index in the records, last
 * updates and cached texts. An action goes through ForEach, which runs it per instance and files
 * what the log gathered, for Record to return afterwards. The gauges and modules are held by
 * pointer and belong to the session, so the session must outlive the panel.
 */
#include "host/core/panel/gauge_panel.h"

#include <map>
#include <stdexcept>
#include <utility>

#include "host/core/panel/gauge_walk.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

GaugePanel GaugePanel::OfModule(HostSession& session, const std::string& path) {
  // The instance is numbered 1 below without asking the session, which holds only for the first
  // one added.
  if (!session.instances().empty()) throw std::logic_error("a gauge in a session already used");
  GaugePanel panel(session);
  panel.path_ = ShownPath(path);
  PanelGauge& gauge = session.AddInstance(path);
  panel.modules_.push_back(&gauge.loaded());
  panel.instances_.push_back({.number = 1,
                              .tag = "",
                              .module = 0,
                              .gauge = &gauge,
                              .placement = {},
                              .height = 0,
                              .face = {}});
  panel.records_.resize(1);
  panel.last_updates_.resize(1);
  panel.where_texts_.resize(1);
  return panel;
}

// Works in stages: load and check every module, match the names, check the drawn heights, and only
// then add instances. A file refused at any earlier stage has therefore added no instance to the
// session.
GaugePanel GaugePanel::OfFile(HostSession& session, const PanelFile& file) {
  // Instance N of the file is the session's instance N.
  if (!session.instances().empty()) throw std::logic_error("a panel in a session already used");
  GaugePanel panel(session);
  panel.is_panel_ = true;
  panel.path_ = file.path;
  panel.file_ = file;
  // Every module's problems before any is played, each module once.
  std::vector<std::string> problems;
  // SIZE_MAX marks a gauge whose module is not settled. It remains only where a module was
  // refused, and then problems is not empty, so the stages after the refusal can index by it.
  std::vector<size_t> module_of(file.gauges.size(), SIZE_MAX);
  std::map<const LoadedModule*, size_t> index_of;
  std::map<std::string, bool> refused;  // by ModuleKey
  for (size_t i = 0; i < file.gauges.size(); ++i) {
    const std::string key = ModuleKey(file.gauges[i].module_path);
    // A bad module named by several gauges is tried once and reported once.
    if (refused.count(key) != 0) continue;
    try {
      LoadedModule& loaded = session.LoadModule(file.gauges[i].module_path);
      loaded.RequirePlayable();
      // The emplaced index is the slot the push_back then fills; a module already known keeps its
      // first index. Files A, B, A give module_of 0, 1, 0 and two entries in modules_.
      const auto [known, added] = index_of.emplace(&loaded, panel.modules_.size());
      if (added) panel.modules_.push_back(&loaded);
      module_of[i] = known->second;
    } catch (const HostError& error) {
      problems.push_back(error.what());
      refused[key] = true;
    }
  }
  if (!problems.empty()) RefuseWithLines(problems);

  std::vector<std::string> held;
  for (size_t i = 0; i < file.gauges.size(); ++i) {
    held.push_back(panel.modules_[module_of[i]]->GaugeName().value_or(""));
  }
  RequireGaugeNames(file, held);
  // One face per module, in the order of modules_, so module_of indexes both lists.
  std::vector<FaceSize> faces;
  for (const LoadedModule* module : panel.modules_) {
    faces.push_back(GaugeFaceSize(module->module(), module->walk()));
  }
  for (size_t i = 0; i < file.gauges.size(); ++i) {
    const PanelPlacement& placement = file.gauges[i];
    const FaceSize face = faces[module_of[i]];
    const int32_t height = DrawnHeight(placement, face.width, face.height);
    if (height < 1 || height > kMaxPanelSide) {
      problems.push_back(file.path + ":" + std::to_string(placement.line) + ": a face of " +
                         std::to_string(face.width) + " x " + std::to_string(face.height) +
                         " drawn " + std::to_string(placement.width) + " wide would be " +
                         std::to_string(height) + " high; give a HEIGHT from 1 to " +
                         std::to_string(kMaxPanelSide));
    }
  }
  if (!problems.empty()) RefuseWithLines(problems);

  for (size_t i = 0; i < file.gauges.size(); ++i) {
    const PanelPlacement& placement = file.gauges[i];
    const FaceSize face = faces[module_of[i]];
    PanelGauge& gauge = session.AddInstance(placement.module_path);
    // Both come from the session, which numbers the instances as they are added; adding them in
    // file order keeps number - 1 equal to the position in instances_.
    panel.instances_.push_back({.number = gauge.number(),
                                .tag = gauge.tag(),
                                .module = module_of[i],
                                .gauge = &gauge,
                                .placement = placement,
                                .height = DrawnHeight(placement, face.width, face.height),
                                .face = face});
  }
  session.log().SetInstanceTags(true);
  panel.records_.resize(panel.instances_.size());
  panel.last_updates_.resize(panel.instances_.size());
  panel.where_texts_.resize(panel.instances_.size());
  return panel;
}

// Once per module, however many instances share it.
void GaugePanel::InitialiseModules(const std::string& where) {
  for (LoadedModule* module : modules_) module->Initialise(where);
}

void GaugePanel::ReleaseModules(const std::string& where) {
  for (LoadedModule* module : modules_) module->Release(where);
}

void GaugePanel::BeginAction() {
  // ForEach rewrites only the instances it runs, so without this a whole-panel Record would mix in
  // calls from an earlier action.
  for (ActionRecord& record : records_) record.Clear();
  session_->log().BeginAction();
}

const std::string& GaugePanel::Where(const PanelInstance& instance, const std::string& where) {
  if (!is_panel_) return where;
  // Made again only when `where` changes: every update names the same.
  auto& [asked, text] = where_texts_[instance.number - 1];
  if (asked != where || text.empty()) {
    asked = where;
    text = " of " + instance.tag + where;
  }
  return text;
}

// The log is restarted before each instance, so what it holds after `act` belongs to that instance
// alone. If `act` throws, its record is not filed and later instances do not run. A number that
// matches no instance runs nothing.
template <class Act>
void GaugePanel::ForEach(uint32_t only, Act act) {
  CallLog& log = session_->log();
  for (const PanelInstance& instance : instances_) {
    if (only != kEveryInstance && instance.number != only) continue;
    log.BeginAction();
    act(instance);
    records_[instance.number - 1] = log.current();
  }
}

void GaugePanel::Service(uint32_t service_id, uint32_t only, const std::string& where) {
  ForEach(only, [&](const PanelInstance& instance) {
    GaugeOf(instance).Service(service_id, Where(instance, where));
  });
}

void GaugePanel::UpdateElements(uint32_t only, const std::string& where) {
  ForEach(only, [&](const PanelInstance& instance) {
    // Assigned only after the call returns, so a throw keeps the previous list.
    last_updates_[instance.number - 1] = GaugeOf(instance).UpdateElements(Where(instance, where));
  });
}

void GaugePanel::Update(uint32_t only, const std::string& where) {
  ForEach(only, [&](const PanelInstance& instance) {
    // Into a second buffer, swapped in once the update is whole: a stopped
    // update leaves the last whole one in place.
    GaugeOf(instance).Update(Where(instance, where), next_updates_);
    std::swap(last_updates_[instance.number - 1], next_updates_);
  });
}

ClickOutcome GaugePanel::Click(PixelPoint point, uint32_t mouse_flags, bool match_flags,
                               const std::string& where) {
  if (!is_panel_) {
    ClickOutcome outcome;
    // The point is already a face pixel here and passes unscaled.
    ForEach(kEveryInstance, [&](const PanelInstance& instance) {
      outcome = GaugeOf(instance).Click(point, mouse_flags, match_flags, where);
    });
    return outcome;
  }
  // The topmost: the last in file order whose drawn rectangle holds it.
  const PanelInstance* taker = nullptr;
  // Searched from the back, since later gauges lie over earlier ones. At x 100 and width 50 a
  // gauge takes pixels 100 to 149. The 64-bit differences cannot wrap for a point far from the
  // gauge.
  for (auto it = instances_.rbegin(); it != instances_.rend() && taker == nullptr; ++it) {
    const int64_t dx = int64_t{point.x} - it->placement.x;
    const int64_t dy = int64_t{point.y} - it->placement.y;
    if (dx >= 0 && dx < it->placement.width && dy >= 0 && dy < it->height) taker = &*it;
  }
  CallLog& log = session_->log();
  if (taker == nullptr) {
    if (log.printing()) {
      log.Note("no gauge at panel pixel (" + std::to_string(point.x) + ", " +
               std::to_string(point.y) + ")");
    }
    return {};
  }
  // The hit test has bounded both differences, so they fit 32 bits. For a gauge at x 100, drawn
  // 200 wide from a face 400 wide, panel pixel 150 is offset 50 and face pixel 100.
  const PixelPoint face_point =
      FacePixelOf({.x = point.x - taker->placement.x, .y = point.y - taker->placement.y},
                  taker->placement.width, taker->height, taker->face.width, taker->face.height);
  ClickOutcome outcome;
  ForEach(taker->number, [&](const PanelInstance& instance) {
    if (log.printing()) {
      // Puts the note under the taker's number and tag; both are cleared again before the click
      // itself runs.
      log.ActFor(instance.number, &instance.tag);
      log.Note("takes panel pixel (" + std::to_string(point.x) + ", " + std::to_string(point.y) +
               ") as face pixel (" + std::to_string(face_point.x) + ", " +
               std::to_string(face_point.y) + ")");
      log.ActFor(0, nullptr);
    }
    outcome = GaugeOf(instance).Click(face_point, mouse_flags, match_flags, Where(instance, where));
  });
  return outcome;
}

ActionRecord GaugePanel::Record(uint32_t only) const {
  // `only` is used as an index unchecked, so it must be the number of an existing instance.
  if (only != kEveryInstance) return records_[only - 1];
  ActionRecord whole;
  for (const ActionRecord& record : records_) {
    whole.calls.insert(whole.calls.end(), record.calls.begin(), record.calls.end());
    // Calls are joined, but there is room for one value, frame and click result: the last instance
    // in file order that has one wins, and those without leave it alone.
    if (record.value) whole.value = record.value;
    if (record.frame) whole.frame = record.frame;
    if (record.click_result) whole.click_result = record.click_result;
  }
  return whole;
}
