// A panel file: where a designer places gauges, read whole and judged
// before any module is loaded.
//
//   panel WIDTH HEIGHT [#RRGGBB]          once, before any gauge
//   gauge FILE GAUGE X Y WIDTH [HEIGHT]   one line per placed gauge
//
// UTF-8 text; '#' starts a comment (a colour is a word of its own, so
// "#000000" after the sizes is the colour, not a comment); blank lines are
// ignored; words are separated by spaces or tabs; FILE in double quotes when
// it holds spaces, relative to the panel file's folder or absolute.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bounds that keep a hostile file from costing more than a panel could need.
inline constexpr size_t kMaxPanelFileBytes = 1 << 20;
inline constexpr size_t kMaxPanelLineBytes = 4096;
inline constexpr size_t kMaxPanelGauges = 1000;
inline constexpr int32_t kMaxPanelSide = 8192;          // the panel and every drawn gauge
inline constexpr int32_t kMaxPanelCoordinate = 100000;  // |X| and |Y|

struct PanelColour {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

// One `gauge` line.
struct PanelPlacement {
  size_t line = 0;
  std::string file;         // as written
  std::string module_path;  // the file as the host opens it
  std::string gauge_name;   // matched exactly against the module's records
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  std::optional<int32_t> height;  // omitted: from the face's proportions
};

struct PanelFile {
  std::string path;  // shown as messages show it
  int32_t width = 0;
  int32_t height = 0;
  PanelColour background;
  std::vector<PanelPlacement> gauges;  // instance N is gauges[N - 1]
};

// True when the file is a panel file rather than a module: text (no "MZ" at
// its start) whose first line that is neither blank nor a comment starts
// with the word "panel" or "gauge" (a forgotten panel line is then a
// mistake of the panel file, not a module that cannot load). Reads no
// further than a panel file may go; false for a file that cannot be read
// (the module's load then says why).
bool IsPanelFile(const std::string& path);

// Reads and judges the whole file. Throws HostError with one line
// "FILE:LINE: what is wrong" for every problem found (the file too large, a
// line too long, text that is not UTF-8, an unknown word, a missing or
// second panel line, a gauge before it, a count of words, a number or
// colour out of its range, an unclosed quote, a module file that does not
// exist).
PanelFile ReadPanelFile(const std::string& path);

// The same on text already read; `folder` is what relative FILEs are taken
// from ("" for the current folder, else ending in a slash). Problems as
// "FILE:LINE: what is wrong" in `problems`; the file's gauges are kept only
// when there are none.
PanelFile ParsePanelText(const std::string& shown_path, const std::string& folder,
                         std::string_view text, std::vector<std::string>& problems);

// The name under which two FILEs are one module: its full path as the
// system spells it (ModuleFilePath, as a session tells its modules apart),
// without case.
std::string ModuleKey(const std::string& module_path);

// The index in panel.gauges of each module's first placement, in file order.
std::vector<size_t> DistinctModules(const PanelFile& panel);

// Throws HostError with one line "FILE:LINE: "X.gau" holds gauge "A", not
// "B"" for each placement whose GAUGE is not the name its module's records
// carry; `held[i]` is that of gauges[i].
void RequireGaugeNames(const PanelFile& panel, const std::vector<std::string>& held);

// The drawn height of a placement on a face of that size: as written, or
// WIDTH x face height / face width rounded to the nearest whole pixel
// (halves up).
int32_t DrawnHeight(const PanelPlacement& placement, int32_t face_width, int32_t face_height);

// Throws HostError printing each of `lines` ("WHERE: what is wrong") as a
// line of its own; `lines` is not empty.
[[noreturn]] void RefuseWithLines(const std::vector<std::string>& lines);

// "#2 KD_71_RPM_1": how traces and messages name instance `number`.
std::string InstanceName(size_t number, const std::string& gauge_name);
