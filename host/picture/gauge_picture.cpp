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

const Picture& GaugeArt::Bitmap(uint32_t id, const std::string& owner) {
  const auto known = bitmaps_.find(id);
  if (known != bitmaps_.end()) return known->second;
  const auto bytes = BitmapResource(module_, id, owner);
  Picture decoded =
      DecodeDib(bytes.data(), bytes.size(), module_.path() + ": bitmap " + HexNumber(id));
  return bitmaps_.emplace(id, std::move(decoded)).first->second;
}

const Picture& GaugeArt::Face() {
  if (walk_.elements.empty()) throw HostError(module_.path(), "the gauge has no face to draw");
  const WalkedElement& root = walk_.elements.front();
  const std::string name = ElementName(walk_, root);
  const RecordAtWork at_work(module_.path(), "drawing", name);
  return Bitmap(root.header.bitmap_id, name);
}

Picture GaugeArt::Draw(const std::vector<ElementUpdate>& updates, std::string& summary) {
  Picture canvas = Face();
  DrawOver(canvas, updates, summary);
  return canvas;
}

namespace {

PixelBox Union(PixelBox a, PixelBox b) {
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  const int32_t left = std::min(a.left, b.left);
  const int32_t top = std::min(a.top, b.top);
  const int32_t right = std::max(a.left + a.width, b.left + b.width);
  const int32_t bottom = std::max(a.top + a.height, b.top + b.height);
  return {.left = left, .top = top, .width = right - left, .height = bottom - top};
}

}  // namespace

PixelBox GaugeArt::DrawOver(Picture& canvas, const std::vector<ElementUpdate>& updates,
                            std::string& summary) {
  PixelBox changed{};
  summary = std::to_string(canvas.width) + " x " + std::to_string(canvas.height);
  if (walk_.elements.size() == 1) summary += ", the face alone";

  for (size_t i = 1; i < walk_.elements.size(); ++i) {
    const WalkedElement& element = walk_.elements[i];
    const ElementHeader& header = element.header;
    const std::string name = ElementName(walk_, element);
    const RecordAtWork at_work(module_.path(), "drawing", name);
    const bool black_transparent = (header.draw_flags & 1) != 0;
    const auto update = std::find_if(updates.begin(), updates.end(),
                                     [i](const ElementUpdate& u) { return u.element == i; });
    if ((element.needle || element.icon) && update == updates.end()) {
      throw HostError(module_.path(), name + " has no value callback to place it by");
    }
    summary += (i == 1 ? ", " : "; ") + name;
    if (element.needle) {
      const auto calibration = ReadCalibration(module_, *element.needle, name);
      const double angle =
          needle_placement::NeedleAngle(calibration, header.position, update->value);
      changed = Union(changed, DrawRotated(canvas, Bitmap(header.bitmap_id, name), header.pivot,
                                           header.position, angle, black_transparent));
      summary +=
          " value " + ShortestDecimal(update->value) + " at " + DegreesText(angle) + " degrees";
    } else if (element.icon) {
      if (element.icon->frame_count == 0) throw HostError(module_.path(), name + " has no frames");
      const uint32_t frame = *update->frame;
      const uint32_t bitmap = header.bitmap_id + frame;
      changed = Union(
          changed, DrawUnrotated(canvas, Bitmap(bitmap, name), header.position, black_transparent));
      summary += " value " + ShortestDecimal(update->value) + " frame " + std::to_string(frame) +
                 " (bitmap " + HexNumber(bitmap) + ")";
    } else if (header.kind == kElementStaticImage) {
      changed = Union(changed, DrawUnrotated(canvas, Bitmap(header.bitmap_id, name),
                                             header.position, black_transparent));
    } else {
      throw HostError(module_.path(), name + ": the host cannot draw this kind of element");
    }
  }
  return changed;
}

PanelArt::PanelArt(const GaugePanel& panel) {
  for (const auto& module : panel.modules()) {
    arts_.push_back(std::make_unique<GaugeArt>(module->module(), module->walk()));
  }
  instances_.resize(panel.instances().size());
}

const Picture& PanelArt::Draw(const GaugePanel& panel, std::vector<std::string>& summaries) {
  summaries.resize(panel.instances().size());
  if (!panel.is_panel()) {
    const PanelInstance& instance = panel.instances().front();
    picture_ = arts_[instance.module]->Draw(panel.LastUpdates(instance), summaries.front());
    return picture_;
  }
  const PanelFile& file = panel.file();
  if (picture_.width != file.width || picture_.height != file.height) {
    picture_ = Picture(file.width, file.height);
  }
  Fill(picture_, file.background.red, file.background.green, file.background.blue);
  for (const PanelInstance& instance : panel.instances()) {
    GaugeArt& art = *arts_[instance.module];
    InstanceArt& drawn = instances_[instance.number - 1];
    const Picture& face = art.Face();
    if (drawn.resampler == nullptr) {
      drawn.composite = face;
      drawn.scaled_face = Scaled(face, instance.placement.width, instance.height);
      drawn.resampler = std::make_unique<Resampler>(face.width, face.height,
                                                    instance.placement.width, instance.height);
    } else if (drawn.changed.width > 0) {
      CopyBox(face, drawn.changed, drawn.composite);  // the face again where it was drawn over
    }
    drawn.changed =
        art.DrawOver(drawn.composite, panel.LastUpdates(instance), summaries[instance.number - 1]);
    const PixelPoint at = {.x = instance.placement.x, .y = instance.placement.y};
    DrawUnrotated(picture_, drawn.scaled_face, at, false);
    if (drawn.changed.width > 0) {
      drawn.resampler->Resample(drawn.composite, drawn.resampler->TargetsOf(drawn.changed),
                                picture_, at);
    }
  }
  return picture_;
}
