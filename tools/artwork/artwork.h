// The artwork registry: every bitmap of every module, and how to draw it.
//
// A gauge family's artwork is a list of BitmapArtwork rows (id, size, depth,
// draw function); the registry (registry.cpp) maps each gauge name to its
// family's list. Adding a gauge is adding one row there; adding a family is
// writing its draw functions with the helpers of drawing.h.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "gauges/shared/needle_gauge.h"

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

struct GaugeArtwork {
  const char* gauge_name;
  std::span<const BitmapArtwork> bitmaps;
  // The needle gauge these bitmaps serve, or null for a gauge of another
  // kind; the tests check the bitmaps against its ids and calibration.
  const NeedleGaugeDescription* needle_gauge;
};

constexpr GaugeArtwork NeedleGaugeArtwork(const NeedleGaugeDescription& gauge,
                                          std::span<const BitmapArtwork> bitmaps) {
  return {.gauge_name = gauge.gauge_name, .bitmaps = bitmaps, .needle_gauge = &gauge};
}

std::span<const GaugeArtwork> RegisteredGauges();

// Null when no gauge of that name is registered.
const GaugeArtwork* FindGauge(std::string_view gauge_name);

}  // namespace artwork
