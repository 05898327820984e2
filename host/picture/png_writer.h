// The host's one PNG encoder, for `render`, the gallery and the preview:
// 8-bit RGB, every row filtered "up" (zeros wherever the row above is the
// same, as most of a gauge face is), one zlib stream at kPngLevel. The
// level is the bench's choice (`gaugehost bench --png` times every level on
// the example panel): past it, each level costs more time than it saves
// bytes. The same pixels always give the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/picture/canvas.h"

inline constexpr int kPngLevel = 2;

// The PNG file's bytes; throws std::runtime_error when zlib fails.
std::string EncodePng(const Picture& picture, int level = kPngLevel);

struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
// The width and height of a whole PNG file: its signature, IHDR first, every
// chunk whole with its CRC right, IEND last and nothing after it; nullopt
// for anything else (a file cut short, bytes that only begin as a PNG).
std::optional<PngSize> WholePngSize(std::string_view bytes);
