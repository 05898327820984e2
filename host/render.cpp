/*
 * Draws one still picture of a gauge module without a window and writes it as a PNG.
 * ParseRenderArguments turns the command line into a request, and Render carries it out: it loads
 * and walks the module, sets variables, then runs the module's routines, services, clicks and
 * element callbacks through a Session. The callbacks' values, one slot per walked element, are
 * what DrawGauge uses to place needles and pick icon frames over the face. The order of calls
 * matters, since clicks and variables must take effect before the callbacks run, and drawing reads
 * bitmaps out of the module while it is loaded. Anything the host cannot draw faithfully ends the
 * run with a HostError rather than a partial picture.
 */
#include "host/render.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "host/canvas.h"
#include "host/gauge_walk.h"
#include "host/host_error.h"
#include "host/host_panel.h"
#include "host/module.h"
#include "host/scenario_run.h"
#include "host/sound_control.h"
#include "host/trace.h"
#include "host/value_text.h"
#include "tools/artwork/needle_placement.h"

namespace {

// Appended to the name of each call into the module, so the label passed along also says what the
// host was doing.
constexpr char kActivity[] = " while rendering";
// More than any needle takes, fewer than a damaged count could ask for.
constexpr uint32_t kMaxCalibrationPoints = 256;

// Empty parts are kept, so the count of parts is always one more than the count of separators:
// "1,,2" gives three parts, and an empty text gives one empty part. ParseClick relies on this to
// tell a missing field from an empty one.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Splits at the first equals sign, so a second one ends up in the value text and is left for
// ParseValue to judge. Both halves must parse, or there is no setting at all.
std::optional<std::pair<VariableToken, FLOAT64>> ParseSetting(const std::string& text) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const auto token = ParseDecimal(std::string_view(text).substr(0, equals));
  const auto value = ParseValue(std::string_view(text).substr(equals + 1));
  if (!token || !value) return std::nullopt;
  return std::pair{*token, *value};
}

std::optional<RenderClick> ParseClick(const std::string& text) {
  const auto parts = SplitAt(text, ',');
  if (parts.size() != 3) return std::nullopt;
  const auto x = ParseSigned(parts[0]);
  const auto y = ParseSigned(parts[1]);
  const auto flags = ParseUnsigned(parts[2]);
  if (!x || !y || !flags) return std::nullopt;
  // The text as typed travels with the click so that Session::Click can quote it when nothing
  // answers.
  return RenderClick{.point = {.x = *x, .y = *y}, .mouse_flags = *flags, .text = text};
}

// The host's side of one render: the calls into the module, in the order
// a panel makes them.
class Session {
 public:
  Session(Module& module, const GaugeWalk& walk) : module_(module), walk_(walk) {}

  void Routine(ModuleRoutineFn routine, const std::string& name) {
    module_.CallRoutine(reinterpret_cast<uintptr_t>(routine), name + kActivity);
  }

  void Service(uint32_t id) {
    const auto handler = reinterpret_cast<uintptr_t>(walk_.definition.service_handler);
    // Render asks for services on every run, so a gauge without a handler stops at the first of
    // them.
    if (handler == 0) throw HostError(module_.path(), "the gauge has no service handler");
    module_.CallService(handler, walk_.definition_address, id,
                        "service " + std::to_string(id) + kActivity);
  }

  // The first click area holding the point whose flags share a bit with
  // the click's, as a scenario's `click` finds it.
  void Click(const RenderClick& click) {
    for (size_t i = 0; i < walk_.mouse_entries.size(); ++i) {
      const MouseEntry& entry = walk_.mouse_entries[i].entry;
      if (entry.kind != kMouseClickArea) continue;
      const PixelBox& box = entry.box;
      const PixelPoint& point = click.point;
      // The box is half open: left 10 and width 5 take x from 10 to 14. The sums are made in 64
      // bits so that left plus width cannot wrap, and a width or height of zero or less holds no
      // point.
      const bool inside = box.left <= point.x && int64_t{point.x} < int64_t{box.left} + box.width &&
                          box.top <= point.y && int64_t{point.y} < int64_t{box.top} + box.height;
      // Flags must overlap in at least one bit, so a click with flags 0 matches no area and ends
      // in the error below.
      if (!inside || (entry.mouse_flags & click.mouse_flags) == 0) continue;
      const auto handler = reinterpret_cast<uintptr_t>(entry.handler.click);
      // The first matching area settles the click even when it has no handler: the search stops
      // here and falls to the error, and an area further on that also holds the point is not
      // tried.
      if (handler == 0) break;
      RunTrace().Note("the click area at mouse entry " + std::to_string(i) + " answers");
      const int32_t result =
          module_.CallClick(handler, point, click.mouse_flags,
                            "the click handler of mouse entry " + std::to_string(i) + kActivity);
      RunTrace().ClickResult(result);
      return;
    }
    // A click that changes nothing would make a picture that silently lies.
    throw HostError(module_.path(), "--click " + click.text +
                                        ": no click area with a handler "
                                        "answers that point and those flags");
  }

  // Each element's own source refreshed, then its callback; what each
  // callback gave, by element.
  std::vector<std::optional<FLOAT64>> Elements() {
    // One slot per walked element, under the same index, because DrawGauge looks values up by
    // element index. A slot stays empty when the element has no callback, which is distinct from a
    // callback that gave 0.
    std::vector<std::optional<FLOAT64>> values(walk_.elements.size());
    for (size_t i = 0; i < walk_.elements.size(); ++i) {
      const WalkedElement& element = walk_.elements[i];
      if (element.value_callback() == 0) continue;
      values[i] = UpdateElement(module_, element, i, kActivity);
      RunTrace().Value(*values[i]);
    }
    return values;
  }

 private:
  // Both are held by reference, so the module and its walk must outlive the session.
  Module& module_;
  const GaugeWalk& walk_;
};

Picture LoadBitmap(const Module& module, uint32_t id, const std::string& owner) {
  const std::string what = module.path() + ": bitmap " + HexNumber(id);
  // MAKEINTRESOURCE keeps only the low 16 bits, so without this check an id of 0x10005 would
  // quietly load bitmap 5.
  if (id > 0xFFFF) throw HostError(what, owner + " names an id no resource can have");
  const HRSRC found = FindResourceA(module.handle(), MAKEINTRESOURCEA(id), RT_BITMAP);
  if (found == nullptr) {
    throw HostError(what, owner + " names it, but the module has no such bitmap");
  }
  const DWORD size = SizeofResource(module.handle(), found);
  const auto* data =
      static_cast<const uint8_t*>(LockResource(LoadResource(module.handle(), found)));
  // The resource's offset and size come from the module's own tables, so the whole range is
  // checked against the image before DecodeDib reads it. A failed LoadResource also ends here, as
  // LockResource gives null for it. The data is part of the loaded module and needs no freeing.
  if (data == nullptr || !module.image().Readable(reinterpret_cast<uintptr_t>(data), size)) {
    throw HostError(what, "its data is not inside the module");
  }
  return DecodeDib(data, size, what);
}

std::vector<NonlinearityPoint> ReadCalibration(const Module& module, const NeedleElement& needle,
                                               const std::string& owner) {
  const uint32_t count = needle.calibration_count;
  const auto table = reinterpret_cast<uintptr_t>(needle.calibration);
  // The count is bounded before it is multiplied, so the byte size handed to Readable cannot wrap
  // to a small number and let a huge table through.
  if (count == 0 || count > kMaxCalibrationPoints ||
      !module.image().Readable(table, count * sizeof(NonlinearityPoint))) {
    throw HostError(module.path(), owner + ": no calibration table the host can read (" +
                                       std::to_string(count) + " points at " + HexNumber(table) +
                                       ")");
  }
  const auto* first = reinterpret_cast<const NonlinearityPoint*>(table);
  return {first, first + count};
}

// Halves go up; NaN shows the first frame, values beyond the ends the
// nearest one.
uint32_t ShownFrame(FLOAT64 value, uint32_t frame_count) {
  // NaN has to leave before the conversion below, because clamp would pass it on and converting
  // NaN to an integer is undefined.
  if (std::isnan(value)) return 0;
  // With 4 frames, 2.5 gives frame 3, 7.2 gives 3 and -1 gives 0. The frame count must be at least
  // 1, or the upper bound falls below the lower one; DrawGauge refuses 0 before calling.
  return static_cast<uint32_t>(std::clamp(std::round(value), 0.0, frame_count - 1.0));
}

// Clockwise from 3 o'clock, within one turn.
std::string Degrees(double angle) {
  // fmod keeps the sign of the angle, so a quarter turn back comes out as -90 and the next line
  // makes it 270.
  double degrees = std::fmod(angle * 180.0 / std::numbers::pi, 360.0);
  if (degrees < 0) degrees += 360.0;
  // Rounded before the wrap, so a hair below a full turn prints 0.00, not 360.00.
  degrees = std::round(degrees * 100.0) / 100.0;
  if (degrees >= 360.0) degrees -= 360.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", degrees);
  return text;
}

// The face, then every other element over it in tree order, as the
// callbacks' values place them. Says what it drew in `summary`.
Picture DrawGauge(const Module& module, const GaugeWalk& walk,
                  const std::vector<std::optional<FLOAT64>>& values, std::string& summary) {
  // The face is the first element and becomes the canvas itself, so its bitmap sets the size of
  // the picture. The walk must not be empty, which Render checks beforehand.
  const WalkedElement& root = walk.elements.front();
  Picture canvas = LoadBitmap(module, root.header.bitmap_id, ElementName(walk, root));
  summary = std::to_string(canvas.width) + " x " + std::to_string(canvas.height);
  if (walk.elements.size() == 1) summary += ", the face alone";

  for (size_t i = 1; i < walk.elements.size(); ++i) {
    const WalkedElement& element = walk.elements[i];
    const ElementHeader& header = element.header;
    const std::string name = ElementName(walk, element);
    const bool black_transparent = (header.draw_flags & 1) != 0;
    // Needles and icons read their value below without a further test, so an empty slot has to be
    // refused here. A static image needs no value.
    if ((element.needle || element.icon) && !values[i]) {
      throw HostError(module.path(), name + " has no value callback to place it by");
    }
    summary += (i == 1 ? ", " : "; ") + name;
    if (element.needle) {
      const auto calibration = ReadCalibration(module, *element.needle, name);
      // The angle is in radians, as Degrees expects. The same position goes into both the angle
      // and the placement of the needle's pivot.
      const double angle = needle_placement::NeedleAngle(calibration, header.position, *values[i]);
      DrawRotated(canvas, LoadBitmap(module, header.bitmap_id, name), header.pivot, header.position,
                  angle, black_transparent);
      summary += " value " + ShortestDecimal(*values[i]) + " at " + Degrees(angle) + " degrees";
    } else if (element.icon) {
      if (element.icon->frame_count == 0) throw HostError(module.path(), name + " has no frames");
      const uint32_t frame = ShownFrame(*values[i], element.icon->frame_count);
      // An icon's frames are bitmaps with consecutive ids: a first id of 0x20 and frame 3 load
      // 0x23. LoadBitmap refuses the sum if it passes 0xFFFF.
      const uint32_t bitmap = header.bitmap_id + frame;
      DrawUnrotated(canvas, LoadBitmap(module, bitmap, name), header.position, black_transparent);
      summary += " value " + ShortestDecimal(*values[i]) + " frame " + std::to_string(frame) +
                 " (bitmap " + HexNumber(bitmap) + ")";
    } else if (header.kind == kElementStaticImage) {
      DrawUnrotated(canvas, LoadBitmap(module, header.bitmap_id, name), header.position,
                    black_transparent);
    } else {
      throw HostError(module.path(), name + ": the host cannot draw this kind of element");
    }
  }
  return canvas;
}

}  // namespace

// Settings and clicks keep the order they were given in, and a repeated -o replaces the earlier
// path. On failure the result is empty and the problem text says why; on success the problem text
// is left alone.
std::optional<RenderRequest> ParseRenderArguments(const std::vector<std::string>& args,
                                                  std::string& problem) {
  RenderRequest request;
  bool have_output = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takes_word = arg == "--set" || arg == "--click" || arg == "-o";
    // Checked once for every option that takes a word, so that the steps to the next argument
    // below stay inside the list.
    if (takes_word && i + 1 == args.size()) {
      problem = "render: " + arg + " needs a value";
      return std::nullopt;
    }
    if (arg == "--set") {
      // The next word is consumed here whatever it looks like, and the index then points at it for
      // the message. The same step under --click lets a negative coordinate such as -3,4,1 through
      // without being taken for an option.
      const auto setting = ParseSetting(args[++i]);
      if (!setting) {
        problem = "render: bad --set \"" + args[i] + "\", expected TOKEN=VALUE";
        return std::nullopt;
      }
      request.values.push_back(*setting);
    } else if (arg == "--click") {
      const auto click = ParseClick(args[++i]);
      if (!click) {
        problem = "render: bad --click \"" + args[i] + "\", expected X,Y,FLAGS";
        return std::nullopt;
      }
      request.clicks.push_back(*click);
    } else if (arg == "-o") {
      request.output_path = args[++i];
      have_output = true;
    } else if (arg.starts_with("-") || !request.module_path.empty()) {
      problem = "render: unexpected \"" + arg + "\"";
      return std::nullopt;
    } else {
      request.module_path = arg;
    }
  }
  if (request.module_path.empty() || !have_output) {
    problem = "render needs FILE.gau and -o OUT.png";
    return std::nullopt;
  }
  return request;
}

// Returns only 0; a failure leaves as an exception.
int Render(const RenderRequest& request) {
  const auto module = Module::Load(request.module_path);
  const GaugeWalk walk = WalkGauge(*module);
  if (!walk.problems.empty()) {
    throw HostError(module->path(), "not a gauge: " + walk.problems.front());
  }
  if (walk.elements.empty()) throw HostError(module->path(), "the gauge has no face to draw");
  // Set before any of the module's code is called, so its initialise routine already finds these
  // values. For a token given twice, the later setting is applied last.
  for (const auto& [token, value] : request.values) RunVariables().Set(token, value);

  SoundControl sound;
  // Chosen before the initialise routine, so the choice is in place when the module's code first
  // runs.
  sound.Choose(SoundVariant::kAbsent, module->path());
  Session session(*module, walk);
  session.Routine(walk.linkage.initialise, "the Linkage's initialise routine");
  session.Service(kServicePreInitialize);
  // Clicks come after the gauge has set itself up and before the update, so the callbacks in
  // Elements see whatever the clicks changed.
  for (const RenderClick& click : request.clicks) session.Click(click);
  session.Service(kServicePreUpdate);
  const auto values = session.Elements();
  session.Service(kServicePreDraw);

  std::string summary;
  // Bitmaps and calibration tables are read straight from the module, so drawing happens before it
  // is told to shut down.
  const Picture picture = DrawGauge(*module, walk, values, summary);
  session.Service(kServicePreKill);
  session.Routine(walk.linkage.release, "the Linkage's release routine");

  // Written last, so an exception in drawing or in the module's shutdown calls leaves no new
  // picture behind.
  WritePng(picture, request.output_path);
  std::printf("%s: %s\n", request.output_path.c_str(), summary.c_str());
  return 0;
}
