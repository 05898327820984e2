// From a bitmap's artwork to the files the resource compiler reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "artwork/artwork.h"
#include "artwork/pixels.h"

namespace artwork {

// Runs the draw function and turns its ARGB picture into keyed colours:
// pixels that stay nearly transparent become the key, partly covered ones
// are blended over a dark grey, and a drawn pure black is lifted to the
// darkest grey, so pure black means "transparent" and nothing else.
KeyedImage DrawKeyed(const BitmapArtwork& bitmap);

struct RenderedBitmap {
  KeyedImage shown;           // what the file holds, as colours
  std::vector<uint8_t> file;  // the .bmp bytes
};

RenderedBitmap Render(const BitmapArtwork& bitmap);

// "bitmap_2000.bmp" for id 0x2000.
std::string BitmapFileName(uint32_t id, const char* extension);

// Writes every bitmap of a module into `directory` (made if missing), then
// bitmaps.rc naming them; with `png`, also a .png copy of each bitmap. A
// stale bitmaps.rc is removed first, and each file is renamed into place
// once complete, so an interrupted run leaves no bitmaps.rc behind.
void WriteModuleBitmaps(std::span<const BitmapArtwork> bitmaps,
                        const std::filesystem::path& directory, bool png);

}  // namespace artwork
