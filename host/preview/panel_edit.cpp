/*
 * Rewrites gauge lines inside a panel file's text and works out what a Save has to write.
 * EditsToSave compares page and file places by index and yields the edits and new lines that
 * EditPanelText takes. EditPanelText walks the text by line number and gives each edited line to
 * EditedLine, which uses the byte spans from WordSpans to replace the numbers and copy the rest.
 * LayoutDiffers follows the same pairing and comparison as EditsToSave, so it is true just when
 * there is something to save. The functions keep no state between calls.
 */
#include "host/preview/panel_edit.h"

#include <algorithm>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Half open: `end` is one past the last byte, so end - start is the word's length.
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
    if (line[at] == '#') break;
    const size_t start = at;
    if (line[at] == '"') {
      // A quoted word runs through its closing quote, or to the end of the line when there is
      // none.
      const size_t close = line.find('"', at + 1);
      at = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      while (at < line.size() && !IsSpace(line[at]) && (line[at] != '#' || at == start)) ++at;
    }
    spans.push_back({start, at});
  }
  return spans;
}

// Copies the line up to X, then alternates new numbers with the old spacing. For "gauge a.gau Alt
// 10 20 100 # left" moved to 5, 6 with width 80 and height 90, it gives "gauge a.gau Alt 5 6 80 90
// # left".
std::string EditedLine(std::string_view line, const PlacementEdit& edit, std::string& problem) {
  std::string_view body = line;
  const bool carriage = !body.empty() && body.back() == '\r';
  // IsSpace does not count '\r', which would otherwise stick to the last word; it is put back at
  // the end.
  if (carriage) body.remove_suffix(1);
  const std::vector<Span> spans = WordSpans(body);
  // Six words, or seven with a HEIGHT. The length test turns down a word such as "gauges", whose
  // first five letters match.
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
  // Only `edited` is cleared. `problem` must come in empty, since any text in it after EditedLine
  // is read as a failure. On false, `edited` may hold just part of the text.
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
      // Called only for its check that this is a gauge line; the returned text is dropped.
      EditedLine(line, *edit, problem);
      if (!problem.empty()) return false;
      ++used;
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
  // Without this the first added line would run on from a last line that has no line end.
  if (!added.empty() && !edited.empty() && edited.back() != '\n') edited += end;
  for (const std::string& line : added) edited += line + end;
  return true;
}

std::string GaugeLine(const std::string& file, const std::string& gauge, int32_t x, int32_t y,
                      int32_t width) {
  const bool spaced = file.find_first_of(" \t") != std::string::npos;
  return "gauge " + (spaced ? "\"" + file + "\"" : file) + " " + gauge + " " + std::to_string(x) +
         " " + std::to_string(y) + " " + std::to_string(width);
}

namespace {

bool SamePlace(const PanelPlacement& a, const PanelPlacement& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

bool LayoutDiffers(const std::vector<PagePlace>& page, const std::vector<PanelPlacement>& saved) {
  for (size_t i = 0; i < page.size() && i < saved.size(); ++i) {
    const bool removed = page[i].removed;
    if (removed != (saved[i].line == 0)) return true;  // removed from the file, or added to it
    if (removed) continue;
    if (!SamePlace(page[i].placement, saved[i])) return true;
  }
  return false;
}

SaveEdits EditsToSave(const std::vector<PagePlace>& page,
                      const std::vector<PanelPlacement>& saved) {
  SaveEdits save;
  for (size_t i = 0; i < page.size() && i < saved.size(); ++i) {
    const PanelPlacement& now = page[i].placement;
    const PanelPlacement& was = saved[i];
    const bool removed = page[i].removed;
    // Not in the file yet, so there is no line to edit: it becomes a new line, or nothing if it
    // was taken off again.
    if (was.line == 0) {
      if (!removed) {
        save.added.push_back(GaugeLine(now.file, now.gauge_name, now.x, now.y, now.width));
        if (now.height) save.added.back() += " " + std::to_string(*now.height);
      }
      continue;
    }
    if (removed) {
      save.edits.push_back({.line = was.line, .remove = true});
      continue;
    }
    if (SamePlace(now, was)) continue;
    save.edits.push_back(
        {.line = was.line, .x = now.x, .y = now.y, .width = now.width, .height = now.height});
  }
  return save;
}

std::optional<std::string> PlaceRefusal(int32_t x, int32_t y, int32_t width,
                                        std::optional<int32_t> height) {
  const auto within = [](int64_t v, int64_t low, int64_t high) { return v >= low && v <= high; };
  if (within(x, -kMaxPanelCoordinate, kMaxPanelCoordinate) &&
      within(y, -kMaxPanelCoordinate, kMaxPanelCoordinate) && within(width, 1, kMaxPanelSide) &&
      (!height || within(*height, 1, kMaxPanelSide))) {
    return std::nullopt;
  }
  return "a place needs |x| and |y| at most " + std::to_string(kMaxPanelCoordinate) +
         " and a width and height of 1 to " + std::to_string(kMaxPanelSide);
}

int32_t AddedWidth(int32_t face_width, int32_t panel_width) {
  // The 16 is a floor for the quarter, not for the result. A face of 300 on a panel of 800 gets
  // 200, on a panel of 40 it gets 16, and a face of 10 stays 10.
  return face_width > 0 ? std::min(face_width, std::max(panel_width / 4, 16)) : 100;
}

std::optional<size_t> TopmostAt(const std::vector<DrawnPlace>& places, int32_t x, int32_t y) {
  std::optional<size_t> topmost;
  for (size_t i = 0; i < places.size(); ++i) {
    const DrawnPlace& place = places[i];
    if (!place.on_panel) continue;
    // Half open on both axes: x 10 with width 20 holds 10 to 29, so gauges that only touch never
    // share a pixel. The scan goes on after a hit, letting a later gauge replace an earlier one.
    if (x >= place.x && x < place.x + place.width && y >= place.y && y < place.y + place.height) {
      topmost = i;
    }
  }
  return topmost;
}
