// What changed between two pictures of an instance, so that only that is
// scaled again and sent: apart from any module, on pictures alone.
#pragma once

#include "host/picture/canvas.h"

// The box of pixels in which two pictures of one size differ; empty (0
// wide) when they are the same.
PixelBox ChangedBox(const Picture& now, const Picture& before);
