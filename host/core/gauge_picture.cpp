/*
 * Builds pictures in two layers: GaugeArt::Draw puts one gauge's elements over its face, and
 * DrawPanel scales such finished pictures onto a panel. Draw takes places and bitmap ids from the
 * walked tree and values from the element updates, and joins the two by element index. Bitmaps
 * come through a cache held by the GaugeArt, so drawing again decodes nothing twice. In both
 * layers what is drawn later covers what was drawn before.
 */
#include "host/core/gauge_picture.h"

#include <algorithm>

#include "artwork/needle_placement.h"
#include "host/core/gauge_bitmaps.h"
#include "host/core/host_error.h"
#include "host/core/value_text.h"

// The reference stays good while more bitmaps are added, because a std::map does not move its
// entries. A missing or undecodable bitmap throws before anything is stored.
const Picture& GaugeArt::Bitmap(uint32_t id, const std::string& owner) {
  const auto known = bitmaps_.find(id);
  if (known != bitmaps_.end()) return known->second;
  const auto bytes = BitmapResource(module_, id, owner);
  Picture decoded =
      DecodeDib(bytes.data(), bytes.size(), module_.path() + ": bitmap " + HexNumber(id));
  return bitmaps_.emplace(id, std::move(decoded)).first->second;
}

Picture GaugeArt::Draw(const std::vector<ElementUpdate>& updates, std::string& summary) {
  if (walk_.elements.empty()) throw HostError(module_.path(), "the gauge has no face to draw");
  const WalkedElement& root = walk_.elements.front();
  // A copy on purpose: the elements are drawn into it, and the cached face must stay as decoded
  // for the next picture.
  Picture canvas = Bitmap(root.header.bitmap_id, ElementName(walk_, root));
  summary = std::to_string(canvas.width) + " x " + std::to_string(canvas.height);
  if (walk_.elements.size() == 1) summary += ", the face alone";

  for (size_t i = 1; i < walk_.elements.size(); ++i) {
    const WalkedElement& element = walk_.elements[i];
    const ElementHeader& header = element.header;
    const std::string name = ElementName(walk_, element);
    const bool black_transparent = (header.draw_flags & 1) != 0;
    const auto update = std::find_if(updates.begin(), updates.end(),
                                     [i](const ElementUpdate& u) { return u.element == i; });
    // Past this test the needle and icon branches may use `update`. A static image can have none,
    // and its branch does not touch it.
    if ((element.needle || element.icon) && update == updates.end()) {
      throw HostError(module_.path(), name + " has no value callback to place it by");
    }
    summary += (i == 1 ? ", " : "; ") + name;
    if (element.needle) {
      const auto calibration = ReadCalibration(module_, *element.needle, name);
      const double angle =
          needle_placement::NeedleAngle(calibration, header.position, update->value);
      DrawRotated(canvas, Bitmap(header.bitmap_id, name), header.pivot, header.position, angle,
                  black_transparent);
      summary +=
          " value " + ShortestDecimal(update->value) + " at " + DegreesText(angle) + " degrees";
    } else if (element.icon) {
      if (element.icon->frame_count == 0) throw HostError(module_.path(), name + " has no frames");
      const uint32_t frame = *update->frame;
      // An icon's frames are bitmaps with consecutive ids: base 0x20 and frame 3 show bitmap 0x23.
      const uint32_t bitmap = header.bitmap_id + frame;
      DrawUnrotated(canvas, Bitmap(bitmap, name), header.position, black_transparent);
      summary += " value " + ShortestDecimal(update->value) + " frame " + std::to_string(frame) +
                 " (bitmap " + HexNumber(bitmap) + ")";
    } else if (header.kind == kElementStaticImage) {
      DrawUnrotated(canvas, Bitmap(header.bitmap_id, name), header.position, black_transparent);
    } else {
      throw HostError(module_.path(), name + ": the host cannot draw this kind of element");
    }
  }
  return canvas;
}

Picture DrawPanel(int32_t width, int32_t height, PanelColour background,
                  const std::vector<PlacedPicture>& pictures) {
  Picture panel(width, height);
  Fill(panel, background.red, background.green, background.blue);
  for (const PlacedPicture& placed : pictures) {
    // Nothing to scale when none of it shows.
    if (int64_t{placed.x} + placed.width <= 0 || placed.x >= width ||
        int64_t{placed.y} + placed.height <= 0 || placed.y >= height) {
      // Ends are exclusive: a picture 50 wide at x -50 ends at 0 and is skipped, while at -49 one
      // column still shows. The 64-bit sums cannot overflow.
      continue;
    }
    const Picture scaled = Scaled(*placed.picture, placed.width, placed.height);
    // Black is drawn as black here, so a gauge hides whatever lies under its full rectangle.
    DrawUnrotated(panel, scaled, {.x = placed.x, .y = placed.y}, false);
  }
  return panel;
}
