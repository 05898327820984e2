// A module's bitmap resources as the host finds them by id, and the size of
// its gauge's face, which every command that places the gauge needs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/core/panel/gauge_walk.h"
#include "host/core/session/module.h"
#include "runtime/gauge_records.h"

// The bytes of bitmap `id` (a BITMAPINFOHEADER and what follows it). Throws
// HostError naming the module and `owner` (the element that names it) when
// the id cannot be a resource, the module has no such bitmap or its data
// lies outside the module.
std::span<const uint8_t> BitmapResource(const Module& module, uint32_t id,
                                        const std::string& owner);

struct FaceSize {
  int32_t width;
  int32_t height;
};

// The size of the root element's bitmap, read from its header (positive,
// at most 8192 a side). Throws HostError when the gauge has no face or its
// header does not say a size.
FaceSize GaugeFaceSize(const Module& module, const GaugeWalk& walk);
