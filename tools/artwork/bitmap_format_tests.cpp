// The bitmaps the artwork tool writes for every registered gauge: their
// format, palettes and transparency, and the drawing-to-palette steps.
#include "tools/artwork/artwork_test_support.h"

namespace {

using namespace artwork_test;

// --- Every bitmap of every registered gauge -----------------------------------

struct BitmapCase {
  const GaugeArtwork* gauge;
  const BitmapArtwork* bitmap;
};
void PrintTo(const BitmapCase& c, std::ostream* out) {
  *out << c.gauge->gauge_name << " bitmap 0x" << HexId(c.bitmap->id);
}

template <typename Keep>
std::vector<BitmapCase> RegisteredBitmaps(Keep keep) {
  std::vector<BitmapCase> cases;
  for (const GaugeArtwork& gauge : artwork::RegisteredGauges()) {
    for (const BitmapArtwork& bitmap : gauge.bitmaps) {
      if (keep(bitmap)) cases.push_back({&gauge, &bitmap});
    }
  }
  return cases;
}

class RegisteredBitmap : public testing::TestWithParam<BitmapCase> {
 protected:
  const BitmapArtwork& Artwork() const { return *GetParam().bitmap; }
  fs::path FilePath() const {
    return GaugeDirectory(*GetParam().gauge) / ("bitmap_" + HexId(Artwork().id) + ".bmp");
  }
  DibFile File() const { return DibFile(ReadBytes(FilePath())); }
};

TEST_P(RegisteredBitmap, HeadersDescribeAnUncompressedBottomUpBitmap) {
  const DibFile file = File();
  const BitmapArtwork& artwork = Artwork();
  ASSERT_GE(file.bytes().size(), 54u) << FilePath();
  const bool paletted = artwork.bits_per_pixel == 8;
  const uint32_t palette_bytes = paletted ? 256 * 4 : 0;
  const uint32_t stride =
      (uint32_t(artwork.width) * uint32_t(artwork.bits_per_pixel) + 31) / 32 * 4;
  const uint32_t image_size = stride * uint32_t(artwork.height);

  EXPECT_AS_WRITTEN(file.bytes()[0], 'B');
  EXPECT_AS_WRITTEN(file.bytes()[1], 'M');
  EXPECT_AS_WRITTEN(file.Field32(2), file.bytes().size());
  EXPECT_AS_WRITTEN(file.Field32(6), 0u);
  EXPECT_AS_WRITTEN(file.Field32(10), 54 + palette_bytes);
  EXPECT_AS_WRITTEN(file.Field32(14), 40u);
  EXPECT_AS_WRITTEN(file.Field32(18), uint32_t(artwork.width));
  EXPECT_AS_WRITTEN(file.Field32(22), uint32_t(artwork.height));  // positive: bottom-up
  EXPECT_AS_WRITTEN(file.Field16(26), 1u);
  EXPECT_AS_WRITTEN(file.Field16(28), uint32_t(artwork.bits_per_pixel));
  EXPECT_AS_WRITTEN(file.Field32(30), 0u);
  EXPECT_AS_WRITTEN(file.Field32(34), image_size);
  EXPECT_AS_WRITTEN(file.Field32(38), 2835u);
  EXPECT_AS_WRITTEN(file.Field32(42), 2835u);
  EXPECT_AS_WRITTEN(file.Field32(46), paletted ? 256u : 0u);
  EXPECT_AS_WRITTEN(file.Field32(50), 0u);
  EXPECT_AS_WRITTEN(file.bytes().size(), 54 + palette_bytes + image_size);
}

TEST_P(RegisteredBitmap, RowPaddingIsZero) {
  const DibFile file = File();
  const size_t used = size_t(file.Width()) * size_t(file.BitsPerPixel()) / 8;
  for (int y = 0; y < file.Height(); ++y) {
    for (size_t at = used; at < file.Stride(); ++at) {
      ASSERT_AS_WRITTEN(file.bytes().at(file.RowStart(y) + at), 0) << "row " << y;
    }
  }
}

class PalettedBitmap : public RegisteredBitmap {};

TEST_P(PalettedBitmap, PaletteReservesPureBlackForTransparency) {
  const DibFile file = File();
  EXPECT_TRUE(file.PaletteEntry(0).IsPureBlack());
  for (int index = 0; index < 256; ++index) {
    EXPECT_AS_WRITTEN(file.PaletteReserved(index), 0) << "entry " << index;
    // So a black pixel is always index 0, whatever the picture.
    if (index > 0) EXPECT_FALSE(file.PaletteEntry(index).IsPureBlack()) << "entry " << index;
  }
}

class FaceBitmap : public RegisteredBitmap {};

TEST_P(FaceBitmap, HasNoTransparentPixel) {
  const DibFile file = File();
  for (int y = 0; y < file.Height(); ++y) {
    for (int x = 0; x < file.Width(); ++x) {
      ASSERT_FALSE(file.Pixel(x, y).IsPureBlack()) << "at " << x << "," << y;
    }
  }
}

class NeedleBitmap : public RegisteredBitmap {};

TEST_P(NeedleBitmap, IsDrawnOnATransparentBackground) {
  const NeedleGaugeDescription* gauge = GetParam().gauge->needle_gauge;
  ASSERT_NE(gauge, nullptr) << "a needle bitmap belongs to a needle gauge";
  const DibFile file = File();
  const int last_x = file.Width() - 1;
  const int last_y = file.Height() - 1;
  auto transparent = [&](int x, int y) {
    if (file.BitsPerPixel() == 8) return file.Index(x, y) == 0;
    return file.Pixel(x, y).IsPureBlack();
  };
  // The border, except where the tip meets the right-hand end.
  for (int x = 0; x <= last_x; ++x) {
    EXPECT_TRUE(transparent(x, 0)) << "top row, x " << x;
    EXPECT_TRUE(transparent(x, last_y)) << "bottom row, x " << x;
  }
  for (int y = 0; y <= last_y; ++y) EXPECT_TRUE(transparent(0, y)) << "left column, y " << y;

  // The hub covers the pivot and the pointer runs unbroken to the tip.
  const PixelPoint pivot = gauge->needle_pivot;
  for (int x = pivot.x; x <= last_x - 2; ++x) {
    EXPECT_FALSE(file.Pixel(x, pivot.y).IsPureBlack()) << "centre line, x " << x;
  }
}

// The host turns the bitmap about the pivot, so the hub must cover it all
// round and the pointer's centre line must run through it; a pointer off its
// axis reads wrong everywhere but at one angle.
TEST_P(NeedleBitmap, PointerRunsThroughTheHubOverThePivot) {
  const PixelPoint pivot = GetParam().gauge->needle_gauge->needle_pivot;
  const DibFile file = File();
  constexpr int kAroundPivot = 3;
  for (int dy = -kAroundPivot; dy <= kAroundPivot; ++dy) {
    for (int dx = -kAroundPivot; dx <= kAroundPivot; ++dx) {
      EXPECT_FALSE(file.Pixel(pivot.x + dx, pivot.y + dy).IsPureBlack())
          << "at " << pivot.x + dx << "," << pivot.y + dy;
    }
  }
  // Halfway out and near the tip, the drawn rows straddle the pivot's row.
  for (const int x : {(pivot.x + file.Width()) / 2, file.Width() - 6}) {
    int top = file.Height(), bottom = -1;
    for (int y = 0; y < file.Height(); ++y) {
      if (file.Pixel(x, y).IsPureBlack()) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
    ASSERT_LE(top, bottom) << "nothing drawn in column " << x;
    EXPECT_LE(std::abs((top + bottom) / 2.0 - pivot.y), 1.0)
        << "column " << x << " drawn from row " << top << " to " << bottom;
  }
}

class IconFrameBitmap : public RegisteredBitmap {};

// The host draws a frame over the face wherever it is not pure black: the
// border stays black, and so does nothing inside the moving part, where the
// face would show through it.
TEST_P(IconFrameBitmap, IsTransparentButForOneSolidPart) {
  const DibFile file = File();
  const int width = file.Width(), height = file.Height();
  std::vector<bool> reached(size_t(width) * size_t(height), false);
  std::vector<std::pair<int, int>> open;
  auto visit = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const size_t at = size_t(y) * size_t(width) + size_t(x);
    if (reached[at] || !file.Pixel(x, y).IsPureBlack()) return;
    reached[at] = true;
    open.emplace_back(x, y);
  };
  for (int x = 0; x < width; ++x) {
    EXPECT_TRUE(file.Pixel(x, 0).IsPureBlack()) << "top row, x " << x;
    EXPECT_TRUE(file.Pixel(x, height - 1).IsPureBlack()) << "bottom row, x " << x;
    visit(x, 0);
    visit(x, height - 1);
  }
  for (int y = 0; y < height; ++y) {
    EXPECT_TRUE(file.Pixel(0, y).IsPureBlack()) << "left column, y " << y;
    EXPECT_TRUE(file.Pixel(width - 1, y).IsPureBlack()) << "right column, y " << y;
    visit(0, y);
    visit(width - 1, y);
  }
  while (!open.empty()) {
    const auto [x, y] = open.back();
    open.pop_back();
    visit(x + 1, y);
    visit(x - 1, y);
    visit(x, y + 1);
    visit(x, y - 1);
  }
  int drawn = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!file.Pixel(x, y).IsPureBlack()) {
        ++drawn;
      } else {
        EXPECT_TRUE(reached[size_t(y) * size_t(width) + size_t(x)])
            << "a transparent hole at " << x << "," << y;
      }
    }
  }
  EXPECT_GT(drawn, 0);
}

std::string BitmapCaseName(const testing::TestParamInfo<BitmapCase>& info) {
  return std::string(info.param.gauge->gauge_name) + "_" + HexId(info.param.bitmap->id);
}

INSTANTIATE_TEST_SUITE_P(AllGauges, RegisteredBitmap,
                         testing::ValuesIn(RegisteredBitmaps([](auto&) { return true; })),
                         BitmapCaseName);
INSTANTIATE_TEST_SUITE_P(AllGauges, PalettedBitmap,
                         testing::ValuesIn(RegisteredBitmaps([](const BitmapArtwork& bitmap) {
                           return bitmap.bits_per_pixel == 8;
                         })),
                         BitmapCaseName);
INSTANTIATE_TEST_SUITE_P(AllGauges, FaceBitmap,
                         testing::ValuesIn(RegisteredBitmaps([](const BitmapArtwork& bitmap) {
                           return bitmap.role == BitmapRole::kFace;
                         })),
                         BitmapCaseName);
INSTANTIATE_TEST_SUITE_P(AllGauges, NeedleBitmap,
                         testing::ValuesIn(RegisteredBitmaps([](const BitmapArtwork& bitmap) {
                           return bitmap.role == BitmapRole::kNeedle;
                         })),
                         BitmapCaseName);

INSTANTIATE_TEST_SUITE_P(AllGauges, IconFrameBitmap,
                         testing::ValuesIn(RegisteredBitmaps([](const BitmapArtwork& bitmap) {
                           return bitmap.role == BitmapRole::kIconFrame;
                         })),
                         BitmapCaseName);

// --- From drawing to palette ---------------------------------------------------

// Left half painted opaque pure black, right half left untouched, and a
// half-covered white pixel in the middle of the bottom row.
void DrawBlackAndNothing(cairo_t* cr) {
  cairo_rectangle(cr, 0, 0, 4, 4);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);
  cairo_rectangle(cr, 5, 3, 1, 1);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
  cairo_fill(cr);
}
constexpr BitmapArtwork kBlackAndNothing = {.id = 1,
                                            .width = 8,
                                            .height = 4,
                                            .bits_per_pixel = 8,
                                            .role = BitmapRole::kNeedle,
                                            .draw = DrawBlackAndNothing};

TEST(Keying, OnlyWhatIsNotDrawnBecomesTransparent) {
  const artwork::KeyedImage keyed = artwork::DrawKeyed(kBlackAndNothing);
  const artwork::IndexedImage indexed = artwork::FitPalette(keyed);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const size_t at = size_t(y) * 8 + size_t(x);
      const bool drawn = x < 4 || (x == 5 && y == 3);
      EXPECT_AS_WRITTEN(keyed.pixels[at] == artwork::kTransparentKey, !drawn) << x << "," << y;
      EXPECT_AS_WRITTEN(indexed.indices[at] == 0, !drawn) << x << "," << y;
    }
  }
  // Half covered: between the white drawn and the dark grey it is blended over.
  const artwork::Rgb edge = keyed.pixels[3 * 8 + 5];
  EXPECT_GT(edge.g, 100);
  EXPECT_LT(edge.g, 160);
}

// A smooth two-colour ramp of 4096 colours must come out without visible
// steps: every pixel within a few levels of what was drawn.
TEST(PaletteFitting, RampOfManyColoursKeepsItsShading) {
  artwork::KeyedImage ramp{.width = 64, .height = 64, .pixels = {}};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) ramp.pixels.push_back({uint8_t(4 * x + 1), uint8_t(4 * y), 128});
  }
  const artwork::IndexedImage indexed = artwork::FitPalette(ramp);
  int worst = 0;
  for (size_t i = 0; i < ramp.pixels.size(); ++i) {
    ASSERT_NE(indexed.indices[i], 0) << "a drawn pixel took the transparent entry";
    const artwork::Rgb shown = indexed.palette[indexed.indices[i]];
    worst = std::max({worst, std::abs(shown.r - ramp.pixels[i].r),
                      std::abs(shown.g - ramp.pixels[i].g), std::abs(shown.b - ramp.pixels[i].b)});
  }
  EXPECT_LE(worst, 16);  // four ramp steps
}

}  // namespace
