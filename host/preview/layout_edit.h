// The layout as the page edits it: the places the panel file holds (as
// loaded or last saved) and its text then, the page's moves, additions and
// removals against them, the file watched for a save from elsewhere, and
// Save, which writes the edited lines back. It calls no module; what a
// Save's text becomes is panel_edit.h's.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/panel/panel_file.h"
#include "host/preview/json.h"
#include "host/preview/panel_edit.h"
#include "host/preview/panel_state.h"
#include "host/preview/preview_engine.h"

// A module file the page may add: beside the panel file, or beside one of
// the modules it places.
struct Candidate {
  std::string written;  // as the panel file would name it
  std::string path;     // as the host opens it
};

class LayoutEdit {
 public:
  // The places and text of `state`'s panel file as it is now.
  explicit LayoutEdit(PanelState& state);

  // The panel file saved on disk (settled over two looks): its places, size
  // and background taken at once, unless the page has moves not saved yet,
  // which the file's would undo; then both are kept and the page told.
  void LookAtPanel();

  // A new place; the picture scaled to a new size at once, paused or not.
  void Place(Instance& instance, int32_t x, int32_t y, int32_t width,
             std::optional<int32_t> height);
  // The instance just added on the page: no line of the file is its yet.
  void Added() { saved_.push_back(PanelPlacement{}); }
  // Whether the page's layout differs from the file's.
  bool Dirty() const;

  ActionReply Move(const Action& action);
  // The moved gauges' lines written back in place; on a change on disk
  // made since, only when forced, the file's text kept beside it.
  ActionReply Save(bool force);
  // The layout as the panel file has it, unsaved moves dropped.
  ActionReply Revert();

  // The module files beside the panel file and beside each module it
  // places, each as the panel would name it (in the latter's folder as the
  // panel names that folder). Looked at again every few seconds at most.
  const std::vector<Candidate>& Candidates() const;
  // The layout's part of the state: the file, unsaved, conflict, the
  // layout warnings as `check PANEL` gives them, the modules to add.
  Json PanelJson() const;

 private:
  // The instances the panel file places, in its order: those it placed at
  // start and those added since that a Save wrote, less the removed.
  std::vector<Instance*> PlacedInFile();
  // The file's places for the instances it places (PlacedInFile, the same
  // gauges); gauges added and not saved, or removed, stay as they are.
  void TakePanel(const PanelFile& file, const std::string& text);
  Json CandidatesJson() const;
  // Each instance's place as the page has it, for panel_edit.h's decisions.
  std::vector<PagePlace> PagePlaces() const;

  PanelState& state_;
  // The places as the panel file has them (as loaded or saved), its text
  // then, and what changed on disk since.
  std::vector<PanelPlacement> saved_;
  std::string panel_text_;
  FileStamp panel_stamp_, panel_seen_;
  std::optional<PanelFile> disk_;
  std::string disk_text_;
  bool conflict_ = false;
  mutable std::vector<Candidate> candidates_;
  mutable DWORD candidates_looked_ = 0;
};
