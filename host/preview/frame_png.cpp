/*
 * Turns a picture of packed RGB bytes into a complete PNG in memory. The rows are filtered and
 * compressed into one string first, then wrapped with a header and an end mark as three chunks
 * that share one writer for length and checksum. A failed compression throws, so no partial image
 * is returned.
 */
#include "host/preview/frame_png.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace {

void Put32(std::string& out, uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

// The length counts the data alone, while the CRC covers type and data; that is why `start` is
// taken after the length is written.
void Chunk(std::string& out, const char type[4], const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  Put32(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::string EncodeFramePng(const Picture& picture) {
  const size_t row = size_t(picture.width) * 3;
  // Each row after a filter byte: "up", which leaves zeros wherever the
  // row above is the same, as most of a gauge face is.
  std::string rows(size_t(picture.height) * (row + 1), '\0');
  for (int32_t y = 0; y < picture.height; ++y) {
    char* out = &rows[size_t(y) * (row + 1)];
    out[0] = 2;
    const uint8_t* here = picture.rgb.data() + size_t(y) * row;
    if (y == 0) {
      for (size_t i = 0; i < row; ++i) out[1 + i] = static_cast<char>(here[i]);
    } else {
      const uint8_t* above = here - row;
      // The difference wraps modulo 256, as the filter expects: 3 under 5 is stored as 254, and
      // the reader's 254 + 5 gives 3 again.
      for (size_t i = 0; i < row; ++i) out[1 + i] = static_cast<char>(here[i] - above[i]);
    }
  }
  // The worst case for this input, so the buffer suffices; compress2 then sets `packed_size` to
  // the bytes used.
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                Z_BEST_SPEED) != Z_OK) {
    throw std::runtime_error("cannot compress the frame");
  }
  packed.resize(packed_size);

  std::string header;
  Put32(header, static_cast<uint32_t>(picture.width));
  Put32(header, static_cast<uint32_t>(picture.height));
  header += "\x08\x02";  // 8 bits, RGB
  header.append(3, '\0');
  std::string png = "\x89PNG\r\n\x1a\n";
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}
