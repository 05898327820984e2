/*
 * Writes a picture as PNG bytes and reads such bytes back into pixels. The reader takes one narrow
 * layout: it walks the chunks, joins the IDAT data, inflates it in one go and undoes the row
 * filters from the top row down. Input that does not fit gives null, never a half-filled picture.
 */
#include "host/preview/frame_png.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "host/picture/png_writer.h"

namespace {

uint32_t Get32(const std::string& bytes, size_t at) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + at);
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
}

}  // namespace

std::string EncodeFramePng(const Picture& picture) { return EncodePng(picture); }

std::shared_ptr<const Picture> DecodeFramePng(const std::string& png) {
  static const std::string kSignature = "\x89PNG\r\n\x1a\n";
  // compare clamps to the bytes there are, so input shorter than the signature is unequal and
  // leaves here; the size subtractions below cannot wrap.
  if (png.compare(0, kSignature.size(), kSignature) != 0) return nullptr;
  uint32_t width = 0, height = 0;
  std::string packed;
  bool ended = false;
  for (size_t at = kSignature.size(); !ended;) {
    // Besides its data a chunk takes 12 bytes: length, type and CRC, four each. Checking the
    // length against what is left keeps `at` within the input.
    if (png.size() - at < 12) return nullptr;
    const uint32_t length = Get32(png, at);
    if (length > png.size() - at - 12) return nullptr;
    const std::string type = png.substr(at + 4, 4);
    const size_t data = at + 8;
    if (type == "IHDR") {
      // 8 bits, RGB, the one compression, filter method and no interlace.
      if (length != 13 || png.compare(data + 8, 5, std::string("\x08\x02\0\0\0", 5)) != 0) {
        return nullptr;
      }
      width = Get32(png, data);
      height = Get32(png, data + 4);
    } else if (type == "IDAT") {
      packed.append(png, data, length);
    } else if (type == "IEND") {
      ended = true;
    }
    at = data + length + 4;
  }
  // The product is taken in 64 bits: 65536 by 65536 would wrap to 0 in 32 and pass the bound.
  if (width == 0 || height == 0 || uint64_t{width} * height > kMaxFramePixels) return nullptr;
  const size_t row = size_t{width} * 3;
  // Each row has a filter byte before its pixels: 2 by 3 pixels make 3 * (6 + 1) = 21 bytes.
  // Inflated data must fill exactly that, neither more nor less.
  std::string rows(size_t{height} * (row + 1), '\0');
  uLongf unpacked = static_cast<uLongf>(rows.size());
  if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &unpacked,
                 reinterpret_cast<const Bytef*>(packed.data()),
                 static_cast<uLong>(packed.size())) != Z_OK ||
      unpacked != rows.size()) {
    return nullptr;
  }
  auto picture =
      std::make_shared<Picture>(static_cast<int32_t>(width), static_cast<int32_t>(height));
  for (size_t y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const uint8_t*>(rows.data() + y * (row + 1));
    uint8_t* out = picture->rgb.data() + y * row;
    const uint8_t filter = in[0];
    // Filter 2 stores the difference from the row above. Above the first row PNG counts zeros, so
    // that row is a plain copy and nothing before the buffer is read.
    if (filter == 0 || (filter == 2 && y == 0)) {
      std::memcpy(out, in + 1, row);
    } else if (filter == 2) {
      const uint8_t* above = out - row;
      // The sum wraps at 256 as PNG wants: 250 + 10 gives 4.
      for (size_t i = 0; i < row; ++i) out[i] = static_cast<uint8_t>(in[1 + i] + above[i]);
    } else {
      return nullptr;
    }
  }
  return picture;
}
