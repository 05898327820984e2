/*
 * Keeps the page's gauge layout and the panel file in step. Move changes places in memory, Save
 * turns the differences into edits of the file's text, LookAtPanel notices changes made on disk,
 * and Revert drops the page's. Three things must change together: panel_text_, the text the edits
 * apply to; saved_, the places and line numbers in that text; and conflict_, set when disk and
 * page have both moved on. Save does not write files itself but returns the writes in its reply.
 */
#include "host/preview/layout_edit.h"

#include <algorithm>
#include <set>
#include <utility>

#include "host/core/panel/panel_layout.h"
#include "host/core/text/value_text.h"
#include "host/preview/engine_replies.h"
#include "host/preview/panel_edit.h"

namespace {

// The module files offered to add: looked for this often at most, this many.
constexpr DWORD kCandidatesEveryMs = 3000;
constexpr size_t kMostCandidates = 200;

}  // namespace

// Entry i of saved_ belongs to state_.instances[i], whose number is i + 1. A `line` of 0 there
// means the file has no line for that gauge.
LayoutEdit::LayoutEdit(PanelState& state) : state_(state) {
  saved_ = state_.panel.gauges;
  if (!state_.panel.path.empty()) {
    panel_stamp_ = panel_seen_ = StampOf(state_.panel.path);
    panel_text_ = ReadWholeFile(state_.panel.path).value_or("");
  }
}

void LayoutEdit::LookAtPanel() {
  if (state_.panel.path.empty()) return;
  const FileStamp stamp = StampOf(state_.panel.path);
  // A new stamp must be seen on two looks in a row before the file is read, so that one still
  // being written is left alone. If the first look finds a new stamp, it is just remembered; the
  // second finds it again and goes on.
  const bool settled = stamp == panel_seen_;
  panel_seen_ = stamp;
  if (!settled || stamp == panel_stamp_ || !stamp.exists) return;
  // Noted before the text is judged, so a file that is refused gives one notice and not one on
  // every look.
  panel_stamp_ = stamp;
  const auto text = ReadWholeFile(state_.panel.path);
  if (!text) return;
  // What a Save of the page's wrote (the supervisor writes it after the
  // reply): nothing changed on disk.
  if (*text == panel_text_) return;
  std::vector<std::string> problems;
  PanelFile file =
      ParsePanelText(ShownPath(state_.panel.path), FolderOf(state_.panel.path), *text, problems);
  if (!problems.empty()) {
    state_.Notice(
        "panel file changed on disk, not taken: " + problems.front() +
        (problems.size() > 1 ? " (and " + std::to_string(problems.size() - 1) + " more)" : ""));
    return;
  }
  const std::vector<Instance*> placed = PlacedInFile();
  // Gauges are matched by position. Two lines that changed places therefore count as other gauges,
  // unless both name the same module and gauge.
  bool same_gauges = file.gauges.size() == placed.size();
  for (size_t i = 0; same_gauges && i < file.gauges.size(); ++i) {
    same_gauges =
        ModuleKey(file.gauges[i].module_path) == ModuleKey(placed[i]->placement.module_path) &&
        file.gauges[i].gauge_name == placed[i]->placement.gauge_name;
  }
  if (!same_gauges) {
    state_.Notice("panel file changed on disk: it now places other gauges than the " +
                  std::to_string(placed.size()) +
                  " loaded; their places are not taken (start the preview again to load them)");
    return;
  }
  // Kept before the test for unsaved moves: in a conflict Revert takes disk_, and a forced Save
  // puts disk_text_ beside the panel file. Until one of these happens, panel_text_ and saved_ stay
  // as loaded.
  disk_text_ = *text;
  disk_ = file;
  if (Dirty()) {
    conflict_ = true;
    state_.Notice(
        "panel file changed on disk while the page has moves not saved: Save writes the "
        "page's (the file's kept beside it), Take the file's drops the page's");
    return;
  }
  TakePanel(file, *text);
  state_.Notice("panel file changed on disk: reloaded");
}

std::vector<Instance*> LayoutEdit::PlacedInFile() {
  std::vector<Instance*> placed;
  for (size_t i = 0; i < state_.instances.size(); ++i) {
    // Gauges removed on the page and those without a line in the file are left out, so entry i
    // answers to the i-th gauge of the file.
    if (state_.instances[i].state != InstanceState::kRemoved && saved_[i].line != 0) {
      placed.push_back(&state_.instances[i]);
    }
  }
  return placed;
}

void LayoutEdit::TakePanel(const PanelFile& file, const std::string& text) {
  state_.panel.width = file.width;
  state_.panel.height = file.height;
  state_.panel.background = file.background;
  // The pointers lead into state_.instances and hold while nothing is added to it.
  const std::vector<Instance*> placed = PlacedInFile();
  for (size_t i = 0; i < placed.size() && i < file.gauges.size(); ++i) {
    Instance& instance = *placed[i];
    const PanelPlacement& placement = file.gauges[i];
    instance.placement.line = placement.line;
    Place(instance, placement.x, placement.y, placement.width, placement.height);
    // Line and place are taken over together with the text below. A later Save finds its lines by
    // these numbers, so old numbers with new text would edit the wrong lines.
    saved_[instance.number - 1] = placement;
  }
  panel_text_ = text;
  conflict_ = false;
  state_.Layout();
}

void LayoutEdit::Place(Instance& instance, int32_t x, int32_t y, int32_t width,
                       std::optional<int32_t> height) {
  PanelPlacement& placement = instance.placement;
  // Compared before the placement is overwritten. A height that goes from given to absent counts
  // as a resize too, even if the drawn size comes out equal.
  const bool resized = placement.width != width || placement.height != height;
  placement.x = x;
  placement.y = y;
  placement.width = width;
  placement.height = height;
  state_.Layout();
  // Layout has to run first, because the scaling uses the instance's own width and height and not
  // the placement's. A gauge without a face yet has nothing to scale, and one that was just moved
  // keeps its picture and resampler.
  if (resized && !instance.face.rgb.empty()) {
    instance.picture = Scaled(instance.face, instance.width, instance.height);
    instance.resampler = std::make_unique<Resampler>(instance.face.width, instance.face.height,
                                                     instance.width, instance.height);
  }
}

// Worked out from the places on each call; there is no flag that Move, Save or Revert would have
// to keep right.
bool LayoutEdit::Dirty() const { return LayoutDiffers(PagePlaces(), saved_); }

std::vector<PagePlace> LayoutEdit::PagePlaces() const {
  std::vector<PagePlace> page;
  // Removed gauges stay in the list, marked, so that entry i still lines up with saved_[i].
  for (const Instance& instance : state_.instances) {
    page.push_back(
        {.placement = instance.placement, .removed = instance.state == InstanceState::kRemoved});
  }
  return page;
}

const std::vector<Candidate>& LayoutEdit::Candidates() const {
  const DWORD now = GetTickCount();
  // The unsigned subtraction holds when the tick count wraps: last look at 0xFFFFFF01, now 0x64,
  // gives 355 ms. A candidates_looked_ of 0 means never looked, which is why the next line sets
  // the lowest bit.
  if (candidates_looked_ != 0 && now - candidates_looked_ < kCandidatesEveryMs) return candidates_;
  candidates_looked_ = now | 1;
  candidates_.clear();
  std::vector<std::pair<std::string, std::string>> folders;  // (as written, as opened)
  // The panel's own folder comes first, with nothing before the file name. When a gauge's folder
  // leads to the same module again, `seen` drops it, so the first way of writing it stays.
  folders.emplace_back("", FolderOf(state_.panel.path));
  for (const PanelPlacement& placement : state_.panel.gauges) {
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
  // The search returns files in the file system's order, folder by folder; sorting gives the page
  // one steady list.
  std::sort(candidates_.begin(), candidates_.end(),
            [](const Candidate& a, const Candidate& b) { return a.written < b.written; });
  return candidates_;
}

Json LayoutEdit::CandidatesJson() const {
  Json modules = Json::array();
  if (state_.panel.path.empty()) return modules;
  for (const Candidate& candidate : Candidates()) modules.push_back(candidate.written);
  return modules;
}

ActionReply LayoutEdit::Move(const Action& action) {
  if (state_.panel.path.empty()) return Refused("module files alone have no panel file to lay out");
  Instance* found = state_.Numbered(action.instance);
  if (found == nullptr) return NoInstance(action.instance);
  // Asked before anything is touched, so a refused move leaves the layout as it was.
  if (const auto why = PlaceRefusal(action.x, action.y, action.width, action.height)) {
    return Refused(*why);
  }
  Instance& instance = *found;
  if (instance.state == InstanceState::kRemoved)
    return Refused(state_.Label(instance) + " is removed");
  Place(instance, action.x, action.y, action.width, action.height);
  return Done(MoveReply(instance.number, instance.x, instance.y, instance.width, instance.height));
}

ActionReply LayoutEdit::Save(bool force) {
  if (state_.panel.path.empty()) return Refused("module files alone have no panel file to save");
  if (conflict_ && !force) {
    return Refused(
        "the panel file changed on disk since it was loaded: save anyway (the "
        "file's text is kept beside it) or take the file's");
  }
  // Both sides are compared by index, and the edits found refer to lines of panel_text_. If they
  // cannot be applied, the return below comes before any member has changed.
  const auto [edits, added] = EditsToSave(PagePlaces(), saved_);
  std::string text, problem;
  if (!EditPanelText(panel_text_, edits, added, text, problem)) {
    return Refused("not saved: " + problem);
  }
  std::string kept;
  Json writes = Json::array();
  // The text found on disk is listed ahead of the panel file that is about to replace it.
  if (conflict_) {
    kept = state_.panel.path + ".on-disk";
    writes.push_back(FileToWrite(kept, disk_text_));
  }
  writes.push_back(FileToWrite(state_.panel.path, text));
  // Set now although the file is written later: when LookAtPanel then meets the new stamp, it
  // finds this same text and stays silent.
  panel_text_ = text;
  // The lines as the file now has them, for the next Save.
  std::vector<std::string> problems;
  const PanelFile saved =
      ParsePanelText(ShownPath(state_.panel.path), FolderOf(state_.panel.path), text, problems);
  size_t next = 0;
  for (size_t i = 0; i < state_.instances.size(); ++i) {
    if (state_.instances[i].state == InstanceState::kRemoved) {
      saved_[i].line = 0;
    } else if (next < saved.gauges.size()) {
      saved_[i] = saved.gauges[next++];
      state_.instances[i].placement.line = saved_[i].line;
    }
  }
  // The stamp is still that of the file before the write; the text comparison in LookAtPanel
  // covers the difference.
  panel_stamp_ = panel_seen_ = StampOf(state_.panel.path);
  conflict_ = false;
  disk_.reset();
  const size_t lines = edits.size() + added.size();
  const std::string shown_kept = kept.empty() ? "" : ShownPath(kept);
  state_.Notice(SavedNotice(ShownPath(state_.panel.path), lines, shown_kept));
  return Done(SaveReply(ShownPath(state_.panel.path), lines, shown_kept, writes));
}

Json LayoutEdit::PanelJson() const {
  // As `check PANEL` says them, with the line each is of.
  std::vector<LayoutGauge> laid;
  for (const Instance& instance : state_.instances) {
    if (instance.state == InstanceState::kRemoved) continue;
    // The warnings are worked out from the rectangle as drawn, not from the placement, whose
    // height may be absent.
    laid.push_back({.line = instance.placement.line,
                    .name = state_.Label(instance),
                    .drawn = {.x = instance.x,
                              .y = instance.y,
                              .width = instance.width,
                              .height = instance.height},
                    .face_width = instance.face_width,
                    .face_height = instance.face_height,
                    .height_given = instance.placement.height.has_value()});
  }
  Json warnings = Json::array();
  if (!state_.panel.path.empty()) {
    for (const LayoutWarning& warning :
         LayoutWarnings(state_.panel_width, state_.panel_height, laid)) {
      warnings.push_back(WarningText(warning));
    }
  }
  return {{"file", state_.panel.path.empty() ? Json(nullptr) : Json(ShownPath(state_.panel.path))},
          {"unsaved", Dirty()},
          {"conflict", conflict_},
          {"warnings", std::move(warnings)},
          {"modules", CandidatesJson()}};
}

ActionReply LayoutEdit::Revert() {
  // disk_ holds the last file text accepted from disk since the last Save. If there is one, it is
  // taken whole, panel size and background included, and TakePanel clears the conflict. Otherwise
  // the places in saved_ are put back.
  if (disk_) {
    TakePanel(*disk_, disk_text_);
  } else {
    for (size_t i = 0; i < state_.instances.size() && i < saved_.size(); ++i) {
      // A gauge without a line in the file has no saved place to go back to, so it stays where it
      // is.
      if (saved_[i].line == 0) continue;
      Place(state_.instances[i], saved_[i].x, saved_[i].y, saved_[i].width, saved_[i].height);
    }
    conflict_ = false;
  }
  state_.Notice("layout as the panel file has it");
  return Done("{\"reverted\":true}");
}
