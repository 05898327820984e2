// Pixels between drawing and encoding.
#pragma once

#include <cstdint>
#include <vector>

namespace artwork {

struct Rgb {
  uint8_t r;
  uint8_t g;
  uint8_t b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The host's transparent colour. In a KeyedImage it marks exactly the pixels
// the host leaves out; no drawn pixel is ever this colour.
inline constexpr Rgb kTransparentKey = {0, 0, 0};

// Rows top-down, no padding.
struct KeyedImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;
};

}  // namespace artwork
