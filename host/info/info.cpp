/*
 * Collects the facts of a gauge module, or of the modules a panel file places, and prints them as
 * text or as one line of JSON. GatherFacts loads a module in a session of its own, copies its
 * walked records into ModuleFacts and then has PlayForFacts run it for what the records cannot
 * tell. PrintText and Json work from those facts alone and never touch the module. For a panel,
 * Info gathers each distinct module once, ties the placements to it by index and adds where the
 * click areas land on the panel.
 */
#include "host/info/info.h"

#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "artwork/needle_placement.h"
#include "host/core/panel/calibration.h"
#include "host/core/panel/face_figure.h"
#include "host/core/panel/gauge_bitmaps.h"
#include "host/core/panel/gauge_walk.h"
#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_file.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/panel/panel_layout.h"
#include "host/core/panel/scratch_session.h"
#include "host/core/session/call_log.h"
#include "host/core/session/sound_control.h"
#include "host/core/text/host_error.h"
#include "host/core/text/record_words.h"
#include "host/core/text/value_text.h"

namespace {

constexpr size_t kMaxTooltipText = 256;
// Bounds the walk over an argument list that has no end marker.
constexpr size_t kMaxTooltipArguments = 16;
// The activity handed over with the calls into the module that PlayForFacts makes.
constexpr char kWhere[] = " while reading its facts";

// One calibration point of a needle. The value and the point come from the module's table; the
// angle is worked out from the whole table and the element's position.
struct CalibrationFact {
  FLOAT64 value;
  PixelPoint point;
  double angle;  // radians, as needle_placement gives it
};

// One element as both printers need it. The fields from calibration on are filled for some kinds
// only and stay empty for the others, which the printers rely on when they choose what to write.
struct ElementFact {
  size_t index;
  std::string kind;
  uint32_t bitmap_id;
  PixelPoint position;
  PixelPoint pivot;
  VariableToken source;
  uint32_t draw_flags;
  bool has_callback;
  std::vector<CalibrationFact> calibration;  // a needle's
  std::vector<uint32_t> frames;              // an icon's bitmaps, frame 0 first
  // A needle's: what it shows for its source, asked of its own callback;
  // or why that cannot be read.
  std::optional<NeedleReading> reading;
  // Runs parallel to the reading's rows, as reading_figures does: PlayForFacts adds one entry to
  // each per row, and the printers index all three with the same number.
  std::vector<double> reading_angles;  // the needle's at each row, radians
  // The face's figure the needle points at, at each row; empty where the
  // face is not one of ours or carries none.
  std::vector<std::string> reading_figures;
  // Stays empty for elements that ReadNeedle is not asked about, so the printers can tell a failed
  // reading from one that was never tried.
  std::string reading_problem;
};

struct TooltipFact {
  std::string text;
  std::vector<TooltipArgument> arguments;
};

// A click area with its place among all mouse entries, tooltips included. With a tooltip at entry
// 0 and two click areas after it, the areas carry 1 and 2.
struct ClickAreaFact {
  size_t entry;
  PixelBox box;
  uint32_t mouse_flags;
  int32_t cursor;
  HostEventId event;
  bool has_handler;
};

// All that is known of one module, held by value so that it can be used after the session in
// GatherFacts has ended. A panel keeps a vector of these and refers to them by index.
struct ModuleFacts {
  std::string path;
  std::string gauge_name;
  uint32_t default_width_mm;
  FaceSize face;
  uint32_t face_bitmap;
  std::vector<TooltipFact> tooltips;
  std::vector<ElementFact> elements;
  std::vector<ClickAreaFact> click_areas;
  std::vector<VariableToken> refreshes;  // at one update, in order
};

// Copies the argument array of a tooltip entry out of the module. The array ends at an argument of
// kind 0; an unreadable one also ends it, keeping those read so far, and a null list gives no
// arguments.
std::vector<TooltipArgument> TooltipArguments(const Module& module, const MouseEntry& entry) {
  std::vector<TooltipArgument> arguments;
  const auto list = reinterpret_cast<uintptr_t>(entry.arguments);
  for (size_t i = 0; list != 0 && i < kMaxTooltipArguments; ++i) {
    const auto argument = module.image().Read<TooltipArgument>(list + i * sizeof(TooltipArgument));
    // The test for a failed read must come first, since the kind can be looked at only when there
    // is an argument.
    if (!argument || argument->kind == 0) break;
    arguments.push_back(*argument);
  }
  return arguments;
}

// What PreUpdate refreshes, in order, and what each needle shows for its
// source (ReadNeedle, in a scratch session, after that PreUpdate): the
// gauge played from PreInitialize to PreKill with GaugeSound absent and
// nothing printed.
void PlayForFacts(HostSession& session, PanelGauge& gauge, ModuleFacts& facts) {
  CallLog& log = session.log();
  // Keeps the calls made here out of the report; printing is turned on again after the release.
  log.SetPrinting(false);
  SoundControl sound(session.state());
  // Chosen ahead of Initialise and PreInitialize, so that the module already finds GaugeSound
  // absent when those routines run.
  sound.Choose(SoundLibrary::kAbsent, gauge.path());
  gauge.Initialise(kWhere);
  gauge.Service(kServicePreInitialize, kWhere);
  // Starts a new action right before PreUpdate, so that the refreshes read from the log below are
  // those of this one call and not of PreInitialize.
  log.BeginAction();
  gauge.Service(kServicePreUpdate, kWhere);
  // Copied before the needles are read, because reading them calls into the module again.
  facts.refreshes = log.current().Refreshes();
  for (ElementFact& element : facts.elements) {
    // The kind is compared as the word ElementKindName gave. Elements without a callback have
    // nothing to ask, so they keep neither a reading nor a problem.
    if (element.kind != "needle" || !element.has_callback) continue;
    element.reading = ReadNeedle(gauge, element.index, kWhere, element.reading_problem);
    // Without a reading there are no rows, and the angles and figures stay empty to match; the
    // reason is left in reading_problem.
    if (!element.reading) continue;
    const WalkedElement& walked = gauge.walk().elements[element.index];
    // The angle depends on the whole table, so it is read once here and used for each row. The
    // needle record is present because the kind was checked above.
    const auto table =
        ReadCalibration(gauge.module(), *walked.needle, ElementName(gauge.walk(), walked));
    for (const NeedleRow& row : element.reading->rows) {
      element.reading_angles.push_back(
          needle_placement::NeedleAngle(table, walked.header.position, row.shown));
      const auto figure = FaceFigureOf(facts.gauge_name, table, row.shown);
      // An unknown figure is stored as an empty string rather than skipped, or the later figures
      // would slip to the wrong rows.
      element.reading_figures.push_back(figure ? FaceFigureText(*figure) : "");
    }
  }
  // The life is closed in the reverse order of its start: PreKill answers PreInitialize, then the
  // release answers Initialise.
  gauge.Service(kServicePreKill, kWhere);
  gauge.Release(kWhere);
  log.SetPrinting(true);
}

// Loads the module at the path and fills in its facts, in two stages: first what its records say,
// then what playing it shows. The second stage needs the first, since it goes through the elements
// gathered here and looks up figures by the gauge name.
ModuleFacts GatherFacts(const std::string& path) {
  HostSession session;
  PanelGauge& gauge = session.AddInstance(path);
  const Module& module = gauge.module();
  const GaugeWalk& walk = gauge.walk();
  ModuleFacts facts{};
  facts.path = gauge.path();
  // A name that cannot be had becomes an empty string, and the report goes on without it.
  facts.gauge_name = gauge.GaugeName().value_or("");
  facts.default_width_mm = walk.definition.default_width_mm;
  facts.face = GaugeFaceSize(module, walk);
  // The first element's bitmap stands for the face, which relies on the walk holding at least one
  // element.
  facts.face_bitmap = walk.elements.front().header.bitmap_id;
  for (const WalkedElement& element : walk.elements) {
    const ElementHeader& header = element.header;
    // The index comes from the element's address within the vector, so the loop variable must
    // remain a reference; a copy would have an unrelated address.
    ElementFact fact{.index = size_t(&element - walk.elements.data()),
                     .kind = ElementKindName(header.kind),
                     .bitmap_id = header.bitmap_id,
                     .position = header.position,
                     .pivot = header.pivot,
                     .source = header.source.token,
                     .draw_flags = header.draw_flags,
                     .has_callback = element.value_callback() != 0,
                     .calibration = {},
                     .frames = {},
                     .reading = std::nullopt,
                     .reading_angles = {},
                     .reading_figures = {},
                     .reading_problem = {}};
    if (element.needle) {
      const auto table = ReadCalibration(module, *element.needle, ElementName(walk, element));
      for (const NonlinearityPoint& point : table) {
        // Each point's angle is found by looking up its own value in the full table, the same way
        // PlayForFacts finds the angle of a reading's row.
        fact.calibration.push_back(
            {.value = point.value,
             .point = {.x = point.x, .y = point.y},
             .angle = needle_placement::NeedleAngle(table, header.position, point.value)});
      }
    }
    if (element.icon) {
      // Frames use consecutive bitmap ids from the header's on: id 40 with 3 frames gives 40, 41
      // and 42. The limit of 256 keeps a huge frame count in the record from growing the list
      // without end.
      for (uint32_t frame = 0; frame < element.icon->frame_count && frame < 256; ++frame) {
        fact.frames.push_back(header.bitmap_id + frame);
      }
    }
    facts.elements.push_back(std::move(fact));
  }
  // Goes by index because click areas record it. Entries that are neither tooltips nor click areas
  // are passed over but still counted.
  for (size_t i = 0; i < walk.mouse_entries.size(); ++i) {
    const MouseEntry& entry = walk.mouse_entries[i].entry;
    if (entry.kind == kMouseTooltip) {
      const auto text = module.image().ReadString(
          reinterpret_cast<uintptr_t>(entry.handler.tooltip_text), kMaxTooltipText);
      // A text that cannot be read is reported as an empty one, so the tooltip and its arguments
      // still show up.
      facts.tooltips.push_back(
          {.text = text.value_or(""), .arguments = TooltipArguments(module, entry)});
    } else if (entry.kind == kMouseClickArea) {
      facts.click_areas.push_back({.entry = i,
                                   .box = entry.box,
                                   .mouse_flags = entry.mouse_flags,
                                   .cursor = entry.cursor,
                                   .event = entry.event_id,
                                   .has_handler = entry.handler.click != nullptr});
    }
  }
  // Comes last, as it adds to the elements already gathered.
  PlayForFacts(session, gauge, facts);
  return facts;
}

// --- Plain words ---------------------------------------------------------------

std::string Point(PixelPoint point) {
  return "(" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")";
}

// Token 0 means no variable, and the text says so instead of showing a bare number.
std::string Token(VariableToken token) { return token == 0 ? "0 (none)" : std::to_string(token); }

// A needle's reading: source value -> what it shows -> the needle's angle
// -> the face's figure there ("-": none known), at each end of its reach
// and at each calibration point between.
void PrintReading(const ElementFact& element) {
  if (!element.reading) {
    // Silence here means the element was never asked for a reading; a reading that failed gives
    // its reason.
    if (!element.reading_problem.empty()) {
      PrintFormatted("    no reading from its callback: %s\n", element.reading_problem.c_str());
    }
    return;
  }
  const NeedleReading& reading = *element.reading;
  // The name that opens each row below: the variable's number, or the plain word when the reading
  // has no token.
  const std::string source =
      reading.token == 0 ? std::string("source") : std::to_string(reading.token);
  PrintFormatted(
      "    its callback read: %s from %s to %s takes the needle across its reach, %s (past "
      "them it rests at an end):\n",
      reading.token == 0 ? "its source" : ("variable " + source).c_str(),
      ShortestDecimal(reading.from).c_str(), ShortestDecimal(reading.to).c_str(),
      reading.rising ? "what it shows rising" : "what it shows falling");
  for (size_t r = 0; r < reading.rows.size(); ++r) {
    const NeedleRow& row = reading.rows[r];
    std::string point;
    for (size_t i = 0; i < element.calibration.size(); ++i) {
      // Exact equality is meant: the note goes to a row whose shown value is the very number in
      // the table. If two points share a value, the first one is named.
      if (element.calibration[i].value == row.shown) {
        point = ", on calibration point " + std::to_string(i);
        break;
      }
    }
    const std::string& figure = element.reading_figures[r];
    PrintFormatted("      %s = %s -> shows %s -> needle at %s degrees -> figure %s%s\n",
                   source.c_str(), ShortestDecimal(row.source).c_str(),
                   ShortestDecimal(row.shown).c_str(),
                   DegreesText(element.reading_angles[r]).c_str(),
                   figure.empty() ? "-" : figure.c_str(), point.c_str());
  }
}

void PrintText(const ModuleFacts& facts) {
  // Lives for one call, so each module in a panel's report explains its draw flags afresh.
  std::set<uint32_t> draw_flags_said;
  PrintFormatted("%s: gauge %s\n", facts.path.c_str(), EscapedText(facts.gauge_name).c_str());
  for (const TooltipFact& tooltip : facts.tooltips) {
    std::string arguments = "no arguments";
    if (!tooltip.arguments.empty()) {
      arguments = "arguments";
      for (const TooltipArgument& argument : tooltip.arguments) {
        arguments += " (kind " + std::to_string(argument.kind) + ", variable " +
                     std::to_string(argument.token) + ")";
      }
    }
    PrintFormatted("  tooltip \"%s\", %s\n", EscapedText(tooltip.text).c_str(), arguments.c_str());
  }
  PrintFormatted("  face %d x %d pixels, bitmap %s; drawn %u mm wide by default\n",
                 facts.face.width, facts.face.height, HexNumber(facts.face_bitmap).c_str(),
                 facts.default_width_mm);
  for (const ElementFact& element : facts.elements) {
    std::string line = "  element " + std::to_string(element.index) + " (" + element.kind + "): ";
    // Frames are gathered for icons alone, so other kinds take the single bitmap branch, and so
    // does an icon whose record counts 0 frames.
    if (!element.frames.empty()) {
      line += std::to_string(element.frames.size()) + " frames, bitmaps";
      for (const uint32_t frame : element.frames) line += " " + HexNumber(frame);
    } else {
      line += "bitmap " + HexNumber(element.bitmap_id);
    }
    line += ", at " + Point(element.position) + " on the face";
    if (element.kind == "needle")
      line += ", turning about " + Point(element.pivot) + " of its bitmap";
    // Source 0 means the element reads no variable, and the phrase is left out.
    if (element.source != 0) line += ", source variable " + std::to_string(element.source);
    line += ", draw flags " + HexNumber(element.draw_flags);
    PrintFormatted("%s\n", line.c_str());
    // Each value said once a module, under the first element that has it.
    if (draw_flags_said.insert(element.draw_flags).second) {
      PrintFormatted("    draw flags %s\n", DrawFlagsInWords(element.draw_flags).c_str());
    }
    // Empty for elements without a needle record, which then print no lines here.
    for (const CalibrationFact& point : element.calibration) {
      PrintFormatted("    value %s -> face point %s, needle at %s degrees\n",
                     ShortestDecimal(point.value).c_str(), Point(point.point).c_str(),
                     DegreesText(point.angle).c_str());
    }
    PrintReading(element);
  }
  if (facts.click_areas.empty()) PrintFormatted("  no click areas\n");
  for (const ClickAreaFact& area : facts.click_areas) {
    const PixelBox& box = area.box;
    // The temporary strings behind these pointers live until the call ends, so they may be built
    // in place but not stored as pointers beforehand.
    PrintFormatted("  click area (mouse entry %zu): %d x %d at %s, mouse flags %s, cursor %d%s%s\n",
                   area.entry, box.width, box.height, Point({.x = box.left, .y = box.top}).c_str(),
                   HexNumber(area.mouse_flags).c_str(), area.cursor,
                   area.event != 0 ? (", event " + HexNumber(area.event)).c_str() : "",
                   area.has_handler ? ", with a click handler" : ", no click handler");
    PrintFormatted("    mouse flags %s\n    cursor %s\n",
                   MouseFlagsInWords(area.mouse_flags).c_str(), CursorInWords(area.cursor).c_str());
  }
  std::string refreshes;
  for (const VariableToken token : facts.refreshes) {
    // The separator goes in front of each token but the first. The order of the refreshes is kept,
    // and a token that appears twice in the list is written twice.
    refreshes += (refreshes.empty() ? "" : ", ") + Token(token);
  }
  PrintFormatted("  refreshes at each update: %s\n",
                 refreshes.empty() ? "none" : refreshes.c_str());
}

// --- JSON ----------------------------------------------------------------------

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a byte such as 0xE9 is negative; unconverted it would be widened to
    // FFFFFFE9 when formatted.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      // Module strings are bytes, not known UTF-8: each as its own code point.
      char escape[8];
      // Six characters and the terminator make 7, which fits in the 8 bytes.
      std::snprintf(escape, sizeof escape, "\\u%04X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// JSON has no NaN or infinity; those are written as the strings the
// scenarios use.
std::string JsonNumber(double value) {
  const std::string text = ShortestDecimal(value);
  // NaN fails the first test because it does not equal itself. Infinity passes it but fails the
  // second, as infinity minus infinity is NaN and not 0. A finite 5.5 passes both and is written
  // without quotes.
  return value == value && value - value == 0 ? text : JsonString(text);
}

std::string JsonPoint(PixelPoint point) {
  return "{\"x\": " + std::to_string(point.x) + ", \"y\": " + std::to_string(point.y) + "}";
}

// Writes the items as a JSON array, with show turning each one into finished JSON; nothing is
// quoted or escaped here. Two tokens 7 and 9 give [7, 9], and no items give []. Show has to return
// a std::string, since the separator before it is a plain character pointer.
template <class T, class Show>
std::string JsonList(const std::vector<T>& items, Show show) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + show(items[i]);
  return out + "]";
}

// A needle's rows: source, what it shows, the needle's angle there and the
// face's figure it points at (null: none known).
std::string JsonRows(const ElementFact& element) {
  std::string out = "[";
  // Needs a reading to be present, which JsonReading has checked before it calls this.
  for (size_t r = 0; r < element.reading->rows.size(); ++r) {
    const NeedleRow& row = element.reading->rows[r];
    const std::string& figure = element.reading_figures[r];
    // The separator is wrapped in a std::string because two character pointers cannot be added.
    out += std::string(r == 0 ? "" : ", ") + "{\"source\": " + JsonNumber(row.source) +
           ", \"shown\": " + JsonNumber(row.shown) +
           ", \"needle_degrees\": " + DegreesText(element.reading_angles[r]) +
           ", \"figure\": " + (figure.empty() ? std::string("null") : JsonString(figure)) + "}";
  }
  return out + "]";
}

// A needle's reading, or null and why not.
std::string JsonReading(const ElementFact& element) {
  if (!element.reading) {
    // Three results are possible: null when no reading was tried, an object with just the problem
    // when it failed, and otherwise the full reading.
    return element.reading_problem.empty()
               ? std::string("null")
               : "{\"problem\": " + JsonString(element.reading_problem) + "}";
  }
  const NeedleReading& reading = *element.reading;
  return "{\"variable\": " + (reading.token == 0 ? "null" : std::to_string(reading.token)) +
         ", \"from\": " + JsonNumber(reading.from) + ", \"to\": " + JsonNumber(reading.to) +
         ", \"rising\": " + (reading.rising ? "true" : "false") +
         ", \"rows\": " + JsonRows(element) + "}";
}

// Writes one module's facts as a JSON object on a single line. Bitmap ids and flags are decimal
// here where PrintText uses HexNumber, because JSON has no hexadecimal numbers; the flags and the
// cursor also come in words.
std::string Json(const ModuleFacts& facts) {
  std::string out = "{\"file\": " + JsonString(facts.path) +
                    ", \"gauge\": " + JsonString(facts.gauge_name) + ", \"tooltips\": ";
  out += JsonList(facts.tooltips, [](const TooltipFact& tooltip) {
    return "{\"text\": " + JsonString(tooltip.text) + ", \"arguments\": " +
           JsonList(tooltip.arguments,
                    [](const TooltipArgument& argument) {
                      return "{\"kind\": " + std::to_string(argument.kind) +
                             ", \"variable\": " + std::to_string(argument.token) + "}";
                    }) +
           "}";
  });
  out += ", \"face\": {\"width\": " + std::to_string(facts.face.width) +
         ", \"height\": " + std::to_string(facts.face.height) +
         ", \"bitmap\": " + std::to_string(facts.face_bitmap) +
         "}, \"default_width_mm\": " + std::to_string(facts.default_width_mm);
  out += ", \"elements\": " + JsonList(facts.elements, [](const ElementFact& element) {
           // The separator between elements is added by JsonList, so this returns one closed
           // object. A source of 0 becomes null, to keep it from being taken for a variable's
           // number.
           std::string e = "{\"element\": " + std::to_string(element.index) +
                           ", \"kind\": " + JsonString(element.kind) +
                           ", \"bitmap\": " + std::to_string(element.bitmap_id) +
                           ", \"position\": " + JsonPoint(element.position) +
                           ", \"pivot\": " + JsonPoint(element.pivot) + ", \"source\": " +
                           (element.source == 0 ? "null" : std::to_string(element.source)) +
                           ", \"draw_flags\": " + std::to_string(element.draw_flags) +
                           ", \"value_callback\": " + (element.has_callback ? "true" : "false");
           e += ", \"draw_flags_words\": " + JsonString(DrawFlagsInWords(element.draw_flags));
           // The reading and calibration keys exist for needles only, and the frames key below for
           // icons only; a reader of the JSON must go by the kind.
           if (element.kind == "needle") {
             e += ", \"reading\": " + JsonReading(element) + ", \"calibration\": " +
                  JsonList(element.calibration, [](const CalibrationFact& point) {
                    return "{\"value\": " + JsonNumber(point.value) +
                           ", \"face_point\": " + JsonPoint(point.point) +
                           ", \"needle_degrees\": " + DegreesText(point.angle) + "}";
                  });
           }
           if (element.kind == "icon") {
             e += ", \"frames\": " +
                  JsonList(element.frames, [](uint32_t id) { return std::to_string(id); });
           }
           return e + "}";
         });
  out += ", \"click_areas\": " + JsonList(facts.click_areas, [](const ClickAreaFact& area) {
           const PixelBox& box = area.box;
           return "{\"mouse_entry\": " + std::to_string(area.entry) +
                  ", \"box\": {\"left\": " + std::to_string(box.left) +
                  ", \"top\": " + std::to_string(box.top) +
                  ", \"width\": " + std::to_string(box.width) +
                  ", \"height\": " + std::to_string(box.height) +
                  "}, \"mouse_flags\": " + std::to_string(area.mouse_flags) +
                  ", \"mouse_flags_words\": " + JsonString(MouseFlagsInWords(area.mouse_flags)) +
                  ", \"cursor\": " + std::to_string(area.cursor) +
                  ", \"cursor_words\": " + JsonString(CursorInWords(area.cursor)) +
                  ", \"event\": " + std::to_string(area.event) +
                  ", \"click_handler\": " + (area.has_handler ? "true" : "false") + "}";
         });
  out += ", \"refreshes\": " +
         JsonList(facts.refreshes, [](VariableToken token) { return std::to_string(token); });
  return out + "}";
}

// A click area of a panel's instance: its mouse entry, its box in panel
// pixels, and the later instances drawn over it (numbers from 1).
struct PanelClickArea {
  size_t entry;
  // Empty when no panel pixel reaches the area at the drawn size; the list of covering instances
  // is then empty as well.
  std::optional<LayoutRect> box;
  std::vector<size_t> under;
};

std::string JsonPanelArea(const PanelClickArea& area) {
  const auto& box = area.box;
  // An area without a box keeps its entry number and gets null, so the list still has one item per
  // click area of the module.
  return "{\"mouse_entry\": " + std::to_string(area.entry) + ", \"panel_box\": " +
         (box ? "{\"left\": " + std::to_string(box->x) + ", \"top\": " + std::to_string(box->y) +
                    ", \"width\": " + std::to_string(box->width) +
                    ", \"height\": " + std::to_string(box->height) + "}"
              : std::string("null")) +
         ", \"under\": " +
         JsonList(area.under, [](size_t number) { return std::to_string(number); }) + "}";
}

std::string ColourText(PanelColour colour) {
  // Exactly enough for the hash sign, six digits and the terminator, given that each component
  // fits in a byte.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.red, colour.green, colour.blue);
  return text;
}

}  // namespace

// Accepts one path and the JSON switch in either order; giving the switch twice changes nothing.
// The problem is written only when nullopt is returned.
std::optional<InfoRequest> ParseInfoArguments(const std::vector<std::string>& words,
                                              std::string& problem) {
  InfoRequest request;
  for (const std::string& word : words) {
    // The switch has to be tested before the rule that refuses words starting with a dash. That
    // rule also refuses a second path: for a.gau b.gau the message names b.gau.
    if (word == "--json") {
      request.json = true;
    } else if (word.starts_with("-") || !request.path.empty()) {
      problem = "info: unexpected " + QuotedWord(word);
      return std::nullopt;
    } else {
      request.path = word;
    }
  }
  // Also catches a path given as an empty word, which leaves the field as it was.
  if (request.path.empty()) {
    problem = "info needs FILE.gau or a panel file";
    return std::nullopt;
  }
  return request;
}

// Prints the report for one module or for a panel. A module goes straight from its facts to the
// printer. A panel first has all its modules gathered and its gauge names checked, and then lists
// its instances followed by the modules.
int Info(const InfoRequest& request) {
  if (!IsPanelFile(request.path)) {
    const ModuleFacts facts = GatherFacts(request.path);
    if (request.json) {
      PrintFormatted("%s\n", Json(facts).c_str());
    } else {
      PrintText(facts);
    }
    return 0;
  }
  const PanelFile panel = ReadPanelFile(request.path);
  // Each module once, in the order the panel first places it.
  std::vector<ModuleFacts> modules;
  // Maps a module's key to its index in the vector of modules, while module_of gives that index
  // for each placement.
  std::map<std::string, size_t> by_path;
  std::vector<size_t> module_of;
  for (const PanelPlacement& placement : panel.gauges) {
    // The size is taken before the module is added, so it is the index the new one will get. For a
    // known key the map keeps its old entry: placements A, B, A give modules A, B and indexes 0,
    // 1, 0.
    const auto [known, added] = by_path.emplace(ModuleKey(placement.module_path), modules.size());
    if (added) modules.push_back(GatherFacts(placement.module_path));
    module_of.push_back(known->second);
  }
  std::vector<std::string> held;
  // Parallel to the placements and not to the modules: a module placed twice has its name in the
  // list twice.
  for (size_t i = 0; i < panel.gauges.size(); ++i) held.push_back(modules[module_of[i]].gauge_name);
  RequireGaugeNames(panel, held);
  // Depends on the placement as well as on the face, so it is worked out per instance; one module
  // may be placed at different sizes.
  const auto height_of = [&](size_t i) {
    const FaceSize face = modules[module_of[i]].face;
    return DrawnHeight(panel.gauges[i], face.width, face.height);
  };
  // Each click area of instance i in panel pixels, as clicks on the panel
  // reach it (no box where no panel pixel does at the drawn size), and the
  // later instances drawn over it, which take the clicks there.
  const auto drawn_of = [&](size_t i) {
    const PanelPlacement& placement = panel.gauges[i];
    return LayoutRect{
        .x = placement.x, .y = placement.y, .width = placement.width, .height = height_of(i)};
  };
  const auto panel_areas = [&](size_t i) {
    const ModuleFacts& facts = modules[module_of[i]];
    std::vector<PanelClickArea> areas;
    for (const ClickAreaFact& area : facts.click_areas) {
      // Still in the pixels of the face bitmap; PanelBoxOfFaceBox converts it using the instance's
      // drawn rectangle and the face size.
      const LayoutRect box{.x = area.box.left,
                           .y = area.box.top,
                           .width = area.box.width,
                           .height = area.box.height};
      PanelClickArea placed{
          .entry = area.entry,
          .box = PanelBoxOfFaceBox(box, drawn_of(i), facts.face.width, facts.face.height),
          .under = {}};
      // Starts behind the instance itself, because those placed before it are drawn beneath it.
      // Indexes count from 0 and the reported numbers from 1: an overlap with index 2 is recorded
      // as 3. An area without a box skips the loop.
      for (size_t later = i + 1; placed.box && later < panel.gauges.size(); ++later) {
        if (Intersection(*placed.box, drawn_of(later))) placed.under.push_back(later + 1);
      }
      areas.push_back(std::move(placed));
    }
    return areas;
  };
  if (request.json) {
    std::string out = "{\"panel\": {\"file\": " + JsonString(panel.path) +
                      ", \"width\": " + std::to_string(panel.width) +
                      ", \"height\": " + std::to_string(panel.height) +
                      ", \"background\": " + JsonString(ColourText(panel.background)) +
                      "}, \"instances\": [";
    for (size_t i = 0; i < panel.gauges.size(); ++i) {
      const PanelPlacement& placement = panel.gauges[i];
      out += std::string(i == 0 ? "" : ", ") + "{\"instance\": " + std::to_string(i + 1) +
             ", \"line\": " + std::to_string(placement.line) +
             ", \"file\": " + JsonString(placement.module_path) +
             ", \"gauge\": " + JsonString(placement.gauge_name) +
             ", \"x\": " + std::to_string(placement.x) + ", \"y\": " + std::to_string(placement.y) +
             ", \"width\": " + std::to_string(placement.width) +
             ", \"height\": " + std::to_string(height_of(i)) +
             ", \"click_areas\": " + JsonList(panel_areas(i), JsonPanelArea) + "}";
    }
    // The modules follow once each, with their click areas in face pixels, while the instances
    // above give theirs in panel pixels.
    out += "], \"modules\": " + JsonList(modules, Json) + "}";
    PrintFormatted("%s\n", out.c_str());
    return 0;
  }
  PrintFormatted(
      "%s: panel %d x %d, background %s, %zu gauge%s of %zu module%s\n", panel.path.c_str(),
      panel.width, panel.height, ColourText(panel.background).c_str(), panel.gauges.size(),
      panel.gauges.size() == 1 ? "" : "s", modules.size(), modules.size() == 1 ? "" : "s");
  for (size_t i = 0; i < panel.gauges.size(); ++i) {
    const PanelPlacement& placement = panel.gauges[i];
    PrintFormatted("  %s at (%d, %d), %d x %d (line %zu)\n",
                   InstanceName(i + 1, placement.gauge_name).c_str(), placement.x, placement.y,
                   placement.width, height_of(i), placement.line);
    for (const PanelClickArea& area : panel_areas(i)) {
      if (!area.box) {
        // The area is still listed, so that its absence from the panel is seen, but it has no size
        // or position to print.
        PrintFormatted("    click area (mouse entry %zu): no panel pixel reaches it at this size\n",
                       area.entry);
        continue;
      }
      std::string under;
      for (const size_t number : area.under) {
        // The numbers count from 1, so one is taken off to find the placement whose name is shown.
        under += (under.empty() ? ", partly under " : ", ") +
                 InstanceName(number, panel.gauges[number - 1].gauge_name);
      }
      PrintFormatted("    click area (mouse entry %zu): %d x %d at (%d, %d) in panel pixels%s\n",
                     area.entry, area.box->width, area.box->height, area.box->x, area.box->y,
                     under.c_str());
    }
  }
  // Each module's own facts come once, after all the instances, however often the panel places it.
  for (const ModuleFacts& facts : modules) PrintText(facts);
  return 0;
}
