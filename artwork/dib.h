// Windows device-independent bitmap files, as the resource compiler embeds
// them: BITMAPFILEHEADER, BITMAPINFOHEADER, the palette (8-bit only), then
// uncompressed rows bottom-up, each padded to 4 bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "artwork/palette.h"
#include "artwork/pixels.h"

namespace artwork {

// 256 palette entries, one byte per pixel.
std::vector<uint8_t> EncodeDib8(const IndexedImage& image);

// Three bytes per pixel, stored blue, green, red.
std::vector<uint8_t> EncodeDib24(const KeyedImage& image);

}  // namespace artwork
