// What one bitmap's artwork is: its id, size, depth, role and the function
// that draws it.
//
// A gauge family's artwork is a list of BitmapArtwork rows; the artwork tool
// draws a module's list into the files its resource script embeds. Adding a
// family is writing its draw functions with the helpers of drawing.h.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace artwork {

// How the host uses a bitmap, which decides what the tests hold it to.
enum class BitmapRole {
  kFace,    // drawn as it is; every pixel opaque, none pure black
  kNeedle,  // rotated about its pivot; pure black background left out
  // One frame of an icon, drawn over the whole face; pure black is left out,
  // so the frame is black but for the part that moves.
  kIconFrame,
};

// Draws one bitmap onto an ARGB32 surface of the bitmap's size, cleared to
// transparent. What stays (nearly) transparent becomes pure black, the
// host's transparent colour.
using DrawFunction = void (*)(cairo_t* cr);

struct BitmapArtwork {
  uint32_t id;
  int width;
  int height;
  int bits_per_pixel;  // 8 (palette fitted to the picture) or 24
  BitmapRole role;
  DrawFunction draw;
};

}  // namespace artwork
