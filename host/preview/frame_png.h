// The panel picture as the PNG the page shows: the host's one encoder
// (host/picture/png_writer.h), written in memory. A tile crosses from the
// worker to the server as its PNG alone (engine_wire.h); the server gets
// the pixels back from it for the whole panel's picture.
#pragma once

#include <memory>
#include <string>

#include "host/picture/canvas.h"

std::string EncodeFramePng(const Picture& picture);

// The pixels of a PNG EncodeFramePng wrote; null for bytes it did not write
// (another layout, a filter it does not use, damaged or cut short data, a
// picture larger than kMaxFramePixels).
std::shared_ptr<const Picture> DecodeFramePng(const std::string& png);

inline constexpr size_t kMaxFramePixels = size_t{4096} * 4096;
