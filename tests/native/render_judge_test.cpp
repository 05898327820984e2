// render's verdict as the supervisor judges it: a PNG it reads whole, and
// a worker that ends as if all were well without having written one fails.
#include "host/render/render_judge.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "host/picture/png_writer.h"

namespace {

// A chunk as a PNG holds it: length, type, data, and the CRC of type and data.
std::string Chunk(const std::string& type, const std::string& data) {
  std::string chunk;
  // Writes the highest byte first, as PNG wants its numbers: 13 becomes 00 00 00 0D.
  const auto put32 = [&](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) chunk += static_cast<char>(value >> shift);
  };
  // The length counts the data alone, while the CRC below runs over type and data together.
  put32(static_cast<uint32_t>(data.size()));
  const std::string typed = type + data;
  chunk += typed;
  put32(static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
  return chunk;
}

TEST(RenderJudge, WhatAWholePngIs) {
  // Width and height differ so that a reader that swaps them is caught.
  Picture picture(20, 10);
  const std::string good = EncodePng(picture);
  const auto size = WholePngSize(good);
  ASSERT_TRUE(size.has_value()) << "a PNG of the host's encoder: expected whole but got not";
  EXPECT_EQ(size->width, 20u);
  EXPECT_EQ(size->height, 10u);
  std::string bad_crc = good;
  // Flipping one bit always changes the byte and keeps the length, so only the content can give it
  // away.
  bad_crc[good.size() / 2] ^= 1;
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The cuts follow the layout of a PNG: 8 bytes of signature, then IHDR in 25 (length 4, type 4,
  // data 13, CRC 4), so its data starts at 16; IEND, which has no data, is the last 12. The final
  // two rows carry a correct CRC, so they must be turned down for the chunk's length and for its
  // type.
  const Case cases[] = {
      {"nothing", ""},
      {"the signature alone", good.substr(0, 8)},
      {"cut short", good.substr(0, good.size() - 1)},
      {"cut before IEND", good.substr(0, good.size() - 12)},
      {"a byte after IEND", good + "x"},
      {"a byte changed in its data", bad_crc},
      {"another signature", "GIF89a" + good.substr(6)},
      {"no IHDR first", good.substr(0, 8) + good.substr(8 + 25)},
      {"an IHDR of 12 bytes, its CRC right",
       good.substr(0, 8) + Chunk("IHDR", good.substr(16, 12)) + good.substr(8 + 25)},
      {"another chunk of 13 bytes first, its CRC right",
       good.substr(0, 8) + Chunk("tEXt", good.substr(16, 13)) + good.substr(8 + 25)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(WholePngSize(c.bytes).has_value())
        << c.what << ": expected not whole but got whole";
  }
}

TEST(RenderJudge, TheVerdict) {
  // A stamp left at its defaults stands for a file that is not there.
  const FileStamp none;
  const FileStamp old{.exists = true, .written = 100, .size = 500};
  const FileStamp fresh{.exists = true, .written = 200, .size = 600};
  const FileStamp empty{.exists = true, .written = 200, .size = 0};
  const PngSize size{300, 300};
  const std::string forged =
      "error: A.gau: the worker ended as if its work were done, yet out.png holds no whole PNG "
      "written by this run";
  struct Case {
    const char* name;
    WorkerVerdict worker;
    FileStamp before;
    FileStamp after;
    std::optional<PngSize> whole;
    WorkerVerdict want;
  };
  // An exit of 0 is believed only if the file changed and holds a whole PNG. The untouched old
  // picture comes with a valid size, so its equal stamps alone must fail it; the file that is no
  // whole PNG has a new stamp, so there the missing size must. A worker that reports failure keeps
  // its own code and line.
  const Case cases[] = {
      {"a new picture", {0, ""}, none, fresh, size, {0, ""}},
      {"a picture written over an old one", {0, ""}, old, fresh, size, {0, ""}},
      {"the old picture left as it was", {0, ""}, old, old, size, {1, forged}},
      {"no file", {0, ""}, none, none, std::nullopt, {1, forged}},
      {"an empty file", {0, ""}, none, empty, std::nullopt, {1, forged}},
      {"a file that is no whole PNG", {0, ""}, none, fresh, std::nullopt, {1, forged}},
      {"the worker failed",
       {1, "error: A.gau: faulted"},
       none,
       none,
       std::nullopt,
       {1, "error: A.gau: faulted"}},
      {"the worker could not use its files", {2, ""}, none, none, std::nullopt, {2, ""}},
  };
  for (const Case& c : cases) {
    const WorkerVerdict got =
        RenderVerdict(c.worker, c.before, c.after, c.whole, "A.gau", "out.png");
    EXPECT_EQ(got.code, c.want.code)
        << c.name << ": expected exit " << c.want.code << " but got " << got.code;
    EXPECT_EQ(got.line, c.want.line) << c.name;
  }
  // With no gauge to name, the line names gaugehost in its place.
  EXPECT_EQ(RenderVerdict({0, ""}, none, none, std::nullopt, "", "out.png").line,
            "error: gaugehost: the worker ended as if its work were done, yet out.png holds no "
            "whole PNG written by this run");
}

}  // namespace
