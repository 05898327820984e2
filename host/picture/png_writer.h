// The host's one PNG encoder, for `render`, the gallery and the preview:
// 8-bit RGB, every row filtered "up" (zeros wherever the row above is the
// same, as most of a gauge face is), one zlib stream at kPngLevel. The
// level is the bench's choice (`gaugehost bench --png` times every level on
// the example panel): past it, each level costs more time than it saves
// bytes. The same pixels always give the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/picture/canvas.h"

inline constexpr int kPngLevel = 2;

// The PNG file's bytes; throws std::runtime_error when zlib fails.
std::string EncodePng(const Picture& picture, int level = kPngLevel);

struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};
// The width and height of a whole PNG file: its signature, IHDR first, every
// chunk whole with its CRC right, IEND last and nothing after it; nullopt
// for anything else (a file cut short, bytes that only begin as a PNG).
std::optional<PngSize> WholePngSize(std::string_view bytes);

// The PNG of a picture drawn again and again, of which only some rows
// change from one picture to the next (the preview's tiles, as needles
// turn): the same 8-bit RGB rows filtered "up" at kPngLevel, but deflated
// in bands of kRows rows, each band a stream of its own ended by a flush,
// so that a band none of whose rows (nor the row above it, which its first
// row's filter reads) changed keeps its bytes from the last picture. The
// same pixels always give the same bytes, whatever came before; a band
// costs a few bytes more than one stream would.
class BandedPng {
 public:
  static constexpr int32_t kRows = 16;

  BandedPng();
  ~BandedPng();
  BandedPng(const BandedPng&) = delete;
  BandedPng& operator=(const BandedPng&) = delete;
  BandedPng(BandedPng&&) noexcept;
  BandedPng& operator=(BandedPng&&) noexcept;

  // Throws std::runtime_error when zlib fails.
  std::string Encode(const Picture& picture);
  // How many bands the last Encode deflated anew.
  size_t deflated() const { return deflated_; }

 private:
  struct Band {
    std::string packed;  // its rows, filtered and deflated, ended by a flush
    uint32_t adler = 1;  // of its filtered rows
    size_t length = 0;   // of its filtered rows
  };
  void* stream_ = nullptr;  // zlib's z_stream, raw deflate
  Picture last_;            // as last encoded
  std::vector<Band> bands_;
  std::vector<uint8_t> filtered_;
  size_t deflated_ = 0;
};
