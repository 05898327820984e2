// The pictures `render` draws: a gauge's bitmaps decoded from its DIB
// resources and laid over one another as a panel shows them. Nothing here
// knows about Windows, so the same code could draw a gauge anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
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

// The pixels of both boxes, none when either is empty (width 0).
PixelBox Intersection(PixelBox a, PixelBox b);

// The bitmap unturned, its top-left at `at`, leaving out pure black pixels
// when `black_transparent`; icon frames are drawn so. Returns the box of
// canvas pixels it may have changed (width 0 for none); with `clip`, only
// the pixels inside it are drawn, as the whole drawing gives them.
PixelBox DrawUnrotated(Picture& canvas, const Picture& bitmap, PixelPoint at,
                       bool black_transparent);
PixelBox DrawUnrotated(Picture& canvas, const Picture& bitmap, PixelPoint at,
                       bool black_transparent, PixelBox clip);

// A needle's bitmap made ready to be turned: its texels premultiplied
// (colour and coverage, so that bilinear weights blend a pixel with its
// transparent neighbours without darkening towards black) inside a border
// of empty ones wide enough that no lookup needs a bounds check, and a
// table of where it is transparent. Made once per bitmap and kept.
class TurnedBitmap {
 public:
  TurnedBitmap(const Picture& bitmap, bool black_transparent);
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  struct Texel {
    float r = 0, g = 0, b = 0, a = 0;
  };
  bool NothingWithin(double u, double v, double reach) const;
  Texel Bilinear(double u, double v) const;

 private:
  static constexpr int32_t kBorder = 4;
  size_t Index(int32_t x, int32_t y) const {
    return size_t(y + kBorder) * size_t(stride_) + size_t(x + kBorder);
  }
  const Texel& At(int32_t x, int32_t y) const { return texels_[Index(x, y)]; }
  // How many texels above and to the left of (x, y) are drawn (not
  // transparent): a summed-area table, one row and column wider.
  int32_t& DrawnAboveLeft(int32_t x, int32_t y) {
    return drawn_above_left_[size_t(y) * (width_ + 1) + x];
  }
  int32_t DrawnAboveLeft(int32_t x, int32_t y) const {
    return drawn_above_left_[size_t(y) * (width_ + 1) + x];
  }

  int32_t width_;
  int32_t height_;
  int32_t stride_;
  std::vector<Texel> texels_;
  std::vector<int32_t> drawn_above_left_;
};

// A needle: the bitmap turned by `angle` (screen radians, clockwise from +x,
// so its +x axis ends up pointing along `angle`) about `pivot`, a pixel of
// the bitmap, which lands on `position`, a pixel of the canvas. Resampled
// bilinearly at 4 x 4 points a pixel so the turned edges are smooth.
// Returns the box of canvas pixels it may have changed (RotatedBox); an
// angle that is no finite number draws nothing. With `clip`, only the
// pixels inside it are drawn, each as the whole drawing gives it.
PixelBox DrawRotated(Picture& canvas, const Picture& bitmap, PixelPoint pivot, PixelPoint position,
                     double angle, bool black_transparent);
PixelBox DrawRotated(Picture& canvas, const TurnedBitmap& bitmap, PixelPoint pivot,
                     PixelPoint position, double angle, PixelBox clip);
// The box DrawRotated returns, without drawing.
PixelBox RotatedBox(const Picture& canvas, const TurnedBitmap& bitmap, PixelPoint pivot,
                    PixelPoint position, double angle);

// Along one axis, for each target pixel, the source pixels it takes (from
// first[i], count[i] of them) and their weights, summing to 1: Scaled's
// filter.
struct AxisFilter {
  AxisFilter(int32_t source, int32_t target);
  // The target pixels [low, high) that take any source pixel of [from, to).
  std::pair<int32_t, int32_t> TargetsOf(int32_t from, int32_t to) const;

  std::vector<int32_t> first;
  std::vector<int32_t> count;
  std::vector<int32_t> start;  // of pixel i's weights in `weights`
  std::vector<float> weights;
};

// Scaled's resampling from one size to another, its filters worked out
// once, for redrawing only the part of a scaled picture that changed.
class Resampler {
 public:
  Resampler(int32_t source_width, int32_t source_height, int32_t width, int32_t height);

  // The target pixels that take any pixel of the source box.
  PixelBox TargetsOf(PixelBox changed) const;
  // Whether it resamples from the size of `source` to that of `target`.
  bool Fits(const Picture& source, const Picture& target) const {
    return source.width == source_width_ && source.height == source_height_ &&
           target.width == width_ && target.height == height_;
  }
  // The target pixels of `box` (the scaled picture's own coordinates)
  // resampled from `source` into `target`, the scaled picture's top-left
  // at `at`; what falls outside `target` is left out. The same pixels
  // Scaled gives.
  void Resample(const Picture& source, PixelBox box, Picture& target, PixelPoint at) const;

 private:
  int32_t source_width_;
  int32_t source_height_;
  int32_t width_;
  int32_t height_;
  AxisFilter across_;
  AxisFilter down_;
  mutable std::vector<float> rows_;  // scratch
  mutable std::vector<float> sum_;
};

// The picture resampled to `width` x `height` (each at least 1), each axis
// on its own: an axis that shrinks averages the source pixels each target
// pixel covers, weighted by how much of it they cover (an area filter); an
// axis that grows interpolates linearly between the source pixel centres
// nearest the target's (bilinear), holding the edge pixels. The same size
// gives the same pixels.
Picture Scaled(const Picture& picture, int32_t width, int32_t height);

// The pixels of `box` copied from one picture to another of the same size.
void CopyBox(const Picture& from, PixelBox box, Picture& to);

// Every pixel of the canvas set to one colour.
void Fill(Picture& canvas, uint8_t red, uint8_t green, uint8_t blue);

// Throws HostError naming `path` when the file cannot be written.
void WritePng(const Picture& picture, const std::string& path);

// Labels on a contact sheet: a 5 x 7 pixel font of digits, signs (> too) and the
// few letters values are written with (nan, inf, e, x, A to F, clicks),
// each pixel `scale` canvas pixels square; any other character shows as a
// box. Width of `text` in canvas pixels, and the text drawn with its
// top-left at (x, y), clipped to the canvas.
int32_t LabelWidth(const std::string& text, int32_t scale);
void DrawLabel(Picture& canvas, int32_t x, int32_t y, const std::string& text, int32_t scale,
               const uint8_t rgb[3]);
