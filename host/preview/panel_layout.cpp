/*
 * Writes changed gauge lines back into a panel file's text, and lists in words what looks wrong
 * with a laid-out panel. For the text, EditPanelText finds the lines by number, EditedLine
 * rebuilds each one from the spans WordSpans gives, and unedited lines are copied through.
 * LayoutWarnings is separate: it takes rectangles already worked out, reads no text and only
 * reports, changing nothing. One gauge can earn several warnings, which come out in gauge order.
 */
#include "host/preview/panel_layout.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

struct Span {
  size_t start = 0, end = 0;  // bytes of the line, quotes included
};

// The words of a gauge line up to its comment, as the panel file's reader
// splits them (a '#' outside quotes starts the comment).
std::vector<Span> WordSpans(std::string_view line) {
  std::vector<Span> spans;
  size_t at = 0;
  while (at < line.size()) {
    if (IsSpace(line[at])) {
      ++at;
      continue;
    }
    // Reached only between words. A '#' inside an unquoted word ends that word first, so "80#wide"
    // gives the word "80" and then the comment.
    if (line[at] == '#') break;
    const size_t start = at;
    if (line[at] == '"') {
      const size_t close = line.find('"', at + 1);
      at = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      while (at < line.size() && !IsSpace(line[at]) && (line[at] != '#' || at == start)) ++at;
    }
    spans.push_back({start, at});
  }
  return spans;
}

std::string EditedLine(std::string_view line, const PlacementEdit& edit, std::string& problem) {
  std::string_view body = line;
  const bool carriage = !body.empty() && body.back() == '\r';
  if (carriage) body.remove_suffix(1);
  const std::vector<Span> spans = WordSpans(body);
  // The count is tested first, so spans[0] exists when it is read. A first word written in quotes
  // is seven bytes long and is refused.
  if (spans.size() < 6 || spans.size() > 7 || body.substr(spans[0].start, 5) != "gauge" ||
      spans[0].end - spans[0].start != 5) {
    problem = "line " + std::to_string(edit.line) + " is not a gauge line";
    return {};
  }
  std::vector<std::string> numbers = {std::to_string(edit.x), std::to_string(edit.y),
                                      std::to_string(edit.width)};
  std::string out(body.substr(0, spans[3].start));
  for (size_t i = 0; i < 3; ++i) {
    out += numbers[i];
    // The gap after a number reaches to the next word. WIDTH as the last word has no next one, so
    // its gap is empty and what follows it is left for the tail.
    const size_t next = i + 4 < spans.size() ? spans[i + 4].start : spans[i + 3].end;
    out += body.substr(spans[i + 3].end, next - spans[i + 3].end);
  }
  // `out` now ends after WIDTH and the space that followed it (when a
  // HEIGHT followed); the rest is the HEIGHT (if any), then the tail.
  const size_t tail = spans.back().end;
  if (spans.size() == 7) {
    if (edit.height) {
      out += std::to_string(*edit.height);
    } else {
      // The space between WIDTH and the old HEIGHT goes with it.
      out.resize(out.size() - (spans[6].start - spans[5].end));
    }
  } else if (edit.height) {
    out += " " + std::to_string(*edit.height);
  }
  out += body.substr(tail);
  if (carriage) out += '\r';
  return out;
}

}  // namespace

bool EditPanelText(std::string_view text, const std::vector<PlacementEdit>& edits,
                   const std::vector<std::string>& added, std::string& edited,
                   std::string& problem) {
  edited.clear();
  size_t number = 0;
  size_t at = 0;
  size_t used = 0;
  while (at < text.size()) {
    ++number;
    const size_t newline = text.find('\n', at);
    const size_t end = newline == std::string_view::npos ? text.size() : newline;
    const std::string_view line = text.substr(at, end - at);
    const auto edit = std::find_if(edits.begin(), edits.end(),
                                   [&](const PlacementEdit& e) { return e.line == number; });
    if (edit == edits.end()) {
      edited += line;
    } else if (edit->remove) {
      EditedLine(line, *edit, problem);
      if (!problem.empty()) return false;
      ++used;
      // Steps past the line end without copying it, so that a removed line leaves no blank one
      // behind.
      at = newline == std::string_view::npos ? text.size() : newline + 1;
      continue;
    } else {
      const std::string changed = EditedLine(line, *edit, problem);
      if (!problem.empty()) return false;
      edited += changed;
      ++used;
    }
    if (newline != std::string_view::npos) edited += '\n';
    at = end + 1;
  }
  if (used != edits.size()) {
    for (const PlacementEdit& edit : edits) {
      if (edit.line == 0 || edit.line > number) {
        problem = "line " + std::to_string(edit.line) + " is past the file's end";
        return false;
      }
    }
    problem = "a line is edited twice";
    return false;
  }
  // The file's own line end.
  const std::string end = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  if (!added.empty() && !edited.empty() && edited.back() != '\n') edited += end;
  for (const std::string& line : added) edited += line + end;
  return true;
}

std::string GaugeLine(const std::string& file, const std::string& gauge, int32_t x, int32_t y,
                      int32_t width) {
  // The quotes keep such a name one word when WordSpans splits the line again.
  const bool spaced = file.find_first_of(" \t") != std::string::npos;
  return "gauge " + (spaced ? "\"" + file + "\"" : file) + " " + gauge + " " + std::to_string(x) +
         " " + std::to_string(y) + " " + std::to_string(width);
}

std::vector<std::string> LayoutWarnings(int32_t panel_width, int32_t panel_height,
                                        const std::vector<LaidGauge>& gauges) {
  std::vector<std::string> warnings;
  const std::string panel = std::to_string(panel_width) + " x " + std::to_string(panel_height);
  const auto size = [](int32_t w, int32_t h) {
    return std::to_string(w) + " x " + std::to_string(h);
  };
  for (size_t i = 0; i < gauges.size(); ++i) {
    const LaidGauge& g = gauges[i];
    // Summed in 64 bits, as a large X plus a width could overflow 32.
    const int64_t right = int64_t{g.x} + g.width, bottom = int64_t{g.y} + g.height;
    // An edge that just meets the panel's counts as outside: on a panel 800 wide, a gauge at x 800
    // shows no pixel.
    if (right <= 0 || bottom <= 0 || g.x >= panel_width || g.y >= panel_height) {
      warnings.push_back(g.name + " lies wholly outside the " + panel + " panel");
    } else if (g.x < 0 || g.y < 0 || right > panel_width || bottom > panel_height) {
      warnings.push_back(g.name + " lies partly outside the " + panel + " panel");
    }
    // Starting at i + 1 names each pair once and never sets a gauge against itself.
    for (size_t j = i + 1; j < gauges.size(); ++j) {
      const LaidGauge& h = gauges[j];
      // The nearer right edge less the farther left edge. Spans 0 to 100 and 80 to 130 give 100 -
      // 80 = 20; gauges that only touch give 0 and those apart a negative number, neither of which
      // is reported. An overlap is no wider than either gauge, so it fits 32 bits again below.
      const int64_t w = std::min<int64_t>(right, int64_t{h.x} + h.width) - std::max(g.x, h.x);
      const int64_t t = std::min<int64_t>(bottom, int64_t{h.y} + h.height) - std::max(g.y, h.y);
      if (w > 0 && t > 0) {
        warnings.push_back(g.name + " and " + h.name + " overlap by " +
                           size(int32_t(w), int32_t(t)) + " pixels");
      }
    }
    if (std::min(g.width, g.height) < kSmallestReadableSide) {
      warnings.push_back(g.name + " is drawn " + size(g.width, g.height) + ", below " +
                         std::to_string(kSmallestReadableSide) + " pixels a side (hard to read)");
    }
    // An unknown face size has no proportions to compare with, and this also keeps the division
    // from a zero width.
    if (g.face_width > 0 && g.face_height > 0 && g.width > 0) {
      // The height the drawn width calls for: a face of 200 x 100 drawn 100 wide should be 50
      // high.
      const double proportional = double(g.width) * g.face_height / g.face_width;
      // At least one pixel of difference is let through, so that rounding a small gauge to whole
      // pixels is not called stretching.
      if (std::fabs(g.height - proportional) > std::max(1.0, proportional * kStretchTolerance)) {
        warnings.push_back(g.name + " is stretched: drawn " + size(g.width, g.height) +
                           ", its face " + size(g.face_width, g.face_height) + " would give " +
                           size(g.width, int32_t(std::lround(proportional))));
      }
    }
  }
  return warnings;
}
