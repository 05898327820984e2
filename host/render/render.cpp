#include "host/render/render.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "artwork/needle_placement.h"
#include "host/core/call_log.h"
#include "host/core/gauge_walk.h"
#include "host/core/host_error.h"
#include "host/core/host_panel.h"
#include "host/core/panel_gauge.h"
#include "host/core/sound_control.h"
#include "host/core/value_text.h"
#include "host/render/canvas.h"

namespace {

// More than any needle takes, fewer than a damaged count could ask for.
constexpr uint32_t kMaxCalibrationPoints = 256;

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Says in `why` when the value is well formed but out of range.
std::optional<std::pair<VariableToken, FLOAT64>> ParseSetting(const std::string& text,
                                                              std::string* why) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const auto token = ParseDecimal(std::string_view(text).substr(0, equals));
  const auto value = ParseValue(std::string_view(text).substr(equals + 1), why);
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
  return RenderClick{.point = {.x = *x, .y = *y}, .mouse_flags = *flags, .text = text};
}

Picture LoadBitmap(const Module& module, uint32_t id, const std::string& owner) {
  const std::string what = module.path() + ": bitmap " + HexNumber(id);
  if (id > 0xFFFF) throw HostError(what, owner + " names an id no resource can have");
  const HRSRC found = FindResourceA(module.handle(), MAKEINTRESOURCEA(id), RT_BITMAP);
  if (found == nullptr) {
    throw HostError(what, owner + " names it, but the module has no such bitmap");
  }
  const DWORD size = SizeofResource(module.handle(), found);
  const auto* data =
      static_cast<const uint8_t*>(LockResource(LoadResource(module.handle(), found)));
  if (data == nullptr || !module.image().Readable(reinterpret_cast<uintptr_t>(data), size)) {
    throw HostError(what, "its data is not inside the module");
  }
  return DecodeDib(data, size, what);
}

std::vector<NonlinearityPoint> ReadCalibration(const Module& module, const NeedleElement& needle,
                                               const std::string& owner) {
  const uint32_t count = needle.calibration_count;
  const auto table = reinterpret_cast<uintptr_t>(needle.calibration);
  if (count == 0 || count > kMaxCalibrationPoints ||
      !module.image().Readable(table, count * sizeof(NonlinearityPoint))) {
    throw HostError(module.path(), owner + ": no calibration table the host can read (" +
                                       std::to_string(count) + " points at " + HexNumber(table) +
                                       ")");
  }
  const auto* first = reinterpret_cast<const NonlinearityPoint*>(table);
  return {first, first + count};
}

// Clockwise from 3 o'clock, within one turn.
std::string Degrees(double angle) {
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
                  const std::vector<ElementUpdate>& updates, std::string& summary) {
  const WalkedElement& root = walk.elements.front();
  Picture canvas = LoadBitmap(module, root.header.bitmap_id, ElementName(walk, root));
  summary = std::to_string(canvas.width) + " x " + std::to_string(canvas.height);
  if (walk.elements.size() == 1) summary += ", the face alone";

  for (size_t i = 1; i < walk.elements.size(); ++i) {
    const WalkedElement& element = walk.elements[i];
    const ElementHeader& header = element.header;
    const std::string name = ElementName(walk, element);
    const bool black_transparent = (header.draw_flags & 1) != 0;
    const auto update = std::find_if(updates.begin(), updates.end(),
                                     [i](const ElementUpdate& u) { return u.element == i; });
    if ((element.needle || element.icon) && update == updates.end()) {
      throw HostError(module.path(), name + " has no value callback to place it by");
    }
    summary += (i == 1 ? ", " : "; ") + name;
    if (element.needle) {
      const auto calibration = ReadCalibration(module, *element.needle, name);
      const double angle =
          needle_placement::NeedleAngle(calibration, header.position, update->value);
      DrawRotated(canvas, LoadBitmap(module, header.bitmap_id, name), header.pivot, header.position,
                  angle, black_transparent);
      summary += " value " + ShortestDecimal(update->value) + " at " + Degrees(angle) + " degrees";
    } else if (element.icon) {
      if (element.icon->frame_count == 0) throw HostError(module.path(), name + " has no frames");
      const uint32_t frame = *update->frame;
      const uint32_t bitmap = header.bitmap_id + frame;
      DrawUnrotated(canvas, LoadBitmap(module, bitmap, name), header.position, black_transparent);
      summary += " value " + ShortestDecimal(update->value) + " frame " + std::to_string(frame) +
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

std::optional<RenderRequest> ParseRenderArguments(const std::vector<std::string>& args,
                                                  std::string& problem) {
  RenderRequest request;
  bool have_output = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takes_word = arg == "--set" || arg == "--click" || arg == "-o";
    if (takes_word && i + 1 == args.size()) {
      problem = "render: " + arg + " needs a value";
      return std::nullopt;
    }
    if (arg == "--set") {
      std::string why;
      const auto setting = ParseSetting(args[++i], &why);
      if (!setting) {
        problem = "render: bad --set " + QuotedWord(args[i]) +
                  (why.empty() ? ", expected TOKEN=VALUE" : ": the value is " + why);
        return std::nullopt;
      }
      request.values.push_back(*setting);
    } else if (arg == "--click") {
      const auto click = ParseClick(args[++i]);
      if (!click) {
        problem = "render: bad --click " + QuotedWord(args[i]) + ", expected X,Y,FLAGS";
        return std::nullopt;
      }
      request.clicks.push_back(*click);
    } else if (arg == "-o") {
      request.output_path = args[++i];
      have_output = true;
    } else if (arg.starts_with("-") || !request.module_path.empty()) {
      problem = "render: unexpected " + QuotedWord(arg);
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

int Render(const RenderRequest& request) {
  constexpr char kWhere[] = " while rendering";
  // Before anything is played: nothing the module does can make a
  // directory a file.
  const DWORD output = GetFileAttributesA(request.output_path.c_str());
  if (output != INVALID_FILE_ATTRIBUTES && (output & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw HostError(ShownPath(request.output_path), "is a directory, not a file for the PNG");
  }
  RequireRecordsTheHostCanFollow(request.module_path);
  PanelGauge gauge(request.module_path);
  const GaugeWalk& walk = gauge.walk();
  if (walk.elements.empty()) throw HostError(gauge.path(), "the gauge has no face to draw");
  for (const auto& [token, value] : request.values) RunVariables().Set(token, value);

  SoundControl sound;
  sound.Choose(SoundLibrary::kAbsent, gauge.path());
  gauge.Initialise(kWhere);
  gauge.Service(kServicePreInitialize, kWhere);
  for (const RenderClick& click : request.clicks) {
    // A click that changes nothing would make a picture that silently lies.
    if (!gauge.Click(click.point, click.mouse_flags, true, kWhere).result) {
      throw HostError(gauge.path(), "--click " + click.text +
                                        ": no click area with a handler "
                                        "answers that point and those flags");
    }
  }
  const auto updates = gauge.Update(kWhere);

  std::string summary;
  const Picture picture = DrawGauge(gauge.module(), walk, updates, summary);
  gauge.Service(kServicePreKill, kWhere);
  gauge.Release(kWhere);

  WritePng(picture, request.output_path);
  PrintLine(ShownPath(request.output_path) + ": " + summary);
  return 0;
}
