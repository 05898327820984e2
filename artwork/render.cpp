/*
 * Draws each bitmap with Cairo, reduces the result to keyed colours, encodes it as a .bmp and
 * writes the files with a resource script naming them. WriteModuleBitmaps drives the run: Render
 * calls DrawKeyed, then encodes directly at 24 bits or through FitPalette at 8. Output goes to a
 * ".partial" file beside its target and is then renamed. Failures are thrown as exceptions, which
 * end the run before the script is written.
 */
#include "artwork/render.h"

#include <cairo.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "artwork/dib.h"
#include "artwork/palette.h"

namespace artwork {
namespace {

// Below this coverage a pixel is left to the host's transparency; a fainter
// fringe would only show as a dark halo.
constexpr int kKeyedBelowAlpha = 32;
// What partly covered pixels are blended over: about the darkness of a dial,
// so needle edges look antialiased where the host draws them.
constexpr Rgb kEdgeGrey = {16, 16, 16};
// Equals the darkest grey that palette fitting substitutes for the key, so both depths lift black
// to the same colour.
constexpr Rgb kDarkestDrawn = {8, 8, 8};

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

void CheckStatus(cairo_status_t status, const char* what) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(std::string(what) + ": " + cairo_status_to_string(status));
  }
}

// With alpha 128 and a premultiplied channel of 100, the backdrop adds (16 * 127 + 127) / 255 = 8,
// giving 108. At alpha 248 and above that share rounds to 0, so drawn black would come out as the
// key without the last line.
Rgb KeyPixel(uint32_t argb) {
  const int alpha = int(argb >> 24);
  if (alpha < kKeyedBelowAlpha) return kTransparentKey;
  // Cairo stores premultiplied colour: adding the backdrop's share composites.
  auto over = [alpha](int premultiplied, int backdrop) {
    return uint8_t(premultiplied + (backdrop * (255 - alpha) + 127) / 255);
  };
  const Rgb pixel = {over(int(argb >> 16 & 255), kEdgeGrey.r),
                     over(int(argb >> 8 & 255), kEdgeGrey.g), over(int(argb & 255), kEdgeGrey.b)};
  return pixel == kTransparentKey ? kDarkestDrawn : pixel;
}

// Renames a completed file over its final name; on failure the partial
// file goes too.
void PutInPlace(const std::filesystem::path& partial, const std::filesystem::path& path) {
  // The error_code overload does not throw, which leaves the chance to remove the partial file
  // first.
  std::error_code error;
  std::filesystem::rename(partial, path, error);
  if (error) {
    std::filesystem::remove(partial);
    throw std::runtime_error("cannot write " + path.string() + ": " + error.message());
  }
}

void WriteFileInPlace(const std::filesystem::path& path, const void* data, size_t size) {
  std::filesystem::path partial = path;
  partial += ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    // Closing flushes the buffer, so the check after it covers a failed open, write or flush
    // alike.
    out.close();
    if (!out) throw std::runtime_error("cannot write " + partial.string());
  }
  PutInPlace(partial, path);
}

void WritePng(const KeyedImage& image, const std::filesystem::path& path) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height),
                  cairo_surface_destroy);
  CheckStatus(cairo_surface_status(surface.get()), "png surface");
  // Cairo requires a flush before its pixel memory is touched directly, and mark_dirty afterwards
  // so that it takes notice of the new contents.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < image.height; ++y) {
    // Rows are found by stride, which Cairo chooses and which may exceed four bytes per pixel
    // times the width.
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < image.width; ++x) {
      const Rgb& p = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
      row[x] = 0xFF000000u | uint32_t{p.r} << 16 | uint32_t{p.g} << 8 | p.b;
    }
  }
  cairo_surface_mark_dirty(surface.get());
  std::filesystem::path partial = path;
  partial += ".partial";
  CheckStatus(cairo_surface_write_to_png(surface.get(), partial.c_str()), "png");
  PutInPlace(partial, path);
}

}  // namespace

KeyedImage DrawKeyed(const BitmapArtwork& bitmap) {
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height),
                  cairo_surface_destroy);
  CheckStatus(cairo_surface_status(surface.get()), "surface");
  {
    // A new ARGB32 surface starts fully transparent, so whatever the draw function leaves
    // untouched ends up as the key. Cairo keeps the first error in the context, so one check after
    // drawing covers all its calls.
    Context cr(cairo_create(surface.get()), cairo_destroy);
    bitmap.draw(cr.get());
    CheckStatus(cairo_status(cr.get()), "drawing");
  }
  cairo_surface_flush(surface.get());

  KeyedImage image;
  image.width = bitmap.width;
  image.height = bitmap.height;
  image.pixels.reserve(size_t(bitmap.width) * size_t(bitmap.height));
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < bitmap.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < bitmap.width; ++x) image.pixels.push_back(KeyPixel(row[x]));
  }
  return image;
}

RenderedBitmap Render(const BitmapArtwork& bitmap) {
  KeyedImage drawn = DrawKeyed(bitmap);
  if (bitmap.bits_per_pixel == 24) {
    // Encoded before the return statement, which moves the pixels out of `drawn`.
    std::vector<uint8_t> file = EncodeDib24(drawn);
    return {.shown = std::move(drawn), .file = std::move(file)};
  }
  if (bitmap.bits_per_pixel != 8) {
    throw std::runtime_error("bitmap " + BitmapFileName(bitmap.id, "bmp") +
                             ": bits per pixel must be 8 or 24");
  }
  const IndexedImage indexed = FitPalette(drawn);
  RenderedBitmap rendered{.shown = {.width = indexed.width, .height = indexed.height, .pixels = {}},
                          .file = EncodeDib8(indexed)};
  rendered.shown.pixels.reserve(indexed.indices.size());
  // Colours are read back through the palette, so `shown` has the reduced colours of the file, not
  // the drawn ones. Index 0 yields the key again.
  for (uint8_t index : indexed.indices) rendered.shown.pixels.push_back(indexed.palette[index]);
  return rendered;
}

// Pads to at least four upper-case hex digits: id 0x1F with "png" gives "bitmap_001F.png".
std::string BitmapFileName(uint32_t id, const char* extension) {
  char name[64];
  std::snprintf(name, sizeof name, "bitmap_%04X.%s", unsigned(id), extension);
  return name;
}

void WriteModuleBitmaps(std::span<const BitmapArtwork> bitmaps,
                        const std::filesystem::path& directory, bool png) {
  std::filesystem::create_directories(directory);
  const std::filesystem::path rc_path = directory / "bitmaps.rc";
  std::filesystem::remove(rc_path);

  // Lines are collected in memory and written after the loop, once all the bitmaps they name are
  // in place.
  std::string rc;
  for (const BitmapArtwork& bitmap : bitmaps) {
    const RenderedBitmap rendered = Render(bitmap);
    const std::string file_name = BitmapFileName(bitmap.id, "bmp");
    WriteFileInPlace(directory / file_name, rendered.file.data(), rendered.file.size());
    if (png) WritePng(rendered.shown, directory / BitmapFileName(bitmap.id, "png"));
    char line[128];
    std::snprintf(line, sizeof line, "0x%04X BITMAP \"%s\"\n", unsigned(bitmap.id),
                  file_name.c_str());
    rc += line;
  }
  WriteFileInPlace(rc_path, rc.data(), rc.size());
}

}  // namespace artwork
