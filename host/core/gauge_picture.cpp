#include "host/core/gauge_picture.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "artwork/needle_placement.h"
#include "host/core/host_error.h"
#include "host/core/value_text.h"

namespace {

// More than any needle takes, fewer than a damaged count could ask for.
constexpr uint32_t kMaxCalibrationPoints = 256;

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

}  // namespace

Picture DrawGauge(const Module& module, const GaugeWalk& walk,
                  const std::vector<ElementUpdate>& updates, std::string& summary,
                  DecodedBitmaps* decoded) {
  DecodedBitmaps for_this_picture;
  DecodedBitmaps& bitmaps = decoded != nullptr ? *decoded : for_this_picture;
  const auto bitmap = [&](uint32_t id, const std::string& owner) -> const Picture& {
    const auto found = bitmaps.find(id);
    if (found != bitmaps.end()) return found->second;
    return bitmaps.emplace(id, LoadBitmap(module, id, owner)).first->second;
  };
  const WalkedElement& root = walk.elements.front();
  Picture canvas = bitmap(root.header.bitmap_id, ElementName(walk, root));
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
      DrawRotated(canvas, bitmap(header.bitmap_id, name), header.pivot, header.position, angle,
                  black_transparent);
      summary += " value " + ShortestDecimal(update->value) + " at " + Degrees(angle) + " degrees";
    } else if (element.icon) {
      if (element.icon->frame_count == 0) throw HostError(module.path(), name + " has no frames");
      const uint32_t frame = *update->frame;
      const uint32_t frame_bitmap = header.bitmap_id + frame;
      DrawUnrotated(canvas, bitmap(frame_bitmap, name), header.position, black_transparent);
      summary += " value " + ShortestDecimal(update->value) + " frame " + std::to_string(frame) +
                 " (bitmap " + HexNumber(frame_bitmap) + ")";
    } else if (header.kind == kElementStaticImage) {
      DrawUnrotated(canvas, bitmap(header.bitmap_id, name), header.position, black_transparent);
    } else {
      throw HostError(module.path(), name + ": the host cannot draw this kind of element");
    }
  }
  return canvas;
}

bool CalibrationRange(const Module& module, const NeedleElement& needle, double& lowest,
                      double& highest) {
  try {
    const auto calibration = ReadCalibration(module, needle, "needle");
    lowest = highest = calibration.front().value;
    for (const NonlinearityPoint& point : calibration) {
      lowest = std::min(lowest, point.value);
      highest = std::max(highest, point.value);
    }
    return std::isfinite(lowest) && std::isfinite(highest);
  } catch (const HostError&) {
    return false;
  }
}
