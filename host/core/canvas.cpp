/*
 * Turns bitmap resources into top-down RGB pictures, lays them over a canvas and resamples the
 * result to another size. DecodeDib does its checking before it allocates or reads pixels, so the
 * drawing code works on complete pictures. Unturned bitmaps are copied pixel by pixel, while
 * turned ones go through a float copy with coverage and are blended at their edges. Scaling first
 * works out per axis which source pixels feed each target pixel, then applies those weights across
 * and down. A full and a partial rescale share that one routine, which is what keeps their pixels
 * identical.
 */
#include "host/core/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "host/core/host_error.h"

namespace {

// Larger than any panel; keeps a damaged header from asking for gigabytes.
constexpr int32_t kMaxSide = 8192;
// Four a side puts the samples 0.125 and 0.375 from the pixel centre on each axis. A larger count
// moves the outermost ones further out, and the kOutside margin in DrawRotated depends on that
// distance.
constexpr int kSamplesPerSide = 4;

uint32_t Little32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}
uint16_t Little16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// Rounds to nearest, halves away from zero, and clamps before the narrowing cast, which would
// otherwise wrap 256 round to 0.
uint8_t Channel(double value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Exact match only: a pixel of 1, 0, 0 counts as opaque.
bool IsBlack(const uint8_t* pixel) { return pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0; }

// Premultiplied colour and coverage, so that bilinear weights blend a pixel
// with its transparent neighbours without darkening towards black.
struct Texel {
  float r = 0, g = 0, b = 0, a = 0;
};

class Texture {
 public:
  Texture(const Picture& bitmap, bool black_transparent)
      : width_(bitmap.width), height_(bitmap.height), texels_(size_t(width_) * height_) {
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        const uint8_t* pixel = bitmap.At(x, y);
        // A skipped texel keeps its zeros, so it adds neither colour nor coverage to a blend.
        if (black_transparent && IsBlack(pixel)) continue;
        texels_[size_t(y) * width_ + x] = {float(pixel[0]), float(pixel[1]), float(pixel[2]), 1.0f};
      }
    }
  }

  // At a point in pixel-index space (pixel centres on integers); nothing
  // outside the bitmap.
  Texel Bilinear(double u, double v) const {
    // Floor, not truncation, so the fractions stay in [0, 1) left of the bitmap too: u = -0.25
    // gives column -1 and fx 0.75.
    const double column = std::floor(u);
    const double row = std::floor(v);
    const double fx = u - column;
    const double fy = v - row;
    const auto x0 = static_cast<int32_t>(column);
    const auto y0 = static_cast<int32_t>(row);
    // The four weights sum to 1 and are listed in the same order as the corners below; the loop
    // pairs them by index.
    const std::array<double, 4> weights = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy,
                                           fx * fy};
    const std::array<Texel, 4> corners = {At(x0, y0), At(x0 + 1, y0), At(x0, y0 + 1),
                                          At(x0 + 1, y0 + 1)};
    Texel sum;
    for (size_t i = 0; i < 4; ++i) {
      const auto w = static_cast<float>(weights[i]);
      sum.r += w * corners[i].r;
      sum.g += w * corners[i].g;
      sum.b += w * corners[i].b;
      sum.a += w * corners[i].a;
    }
    return sum;
  }

 private:
  Texel At(int32_t x, int32_t y) const {
    // Zero coverage outside makes the edge fade over one pixel: halfway between column -1 and
    // column 0 the coverage is 0.5.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    return texels_[size_t(y) * width_ + x];
  }

  // Both sizes are declared before the texels because the constructor sizes the vector from them.
  int32_t width_;
  int32_t height_;
  std::vector<Texel> texels_;
};

}  // namespace

// The bytes start at zero, so a new picture is black. Width is widened to size_t before the
// multiplication.
Picture::Picture(int32_t picture_width, int32_t picture_height)
    : width(picture_width), height(picture_height), rgb(size_t(width) * height * 3) {}

Picture DecodeDib(const uint8_t* data, size_t size, const std::string& what) {
  const auto fail = [&what](const std::string& problem) -> HostError {
    return HostError(what, problem);
  };
  if (size < 40) throw fail(std::to_string(size) + " bytes, too short for a bitmap header");
  const uint32_t header_size = Little32(data);
  const auto width = static_cast<int32_t>(Little32(data + 4));
  const auto height = static_cast<int32_t>(Little32(data + 8));
  const uint16_t planes = Little16(data + 12);
  const uint16_t bits = Little16(data + 14);
  const uint32_t compression = Little32(data + 16);
  const uint32_t colours_used = Little32(data + 32);
  if (header_size != 40 || planes != 1 || compression != 0) {
    throw fail("not an uncompressed bitmap with a 40-byte header");
  }
  // A negative height would be top-down rows; our modules carry bottom-up ones.
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
    throw fail("size " + std::to_string(width) + " x " + std::to_string(height) +
               ", expected positive and at most " + std::to_string(kMaxSide));
  }
  // An 8-bit bitmap must have the full 256 entries, where 0 colours used also means 256, so no
  // pixel byte can index past the palette.
  size_t palette_entries = 0;
  if (bits == 8 && (colours_used == 0 || colours_used == 256)) {
    palette_entries = 256;
  } else if (bits != 24 || colours_used != 0) {
    throw fail(std::to_string(bits) + " bits with " + std::to_string(colours_used) +
               " colours used, expected 8 bits with 256 or 24 bits with none");
  }
  // Rows are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 =
  // 4 words, so 16 bytes for 15 of pixels.
  const size_t row_bytes = (size_t(width) * bits + 31) / 32 * 4;
  const size_t pixels_at = 40 + palette_entries * 4;
  // The pixel loop below reads without further checks and relies on this one. A 2 x 2 bitmap at 8
  // bits needs 40 + 1024 + 2 x 8 = 1080 bytes.
  if (size < pixels_at + row_bytes * height) {
    throw fail(std::to_string(size) + " bytes, too short for its " + std::to_string(width) + " x " +
               std::to_string(height) + " pixels");
  }
  const uint8_t* palette = data + 40;  // blue, green, red, unused
  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    // The file's last row is the picture's top one, so y = 0 reads row height - 1.
    const uint8_t* row = data + pixels_at + row_bytes * size_t(height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      // Palette entries and 24-bit pixels both store blue first, so one swap below serves both
      // depths.
      const uint8_t* bgr = bits == 8 ? palette + 4 * row[x] : row + 3 * x;
      uint8_t* out = picture.At(x, y);
      out[0] = bgr[2];
      out[1] = bgr[1];
      out[2] = bgr[0];
    }
  }
  return picture;
}

void DrawUnrotated(Picture& canvas, const Picture& bitmap, PixelPoint at, bool black_transparent) {
  for (int32_t y = 0; y < bitmap.height; ++y) {
    // Added in 64 bits so that a position near the int32 limits cannot overflow before it is
    // clipped.
    const int64_t canvas_y = int64_t{at.y} + y;
    if (canvas_y < 0 || canvas_y >= canvas.height) continue;
    for (int32_t x = 0; x < bitmap.width; ++x) {
      const int64_t canvas_x = int64_t{at.x} + x;
      if (canvas_x < 0 || canvas_x >= canvas.width) continue;
      const uint8_t* pixel = bitmap.At(x, y);
      if (black_transparent && IsBlack(pixel)) continue;
      std::copy_n(pixel, 3, canvas.At(int32_t(canvas_x), int32_t(canvas_y)));
    }
  }
}

void DrawRotated(Picture& canvas, const Picture& bitmap, PixelPoint pivot, PixelPoint position,
                 double angle, bool black_transparent) {
  const Texture texture(bitmap, black_transparent);
  const double c = std::cos(angle);
  const double s = std::sin(angle);

  // The canvas pixels the turned bitmap (plus its one-pixel fade) can reach.
  double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
  // Pixel centres run from 0 to width - 1 and the fade ends at -1 and at width. The extra half
  // pixel leaves room for samples off the canvas pixel's centre.
  for (const double u : {-1.5, bitmap.width + 0.5}) {
    for (const double v : {-1.5, bitmap.height + 0.5}) {
      const double du = u - pivot.x;
      const double dv = v - pivot.y;
      // Canvas y grows downwards, so a positive angle turns clockwise on screen: at a quarter turn
      // a point right of the pivot lands below the position.
      const double x = position.x + du * c - dv * s;
      const double y = position.y + du * s + dv * c;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  // Clipped to the canvas. When the box misses it altogether, first exceeds last and the loops
  // below do not run.
  const auto first_x = static_cast<int32_t>(std::max(0.0, std::floor(left)));
  const auto last_x = static_cast<int32_t>(std::min(canvas.width - 1.0, std::ceil(right)));
  const auto first_y = static_cast<int32_t>(std::max(0.0, std::floor(top)));
  const auto last_y = static_cast<int32_t>(std::min(canvas.height - 1.0, std::ceil(bottom)));

  // A canvas pixel whose centre maps this far outside the bitmap has every
  // sample outside the reach of the bilinear lookup (within 0.375 x sqrt 2
  // of the centre; nothing reaches beyond 1 pixel past the edge), so it
  // would take nothing: skipped without sampling.
  constexpr double kOutside = 1.6;
  // The last pixel centre is at width - 1, so the upper limit is 1.6 past that: a bitmap 10 wide
  // is sampled for u between -1.6 and 10.6.
  const double u_low = -kOutside, u_high = bitmap.width + kOutside - 1.0;
  const double v_low = -kOutside, v_high = bitmap.height + kOutside - 1.0;

  constexpr double kSampleWeight = 1.0 / (kSamplesPerSide * kSamplesPerSide);
  for (int32_t y = first_y; y <= last_y; ++y) {
    for (int32_t x = first_x; x <= last_x; ++x) {
      const double cx = x - position.x;
      const double cy = y - position.y;
      // The inverse of the turn used for the box above: going from canvas to bitmap visits each
      // target pixel once and leaves no holes.
      const double u = pivot.x + cx * c + cy * s;
      const double v = pivot.y - cx * s + cy * c;
      if (u <= u_low || u >= u_high || v <= v_low || v >= v_high) continue;
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamplesPerSide; ++sy) {
        for (int sx = 0; sx < kSamplesPerSide; ++sx) {
          // Offsets from the canvas pixel's centre to the sample, then back
          // through the turn into the bitmap.
          const double dx = x - position.x + (sx + 0.5) / kSamplesPerSide - 0.5;
          const double dy = y - position.y + (sy + 0.5) / kSamplesPerSide - 0.5;
          const Texel texel =
              texture.Bilinear(pivot.x + dx * c + dy * s, pivot.y - dx * s + dy * c);
          r += texel.r;
          g += texel.g;
          b += texel.b;
          a += texel.a;
        }
      }
      // No sample touched an opaque texel, so the canvas pixel stays as it is.
      if (a == 0) continue;
      r *= kSampleWeight;
      g *= kSampleWeight;
      b *= kSampleWeight;
      a *= kSampleWeight;
      uint8_t* out = canvas.At(x, y);
      // The colour is already multiplied by its coverage, so only the canvas is scaled here. White
      // at half coverage over 100 gives 127.5 + 50 = 177.5, stored as 178.
      out[0] = Channel(r + out[0] * (1 - a));
      out[1] = Channel(g + out[1] * (1 - a));
      out[2] = Channel(b + out[2] * (1 - a));
    }
  }
}

namespace {

// For each target pixel along one axis, the source pixels it takes and
// their weights (summing to 1).
struct AxisTap {
  int32_t first;                // first source pixel
  std::vector<double> weights;  // for first, first + 1, ...
};

// Both sizes must be at least 1. Every tap stays within the source, which lets ScaleRegion read
// pixels without bounds checks.
std::vector<AxisTap> AxisTaps(int32_t source, int32_t target) {
  std::vector<AxisTap> taps(static_cast<size_t>(target));
  const double step = static_cast<double>(source) / target;
  for (int32_t i = 0; i < target; ++i) {
    AxisTap& tap = taps[static_cast<size_t>(i)];
    if (source == target) {
      tap = {.first = i, .weights = {1.0}};
    } else if (target < source) {
      // The target pixel covers [i * step, (i + 1) * step) of the source.
      const double from = i * step;
      // From 10 pixels to 4 the step is 2.5, so target 1 covers [2.5, 5): pixels 2, 3 and 4 with
      // weights 0.2, 0.4 and 0.4.
      const double to = (i + 1) * step;
      tap.first = static_cast<int32_t>(std::floor(from));
      // The end is exclusive, so a pixel that starts exactly at `to` is left out. The minimum
      // keeps a rounding error in `to` from reaching past the source.
      const auto last = std::min(source - 1, static_cast<int32_t>(std::ceil(to)) - 1);
      for (int32_t j = tap.first; j <= last; ++j) {
        const double overlap = std::min(to, j + 1.0) - std::max(from, double(j));
        tap.weights.push_back(std::max(0.0, overlap) / step);
      }
    } else {
      // Lines up pixel centres, then clamps to hold the edges. From 2 pixels to 4 the positions
      // are 0, 0.25, 0.75 and 1, so target 1 takes 0.75 of pixel 0 and 0.25 of pixel 1.
      const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, source - 1.0);
      tap.first = static_cast<int32_t>(std::floor(at));
      const double fraction = at - tap.first;
      tap.weights = {1.0 - fraction};
      // On the last source pixel the fraction is 0 and there is no neighbour to read, so its
      // single weight of 1 is enough.
      if (tap.first + 1 < source) tap.weights.push_back(fraction);
    }
  }
  return taps;
}

}  // namespace

namespace {

// The target pixels [x_begin, x_end) x [y_begin, y_end) of `scaled`, each
// computed alone from the source pixels its taps take: rows first, at the
// target width, kept unrounded, then down the columns.
void ScaleRegion(const Picture& picture, const std::vector<AxisTap>& across,
                 const std::vector<AxisTap>& down, Picture& scaled, int32_t x_begin, int32_t x_end,
                 int32_t y_begin, int32_t y_end) {
  // TargetsTaking can hand over an empty range whose begin equals the tap count, which must not be
  // used as an index below.
  if (x_begin >= x_end || y_begin >= y_end) return;
  int32_t row_first = down[size_t(y_begin)].first;
  int32_t row_last = row_first;
  for (int32_t y = y_begin; y < y_end; ++y) {
    const AxisTap& tap = down[size_t(y)];
    row_first = std::min(row_first, tap.first);
    row_last = std::max(row_last, tap.first + int32_t(tap.weights.size()) - 1);
  }
  const auto columns = size_t(x_end - x_begin);
  // Holds only the source rows this region needs, at the region's width, so indexes into it are
  // relative to row_first and x_begin.
  std::vector<float> rows(size_t(row_last - row_first + 1) * columns * 3);
  for (int32_t y = row_first; y <= row_last; ++y) {
    for (int32_t x = x_begin; x < x_end; ++x) {
      const AxisTap& tap = across[size_t(x)];
      double sum[3] = {0, 0, 0};
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        const uint8_t* pixel = picture.At(tap.first + int32_t(k), y);
        for (int channel = 0; channel < 3; ++channel)
          sum[channel] += tap.weights[k] * pixel[channel];
      }
      float* out = &rows[(size_t(y - row_first) * columns + size_t(x - x_begin)) * 3];
      for (int channel = 0; channel < 3; ++channel) out[channel] = float(sum[channel]);
    }
  }
  for (int32_t y = y_begin; y < y_end; ++y) {
    const AxisTap& tap = down[size_t(y)];
    for (int32_t x = x_begin; x < x_end; ++x) {
      double sum[3] = {0, 0, 0};
      for (size_t k = 0; k < tap.weights.size(); ++k) {
        const float* row =
            &rows[(size_t(tap.first + int32_t(k) - row_first) * columns + size_t(x - x_begin)) * 3];
        for (int channel = 0; channel < 3; ++channel) sum[channel] += tap.weights[k] * row[channel];
      }
      uint8_t* out = scaled.At(x, y);
      // The only rounding to 8 bits in both passes; rounding the rows as well would add a second
      // error.
      for (int channel = 0; channel < 3; ++channel) out[channel] = Channel(sum[channel]);
    }
  }
}

// The target pixels along one axis whose taps take any of source pixels
// [from, to]: [begin, end).
void TargetsTaking(const std::vector<AxisTap>& taps, int32_t from, int32_t to, int32_t& begin,
                   int32_t& end) {
  // Starting values that no target has yet narrowed, so with no match begin is not below end and
  // the range is empty.
  begin = int32_t(taps.size());
  end = 0;
  for (size_t i = 0; i < taps.size(); ++i) {
    const int32_t first = taps[i].first;
    const int32_t last = first + int32_t(taps[i].weights.size()) - 1;
    // Taps of neighbouring targets can share a source pixel. Going from 10 to 4, a change in pixel
    // 7 reaches targets 2 and 3, giving [2, 4).
    if (last < from || first > to) continue;
    begin = std::min(begin, int32_t(i));
    end = std::max(end, int32_t(i) + 1);
  }
}

}  // namespace

Picture Scaled(const Picture& picture, int32_t width, int32_t height) {
  if (width == picture.width && height == picture.height) return picture;
  Picture scaled(width, height);
  ScaleRegion(picture, AxisTaps(picture.width, width), AxisTaps(picture.height, height), scaled, 0,
              width, 0, height);
  return scaled;
}

// Correct only if `scaled` really holds the scaled form of `before`: pixels outside the changed
// region are kept unread.
void ScaleChanged(const Picture& picture, const Picture& before, Picture& scaled) {
  if (picture.width != before.width || picture.height != before.height) {
    scaled = Scaled(picture, scaled.width, scaled.height);
    return;
  }
  // The box of source pixels that changed.
  int32_t left = picture.width, right = -1, top = picture.height, bottom = -1;
  const size_t row_bytes = size_t(picture.width) * 3;
  for (int32_t y = 0; y < picture.height; ++y) {
    const uint8_t* now = picture.At(0, y);
    const uint8_t* was = before.At(0, y);
    // Besides saving work, this guarantees a differing byte in the rows that remain, which is what
    // stops the two unbounded scans below.
    if (std::equal(now, now + row_bytes, was)) continue;
    size_t first = 0;
    while (now[first] == was[first]) ++first;
    size_t last = row_bytes - 1;
    while (now[last] == was[last]) --last;
    // Byte offsets become pixel columns: byte 7 is the green of pixel 2.
    left = std::min(left, int32_t(first / 3));
    right = std::max(right, int32_t(last / 3));
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  // No row differed, so `scaled` is already right.
  if (right < 0) return;
  if (scaled.width == picture.width && scaled.height == picture.height) {
    scaled = picture;
    return;
  }
  const std::vector<AxisTap> across = AxisTaps(picture.width, scaled.width);
  const std::vector<AxisTap> down = AxisTaps(picture.height, scaled.height);
  int32_t x_begin, x_end, y_begin, y_end;
  // One box covers all the changes, so two small ones in opposite corners cause nearly everything
  // to be computed again.
  TargetsTaking(across, left, right, x_begin, x_end);
  TargetsTaking(down, top, bottom, y_begin, y_end);
  ScaleRegion(picture, across, down, scaled, x_begin, x_end, y_begin, y_end);
}

void Fill(Picture& canvas, uint8_t red, uint8_t green, uint8_t blue) {
  for (size_t i = 0; i + 2 < canvas.rgb.size(); i += 3) {
    canvas.rgb[i] = red;
    canvas.rgb[i + 1] = green;
    canvas.rgb[i + 2] = blue;
  }
}
