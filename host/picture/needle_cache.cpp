/*
 * Keeps a finished picture and repairs only the parts that changed. Each drawing is reduced to the
 * box of face pixels it can touch; a drawing that differs from the remembered one gives its old
 * and its new box, boxes are merged where that is cheap, and each is then laid again from the bare
 * face up. The remembered face, drawings, boxes and picture have to describe the same moment,
 * since the next draw compares against them.
 */
#include "host/picture/needle_cache.h"

#include <algorithm>
#include <bit>

namespace {

int64_t Area(PixelBox box) {
  return box.width > 0 && box.height > 0 ? int64_t{box.width} * box.height : 0;
}

// The smallest box covering both, any gap between them included. An empty box would still stretch
// the result to its corner, so the caller drops those first.
PixelBox Joined(PixelBox a, PixelBox b) {
  const int32_t left = std::min(a.left, b.left);
  const int32_t top = std::min(a.top, b.top);
  const int32_t right = std::max(a.left + a.width, b.left + b.width);
  const int32_t bottom = std::max(a.top + a.height, b.top + b.height);
  return {.left = left, .top = top, .width = right - left, .height = bottom - top};
}

bool SameBox(PixelBox a, PixelBox b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

}  // namespace

// Comparing the angle's bits lets a NaN equal itself, so such an element is not redrawn at every
// update; 0.0 and -0.0 differ, which costs only a needless redraw.
bool SameDrawing(const ElementDrawing& a, const ElementDrawing& b) {
  return a.bitmap == b.bitmap && a.turned == b.turned && a.pivot.x == b.pivot.x &&
         a.pivot.y == b.pivot.y && a.position.x == b.position.x && a.position.y == b.position.y &&
         std::bit_cast<uint64_t>(a.angle) == std::bit_cast<uint64_t>(b.angle) &&
         a.black_transparent == b.black_transparent;
}

// Tests `turned` before `bitmap`, as DrawElement does; the two must agree, or the box would not
// cover what is drawn.
PixelBox DrawingBox(const Picture& face, const ElementDrawing& drawing) {
  if (drawing.turned != nullptr) {
    return RotatedBox(face, *drawing.turned, drawing.pivot, drawing.position, drawing.angle);
  }
  if (drawing.bitmap == nullptr) return {};
  return Intersection({.left = drawing.position.x,
                       .top = drawing.position.y,
                       .width = drawing.bitmap->width,
                       .height = drawing.bitmap->height},
                      {.left = 0, .top = 0, .width = face.width, .height = face.height});
}

void DrawElement(Picture& canvas, const ElementDrawing& drawing, PixelBox clip) {
  if (drawing.turned != nullptr) {
    DrawRotated(canvas, *drawing.turned, drawing.pivot, drawing.position, drawing.angle, clip);
  } else if (drawing.bitmap != nullptr) {
    DrawUnrotated(canvas, *drawing.bitmap, drawing.position, drawing.black_transparent, clip);
  }
}

std::vector<PixelBox> BoxesToRedraw(const std::vector<PixelBox>& before,
                                    const std::vector<PixelBox>& after,
                                    const std::vector<bool>& moved) {
  std::vector<PixelBox> boxes;
  for (size_t i = 0; i < moved.size(); ++i) {
    if (!moved[i]) continue;
    for (const PixelBox box : {before[i], after[i]}) {
      const bool known =
          std::any_of(boxes.begin(), boxes.end(), [&](PixelBox b) { return SameBox(b, box); });
      // The old box is needed to erase the element, the new one to show it; an element off the
      // face gives no box.
      if (Area(box) > 0 && !known) boxes.push_back(box);
    }
  }
  // Two boxes become one while that draws no more pixels than the two.
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < boxes.size() && !joined; ++i) {
      for (size_t j = i + 1; j < boxes.size() && !joined; ++j) {
        const PixelBox both = Joined(boxes[i], boxes[j]);
        // Two 10 x 10 boxes 5 pixels apart sideways join (150 pixels against 200); shifted 5 both
        // ways they stay apart (225 against 200). The overlap left then is harmless, as each box
        // is redrawn from the face.
        if (Area(both) > Area(boxes[i]) + Area(boxes[j])) continue;
        boxes[i] = both;
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
        // Ends both loops, since the erase shifted the indices, and starts over: the grown box may
        // now join one it was too far from before.
        joined = true;
      }
    }
  }
  return boxes;
}

std::vector<PixelBox> NeedleCache::Draw(const Picture& face,
                                        const std::vector<ElementDrawing>& drawings) {
  std::vector<PixelBox> boxes(drawings.size());
  for (size_t i = 0; i < drawings.size(); ++i) boxes[i] = DrawingBox(face, drawings[i]);
  // The count is compared here because the other branch indexes drawn_ and boxes_ by the new
  // drawings' positions.
  const bool whole = face_ != &face || picture_.width != face.width ||
                     picture_.height != face.height || drawn_.size() != drawings.size();
  std::vector<PixelBox> changed;
  if (whole) {
    picture_ = face;
    const PixelBox all = {.left = 0, .top = 0, .width = face.width, .height = face.height};
    for (const ElementDrawing& drawing : drawings) DrawElement(picture_, drawing, all);
    changed.push_back(all);
  } else {
    std::vector<bool> moved(drawings.size());
    for (size_t i = 0; i < drawings.size(); ++i) moved[i] = !SameDrawing(drawings[i], drawn_[i]);
    changed = BoxesToRedraw(boxes_, boxes, moved);
    // Each box drawn whole again: the face, then every element reaching
    // into it. A pixel outside them is reached only by elements that did
    // not move, so it stays as it was.
    for (const PixelBox box : changed) {
      CopyBox(face, box, picture_);
      for (size_t i = 0; i < drawings.size(); ++i) {
        // Unmoved elements are drawn too, since the face copy wiped their pixels in this box;
        // going in order keeps later ones on top.
        if (Area(Intersection(boxes[i], box)) > 0) DrawElement(picture_, drawings[i], box);
      }
    }
  }
  face_ = &face;
  drawn_ = drawings;
  boxes_ = std::move(boxes);
  return changed;
}

void NeedleCache::Forget() {
  face_ = nullptr;
  drawn_.clear();
  boxes_.clear();
  picture_ = Picture();
}
