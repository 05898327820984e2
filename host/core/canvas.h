// The pictures `render` draws: a gauge's bitmaps decoded from its DIB
// resources and laid over one another as a panel shows them. Nothing here
// knows about Windows, so the same code could draw a gauge anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gauge_records.h"

// Top-down rows of 8-bit R, G, B.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;

  Picture() = default;
  Picture(int32_t picture_width, int32_t picture_height);
  uint8_t* At(int32_t x, int32_t y) { return &rgb[(size_t(y) * width + x) * 3]; }
  const uint8_t* At(int32_t x, int32_t y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// A bitmap resource: a 40-byte BITMAPINFOHEADER, a 256-entry palette for 8
// bits, then bottom-up rows padded to 4 bytes; 8 or 24 bits, uncompressed.
// Throws HostError naming `what` for anything else.
Picture DecodeDib(const uint8_t* data, size_t size, const std::string& what);

// The bitmap unturned, its top-left at `at`, leaving out pure black pixels
// when `black_transparent`; icon frames are drawn so.
void DrawUnrotated(Picture& canvas, const Picture& bitmap, PixelPoint at, bool black_transparent);

// A needle: the bitmap turned by `angle` (screen radians, clockwise from +x,
// so its +x axis ends up pointing along `angle`) about `pivot`, a pixel of
// the bitmap, which lands on `position`, a pixel of the canvas. Resampled
// bilinearly at 4 x 4 points a pixel so the turned edges are smooth.
void DrawRotated(Picture& canvas, const Picture& bitmap, PixelPoint pivot, PixelPoint position,
                 double angle, bool black_transparent);

// The picture resampled to `width` x `height` (each at least 1), each axis
// on its own: an axis that shrinks averages the source pixels each target
// pixel covers, weighted by how much of it they cover (an area filter); an
// axis that grows interpolates linearly between the source pixel centres
// nearest the target's (bilinear), holding the edge pixels. The same size
// gives the same pixels.
Picture Scaled(const Picture& picture, int32_t width, int32_t height);
// `scaled` (Scaled of `before`) made Scaled of `picture`, a picture of the
// same size: only the target pixels whose sources changed are computed
// again, each as Scaled computes it, so the result is the same.
void ScaleChanged(const Picture& picture, const Picture& before, Picture& scaled);

// Every pixel of the canvas set to one colour.
void Fill(Picture& canvas, uint8_t red, uint8_t green, uint8_t blue);
