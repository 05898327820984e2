// What a panel shows of one gauge: its face with every element over it as
// the callbacks' values place them, and the whole panel of such pictures.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/core/canvas.h"
#include "host/core/gauge_walk.h"
#include "host/core/module.h"
#include "host/core/panel_file.h"
#include "host/core/panel_gauge.h"

// A gauge's bitmaps, decoded the first time an element shows them and kept
// for every later picture of the same module.
class GaugeArt {
 public:
  GaugeArt(const Module& module, const GaugeWalk& walk) : module_(module), walk_(walk) {}

  // The face, then every other element over it in tree order: a needle
  // turned about its pivot to the angle its calibration gives its value,
  // an icon at the frame its value shows, a static image as it is. Says
  // what it drew in `summary` ("495 x 503, element 1 (needle) value 2800 at
  // 259.06 degrees"). Throws HostError for an element it cannot draw.
  Picture Draw(const std::vector<ElementUpdate>& updates, std::string& summary);

 private:
  const Picture& Bitmap(uint32_t id, const std::string& owner);

  const Module& module_;
  const GaugeWalk& walk_;
  std::map<uint32_t, Picture> bitmaps_;
};

// A gauge's picture where the panel places it.
struct PlacedPicture {
  const Picture* picture;
  int32_t x;  // top-left corner in panel pixels; may lie outside the panel
  int32_t y;
  int32_t width;  // drawn size
  int32_t height;
};

// The panel: its background, then each picture in order (a later one on
// top), scaled to its drawn size (Scaled) and clipped to the panel.
Picture DrawPanel(int32_t width, int32_t height, PanelColour background,
                  const std::vector<PlacedPicture>& pictures);
