// What the page's layout tools decide, apart from any module: a panel
// file's gauge lines written back with new places (every other line, every
// comment and each line's own spacing kept), and what is wrong with a
// layout (a gauge outside the panel, gauges overlapping, one drawn too
// small to read or stretched from its face's proportions).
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

// One gauge as the layout checks see it.
struct LaidGauge {
  std::string name;  // "#2 Q54_asi_kph1"
  int32_t x = 0, y = 0, width = 0, height = 0;
  int32_t face_width = 0, face_height = 0;  // 0: not known (not loaded)
};

// Below this many pixels on its shorter side a gauge's figures cannot be
// read, whatever its face.
inline constexpr int32_t kSmallestReadableSide = 32;
// A drawn height this far (as a share) from the face's proportions is a stretch.
inline constexpr double kStretchTolerance = 0.02;

// One line per problem, in gauge order: "#3 KD_71_RPM_2 lies wholly outside
// the 1100 x 470 panel", "... lies partly outside ...", "#1 ... and #2 ...
// overlap by W x H pixels", "... is drawn 20 x 20, below 32 pixels a side
// (hard to read)", "... is stretched: drawn 100 x 50, its face 300 x 300
// would give 100 x 100".
std::vector<std::string> LayoutWarnings(int32_t panel_width, int32_t panel_height,
                                        const std::vector<LaidGauge>& gauges);
