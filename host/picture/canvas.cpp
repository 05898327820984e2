/*
 * Does the pixel work on RGB pictures: bitmap bytes are decoded into a Picture, laid on a canvas
 * straight or turned, and the result can be scaled or labelled. A turned drawing first becomes a
 * TurnedBitmap, which holds float texels with a transparent border and a table of drawn-pixel
 * counts, so that empty places are skipped cheaply. The drawing functions return the box a bitmap
 * can touch on the canvas, even when a clip box let them write less. Scaling keeps its weights in
 * one AxisFilter per axis, which a Resampler applies across and then down; the same filters tell
 * which scaled pixels depend on a changed source box.
 */
#include "host/picture/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "host/core/text/host_error.h"

namespace {

// Larger than any panel; keeps a damaged header from asking for gigabytes.
constexpr int32_t kMaxSide = 8192;
// Each canvas pixel of a turned drawing averages 4 x 4 = 16 samples, at -0.375, -0.125, 0.125 and
// 0.375 from its centre on both axes. kSampleReach and kOutside in DrawRotated rest on this
// spacing and must be worked out again if it changes.
constexpr int kSamplesPerSide = 4;

// Built byte by byte, so the data needs no alignment.
uint32_t Little32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}
uint16_t Little16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

// std::lround held within 0..255, without its library call: the value
// rounded to the nearest whole number, halves away from zero.
uint8_t Channel(double value) {
  // Written as a negation so that NaN also gives 0 and never reaches the cast below, which would
  // be undefined for it.
  if (!(value >= 0.5)) return 0;
  if (value >= 254.5) return 255;
  const auto whole = static_cast<int32_t>(value);  // towards zero: the floor here
  return static_cast<uint8_t>(value - whole >= 0.5 ? whole + 1 : whole);
}

// std::floor for values well inside the int32_t range, without its library
// call (the 32-bit build has no rounding instruction for it).
double Floor(double value) {
  // The cast cuts towards zero, which is one too high for negative fractions: -1.25 becomes -1, is
  // found greater than the value and is lowered to -2. A whole -2.0 stays as it is.
  const auto whole = static_cast<double>(static_cast<int32_t>(value));
  return whole > value ? whole - 1.0 : whole;
}

// Only exact black counts; a pixel of (0, 0, 1) is drawn.
bool IsBlack(const uint8_t* pixel) { return pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0; }

}  // namespace

// Texels that are not drawn, and the border around the bitmap, keep their initial zeros and so
// read as transparent. The counting table has one more row and column than the bitmap, whose zeros
// stand for "nothing above or left". The later members are sized from width_, height_ and stride_,
// so the class must declare those first.
TurnedBitmap::TurnedBitmap(const Picture& bitmap, bool black_transparent)
    : width_(bitmap.width),
      height_(bitmap.height),
      stride_(width_ + 2 * kBorder),
      texels_(size_t(stride_) * (height_ + 2 * kBorder)),
      drawn_above_left_(size_t(width_ + 1) * (height_ + 1)) {
  for (int32_t y = 0; y < height_; ++y) {
    for (int32_t x = 0; x < width_; ++x) {
      const uint8_t* pixel = bitmap.At(x, y);
      const bool drawn = !(black_transparent && IsBlack(pixel));
      if (drawn) texels_[Index(x, y)] = {float(pixel[0]), float(pixel[1]), float(pixel[2]), 1.0f};
      // Entry (x, y) counts the drawn pixels in columns below x and rows below y. The left and
      // upper entries both contain the diagonal one, so it is taken off once; the row-by-row order
      // guarantees that all three are already filled. Two drawn pixels side by side in the first
      // row give 1, then 1 + 1 + 0 - 0 = 2.
      DrawnAboveLeft(x + 1, y + 1) = int32_t{drawn} + DrawnAboveLeft(x, y + 1) +
                                     DrawnAboveLeft(x + 1, y) - DrawnAboveLeft(x, y);
    }
  }
}

// True when no texel a bilinear lookup within `reach` of (u, v) could
// touch is drawn: every such lookup gives nothing.
[[gnu::always_inline]] inline bool TurnedBitmap::NothingWithin(double u, double v,
                                                               double reach) const {
  // A lookup at u touches the columns Floor(u) and Floor(u) + 1, hence the + 2 for the exclusive
  // ends below. With u = 3.2 and a reach of 0.55, the lookups run from 2.65 to 3.75 and can touch
  // columns 2, 3 and 4: first_x is 2 and end_x is 5.
  const auto first_x = std::max(0, static_cast<int32_t>(Floor(u - reach)));
  const auto first_y = std::max(0, static_cast<int32_t>(Floor(v - reach)));
  const auto end_x = std::min(width_, static_cast<int32_t>(Floor(u + reach)) + 2);
  const auto end_y = std::min(height_, static_cast<int32_t>(Floor(v + reach)) + 2);
  // The range can lie wholly in the border, where an end may even be negative; this return keeps
  // such numbers from indexing the table.
  if (first_x >= end_x || first_y >= end_y) return true;
  // Four table entries give the count for the whole rectangle, whatever its size: everything up to
  // the far corner, less the parts left of it and above it, plus the part taken off twice.
  return DrawnAboveLeft(end_x, end_y) - DrawnAboveLeft(first_x, end_y) -
             DrawnAboveLeft(end_x, first_y) + DrawnAboveLeft(first_x, first_y) ==
         0;
}

// At a point in pixel-index space (pixel centres on integers); nothing
// outside the bitmap. The point lies less than kBorder - 1 pixels outside.
[[gnu::always_inline]] inline TurnedBitmap::Texel TurnedBitmap::Bilinear(double u, double v) const {
  const double column = Floor(u);
  const double row = Floor(v);
  const double fx = u - column;
  const double fy = v - row;
  const auto x0 = static_cast<int32_t>(column);
  const auto y0 = static_cast<int32_t>(row);
  // The weights add up to 1. With fx = 0.25 and fy = 0.5 they are 0.375, 0.125, 0.375 and 0.125.
  const std::array<double, 4> weights = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy,
                                         fx * fy};
  // No bounds test here: corners outside the bitmap fall into the zero border, which is what makes
  // the edges fade out.
  const std::array<Texel, 4> corners = {At(x0, y0), At(x0 + 1, y0), At(x0, y0 + 1),
                                        At(x0 + 1, y0 + 1)};
  Texel sum;
  for (size_t i = 0; i < 4; ++i) {
    // A transparent texel is all zeros and every weight at least zero: it
    // would add +0 to sums that are never -0, so it is left out exactly.
    if (corners[i].a == 0) continue;
    const auto w = static_cast<float>(weights[i]);
    sum.r += w * corners[i].r;
    sum.g += w * corners[i].g;
    sum.b += w * corners[i].b;
    sum.a += w * corners[i].a;
  }
  // The colour is already weighted by its coverage: a point halfway between a drawn and a
  // transparent texel gives half the colour and a = 0.5. Dividing or multiplying by a again would
  // be wrong.
  return sum;
}

// The pixels start at zero, which is black. The size is worked out from the members width and
// height, so they must be declared before rgb.
Picture::Picture(int32_t picture_width, int32_t picture_height)
    : width(picture_width), height(picture_height), rgb(size_t(width) * height * 3) {}

// Throws HostError, naming the data by `what`, for anything but the two accepted forms. The order
// of the checks matters: the length is tested before the header is read, and the sides are limited
// before they enter the size calculations, so that those cannot overflow.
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
  size_t palette_entries = 0;
  // In an 8-bit bitmap, 0 colours used stands for the full palette of 256. Insisting on a full
  // palette also means that no pixel byte can index past its end.
  if (bits == 8 && (colours_used == 0 || colours_used == 256)) {
    palette_entries = 256;
  } else if (bits != 24 || colours_used != 0) {
    throw fail(std::to_string(bits) + " bits with " + std::to_string(colours_used) +
               " colours used, expected 8 bits with 256 or 24 bits with none");
  }
  // Stored rows are padded to a multiple of four bytes. Five pixels of 24 bits are 120 bits: (120
  // + 31) / 32 = 4 words, so 16 bytes, the last one padding.
  const size_t row_bytes = (size_t(width) * bits + 31) / 32 * 4;
  const size_t pixels_at = 40 + palette_entries * 4;
  if (size < pixels_at + row_bytes * height) {
    throw fail(std::to_string(size) + " bytes, too short for its " + std::to_string(width) + " x " +
               std::to_string(height) + " pixels");
  }
  const uint8_t* palette = data + 40;  // blue, green, red, unused
  Picture picture(width, height);
  for (int32_t y = 0; y < height; ++y) {
    // The stored rows run from the bottom up, so y = 0 reads the last one.
    const uint8_t* row = data + pixels_at + row_bytes * size_t(height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* bgr = bits == 8 ? palette + 4 * row[x] : row + 3 * x;
      uint8_t* out = picture.At(x, y);
      out[0] = bgr[2];
      out[1] = bgr[1];
      out[2] = bgr[0];
    }
  }
  return picture;
}

PixelBox DrawUnrotated(Picture& canvas, const Picture& bitmap, PixelPoint at,
                       bool black_transparent) {
  return DrawUnrotated(canvas, bitmap, at, black_transparent,
                       {.left = 0, .top = 0, .width = canvas.width, .height = canvas.height});
}

// Returns the box the bitmap covers on the canvas, not cut by `clip`; only pixels inside both are
// written.
PixelBox DrawUnrotated(Picture& canvas, const Picture& bitmap, PixelPoint at,
                       bool black_transparent, PixelBox clip) {
  // Worked out in 64 bits because at.x + bitmap.width could overflow 32 bits for a bitmap placed
  // far off.
  const int64_t left = std::max<int64_t>(0, at.x);
  const int64_t top = std::max<int64_t>(0, at.y);
  const int64_t right = std::min<int64_t>(canvas.width, int64_t{at.x} + bitmap.width);
  const int64_t bottom = std::min<int64_t>(canvas.height, int64_t{at.y} + bitmap.height);
  if (left >= right || top >= bottom) return {};
  const PixelBox reach = {.left = int32_t(left),
                          .top = int32_t(top),
                          .width = int32_t(right - left),
                          .height = int32_t(bottom - top)};
  const PixelBox drawn = Intersection(reach, clip);
  for (int32_t canvas_y = drawn.top; canvas_y < drawn.top + drawn.height; ++canvas_y) {
    // Starts at the bitmap column that lies under drawn.left. With at.x = -3 and drawn.left = 0
    // that is column 3.
    const uint8_t* row = bitmap.At(drawn.left - at.x, canvas_y - at.y);
    uint8_t* out = canvas.At(drawn.left, canvas_y);
    if (!black_transparent) {
      std::copy_n(row, size_t(drawn.width) * 3, out);
      continue;
    }
    for (int32_t i = 0; i < drawn.width; ++i, row += 3, out += 3) {
      if (!IsBlack(row)) std::copy_n(row, 3, out);
    }
  }
  return reach;
}

namespace {

// The canvas pixels, as whole numbers, that a bitmap of `width` x `height`
// turned by (c, s) about `pivot` onto `position` can reach, with its
// one-pixel fade; held to the canvas before they become pixel numbers, so a
// bitmap placed far off the canvas is never looped over. Width 0 for none.
PixelBox TurnedReach(int32_t canvas_width, int32_t canvas_height, int32_t width, int32_t height,
                     PixelPoint pivot, PixelPoint position, double c, double s) {
  double left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
  // Pixel centres lie on whole numbers, so the bitmap's own edges are at -0.5 and width - 0.5; one
  // more pixel on each side covers the fade. A width of 10 gives -1.5 to 10.5.
  for (const double u : {-1.5, width + 0.5}) {
    for (const double v : {-1.5, height + 0.5}) {
      const double du = u - pivot.x;
      const double dv = v - pivot.y;
      // The forward turn, from bitmap to canvas. As y grows downwards, a positive angle turns
      // clockwise on the screen. DrawRotated uses the inverse of exactly this turn, so the two
      // must change together.
      const double x = position.x + du * c - dv * s;
      const double y = position.y + du * s + dv * c;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  const double from_x = std::max(0.0, std::floor(left));
  const double to_x = std::min(canvas_width - 1.0, std::ceil(right));
  const double from_y = std::max(0.0, std::floor(top));
  const double to_y = std::min(canvas_height - 1.0, std::ceil(bottom));
  // A bitmap wholly off the canvas ends up with its limits crossed: reaching from 150 to 170 on a
  // canvas 100 wide gives from_x = 150 and to_x = 99.
  if (!(from_x <= to_x) || !(from_y <= to_y)) return {};
  const auto first_x = static_cast<int32_t>(from_x);
  const auto first_y = static_cast<int32_t>(from_y);
  return {.left = first_x,
          .top = first_y,
          .width = static_cast<int32_t>(to_x) - first_x + 1,
          .height = static_cast<int32_t>(to_y) - first_y + 1};
}

}  // namespace

// Boxes that merely touch share nothing: 0 to 10 and 10 to 15 give left = right = 10 and so an
// empty box. The right and bottom ends are added in 64 bits so that they cannot overflow.
PixelBox Intersection(PixelBox a, PixelBox b) {
  const int64_t left = std::max(a.left, b.left);
  const int64_t top = std::max(a.top, b.top);
  const int64_t right = std::min(int64_t{a.left} + a.width, int64_t{b.left} + b.width);
  const int64_t bottom = std::min(int64_t{a.top} + a.height, int64_t{b.top} + b.height);
  if (a.width <= 0 || a.height <= 0 || b.width <= 0 || b.height <= 0 || left >= right ||
      top >= bottom) {
    return {};
  }
  return {.left = int32_t(left),
          .top = int32_t(top),
          .width = int32_t(right - left),
          .height = int32_t(bottom - top)};
}

// Gives the same box as DrawRotated would return, without drawing. An angle that is not finite
// reaches nothing.
PixelBox RotatedBox(const Picture& canvas, const TurnedBitmap& bitmap, PixelPoint pivot,
                    PixelPoint position, double angle) {
  if (!std::isfinite(angle)) return {};
  return TurnedReach(canvas.width, canvas.height, bitmap.width(), bitmap.height(), pivot, position,
                     std::cos(angle), std::sin(angle));
}

// Builds the TurnedBitmap for this call alone; drawing one bitmap at many angles is cheaper with a
// kept TurnedBitmap and the overload below.
PixelBox DrawRotated(Picture& canvas, const Picture& bitmap, PixelPoint pivot, PixelPoint position,
                     double angle, bool black_transparent) {
  return DrawRotated(canvas, TurnedBitmap(bitmap, black_transparent), pivot, position, angle,
                     {.left = 0, .top = 0, .width = canvas.width, .height = canvas.height});
}

// Goes over canvas pixels rather than bitmap pixels, so that the turn leaves no holes: each pixel
// is taken back into the bitmap, sampled and blended. The returned box is the whole reach, even
// where `clip` held back the drawing.
PixelBox DrawRotated(Picture& canvas, const TurnedBitmap& texture, PixelPoint pivot,
                     PixelPoint position, double angle, PixelBox clip) {
  if (!std::isfinite(angle)) return {};
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const PixelBox reach = TurnedReach(canvas.width, canvas.height, texture.width(), texture.height(),
                                     pivot, position, c, s);
  // Each pixel's colour is worked out from its own place alone, so the
  // pixels of the clip come out as a whole drawing gives them.
  const PixelBox drawn = Intersection(reach, clip);
  if (drawn.width <= 0) return reach;

  // A canvas pixel whose centre maps this far outside the bitmap has every
  // sample outside the reach of the bilinear lookup (within 0.375 x sqrt 2
  // of the centre; nothing reaches beyond 1 pixel past the edge), so it
  // would take nothing: skipped without sampling.
  constexpr double kOutside = 1.6;
  // The farthest sample lies 0.375 x sqrt 2, about 0.530, from the centre, and no turn changes
  // that distance; 0.55 leaves a little room for rounding.
  constexpr double kSampleReach = 0.55;
  const double u_low = -kOutside, u_high = texture.width() + kOutside - 1.0;
  const double v_low = -kOutside, v_high = texture.height() + kOutside - 1.0;

  constexpr double kSampleWeight = 1.0 / (kSamplesPerSide * kSamplesPerSide);
  for (int32_t y = drawn.top; y < drawn.top + drawn.height; ++y) {
    for (int32_t x = drawn.left; x < drawn.left + drawn.width; ++x) {
      const double cx = x - position.x;
      const double cy = y - position.y;
      // The inverse turn, from canvas to bitmap. At a quarter turn (c = 0, s = 1) the canvas pixel
      // one below `position` has cx = 0 and cy = 1, and takes the bitmap point one to the right of
      // the pivot.
      const double u = pivot.x + cx * c + cy * s;
      const double v = pivot.y - cx * s + cy * c;
      // This also holds Bilinear to its precondition: past this test no sample lies more than
      // about 1.6 + 0.53 = 2.13 pixels beyond the outermost pixel centres.
      if (u <= u_low || u >= u_high || v <= v_low || v >= v_high) continue;
      // Likewise where every texel its samples could touch is transparent.
      if (texture.NothingWithin(u, v, kSampleReach)) continue;
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamplesPerSide; ++sy) {
        for (int sx = 0; sx < kSamplesPerSide; ++sx) {
          // Offsets from the canvas pixel's centre to the sample, then back
          // through the turn into the bitmap.
          const double dx = x - position.x + (sx + 0.5) / kSamplesPerSide - 0.5;
          const double dy = y - position.y + (sy + 0.5) / kSamplesPerSide - 0.5;
          const TurnedBitmap::Texel texel =
              texture.Bilinear(pivot.x + dx * c + dy * s, pivot.y - dx * s + dy * c);
          r += texel.r;
          g += texel.g;
          b += texel.b;
          a += texel.a;
        }
      }
      if (a == 0) continue;
      r *= kSampleWeight;
      g *= kSampleWeight;
      b *= kSampleWeight;
      a *= kSampleWeight;
      uint8_t* out = canvas.At(x, y);
      // r already carries its coverage, so only the canvas colour is scaled. If 8 of 16 samples
      // hit solid white over a canvas value of 100, r = 127.5 and a = 0.5, giving 127.5 + 50 =
      // 177.5, stored as 178.
      out[0] = Channel(r + out[0] * (1 - a));
      out[1] = Channel(g + out[1] * (1 - a));
      out[2] = Channel(b + out[2] * (1 - a));
    }
  }
  return reach;
}

// For target pixel i, first[i] is the first source pixel it takes, count[i] how many, and start[i]
// where their weights begin in the shared `weights`. Shrinking averages the covered source pixels,
// enlarging blends the two nearest, and an equal size copies with a single weight of 1.
AxisFilter::AxisFilter(int32_t source, int32_t target) {
  const double step = static_cast<double>(source) / target;
  for (int32_t i = 0; i < target; ++i) {
    start.push_back(static_cast<int32_t>(weights.size()));
    int32_t from_pixel = 0;
    std::vector<double> taps;
    if (source == target) {
      from_pixel = i;
      taps = {1.0};
    } else if (target < source) {
      // The target pixel covers [i * step, (i + 1) * step) of the source.
      const double from = i * step;
      // From 5 pixels to 2 the step is 2.5: target 0 covers 0 to 2.5 and takes pixels 0, 1 and 2
      // with weights 0.4, 0.4 and 0.2.
      const double to = (i + 1) * step;
      from_pixel = static_cast<int32_t>(std::floor(from));
      // The end is exclusive, so a pixel that begins exactly at `to` is left out; the min keeps
      // rounding from running past the source.
      const auto last = std::min(source - 1, static_cast<int32_t>(std::ceil(to)) - 1);
      for (int32_t j = from_pixel; j <= last; ++j) {
        const double overlap = std::min(to, j + 1.0) - std::max(from, double(j));
        taps.push_back(std::max(0.0, overlap) / step);
      }
    } else {
      // Lines up pixel centres and holds the ends to the outermost ones. From 2 pixels to 4 the
      // positions are 0, 0.25, 0.75 and 1; the second one gets the weights 0.75 and 0.25.
      const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, source - 1.0);
      from_pixel = static_cast<int32_t>(std::floor(at));
      const double fraction = at - from_pixel;
      taps = {1.0 - fraction};
      // On the last source pixel the clamp above has made the fraction 0, so leaving out the
      // missing neighbour loses nothing.
      if (from_pixel + 1 < source) taps.push_back(fraction);
    }
    first.push_back(from_pixel);
    count.push_back(static_cast<int32_t>(taps.size()));
    for (const double weight : taps) weights.push_back(static_cast<float>(weight));
  }
}

// The half-open range of target pixels that take at least one source pixel in [from, to). When 5
// pixels are scaled to 2, source pixel 2 feeds both targets and gives {0, 2}, while pixel 0 gives
// {0, 1}. With no match both ends equal the target size, an empty range.
std::pair<int32_t, int32_t> AxisFilter::TargetsOf(int32_t from, int32_t to) const {
  int32_t low = static_cast<int32_t>(first.size());
  int32_t high = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(first.size()); ++i) {
    if (first[size_t(i)] < to && first[size_t(i)] + count[size_t(i)] > from) {
      low = std::min(low, i);
      high = i + 1;
    }
  }
  return {low, std::max(low, high)};
}

Resampler::Resampler(int32_t source_width, int32_t source_height, int32_t width, int32_t height)
    : source_width_(source_width),
      source_height_(source_height),
      width_(width),
      height_(height),
      across_(source_width, width),
      down_(source_height, height) {}

// Takes a box of the source and returns the box of the scaled picture that must be redone, in the
// coordinates Resample expects.
PixelBox Resampler::TargetsOf(PixelBox changed) const {
  const auto [left, right] = across_.TargetsOf(changed.left, changed.left + changed.width);
  const auto [top, bottom] = down_.TargetsOf(changed.top, changed.top + changed.height);
  return {.left = left, .top = top, .width = right - left, .height = bottom - top};
}

// `box` is in the scaled picture's coordinates and `at` is where that picture's top left corner
// lies in `target`. The source must have the size given to the constructor, as it is not checked
// here. Although const, the method writes its work buffers rows_ and sum_, so two threads must not
// share one Resampler.
void Resampler::Resample(const Picture& source, PixelBox box, Picture& target,
                         PixelPoint at) const {
  // The part of the box inside the target picture.
  const int32_t left = std::max({box.left, 0, -at.x});
  // A negative `at` cuts off the start: with at.y = -3 the first row worked out is 3, which lands
  // on target row 0.
  const int32_t top = std::max({box.top, 0, -at.y});
  const auto right = static_cast<int32_t>(
      std::min<int64_t>({int64_t{box.left} + box.width, width_, int64_t{target.width} - at.x}));
  const auto bottom = static_cast<int32_t>(
      std::min<int64_t>({int64_t{box.top} + box.height, height_, int64_t{target.height} - at.y}));
  // An empty box must leave here, as the lines below index the filter with bottom - 1.
  if (left >= right || top >= bottom) return;
  // Rows first, across the box's columns, kept unrounded: every source row
  // the box's target rows take.
  const int32_t first_row = down_.first[size_t(top)];
  // Later target rows never end earlier in the source, so the last one sets the end for all.
  const int32_t end_row = down_.first[size_t(bottom - 1)] + down_.count[size_t(bottom - 1)];
  const size_t row_values = size_t(right - left) * 3;
  rows_.resize(size_t(end_row - first_row) * row_values);
  for (int32_t y = first_row; y < end_row; ++y) {
    const uint8_t* line = source.At(0, y);
    float* out = &rows_[size_t(y - first_row) * row_values];
    for (int32_t x = left; x < right; ++x, out += 3) {
      const float* weight = &across_.weights[size_t(across_.start[size_t(x)])];
      const uint8_t* pixel = line + size_t(across_.first[size_t(x)]) * 3;
      float r = 0, g = 0, b = 0;
      for (int32_t k = 0; k < across_.count[size_t(x)]; ++k, pixel += 3) {
        r += weight[k] * pixel[0];
        g += weight[k] * pixel[1];
        b += weight[k] * pixel[2];
      }
      out[0] = r;
      out[1] = g;
      out[2] = b;
    }
  }
  // Then down the columns: whole rows weighted and added.
  sum_.resize(row_values);
  for (int32_t y = top; y < bottom; ++y) {
    std::fill(sum_.begin(), sum_.end(), 0.0f);
    const float* weight = &down_.weights[size_t(down_.start[size_t(y)])];
    for (int32_t k = 0; k < down_.count[size_t(y)]; ++k) {
      // rows_ begins at first_row, not at source row 0, hence the subtraction.
      const float* row = &rows_[size_t(down_.first[size_t(y)] + k - first_row) * row_values];
      const float w = weight[k];
      for (size_t i = 0; i < row_values; ++i) sum_[i] += w * row[i];
    }
    uint8_t* out = target.At(at.x + left, at.y + y);
    // Non-negative sums, so adding a half and cutting rounds halves up.
    for (size_t i = 0; i < row_values; ++i) {
      // The weights are rounded floats and may add up to slightly more than 1, so the upper limit
      // is tested before the cast; 255.6 plus a half would otherwise not fit a byte.
      out[i] = sum_[i] >= 255.0f ? 255 : static_cast<uint8_t>(std::max(0.0f, sum_[i]) + 0.5f);
    }
  }
}

Picture Scaled(const Picture& picture, int32_t width, int32_t height) {
  if (width == picture.width && height == picture.height) return picture;
  Picture scaled(width, height);
  Resampler(picture.width, picture.height, width, height)
      .Resample(picture, {.left = 0, .top = 0, .width = width, .height = height}, scaled,
                {.x = 0, .y = 0});
  return scaled;
}

// The box has the same place in both pictures and is not clipped, so it must lie inside both.
void CopyBox(const Picture& from, PixelBox box, Picture& to) {
  for (int32_t y = box.top; y < box.top + box.height; ++y) {
    std::copy_n(from.At(box.left, y), size_t(box.width) * 3, to.At(box.left, y));
  }
}

void Fill(Picture& canvas, uint8_t red, uint8_t green, uint8_t blue) {
  for (size_t i = 0; i + 2 < canvas.rgb.size(); i += 3) {
    canvas.rgb[i] = red;
    canvas.rgb[i + 1] = green;
    canvas.rgb[i + 2] = blue;
  }
}
namespace {

// In a row such as 0x0E, binary 01110, the three middle pixels are lit.
struct Glyph {
  char character;
  uint8_t rows[7];  // five bits a row, the leftmost pixel the highest bit
};

// Searched by character, so the order is free. Any character a label needs must have an entry
// here, or it shows as the box of kUnknownGlyph.
constexpr Glyph kGlyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}},
    {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'f', {0x06, 0x09, 0x08, 0x1C, 0x08, 0x08, 0x08}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}},
    {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},
    {'s', {0x00, 0x00, 0x0E, 0x10, 0x0E, 0x01, 0x1E}},
    {'x', {0x00, 0x00, 0x11, 0x0A, 0x04, 0x0A, 0x11}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
};
constexpr Glyph kUnknownGlyph = {'?', {0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F}};
constexpr int32_t kGlyphWidth = 5;
// Five pixels of glyph and one blank column before the next.
constexpr int32_t kGlyphAdvance = 6;

const Glyph& GlyphOf(char character) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.character == character) return glyph;
  }
  return kUnknownGlyph;
}

}  // namespace

// The blank column after the last character is not counted: two characters at scale 2 take (2 * 6
// - 1) * 2 = 22 pixels.
int32_t LabelWidth(const std::string& text, int32_t scale) {
  if (text.empty()) return 0;
  return (static_cast<int32_t>(text.size()) * kGlyphAdvance - (kGlyphAdvance - kGlyphWidth)) *
         scale;
}

// (x, y) is the top left corner of the first character, and the text is 7 * scale pixels high.
// Only lit pixels are written, so the picture shows through between them.
void DrawLabel(Picture& canvas, int32_t x, int32_t y, const std::string& text, int32_t scale,
               const uint8_t rgb[3]) {
  for (size_t i = 0; i < text.size(); ++i) {
    const Glyph& glyph = GlyphOf(text[i]);
    const int32_t left = x + static_cast<int32_t>(i) * kGlyphAdvance * scale;
    for (int32_t row = 0; row < 7; ++row) {
      for (int32_t column = 0; column < kGlyphWidth; ++column) {
        // Column 0 is the highest of the five bits, so it is shifted down by 4 and column 4 by 0.
        if ((glyph.rows[row] >> (kGlyphWidth - 1 - column) & 1) == 0) continue;
        for (int32_t dy = 0; dy < scale; ++dy) {
          for (int32_t dx = 0; dx < scale; ++dx) {
            const int32_t px = left + column * scale + dx;
            const int32_t py = y + row * scale + dy;
            // Tested for each pixel, so a label may hang over any edge of the canvas and loses
            // only the part outside.
            if (px < 0 || py < 0 || px >= canvas.width || py >= canvas.height) continue;
            std::copy_n(rgb, 3, canvas.At(px, py));
          }
        }
      }
    }
  }
}
