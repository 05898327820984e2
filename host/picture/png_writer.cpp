/*
 * Turns RGB pixels into PNG bytes, writes them to a file, and checks whether given bytes are a
 * whole PNG. Both encoders share the row filter and the chunk wrapper and differ in how they make
 * the zlib stream: EncodePng deflates the rows in one run, while BandedPng keeps deflated bands
 * between calls and joins them under a header and checksum of its own. That reuse depends on the
 * last picture, the bands and their checksums staying in step.
 */
#include "host/picture/png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>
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

// The length counts the data alone, but the CRC covers type and data, so `start` is taken after
// the length. The pointer is taken only after the appends, which may move the buffer.
void Chunk(std::string& out, const char type[4], const std::string& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  Put32(out, static_cast<uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

// The PNG's chunks around `zlib`, the image data as one zlib stream.
std::string PngOf(const Picture& picture, const std::string& zlib) {
  std::string header;
  Put32(header, static_cast<uint32_t>(picture.width));
  Put32(header, static_cast<uint32_t>(picture.height));
  header += "\x08\x02";  // 8 bits, RGB
  // Compression, filter and interlace methods, all 0, bringing the header to 13 bytes. They are
  // appended by count because a literal would end at its first zero.
  header.append(3, '\0');
  std::string png = "\x89PNG\r\n\x1a\n";
  // The signature (8), three chunks' framing (12 each) and the header data (13) come to 57 bytes
  // beside the image data, so 64 spares a reallocation.
  png.reserve(zlib.size() + 64);
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", zlib);
  Chunk(png, "IEND", "");
  return png;
}

// Row `y` filtered "up" into `line`: its filter byte, then each byte less
// the one above it (the row itself for the first).
void FilterRow(const Picture& picture, int32_t y, uint8_t* line) {
  const size_t row = size_t(picture.width) * 3;
  line[0] = 2;  // up
  const uint8_t* here = picture.rgb.data() + size_t(y) * row;
  if (y == 0) {
    std::memcpy(line + 1, here, row);
  } else {
    const uint8_t* above = here - row;
    // The difference wraps modulo 256, as a PNG reader's addition does: 10 under 12 is stored as
    // 254.
    for (size_t i = 0; i < row; ++i) line[1 + i] = static_cast<uint8_t>(here[i] - above[i]);
  }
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
      FilterRow(picture, y, rows.data() + filled);
    }
    // True in the same pass that filters the last rows, so these go in with Z_FINISH: 33 rows take
    // passes of 16, 16 and 1.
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

  return PngOf(picture, packed);
}

std::optional<PngSize> WholePngSize(std::string_view bytes) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (!bytes.starts_with(kSignature)) return std::nullopt;
  bytes.remove_prefix(kSignature.size());
  const auto read32 = [](std::string_view at) {
    // Through uint8_t first: where char is signed, a byte such as 0x89 would otherwise spread ones
    // over the higher bits.
    return uint32_t{static_cast<uint8_t>(at[0])} << 24 |
           uint32_t{static_cast<uint8_t>(at[1])} << 16 |
           uint32_t{static_cast<uint8_t>(at[2])} << 8 | uint32_t{static_cast<uint8_t>(at[3])};
  };
  std::optional<PngSize> size;
  while (bytes.size() >= 12) {
    const uint32_t length = read32(bytes);
    // The loop condition keeps the subtraction from wrapping. 12 is a chunk's length, type and
    // CRC, so passing this test means the CRC read below lies inside the bytes.
    if (length > bytes.size() - 12) return std::nullopt;
    const std::string_view type_and_data = bytes.substr(4, 4 + length);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type_and_data.data()),
                            static_cast<uInt>(type_and_data.size()));
    if (crc != read32(bytes.substr(8 + length))) return std::nullopt;
    const std::string_view type = type_and_data.substr(0, 4);
    // Only the first chunk gets here with no size yet, so a size is known by the time IEND is met.
    if (!size) {
      if (type != "IHDR" || length != 13) return std::nullopt;
      size = PngSize{read32(type_and_data.substr(4)), read32(type_and_data.substr(8))};
    }
    bytes.remove_prefix(12 + length);
    if (type == "IEND") return bytes.empty() ? size : std::nullopt;
  }
  // Too few bytes remain for another chunk and no IEND was seen: the file was cut short.
  return std::nullopt;
}

void WritePng(const Picture& picture, const std::string& path) {
  std::string png;
  try {
    // Encoded before the file is opened, so a zlib failure leaves a file already at `path`
    // untouched.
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
  // Closing flushes what fwrite only buffered, so a full disk may show first here; either failure
  // removes the partial file.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::remove(path.c_str());
    throw HostError(ShownPath(path), "cannot write the PNG");
  }
}

BandedPng::BandedPng() {
  auto* stream = new z_stream{};
  // Raw deflate: the zlib header and checksum are written around the bands.
  if (deflateInit2(stream, kPngLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    // The destructor does not run when a constructor throws, so the stream is freed here. It lives
    // on the heap because zlib's state points back to its z_stream: a move may hand over the
    // pointer but not relocate the struct.
    delete stream;
    throw std::runtime_error("cannot compress the picture");
  }
  stream_ = stream;
}

BandedPng::~BandedPng() {
  if (stream_ == nullptr) return;
  deflateEnd(static_cast<z_stream*>(stream_));
  delete static_cast<z_stream*>(stream_);
}

BandedPng::BandedPng(BandedPng&& other) noexcept
    : stream_(other.stream_),
      last_(std::move(other.last_)),
      bands_(std::move(other.bands_)),
      filtered_(std::move(other.filtered_)),
      deflated_(other.deflated_) {
  other.stream_ = nullptr;
}

// Swapping leaves this object's former stream with `other`, whose destructor frees it.
BandedPng& BandedPng::operator=(BandedPng&& other) noexcept {
  std::swap(stream_, other.stream_);
  std::swap(last_, other.last_);
  std::swap(bands_, other.bands_);
  std::swap(filtered_, other.filtered_);
  deflated_ = other.deflated_;
  return *this;
}

std::string BandedPng::Encode(const Picture& picture) {
  auto* stream = static_cast<z_stream*>(stream_);
  const size_t row = size_t(picture.width) * 3;
  const bool same_size = last_.width == picture.width && last_.height == picture.height;
  // Rounded up: 40 rows make 3 bands, the last of 8 rows.
  const size_t count = (size_t(picture.height) + kRows - 1) / kRows;
  if (!same_size) bands_.assign(count, Band{});
  filtered_.resize((row + 1) * kRows);
  deflated_ = 0;
  const auto row_changed = [&](int32_t y) {
    return std::memcmp(picture.rgb.data() + size_t(y) * row, last_.rgb.data() + size_t(y) * row,
                       row) != 0;
  };
  for (size_t b = 0; b < count; ++b) {
    const int32_t first = static_cast<int32_t>(b) * kRows;
    const int32_t end = std::min(picture.height, first + kRows);
    bool changed = !same_size;
    // Starts one row early because the band's first row is filtered against it: a change in row 31
    // renews both band 1 (rows 16 to 31) and band 2. With a new size nothing is compared, as last_
    // has other dimensions.
    for (int32_t y = std::max(0, first - 1); !changed && y < end; ++y) changed = row_changed(y);
    if (!changed) continue;
    ++deflated_;
    const size_t length = size_t(end - first) * (row + 1);
    for (int32_t y = first; y < end; ++y) {
      FilterRow(picture, y, filtered_.data() + size_t(y - first) * (row + 1));
    }
    Band& band = bands_[b];
    band.length = length;
    band.adler = static_cast<uint32_t>(adler32(1, filtered_.data(), static_cast<uInt>(length)));
    band.packed.clear();
    // Resetting drops the history of earlier bands, so a band's bytes depend on its own filtered
    // rows alone and can be reused beside changed neighbours.
    if (deflateReset(stream) != Z_OK) throw std::runtime_error("cannot compress the picture");
    stream->next_in = filtered_.data();
    stream->avail_in = static_cast<uInt>(length);
    uint8_t out[1 << 15];
    int status = Z_OK;
    // A full flush ends the band on a byte with nothing of it held back.
    do {
      stream->next_out = out;
      stream->avail_out = sizeof out;
      status = deflate(stream, Z_FULL_FLUSH);
      band.packed.append(reinterpret_cast<const char*>(out), sizeof out - stream->avail_out);
    } while (status == Z_OK && stream->avail_out == 0);
    // Z_BUF_ERROR is no failure here: when the output was filled exactly, the extra call may find
    // nothing left to do.
    if (status != Z_OK && status != Z_BUF_ERROR) {
      throw std::runtime_error("cannot compress the picture");
    }
  }
  last_ = picture;

  // The zlib stream: its header (deflate, a 32 KiB window, the check bits),
  // the bands, an empty final block, the checksum of every filtered row.
  std::string zlib = "\x78\x01";
  size_t packed = 0;
  for (const Band& band : bands_) packed += band.packed.size();
  // The 8 bytes are the header (2), the final block (2) and the checksum (4).
  zlib.reserve(packed + 8);
  uLong adler = adler32(0, nullptr, 0);
  for (const Band& band : bands_) {
    zlib += band.packed;
    // Combines the checksums from the bands' lengths alone, so kept bands need not be filtered
    // again.
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
  }
  zlib += std::string("\x03\x00", 2);
  Put32(zlib, static_cast<uint32_t>(adler));
  return PngOf(picture, zlib);
}
