// The gauges' expectations, tests/expectations/<GAUGE>.expect, for C++ tests
// and the fuzzer's reference model: one file per gauge, written from its
// description apart from its code (the format is at the head of each file
// and in tests/expectations/expectations.py, which reads the same files for
// the Python checkers). The files' text is built in (cmake/expectations.cmake).
//
// Every value keeps the row it came from, so a failure can say
// "FILE:LINE: GAUGE WHAT: expected X but got Y".
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace expectations {

// A row of an expectations file, as FILE:LINE.
struct Where {
  std::string file;
  int line = 0;
  std::string Text() const { return file + ":" + std::to_string(line); }
};
inline std::ostream& operator<<(std::ostream& out, const Where& where) {
  return out << where.Text();
}

// One step of a needle's shown-value law, in order.
struct Step {
  enum class Op { kAdd, kSubtract, kMultiply };
  Op op;
  double operand;
  Where where;
};

// The hold: upper bound tested first, both comparisons strict.
struct Hold {
  double low;
  double high;
  Where where;
};

// "TOKEN < VALUE" or "TOKEN > VALUE", on the module-variable list's record
// of that token (the first one listed).
struct Condition {
  uint32_t token;
  char comparison;  // '<' or '>'
  double threshold;
};

// An event a value callback sends: `id` when every condition holds,
// otherwise `otherwise` (or nothing).
struct Event {
  uint32_t id;
  uint32_t parameter;
  std::vector<Condition> when;
  std::optional<uint32_t> otherwise;
  Where where;
};

struct ClickArea {
  int32_t left, top, width, height;
  int32_t cursor;
  uint32_t mouse_flags;
  Where where;
};

// A figured or unfigured mark of a dial: the value the needle shows on it.
struct Mark {
  double value;
  std::optional<std::string> figure;
  Where where;
};

struct Point {
  int32_t x, y;
  double value;
  Where where;
};

// An edge case: the source value, the value shown (NaN for "nan"; exact
// when written as a bit pattern, else within 1e-9 relative), the
// module-variable list's values by token and the events sent, when stated.
struct Edge {
  double source;
  double shown;
  bool exact;
  std::vector<std::pair<uint32_t, double>> listed;
  std::optional<std::vector<std::pair<uint32_t, uint32_t>>> events;  // id, parameter
  Where where;
};

struct Gauge {
  std::string name;
  bool is_switch = false;
  std::string tooltip;
  Where where;  // the "gauge" row
  std::vector<uint32_t> variables;
  Where variables_where;
  uint32_t source_token = 0;  // the child element's
  uint32_t child_bitmap = 0;
  Where child_where;
  uint32_t icon_frames = 0;  // 0 for a needle
  std::vector<Point> points;
  std::optional<ClickArea> click_area;
  std::vector<Step> steps;
  std::optional<Hold> hold;
  Where hold_where;
  std::vector<Event> events;
  std::optional<Event> click_event;  // the switch's, sent at every click
  bool first_draw_off = false;
  std::vector<Mark> marks;
  std::vector<Edge> edges;

  // The needle's law before the hold, and with it.
  double Unheld(double source) const;
  double Shown(double source) const;
  // A source value whose unheld value is `shown` (the steps undone).
  double SourceFor(double shown) const;
  // The most the needle ever shows (the hold's upper bound, or infinity).
  double HighestShown() const;
};

// Every gauge's expectations, in file-name order.
const std::vector<Gauge>& All();
// Null for a gauge without an expectations file.
const Gauge* Find(std::string_view gauge_name);
// Rows that could not be read, each "FILE:LINE: expected X but got Y".
const std::vector<std::string>& ReadErrors();

// Event ids and parameters as the files write them: "0x10210:0".
std::string EventText(uint32_t id, uint32_t parameter);

}  // namespace expectations
