/*
 * Reads bitmap resources and needle tables straight out of a loaded module's image, testing each
 * range against the image before its bytes are used. GaugeFaceSize goes through BitmapResource and
 * takes just two fields of the header, while ReadCalibration copies a whole table out. No state is
 * kept between calls, and bad module data ends in a HostError that names the module.
 */
#include "host/core/gauge_bitmaps.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "host/core/host_error.h"
#include "host/core/value_text.h"

namespace {

// More than any needle takes, fewer than a damaged count could ask for.
constexpr uint32_t kMaxCalibrationTable = 256;
// Larger than any panel; keeps a damaged header from saying gigabytes.
constexpr int32_t kMaxBitmapSide = 8192;

// Puts the bytes together low first, so the data needs no alignment: F7 01 00 00 gives 503. Each
// byte is widened to unsigned before its shift, which keeps the top byte out of signed overflow.
int32_t Little32(const uint8_t* bytes) {
  return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                              uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
}

}  // namespace

std::span<const uint8_t> BitmapResource(const Module& module, uint32_t id,
                                        const std::string& owner) {
  const std::string what = module.path() + ": bitmap " + HexNumber(id);
  // MAKEINTRESOURCE keeps the low 16 bits alone, so without this test id 0x10005 would quietly
  // find bitmap 5.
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
  // A view of the module's own memory, not a copy: it must not be used after the module is
  // unloaded.
  return {data, size};
}

FaceSize GaugeFaceSize(const Module& module, const GaugeWalk& walk) {
  if (walk.elements.empty()) throw HostError(module.path(), "the gauge has no face");
  const WalkedElement& root = walk.elements.front();
  const uint32_t id = root.header.bitmap_id;
  const auto bytes = BitmapResource(module, id, ElementName(walk, root));
  // Width and height sit at bytes 4 and 8. A resource too short to hold them counts as 0 x 0 and
  // is refused below, as is a negative height.
  const int32_t width = bytes.size() >= 12 ? Little32(bytes.data() + 4) : 0;
  const int32_t height = bytes.size() >= 12 ? Little32(bytes.data() + 8) : 0;
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    throw HostError(module.path() + ": bitmap " + HexNumber(id),
                    "the face's header says no size from 1 x 1 to " +
                        std::to_string(kMaxBitmapSide) + " x " + std::to_string(kMaxBitmapSide));
  }
  return {.width = width, .height = height};
}

std::vector<NonlinearityPoint> ReadCalibration(const Module& module, const NeedleElement& needle,
                                               const std::string& owner) {
  const uint32_t count = needle.calibration_count;
  const auto table = reinterpret_cast<uintptr_t>(needle.calibration);
  // The count is bounded before it is multiplied, so a damaged one cannot wrap the size that
  // Readable is asked about.
  if (count == 0 || count > kMaxCalibrationTable ||
      !module.image().Readable(table, count * sizeof(NonlinearityPoint))) {
    throw HostError(module.path(), owner + ": no calibration table the host can read (" +
                                       std::to_string(count) + " points at " + HexNumber(table) +
                                       ")");
  }
  const auto* first = reinterpret_cast<const NonlinearityPoint*>(table);
  return {first, first + count};
}

std::string DegreesText(double angle) {
  // fmod keeps the sign of the angle, so a quarter turn backwards comes out as -90 and needs the
  // added turn to become 270.
  double degrees = std::fmod(angle * 180.0 / std::numbers::pi, 360.0);
  if (degrees < 0) degrees += 360.0;
  // Rounded before the wrap, so a hair below a full turn prints 0.00, not 360.00.
  degrees = std::round(degrees * 100.0) / 100.0;
  if (degrees >= 360.0) degrees -= 360.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", degrees);
  return text;
}
