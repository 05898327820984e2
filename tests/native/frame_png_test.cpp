// The host's one PNG encoder and the preview's reading of what it wrote:
// every picture comes back pixel for pixel; bytes it did not write are
// turned away without a picture, however they lie about their size.
#include "host/preview/frame_png.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "host/picture/png_writer.h"

namespace {

Picture Pattern(int32_t width, int32_t height) {
  Picture picture(width, height);
  uint32_t state = 12345;
  for (uint8_t& byte : picture.rgb) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(state >> 16);
  }
  // A face-like run of equal rows, where the up filter leaves zeros.
  for (int32_t y = height / 2; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* pixel = picture.At(x, y);
      pixel[0] = 40;
      pixel[1] = 41;
      pixel[2] = static_cast<uint8_t>(x);
    }
  }
  return picture;
}

void Put32(std::string& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// A PNG of our layout with `rows` (filter bytes included) as its data and
// the IHDR saying `width` x `height`.
std::string Handmade(uint32_t width, uint32_t height, const std::string& rows) {
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(size, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
            reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()), 1);
  packed.resize(size);
  std::string header;
  Put32(header, width);
  Put32(header, height);
  header += std::string("\x08\x02\0\0\0", 5);
  std::string png = "\x89PNG\r\n\x1a\n";
  for (const auto& [type, data] :
       {std::pair<std::string, std::string>{"IHDR", header}, {"IDAT", packed}, {"IEND", ""}}) {
    Put32(png, static_cast<uint32_t>(data.size()));
    png += type + data;
    Put32(png, 0);  // the reader leaves the CRC to the encoder's own bytes
  }
  return png;
}

TEST(FramePng, EveryPictureComesBackPixelForPixel) {
  for (const auto& [width, height] : {std::pair{1, 1}, {3, 7}, {260, 264}, {1100, 470}}) {
    const Picture picture = Pattern(width, height);
    const std::string png = EncodePng(picture);
    EXPECT_EQ(png, EncodePng(picture)) << width << " x " << height << ": expected the same bytes";
    const auto back = DecodeFramePng(png);
    ASSERT_NE(back, nullptr) << width << " x " << height << ": expected a picture but got none";
    EXPECT_EQ(back->width, width);
    EXPECT_EQ(back->height, height);
    EXPECT_TRUE(back->rgb == picture.rgb)
        << width << " x " << height << ": expected the same pixels but got others";
  }
}

TEST(FramePng, LevelsDifferInBytesNotPixels) {
  const Picture picture = Pattern(300, 200);
  for (int level = 1; level <= 9; ++level) {
    const auto back = DecodeFramePng(EncodePng(picture, level));
    ASSERT_NE(back, nullptr) << "level " << level << ": expected a picture but got none";
    EXPECT_TRUE(back->rgb == picture.rgb) << "level " << level << ": expected the same pixels";
  }
}

TEST(FramePng, BytesItDidNotWriteGiveNoPicture) {
  const std::string good = EncodePng(Pattern(20, 10));
  const std::string row(1 + 20 * 3, '\0');
  std::string sub_filtered;
  for (int y = 0; y < 10; ++y) sub_filtered += std::string(1, '\x01') + row.substr(1);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"the signature alone", good.substr(0, 8)},
      {"another signature", "GIF89a" + good.substr(6)},
      {"cut short in its data", good.substr(0, good.size() / 2)},
      {"cut before IEND", good.substr(0, good.size() - 12)},
      {"a filter it never writes (sub)", Handmade(20, 10, sub_filtered)},
      {"fewer rows than the header says", Handmade(20, 11, std::string(10 * row.size(), '\0'))},
      {"a header far larger than its data", Handmade(65535, 65535, row)},
      {"a width of 0", Handmade(0, 10, row)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeFramePng(c.bytes), nullptr) << c.what << ": expected no picture but got one";
  }
  EXPECT_NE(DecodeFramePng(Handmade(20, 10, std::string(10 * row.size(), '\0'))), nullptr)
      << "a handmade PNG of our layout: expected a picture but got none";
}

// The preview's tiles: a band is deflated anew only when one of its rows,
// or the row above it, changed; every picture reads back pixel for pixel,
// and the bytes are those a fresh encoder writes for the same pixels.
TEST(BandedPng, OnlyBandsWhoseRowsChangedAreDeflatedAnew) {
  // 40 rows: bands of rows 0-15, 16-31 and 32-39.
  const auto changed = [](Picture picture, std::vector<int32_t> rows) {
    for (const int32_t y : rows) picture.At(7, y)[1] ^= 0x5A;
    return picture;
  };
  const Picture start = Pattern(24, 40);
  struct Case {
    const char* what;
    Picture picture;
    size_t deflated;
  };
  const Case cases[] = {
      {"the first picture: every band", start, 3},
      {"the same again: none", start, 0},
      {"row 20, inside the middle band", changed(start, {20}), 1},
      {"back as it was", start, 1},
      {"row 31, the middle band's last: the band under it too", changed(start, {31}), 2},
      {"back again", start, 2},
      {"rows 0 and 39, the first and the last", changed(start, {0, 39}), 2},
      {"another size: every band", Pattern(24, 17), 2},
  };
  BandedPng encoder;
  for (const Case& c : cases) {
    const std::string png = encoder.Encode(c.picture);
    EXPECT_EQ(encoder.deflated(), c.deflated) << c.what << ": bands deflated anew";
    const auto back = DecodeFramePng(png);
    ASSERT_NE(back, nullptr) << c.what << ": expected a picture back but got none";
    EXPECT_TRUE(back->width == c.picture.width && back->height == c.picture.height &&
                back->rgb == c.picture.rgb)
        << c.what << ": expected the picture back pixel for pixel but got another";
    BandedPng fresh;
    EXPECT_EQ(fresh.Encode(c.picture), png)
        << c.what << ": expected the bytes a fresh encoder writes but got others";
  }
}

}  // namespace
