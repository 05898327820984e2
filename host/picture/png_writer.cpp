#include "host/picture/png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

namespace {

void Put32(std::string& out, uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

void Chunk(std::string& out, const char type[4], const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  Put32(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

}  // namespace

std::string EncodePng(const Picture& picture, int level) {
  const size_t row = size_t(picture.width) * 3;
  std::string rows(size_t(picture.height) * (row + 1), '\0');
  for (int32_t y = 0; y < picture.height; ++y) {
    auto* out = reinterpret_cast<uint8_t*>(&rows[size_t(y) * (row + 1)]);
    out[0] = 2;  // up
    const uint8_t* here = picture.rgb.data() + size_t(y) * row;
    if (y == 0) {
      std::memcpy(out + 1, here, row);
    } else {
      const uint8_t* above = here - row;
      for (size_t i = 0; i < row; ++i) out[1 + i] = static_cast<uint8_t>(here[i] - above[i]);
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::string packed(packed_size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()),
                level) != Z_OK) {
    throw std::runtime_error("cannot compress the picture");
  }
  packed.resize(packed_size);

  std::string header;
  Put32(header, static_cast<uint32_t>(picture.width));
  Put32(header, static_cast<uint32_t>(picture.height));
  header += "\x08\x02";  // 8 bits, RGB
  header.append(3, '\0');
  std::string png = "\x89PNG\r\n\x1a\n";
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}

void WritePng(const Picture& picture, const std::string& path) {
  std::string png;
  try {
    png = EncodePng(picture);
  } catch (const std::runtime_error&) {
    throw HostError(ShownPath(path), "cannot write the PNG");
  }
  // Binary mode: a text-mode stream would turn every LF byte into CR LF.
  std::FILE* const file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    throw HostError(ShownPath(path), std::string("cannot write: ") + std::strerror(errno));
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(path.c_str());
    throw HostError(ShownPath(path), "cannot write the PNG");
  }
}
