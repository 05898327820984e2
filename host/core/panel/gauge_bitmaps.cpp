/*
 * Finds bitmap resources in a loaded module and reads the face size from the first walked
 * element's bitmap. GaugeFaceSize gets its bytes through BitmapResource, so the id and the data's
 * place in the image are checked before the header is read.
 */
#include "host/core/panel/gauge_bitmaps.h"

#include <windows.h>

#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

namespace {

// Larger than any panel; keeps a damaged header from saying gigabytes.
constexpr int32_t kMaxBitmapSide = 8192;

// Each byte is widened to unsigned before its shift, so the top one cannot overflow a signed int.
// Bytes 10 01 00 00 (hex) give 272; a set top bit gives a negative number.
int32_t Little32(const uint8_t* bytes) {
  return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                              uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
}

}  // namespace

std::span<const uint8_t> BitmapResource(const Module& module, uint32_t id,
                                        const std::string& owner) {
  const std::string what = module.path() + ": bitmap " + HexNumber(id);
  // MAKEINTRESOURCEA keeps 16 bits, so a larger id would be cut down and could find a different
  // bitmap.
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
  // The span is a view of the module's own memory, not a copy, and ends with the module's
  // unloading.
  return {data, size};
}

FaceSize GaugeFaceSize(const Module& module, const GaugeWalk& walk) {
  if (walk.elements.empty()) throw HostError(module.path(), "the gauge has no face");
  const WalkedElement& root = walk.elements.front();
  const uint32_t id = root.header.bitmap_id;
  const auto bytes = BitmapResource(module, id, ElementName(walk, root));
  // A BITMAPINFOHEADER has its width at byte 4 and its height at byte 8, so 12 bytes are needed.
  // Shorter data gives 0, and the range check below refuses it along with negative sizes.
  const int32_t width = bytes.size() >= 12 ? Little32(bytes.data() + 4) : 0;
  const int32_t height = bytes.size() >= 12 ? Little32(bytes.data() + 8) : 0;
  if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    throw HostError(module.path() + ": bitmap " + HexNumber(id),
                    "the face's header says no size from 1 x 1 to " +
                        std::to_string(kMaxBitmapSide) + " x " + std::to_string(kMaxBitmapSide));
  }
  return {.width = width, .height = height};
}
