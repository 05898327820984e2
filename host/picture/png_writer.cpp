#include "host/picture/png_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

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
  // A few rows at a time, filtered into a buffer that stays in the cache,
  // and deflated as one stream: the same bytes as the whole at once.
  constexpr size_t kRowsAtATime = 16;
  std::vector<uint8_t> rows((row + 1) * kRowsAtATime);
  z_stream stream{};
  if (deflateInit(&stream, level) != Z_OK) throw std::runtime_error("cannot compress the picture");
  std::string packed;
  uint8_t out[1 << 16];
  for (int32_t y = 0;;) {
    size_t filled = 0;
    for (; y < picture.height && filled < rows.size(); ++y, filled += row + 1) {
      uint8_t* line = rows.data() + filled;
      line[0] = 2;  // up
      const uint8_t* here = picture.rgb.data() + size_t(y) * row;
      if (y == 0) {
        std::memcpy(line + 1, here, row);
      } else {
        const uint8_t* above = here - row;
        for (size_t i = 0; i < row; ++i) line[1 + i] = static_cast<uint8_t>(here[i] - above[i]);
      }
    }
    const bool last = y == picture.height;
    stream.next_in = rows.data();
    stream.avail_in = static_cast<uInt>(filled);
    int status = Z_OK;
    // Until deflate leaves room in the output: then it took all the input.
    do {
      stream.next_out = out;
      stream.avail_out = sizeof out;
      status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      packed.append(reinterpret_cast<const char*>(out), sizeof out - stream.avail_out);
    } while (status != Z_STREAM_ERROR && stream.avail_out == 0);
    if (status == Z_STREAM_ERROR || (last && status != Z_STREAM_END)) {
      deflateEnd(&stream);
      throw std::runtime_error("cannot compress the picture");
    }
    if (last) break;
  }
  deflateEnd(&stream);

  std::string header;
  Put32(header, static_cast<uint32_t>(picture.width));
  Put32(header, static_cast<uint32_t>(picture.height));
  header += "\x08\x02";  // 8 bits, RGB
  header.append(3, '\0');
  std::string png = "\x89PNG\r\n\x1a\n";
  png.reserve(packed.size() + 64);
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", packed);
  Chunk(png, "IEND", "");
  return png;
}

std::optional<PngSize> WholePngSize(std::string_view bytes) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (!bytes.starts_with(kSignature)) return std::nullopt;
  bytes.remove_prefix(kSignature.size());
  const auto read32 = [](std::string_view at) {
    return uint32_t{static_cast<uint8_t>(at[0])} << 24 |
           uint32_t{static_cast<uint8_t>(at[1])} << 16 |
           uint32_t{static_cast<uint8_t>(at[2])} << 8 | uint32_t{static_cast<uint8_t>(at[3])};
  };
  std::optional<PngSize> size;
  while (bytes.size() >= 12) {
    const uint32_t length = read32(bytes);
    if (length > bytes.size() - 12) return std::nullopt;
    const std::string_view type_and_data = bytes.substr(4, 4 + length);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type_and_data.data()),
                            static_cast<uInt>(type_and_data.size()));
    if (crc != read32(bytes.substr(8 + length))) return std::nullopt;
    const std::string_view type = type_and_data.substr(0, 4);
    if (!size) {
      if (type != "IHDR" || length != 13) return std::nullopt;
      size = PngSize{read32(type_and_data.substr(4)), read32(type_and_data.substr(8))};
    }
    bytes.remove_prefix(12 + length);
    if (type == "IEND") return bytes.empty() ? size : std::nullopt;
  }
  return std::nullopt;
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
