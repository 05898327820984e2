// A 256-colour palette fitted to one picture, for the 8-bit bitmaps.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "artwork/pixels.h"

namespace artwork {

struct IndexedImage {
  int width = 0;
  int height = 0;
  // Entry 0 is the transparent key (pure black); entries 1..255 are fitted to
  // the drawn pixels and are never pure black.
  std::array<Rgb, 256> palette{};
  std::vector<uint8_t> indices;  // rows top-down
};

// Transparent pixels get index 0 and no other pixel does. The drawn colours
// are reduced by median cut, then refined by a few rounds of k-means; ties
// are broken by colour value, so the result depends on the picture alone.
IndexedImage FitPalette(const KeyedImage& image);

}  // namespace artwork
