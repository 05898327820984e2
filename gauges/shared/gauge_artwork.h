// What the build-time tools know of one gauge's looks, one record per gauge
// folder (gauges/<NAME>/artwork.h defines <NAME>::kArtwork): the bitmaps
// the artwork tool draws for its module, the needle gauge they serve, and
// how the gallery sheet shows the gauge. Nothing of it goes into a module.
#pragma once

#include <cstdint>
#include <span>

#include "artwork/artwork.h"
#include "gauges/shared/needle_gauge.h"

// Source values from `from` to `to` in steps of `step`: the gauge's
// contact sheet (docs/sheets/<GAUGE>.png, `gaugehost render --sweep`), over
// its whole range and a little past each end where the gauge holds it.
struct SheetSweep {
  double from;
  double to;
  double step;
};

// A needle gauge on the gallery sheet: its needle showing `shown`, which
// the gallery asks of the host as the source value source_for(shown).
struct NeedleGalleryPose {
  double shown;
  // The gauge's callback undone (before its limits): the source value that
  // makes the needle show `shown`.
  double (*source_for)(double shown);
  SheetSweep sheet;
};

// A gauge the pilot clicks, on the gallery sheet: once at rest and once
// after a click at `click` with `mouse_flags`, each captioned with its words
// and the frame the host drew; its contact sheet is the same two.
struct ClickGalleryPose {
  const char* at_rest;
  const char* after_click;
  PixelPoint click;
  uint32_t mouse_flags;
};

struct GaugeArtwork {
  const char* gauge_name;
  std::span<const artwork::BitmapArtwork> bitmaps;
  // The needle gauge these bitmaps serve, or null for a gauge of another
  // kind; the tests check the bitmaps against its ids and calibration.
  const NeedleGaugeDescription* needle_gauge;
  NeedleGalleryPose needle_pose;  // a needle gauge's
  ClickGalleryPose click_pose;    // any other gauge's
};

constexpr GaugeArtwork NeedleGaugeArtwork(const NeedleGaugeDescription& gauge,
                                          std::span<const artwork::BitmapArtwork> bitmaps,
                                          NeedleGalleryPose pose) {
  return {.gauge_name = gauge.gauge_name,
          .bitmaps = bitmaps,
          .needle_gauge = &gauge,
          .needle_pose = pose,
          .click_pose = {}};
}

constexpr GaugeArtwork ClickGaugeArtwork(const char* gauge_name,
                                         std::span<const artwork::BitmapArtwork> bitmaps,
                                         ClickGalleryPose pose) {
  return {.gauge_name = gauge_name,
          .bitmaps = bitmaps,
          .needle_gauge = nullptr,
          .needle_pose = {},
          .click_pose = pose};
}
