// What a panel shows of one gauge: its face with every element over it as
// the callbacks' values place them, and the whole panel of such pictures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/core/panel/gauge_panel.h"
#include "host/core/panel/gauge_walk.h"
#include "host/core/panel/panel_file.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/session/module.h"
#include "host/picture/canvas.h"
#include "host/picture/needle_cache.h"

// Throws HostError naming every record of the gauge whose geometry reaches
// far outside its face (GeometryProblems, one line each): nothing is drawn
// from such a gauge, so no record decides how far the drawing loops.
void RequireDrawable(const Module& module, const GaugeWalk& walk);

// A gauge's bitmaps, decoded the first time an element shows them and kept
// for every later picture of the same module.
class GaugeArt {
 public:
  // Throws HostError as RequireDrawable does.
  GaugeArt(const Module& module, const GaugeWalk& walk);

  // The face, then every other element over it in tree order: a needle
  // turned about its pivot to the angle its calibration gives its value,
  // an icon at the frame its value shows, a static image as it is. Says
  // what it drew in `summary` ("495 x 503, element 1 (needle) value 2800 at
  // 259.06 degrees"). Throws HostError for an element it cannot draw.
  Picture Draw(const std::vector<ElementUpdate>& updates, std::string& summary);
  // The same picture kept for instance `instance` (any number naming one
  // picture) and drawn again only where it changed since that instance's
  // last (NeedleCache): Kept(instance) is the picture, and the boxes
  // returned are the face pixels that may differ from the last one.
  std::vector<PixelBox> DrawKept(uint32_t instance, const std::vector<ElementUpdate>& updates,
                                 std::string& summary);
  const Picture& Kept(uint32_t instance) { return kept_[instance].picture(); }
  // The root element's bitmap.
  const Picture& Face();

 private:
  const Picture& Bitmap(uint32_t id, const std::string& owner);
  const TurnedBitmap& Turned(uint32_t id, bool black_transparent, const std::string& owner);
  // What each element other than the face shows, in tree order.
  std::vector<ElementDrawing> Drawings(const std::vector<ElementUpdate>& updates, int32_t width,
                                       int32_t height, std::string& summary);

  const Module& module_;
  const GaugeWalk& walk_;
  std::map<uint32_t, Picture> bitmaps_;
  std::map<std::pair<uint32_t, bool>, TurnedBitmap> turned_;
  std::map<uint32_t, NeedleCache> kept_;
};

// What the gauges of a panel show after their last update, drawn: a lone
// module's picture as GaugeArt draws it, or the whole panel: its
// background, then each instance in file order (a later one on top), its
// picture scaled to its drawn size (Scaled) and clipped to the panel.
// Each module's bitmaps are decoded once; each instance's picture is kept
// at its face's size and at its drawn size, and the panel's picture too:
// at every picture only what the elements changed is drawn, scaled and
// laid on the panel again (the background and every instance there, in
// order), which gives the same pixels as drawing the whole.
class PanelArt {
 public:
  explicit PanelArt(const GaugePanel& panel);

  // One summary per instance, in file order (GaugeArt::Draw's). The
  // picture stays until the next Draw.
  const Picture& Draw(const GaugePanel& panel, std::vector<std::string>& summaries);

 private:
  struct InstanceArt {
    Picture scaled;  // the picture at the drawn size
    std::unique_ptr<Resampler> resampler;
  };
  // The panel's pixels of `box` laid again from every instance's scaled picture.
  void Lay(const GaugePanel& panel, PixelBox box);

  std::vector<std::unique_ptr<GaugeArt>> arts_;  // one per module
  std::vector<InstanceArt> instances_;
  Picture picture_;
};
