// What the page's layout tools decide, apart from any module: which of the
// page's places differ from the file's, the edits a Save makes of them, a
// panel file's gauge lines written back with new places, removed or added
// (every other line, every comment and each line's own spacing kept),
// whether a place can be taken, and which gauge a point of the panel falls
// on. (What is wrong with a layout is host/core/panel/panel_layout.h's,
// which check says.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/panel/panel_file.h"

// A gauge line's new place, or its removal. `height` absent: the line
// carries no HEIGHT (the face's proportions give it).
struct PlacementEdit {
  size_t line = 0;  // 1, 2, ... as PanelPlacement::line
  int32_t x = 0, y = 0, width = 0;
  std::optional<int32_t> height = std::nullopt;
  bool remove = false;
};

// `text` with each edited gauge line's X, Y, WIDTH and HEIGHT replaced where
// they stand: the file name, the gauge name, the spacing and the comment
// stay as written; a HEIGHT is added after WIDTH or removed as the edit
// says. A removed line goes with its line end; `added` lines come after
// the last. Lines not edited come out byte for byte. False, with why, when
// an edit names a line that is not a gauge line of six or seven words.
bool EditPanelText(std::string_view text, const std::vector<PlacementEdit>& edits,
                   const std::vector<std::string>& added, std::string& edited,
                   std::string& problem);

// A new gauge line: "gauge FILE GAUGE X Y WIDTH", FILE in quotes when it
// holds a space or a tab.
std::string GaugeLine(const std::string& file, const std::string& gauge, int32_t x, int32_t y,
                      int32_t width);

// One gauge as the page has it: its place now, and whether it was taken off
// the panel. The page's gauges are in instance order, as are the file's
// places for them (`saved`: line 0 for a gauge the file does not hold yet,
// one added on the page).
struct PagePlace {
  PanelPlacement placement;
  bool removed = false;
};

// Whether the page's layout differs from the file's: a gauge moved or
// resized, removed from the file, or added to it.
bool LayoutDiffers(const std::vector<PagePlace>& page, const std::vector<PanelPlacement>& saved);

// What a Save writes: each moved or resized gauge's line edited in place,
// each removed one's line removed, and a new line (GaugeLine, with its
// HEIGHT when it has one) for each gauge added and still on the panel.
struct SaveEdits {
  std::vector<PlacementEdit> edits;
  std::vector<std::string> added;
};
SaveEdits EditsToSave(const std::vector<PagePlace>& page, const std::vector<PanelPlacement>& saved);

// Why a place cannot be taken, or none: |x| and |y| at most
// kMaxPanelCoordinate, a width and (when given) a height of 1 to
// kMaxPanelSide.
std::optional<std::string> PlaceRefusal(int32_t x, int32_t y, int32_t width,
                                        std::optional<int32_t> height);

// The width a gauge added on the page gets: its face's own, at most a
// quarter of the panel's width (never below 16); 100 when its face is not
// known (its module did not load).
int32_t AddedWidth(int32_t face_width, int32_t panel_width);

// A gauge's drawn rectangle on the panel, and whether it is still on it.
struct DrawnPlace {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool on_panel = true;
};
// The index of the topmost gauge (the last in instance order) on the panel
// whose drawn rectangle holds panel pixel (x, y), its left and top edges
// in and its right and bottom out; none when no gauge does.
std::optional<size_t> TopmostAt(const std::vector<DrawnPlace>& places, int32_t x, int32_t y);
