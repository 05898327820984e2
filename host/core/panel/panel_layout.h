// How gauges lie on a panel, judged as a designer reads a layout: a gauge
// outside the panel, gauges drawn over each other, a gauge drawn smaller
// than its face reads, a gauge stretched from its face's proportions; and
// where a face's click area lies in panel pixels. Pure functions of the
// numbers, so that `check PANEL` and the preview's page say the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LayoutRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// One placed gauge as the layout sees it.
struct LayoutGauge {
  size_t line = 0;   // its gauge line in the panel file
  std::string name;  // "#2 KD_71_RPM_1"
  LayoutRect drawn;  // in panel pixels
  int32_t face_width = 0;
  int32_t face_height = 0;
  bool height_given = false;  // HEIGHT written, not from the face's proportions
};

struct LayoutWarning {
  size_t line = 0;
  std::string text;  // what a designer reads after "PANEL:LINE: warning: "
};

// The share of a face's size below which its figures and legends no longer
// read: every face is drawn to read down to half its size.
inline constexpr int32_t kSmallestReadableDivisor = 2;
// How far a drawn height may stray from the face's proportions before the
// gauge reads as stretched: one part in fifty, and never less than the
// pixel that rounding gives.
inline constexpr int32_t kStretchParts = 50;

// Every warning, by gauge in file order: wholly or partly outside the
// panel, below its smallest readable size, stretched; then each pair that
// overlaps, under the later one's line (it is drawn over the earlier).
std::vector<LayoutWarning> LayoutWarnings(int32_t panel_width, int32_t panel_height,
                                          const std::vector<LayoutGauge>& gauges);

// The pixels two rectangles share; nullopt when they share none.
std::optional<LayoutRect> Intersection(const LayoutRect& a, const LayoutRect& b);

// The panel pixels whose face pixel (as a click maps it: face x =
// floor((X - x) * face width / drawn width), likewise y) lies in the face
// box (left, top, width, height); nullopt when no panel pixel does.
std::optional<LayoutRect> PanelBoxOfFaceBox(const LayoutRect& face_box, const LayoutRect& drawn,
                                            int32_t face_width, int32_t face_height);
