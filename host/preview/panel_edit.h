// What Save decides for the page's layout tools, apart from any module: a
// panel file's gauge lines written back with new places, removed or added,
// every other line, every comment and each line's own spacing kept. (What
// is wrong with a layout is host/core/panel/panel_layout.h's, which check says.)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
