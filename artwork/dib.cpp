/*
 * Turns a finished picture into the bytes of a whole bitmap file, built front to back in one
 * vector. Headers writes the sizes and offsets first, worked out from the dimensions alone, so the
 * encoders must then append exactly the palette and rows it counted; nothing goes back to correct
 * a field. Numbers go out low byte first, whatever the machine's own byte order.
 */
#include "artwork/dib.h"

#include <cstddef>

namespace artwork {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dpi
constexpr uint32_t kUncompressed = 0;       // BI_RGB

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

// Rounds the row's bits up to whole 32-bit words, then counts bytes. A 125-pixel row at 8 bits is
// 1000 bits: (1000 + 31) / 32 = 32 words, so 128 bytes, 3 of them padding.
uint32_t RowStride(int width, int bits_per_pixel) {
  return (uint32_t(width) * uint32_t(bits_per_pixel) + 31) / 32 * 4;
}

// Both headers; the caller appends the palette and the rows.
std::vector<uint8_t> Headers(int width, int height, int bits_per_pixel, uint32_t palette_entries) {
  const uint32_t pixels_offset = kFileHeaderSize + kInfoHeaderSize + 4 * palette_entries;
  const uint32_t image_size = RowStride(width, bits_per_pixel) * uint32_t(height);
  std::vector<uint8_t> out;
  out.reserve(pixels_offset + image_size);
  out.push_back('B');
  out.push_back('M');
  Put32(out, pixels_offset + image_size);
  Put16(out, 0);
  Put16(out, 0);
  Put32(out, pixels_offset);
  Put32(out, kInfoHeaderSize);
  Put32(out, uint32_t(width));
  Put32(out, uint32_t(height));  // positive: rows bottom-up
  Put16(out, 1);
  Put16(out, uint16_t(bits_per_pixel));
  Put32(out, kUncompressed);
  Put32(out, image_size);
  Put32(out, kPixelsPerMetre);
  Put32(out, kPixelsPerMetre);
  Put32(out, palette_entries);
  Put32(out, 0);
  return out;
}

// Counts from the row's own start, because rows need not begin at a multiple of 4 in the file:
// without a palette the headers take 54 bytes.
void Pad(std::vector<uint8_t>& out, size_t row_start, uint32_t stride) {
  while (out.size() - row_start < stride) out.push_back(0);
}

}  // namespace

std::vector<uint8_t> EncodeDib8(const IndexedImage& image) {
  // The 256 puts the pixels at offset 14 + 40 + 1024 = 1078, so the palette must hold exactly 256
  // entries.
  std::vector<uint8_t> out = Headers(image.width, image.height, 8, 256);
  for (const Rgb& entry : image.palette) {
    out.push_back(entry.b);
    out.push_back(entry.g);
    out.push_back(entry.r);
    out.push_back(0);
  }
  const uint32_t stride = RowStride(image.width, 8);
  for (int y = image.height - 1; y >= 0; --y) {
    const size_t row_start = out.size();
    const uint8_t* row = &image.indices[size_t(y) * size_t(image.width)];
    out.insert(out.end(), row, row + image.width);
    Pad(out, row_start, stride);
  }
  return out;
}

std::vector<uint8_t> EncodeDib24(const KeyedImage& image) {
  std::vector<uint8_t> out = Headers(image.width, image.height, 24, 0);
  const uint32_t stride = RowStride(image.width, 24);
  for (int y = image.height - 1; y >= 0; --y) {
    const size_t row_start = out.size();
    for (int x = 0; x < image.width; ++x) {
      const Rgb& pixel = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
      out.push_back(pixel.b);
      out.push_back(pixel.g);
      out.push_back(pixel.r);
    }
    Pad(out, row_start, stride);
  }
  return out;
}

}  // namespace artwork
