// The one home of stb_image_write's code in the host.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/core/host_error.h"
#include "host/core/value_text.h"
#include "host/picture/canvas.h"

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

struct PngFile {
  std::FILE* file;
  bool failed;
};

// The callback has no return value to stop the encoder with, so a short write is remembered in
// `failed` and checked at the end.
void WriteChunk(void* context, void* data, int size) {
  auto* png = static_cast<PngFile*>(context);
  if (std::fwrite(data, 1, size_t(size), png->file) != size_t(size)) png->failed = true;
}

}  // namespace

void WritePng(const Picture& picture, const std::string& path) {
  // Binary mode: a text-mode stream would turn every LF byte into CR LF.
  PngFile png{.file = std::fopen(path.c_str(), "wb"), .failed = false};
  if (png.file == nullptr) {
    throw HostError(ShownPath(path), std::string("cannot write: ") + std::strerror(errno));
  }
  // The last argument is the row stride: rows lie back to back without padding.
  const int written = stbi_write_png_to_func(WriteChunk, &png, picture.width, picture.height, 3,
                                             picture.rgb.data(), picture.width * 3);
  // Closing flushes the buffered bytes, so a full disk may show only here. It runs even when
  // encoding failed, before the file is removed.
  const bool closed = std::fclose(png.file) == 0;
  if (written == 0 || png.failed || !closed) {
    // No partial picture is left at the path.
    std::remove(path.c_str());
    throw HostError(ShownPath(path), "cannot write the PNG");
  }
}
