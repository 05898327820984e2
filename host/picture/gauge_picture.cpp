/*
 * Draws one gauge, or a panel of scaled gauges, from a module's walked records and their latest
 * update values. GaugeArt turns the records into a list of ElementDrawing entries that point into
 * its bitmap caches, then draws them over the face, either afresh or onto a picture kept for each
 * instance. PanelArt takes the boxes that changed on each kept picture, resamples just those into
 * the instance's scaled copy, and lays the matching parts of the panel again. Scaled copies must
 * be up to date before anything is laid, because laying reads only from them.
 */
#include "host/picture/gauge_picture.h"

#include <algorithm>

#include "artwork/needle_placement.h"
#include "host/core/panel/calibration.h"
#include "host/core/panel/gauge_bitmaps.h"
#include "host/core/session/call_guard.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

void RequireDrawable(const Module& module, const GaugeWalk& walk) {
  const auto problems = GeometryProblems(module, walk);
  if (!problems.empty())
    throw HostError(module.path(), "cannot be drawn: ", ProblemTexts(problems));
}

GaugeArt::GaugeArt(const Module& module, const GaugeWalk& walk) : module_(module), walk_(walk) {
  RequireDrawable(module, walk);
}

// Decodes a bitmap on its first use and hands out the cached one afterwards, so `owner` matters
// only for that first load. Drawings keeps pointers to the results while later calls add more
// entries, so the container must never move its elements.
const Picture& GaugeArt::Bitmap(uint32_t id, const std::string& owner) {
  const auto known = bitmaps_.find(id);
  if (known != bitmaps_.end()) return known->second;
  const auto bytes = BitmapResource(module_, id, owner);
  Picture decoded =
      DecodeDib(bytes.data(), bytes.size(), module_.path() + ": bitmap " + HexNumber(id));
  return bitmaps_.emplace(id, std::move(decoded)).first->second;
}

// Element 0 is the root and its bitmap is the face; the walk's other elements are drawn over it by
// Drawings.
const Picture& GaugeArt::Face() {
  if (walk_.elements.empty()) throw HostError(module_.path(), "the gauge has no face to draw");
  const WalkedElement& root = walk_.elements.front();
  const std::string name = ElementName(walk_, root);
  const RecordAtWork at_work(module_.path(), "drawing", name);
  return Bitmap(root.header.bitmap_id, name);
}

const TurnedBitmap& GaugeArt::Turned(uint32_t id, bool black_transparent,
                                     const std::string& owner) {
  // Transparency is worked into the texels when a TurnedBitmap is made, so the same bitmap with
  // and without it needs two entries.
  const auto key = std::make_pair(id, black_transparent);
  const auto known = turned_.find(key);
  if (known != turned_.end()) return known->second;
  return turned_.emplace(key, TurnedBitmap(Bitmap(id, owner), black_transparent)).first->second;
}

// Starts from a copy of the face, so nothing carries over between calls; the clip box is the whole
// canvas.
Picture GaugeArt::Draw(const std::vector<ElementUpdate>& updates, std::string& summary) {
  Picture canvas = Face();
  const PixelBox all = {.left = 0, .top = 0, .width = canvas.width, .height = canvas.height};
  for (const ElementDrawing& drawing : Drawings(updates, canvas.width, canvas.height, summary)) {
    DrawElement(canvas, drawing, all);
  }
  return canvas;
}

std::vector<PixelBox> GaugeArt::DrawKept(uint32_t instance,
                                         const std::vector<ElementUpdate>& updates,
                                         std::string& summary) {
  const Picture& face = Face();
  const auto drawings = Drawings(updates, face.width, face.height, summary);
  return kept_[instance].Draw(face, drawings);
}

// Resolves each element after the root into what to draw and where, without touching a canvas. The
// entries point into the caches of this GaugeArt and must not outlive it. `summary` is overwritten
// and built up along the way, so it is incomplete if an element throws.
std::vector<ElementDrawing> GaugeArt::Drawings(const std::vector<ElementUpdate>& updates,
                                               int32_t width, int32_t height,
                                               std::string& summary) {
  std::vector<ElementDrawing> drawings;
  summary = std::to_string(width) + " x " + std::to_string(height);
  if (walk_.elements.size() == 1) summary += ", the face alone";

  for (size_t i = 1; i < walk_.elements.size(); ++i) {
    const WalkedElement& element = walk_.elements[i];
    const ElementHeader& header = element.header;
    const std::string name = ElementName(walk_, element);
    const RecordAtWork at_work(module_.path(), "drawing", name);
    const bool black_transparent = (header.draw_flags & 1) != 0;
    // Updates are matched by element index, not by position in the list. A static image needs
    // none, so a missing update is an error only for needles and icons.
    const auto update = std::find_if(updates.begin(), updates.end(),
                                     [i](const ElementUpdate& u) { return u.element == i; });
    if ((element.needle || element.icon) && update == updates.end()) {
      throw HostError(module_.path(), name + " has no value callback to place it by");
    }
    summary += (i == 1 ? ", " : "; ") + name;
    ElementDrawing drawing;
    drawing.position = header.position;
    drawing.black_transparent = black_transparent;
    if (element.needle) {
      const auto calibration = ReadCalibration(module_, *element.needle, name);
      const double angle =
          needle_placement::NeedleAngle(calibration, header.position, update->value);
      drawing.turned = &Turned(header.bitmap_id, black_transparent, name);
      drawing.pivot = header.pivot;
      drawing.angle = angle;
      summary +=
          " value " + ShortestDecimal(update->value) + " at " + DegreesText(angle) + " degrees";
    } else if (element.icon) {
      if (element.icon->frame_count == 0) throw HostError(module_.path(), name + " has no frames");
      const uint32_t frame = *update->frame;
      // Frames are bitmaps with consecutive ids: with bitmap_id 20, frame 3 is bitmap 23.
      const uint32_t bitmap = header.bitmap_id + frame;
      drawing.bitmap = &Bitmap(bitmap, name);
      summary += " value " + ShortestDecimal(update->value) + " frame " + std::to_string(frame) +
                 " (bitmap " + HexNumber(bitmap) + ")";
    } else if (header.kind == kElementStaticImage) {
      drawing.bitmap = &Bitmap(header.bitmap_id, name);
    } else {
      throw HostError(module_.path(), name + ": the host cannot draw this kind of element");
    }
    drawings.push_back(drawing);
  }
  return drawings;
}

// Arts are stored in the order of the panel's modules, since an instance's `module` is used as an
// index into them. Instances of one module share its decoded bitmaps, while scaled pictures are
// held per instance.
PanelArt::PanelArt(const GaugePanel& panel) {
  for (const auto& module : panel.modules()) {
    arts_.push_back(std::make_unique<GaugeArt>(module->module(), module->walk()));
  }
  instances_.resize(panel.instances().size());
}

namespace {

PixelBox PlacedBox(const PanelInstance& instance) {
  return {.left = instance.placement.x,
          .top = instance.placement.y,
          .width = instance.placement.width,
          .height = instance.height};
}

}  // namespace

// Rebuilds one box of the panel from scratch: background first, then the part of every instance
// that overlaps it, in panel order, so later instances cover earlier ones. Redrawing only the
// changed gauge would lose that order where gauges overlap.
void PanelArt::Lay(const GaugePanel& panel, PixelBox box) {
  box =
      Intersection(box, {.left = 0, .top = 0, .width = picture_.width, .height = picture_.height});
  if (box.width <= 0) return;
  const PanelColour background = panel.file().background;
  for (int32_t y = box.top; y < box.top + box.height; ++y) {
    uint8_t* out = picture_.At(box.left, y);
    for (int32_t x = 0; x < box.width; ++x, out += 3) {
      out[0] = background.red;
      out[1] = background.green;
      out[2] = background.blue;
    }
  }
  for (const PanelInstance& instance : panel.instances()) {
    // Instance numbers start at 1, hence the subtraction.
    const Picture& scaled = instances_[instance.number - 1].scaled;
    const PixelBox placed = PlacedBox(instance);
    const PixelBox part = Intersection(placed, box);
    for (int32_t y = part.top; y < part.top + part.height; ++y) {
      // Panel coordinates become the scaled picture's own: a gauge placed at left 100 with a part
      // starting at 120 is read from column 20.
      std::copy_n(scaled.At(part.left - placed.left, y - placed.top), size_t(part.width) * 3,
                  picture_.At(part.left, y));
    }
  }
}

const Picture& PanelArt::Draw(const GaugePanel& panel, std::vector<std::string>& summaries) {
  summaries.resize(panel.instances().size());
  // Without a panel file the single gauge is the picture, drawn in full at its own size with no
  // background or scaling.
  if (!panel.is_panel()) {
    const PanelInstance& instance = panel.instances().front();
    picture_ = arts_[instance.module]->Draw(panel.LastUpdates(instance), summaries.front());
    return picture_;
  }
  const PanelFile& file = panel.file();
  // A picture of the wrong size, as on the first call, is replaced and has to be laid completely,
  // including areas no gauge covers.
  const bool whole = picture_.width != file.width || picture_.height != file.height;
  if (whole) picture_ = Picture(file.width, file.height);
  std::vector<PixelBox> to_lay;
  for (const PanelInstance& instance : panel.instances()) {
    GaugeArt& art = *arts_[instance.module];
    InstanceArt& drawn = instances_[instance.number - 1];
    const auto changed =
        art.DrawKept(instance.number, panel.LastUpdates(instance), summaries[instance.number - 1]);
    const Picture& composite = art.Kept(instance.number);
    // The scaled picture starts out black and is filled only through the changed boxes, so the
    // first DrawKept for an instance has to report its whole picture.
    if (drawn.resampler == nullptr) {
      drawn.scaled = Picture(instance.placement.width, instance.height);
      drawn.resampler = std::make_unique<Resampler>(composite.width, composite.height,
                                                    instance.placement.width, instance.height);
    }
    const PixelBox placed = PlacedBox(instance);
    for (const PixelBox box : changed) {
      // The target box takes in every scaled pixel that draws on a changed source pixel, which
      // near the edges includes pixels blended with unchanged neighbours.
      const PixelBox target = drawn.resampler->TargetsOf(box);
      drawn.resampler->Resample(composite, target, drawn.scaled, {.x = 0, .y = 0});
      to_lay.push_back({.left = placed.left + target.left,
                        .top = placed.top + target.top,
                        .width = target.width,
                        .height = target.height});
    }
  }
  // Laying waits until all instances are resampled, because a box may also show parts of a
  // neighbour that changed in the same call.
  if (whole) {
    Lay(panel, {.left = 0, .top = 0, .width = picture_.width, .height = picture_.height});
  } else {
    for (const PixelBox box : to_lay) Lay(panel, box);
  }
  return picture_;
}
