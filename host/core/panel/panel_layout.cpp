/*
 * Judges where gauges lie on a panel and words what is wrong as warnings, with the rectangle
 * arithmetic behind it. LayoutWarnings first takes each gauge alone through GaugeAlone, then
 * compares gauges pair by pair through Intersection. Both reduce rectangles to two one-dimensional
 * spans, across and down, which Across cuts to their common part; a zero length in either
 * direction means nothing is shared. PanelBoxOfFaceBox uses the same spans to carry a box from
 * face pixels to panel pixels. Edges are computed in 64 bits, and no state is kept between calls.
 */
#include "host/core/panel/panel_layout.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::string Size(int64_t width, int64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// The part of `a` that `b` covers, as 64-bit edges.
struct Span {
  int64_t low;
  int64_t high;  // one past
  // Spans that do not meet come out with high below low, so the length is held at 0 instead of
  // going negative.
  int64_t length() const { return std::max<int64_t>(0, high - low); }
};
// Takes the later start and the earlier end: a at 10 for 20 and b at 25 for 50 give 25 to 30,
// length 5. Spans that only touch give length 0.
Span Across(int64_t a, int64_t a_length, int64_t b, int64_t b_length) {
  return {std::max(a, b), std::min(a + a_length, b + b_length)};
}

// Smallest n with n * divisor >= number, for non-negative numbers.
int64_t CeilDivide(int64_t number, int64_t divisor) { return (number + divisor - 1) / divisor; }

// Which edges of the panel a gauge reaches past, in words.
std::string EdgesPast(const LayoutRect& r, int32_t width, int32_t height) {
  std::vector<std::string> edges;
  // Widened before the sign is turned, because the negation of the smallest int32 does not fit in
  // an int32.
  if (r.x < 0) edges.push_back("left by " + std::to_string(-int64_t{r.x}));
  if (r.y < 0) edges.push_back("top by " + std::to_string(-int64_t{r.y}));
  if (int64_t{r.x} + r.width > width)
    edges.push_back("right by " + std::to_string(int64_t{r.x} + r.width - width));
  if (int64_t{r.y} + r.height > height)
    edges.push_back("bottom by " + std::to_string(int64_t{r.y} + r.height - height));
  std::string text;
  for (size_t i = 0; i < edges.size(); ++i) {
    // The last edge is joined with "and", those before it with commas: "left by 3, top by 2 and
    // right by 5".
    text += (i == 0 ? "" : i + 1 == edges.size() ? " and " : ", ") + edges[i];
  }
  return text;
}

void GaugeAlone(const LayoutGauge& gauge, int32_t panel_width, int32_t panel_height,
                std::vector<LayoutWarning>& warnings) {
  const LayoutRect& r = gauge.drawn;
  const auto warn = [&](const std::string& text) {
    warnings.push_back({gauge.line, gauge.name + " " + text});
  };
  // The panel's own pixels start at (0, 0), so cutting the gauge against that rectangle leaves the
  // part that is drawn.
  const Span across = Across(r.x, r.width, 0, panel_width);
  const Span down = Across(r.y, r.height, 0, panel_height);
  const std::string where =
      "at (" + std::to_string(r.x) + ", " + std::to_string(r.y) + "), " + Size(r.width, r.height);
  // One empty direction is enough to hide the gauge, even if the other lies fully inside. This
  // case comes first because such a gauge would also pass the test for being cut off.
  if (across.length() == 0 || down.length() == 0) {
    warn(where + ", lies wholly outside the " + Size(panel_width, panel_height) +
         " panel: nothing of it is drawn");
  } else if (across.length() < r.width || down.length() < r.height) {
    warn(where + ", reaches past the panel's " + EdgesPast(r, panel_width, panel_height) +
         " pixels: that part is cut off");
  }
  // Without a face size there is nothing to compare with, and the proportions below divide by the
  // face width.
  if (gauge.face_width <= 0 || gauge.face_height <= 0) return;
  // Rounded up, so an odd side is not let through one pixel short: a face 101 wide needs 51, not
  // 50.
  const int64_t least_width = CeilDivide(gauge.face_width, kSmallestReadableDivisor);
  const int64_t least_height = CeilDivide(gauge.face_height, kSmallestReadableDivisor);
  if (r.width < least_width || r.height < least_height) {
    warn("drawn " + Size(r.width, r.height) + ", below the smallest size its " +
         Size(gauge.face_width, gauge.face_height) + " face reads at, " +
         Size(least_width, least_height));
  }
  // The height the face's proportions give for the drawn width, halves up.
  const int64_t kept = (int64_t{r.width} * gauge.face_height * 2 + gauge.face_width) /
                       (int64_t{gauge.face_width} * 2);
  // A width of 50 on a 200 x 150 face keeps its proportions at 37.5, rounded to 38; 38 / 50 is 0,
  // so the floor of 1 applies and heights 37 to 39 pass. At 300 high the allowance is 6.
  const int64_t allowed = std::max<int64_t>(1, kept / kStretchParts);
  // A height that was not written is not judged, since only a written one can stretch the gauge.
  if (gauge.height_given && std::llabs(r.height - kept) > allowed) {
    warn("drawn " + Size(r.width, r.height) + ", stretched from its " +
         Size(gauge.face_width, gauge.face_height) + " face: " + std::to_string(r.width) +
         " wide keeps its proportions at " + std::to_string(kept) +
         " high (leave HEIGHT out to keep them)");
  }
}

}  // namespace

std::vector<LayoutWarning> LayoutWarnings(int32_t panel_width, int32_t panel_height,
                                          const std::vector<LayoutGauge>& gauges) {
  std::vector<LayoutWarning> warnings;
  for (const LayoutGauge& gauge : gauges) GaugeAlone(gauge, panel_width, panel_height, warnings);
  for (size_t later = 0; later < gauges.size(); ++later) {
    // Stopping short of `later` compares each pair once and no gauge with itself, and groups the
    // overlaps under the gauge drawn on top.
    for (size_t earlier = 0; earlier < later; ++earlier) {
      const auto shared = Intersection(gauges[earlier].drawn, gauges[later].drawn);
      if (!shared) continue;
      warnings.push_back(
          {gauges[later].line, gauges[later].name + " overlaps " + gauges[earlier].name +
                                   " (line " + std::to_string(gauges[earlier].line) + ") by " +
                                   Size(shared->width, shared->height) + " pixels, drawn over it"});
    }
  }
  return warnings;
}

std::optional<LayoutRect> Intersection(const LayoutRect& a, const LayoutRect& b) {
  const Span across = Across(a.x, a.width, b.x, b.width);
  const Span down = Across(a.y, a.height, b.y, b.height);
  if (across.length() == 0 || down.length() == 0) return std::nullopt;
  // The narrowing loses nothing: each low edge is one of the int32 inputs, and a shared length is
  // no longer than either rectangle's side.
  return LayoutRect{.x = static_cast<int32_t>(across.low),
                    .y = static_cast<int32_t>(down.low),
                    .width = static_cast<int32_t>(across.length()),
                    .height = static_cast<int32_t>(down.length())};
}

std::optional<LayoutRect> PanelBoxOfFaceBox(const LayoutRect& face_box, const LayoutRect& drawn,
                                            int32_t face_width, int32_t face_height) {
  if (face_width <= 0 || face_height <= 0 || face_box.width <= 0 || face_box.height <= 0) {
    return std::nullopt;
  }
  // Offset d in [0, drawn) maps to floor(d * face / drawn): the face pixel
  // is at least `low` from ceil(low * drawn / face), and below `high` up to
  // ceil(high * drawn / face) - 1. Face pixels outside the face map from none.
  const auto map = [](int64_t low, int64_t length, int64_t drawn_length,
                      int64_t face_length) -> Span {
    // Cutting the box to the face first keeps the products below from going negative for a box
    // that starts left of or above it, as CeilDivide requires.
    const int64_t from = std::clamp<int64_t>(low, 0, face_length);
    const int64_t to = std::clamp<int64_t>(low + length, 0, face_length);
    // Face 100 drawn at 50, box from 11 for 10: ceil(5.5) = 6 up to ceil(10.5) = 11, so offsets 6
    // to 10, which map back to face pixels 12 to 20.
    return {CeilDivide(from * drawn_length, face_length),
            std::min(drawn_length, CeilDivide(to * drawn_length, face_length))};
  };
  const Span across = map(face_box.x, face_box.width, drawn.width, face_width);
  const Span down = map(face_box.y, face_box.height, drawn.height, face_height);
  // A shrunken face can skip a narrow box altogether: at half size, face pixel 11 alone gives 6 to
  // 6, an empty span.
  if (across.length() == 0 || down.length() == 0) return std::nullopt;
  return LayoutRect{.x = static_cast<int32_t>(drawn.x + across.low),
                    .y = static_cast<int32_t>(drawn.y + down.low),
                    .width = static_cast<int32_t>(across.length()),
                    .height = static_cast<int32_t>(down.length())};
}
