// A gauge's picture kept between updates and drawn again only where it
// changed: per element, what its last picture was drawn from (which bitmap,
// where, turned by what angle) and over which face. When nothing changed
// the picture stays as it is; when a needle turned, only its old and new
// boxes are drawn again (the face there, then every element reaching into
// them, in order), which gives the same pixels as drawing the whole.
#pragma once

#include <cstdint>
#include <vector>

#include "host/picture/canvas.h"
#include "runtime/gauge_records.h"

// One element as the picture shows it. The bitmaps are named by address:
// whoever makes the drawings keeps them, unchanged, as long as the cache.
struct ElementDrawing {
  const Picture* bitmap = nullptr;       // drawn unturned, its top-left at `position`
  const TurnedBitmap* turned = nullptr;  // else a needle, turned by `angle`
  PixelPoint pivot{};                    // the needle's, a pixel of its bitmap
  PixelPoint position{};                 // on the face
  double angle = 0;                      // screen radians, as DrawRotated takes it
  bool black_transparent = false;        // for an unturned bitmap
};

// Whether two drawings draw the same pixels: the same bitmap at the same
// place, turned by the same angle (bit for bit).
bool SameDrawing(const ElementDrawing& a, const ElementDrawing& b);

// The box of face pixels a drawing may change (width 0 for none).
PixelBox DrawingBox(const Picture& face, const ElementDrawing& drawing);

// `drawing` over `canvas`, only its pixels inside `clip`.
void DrawElement(Picture& canvas, const ElementDrawing& drawing, PixelBox clip);

// The boxes to draw again when elements move from their `before` boxes to
// their `after` ones: both boxes of each element whose drawing changed,
// two boxes joined into one when that costs no more pixels than both.
std::vector<PixelBox> BoxesToRedraw(const std::vector<PixelBox>& before,
                                    const std::vector<PixelBox>& after,
                                    const std::vector<bool>& moved);

class NeedleCache {
 public:
  // Makes picture() the face with every drawing over it in order, as a
  // whole drawing gives it. Returns the boxes of face pixels that may
  // differ from the last picture: the whole face the first time, after
  // Forget, or when the face (by address or size) or the number of
  // drawings changed; none when every drawing is the same.
  std::vector<PixelBox> Draw(const Picture& face, const std::vector<ElementDrawing>& drawings);
  const Picture& picture() const { return picture_; }
  // The next Draw draws the whole.
  void Forget();

 private:
  const Picture* face_ = nullptr;
  std::vector<ElementDrawing> drawn_;
  std::vector<PixelBox> boxes_;  // each drawing's DrawingBox
  Picture picture_;
};
