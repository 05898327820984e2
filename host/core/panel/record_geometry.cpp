/*
 * Checks the coordinates a gauge's records hold against one fixed pixel range and collects a line
 * of text for each thing wrong. The three public checks share WithinReach for the test and
 * ReachText for the wording, and the two that judge single points go through PixelProblem. An
 * empty list means the record passed.
 */
#include "host/core/panel/record_geometry.h"

#include <cmath>

#include "host/core/text/value_text.h"

namespace {

std::string PairText(int64_t x, int64_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

const std::string& ReachText() {
  // Built on the first call and kept, as the limits are constants; callers share the one string by
  // reference.
  static const std::string text = "expected within " + PairText(kPixelReach.left, kPixelReach.top) +
                                  " to " + PairText(kPixelReach.right, kPixelReach.bottom);
  return text;
}

// "WHAT (x, y) lies far outside OUTSIDE, expected within ...", when it does.
void PixelProblem(std::vector<std::string>& problems, const std::string& what, PixelPoint point,
                  const char* outside) {
  if (WithinReach(point.x, point.y)) return;
  problems.push_back(what + " " + PairText(point.x, point.y) + " lies far outside " + outside +
                     ", " + ReachText());
}

}  // namespace

bool WithinReach(int64_t x, int64_t y) {
  return x >= kPixelReach.left && x <= kPixelReach.right && y >= kPixelReach.top &&
         y <= kPixelReach.bottom;
}

std::vector<std::string> ElementGeometryProblems(PixelPoint position, PixelPoint pivot) {
  std::vector<std::string> problems;
  PixelProblem(problems, "position", position, "every face");
  PixelProblem(problems, "pivot", pivot, "every bitmap");
  return problems;
}

std::vector<std::string> CalibrationPointProblems(const NonlinearityPoint& point) {
  std::vector<std::string> problems;
  // The point and its value are judged separately, so one calibration point can give two lines.
  PixelProblem(problems, "point", {.x = point.x, .y = point.y}, "every face");
  // Catches NaN as well as both infinities, none of which can be placed on a scale.
  if (!std::isfinite(point.value)) {
    problems.push_back("value " + ShortestDecimal(point.value) + ", expected a finite number");
  }
  return problems;
}

std::vector<std::string> ClickBoxProblems(PixelBox box) {
  std::vector<std::string> problems;
  // 64-bit sums: a box at the edge of the int32 range must not wrap.
  const int64_t right = int64_t{box.left} + box.width;
  const int64_t bottom = int64_t{box.top} + box.height;
  // Testing two opposite corners covers the box, since the reach is itself a rectangle. The right
  // and bottom edges are one past the box, yet held to the inclusive limit: left 16000 with width
  // 384 ends at 16384 and passes, width 385 does not.
  if (!WithinReach(box.left, box.top) || !WithinReach(right, bottom)) {
    problems.push_back("click area box (" + std::to_string(box.left) + ", " +
                       std::to_string(box.top) + ", " + std::to_string(box.width) + ", " +
                       std::to_string(box.height) + ") reaches far outside every face, " +
                       ReachText());
  }
  return problems;
}
