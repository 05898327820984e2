// What the artwork tests share: the tool's files for a gauge, drawn once per
// test process, read back as the resource compiler and the host read them.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <ostream>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "artwork/needle_placement.h"
#include "artwork/palette.h"
#include "artwork/render.h"
#include "gauges/HVRMapswitch1/artwork.h"
#include "gauges/shared/engine_rpm_artwork.h"
#include "gauges/shared/engine_temperature_artwork.h"
#include "tests/expectations/expect_text.h"
#include "tools/artwork/registry.h"

namespace artwork_test {

namespace fs = std::filesystem;
using artwork::BitmapArtwork;
using artwork::BitmapRole;

namespace fs = std::filesystem;
using artwork::BitmapArtwork;
using artwork::BitmapRole;

// A file that cannot be opened gives an empty vector, not a failure; the checked reads in DibFile
// then throw.
inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Pads to four upper-case digits, so 0x1A gives 001A; the bitmap file names are built from this
// form.
inline std::string HexId(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", unsigned(id));
  return text;
}

// Made under the test temporary directory, removed when the process ends.
inline fs::path NewScratchDirectory() {
  struct Made {
    std::vector<fs::path> directories;
    ~Made() {
      for (const fs::path& directory : directories) fs::remove_all(directory);
    }
  };
  // Static, so its destructor removes the directories at process exit, after the tests that share
  // them have run.
  static Made made;
  std::string pattern = (fs::path(testing::TempDir()) / "artwork_tests_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so pattern holds the real directory name from here on.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  made.directories.push_back(pattern);
  return pattern;
}

struct ToolRun {
  int exit_status;
  std::string error_output;
};

// The command goes through the shell. The tool and error file are quoted here, but the caller must
// quote paths inside arguments, and no path may contain a single quote. The status is -1 when the
// shell did not exit normally.
inline ToolRun RunTool(const std::string& arguments, const fs::path& error_file) {
  const std::string command =
      std::string("'") + GAUGE_ARTWORK_TOOL + "' " + arguments + " 2>'" + error_file.string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(error_file)};
}

// The tool's output for one gauge, drawn once per test process and run;
// run 1 is drawn only by the tests that compare two runs.
inline fs::path GaugeDirectory(const GaugeArtwork& gauge, int run = 0) {
  static std::map<std::pair<std::string, int>, fs::path> drawn;
  const auto key = std::make_pair(std::string(gauge.gauge_name), run);
  if (auto found = drawn.find(key); found != drawn.end()) return found->second;
  const fs::path scratch = NewScratchDirectory();
  // The output goes one level below the scratch directory, so the stderr file beside it never
  // shows up when a test lists the tool's files.
  const fs::path directory = scratch / gauge.gauge_name;
  const ToolRun tool =
      RunTool(std::string(gauge.gauge_name) + " '" + directory.string() + "'", scratch / "stderr");
  EXPECT_EQ(tool.exit_status, 0) << gauge.gauge_name << ": " << tool.error_output;
  // Stored even after a failed run: the failure is reported once, and later callers get the same
  // incomplete directory.
  return drawn[key] = directory;
}

// Little-endian reads; at() throws on a truncated file rather than reading past its end. Bytes 36
// 04 (hex) give 0x0436, or 1078.
inline uint32_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes.at(at)} | uint32_t{bytes.at(at + 1)} << 8;
}
inline uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return Le16(bytes, at) | Le16(bytes, at + 2) << 16;
}

struct Colour {
  int r, g, b;
  bool IsPureBlack() const { return r == 0 && g == 0 && b == 0; }
  // The weights add up to 1, so the result stays on the channels' 0 to 255 scale.
  double Luminance() const { return 0.299 * r + 0.587 * g + 0.114 * b; }
};

// A bitmap file decoded from its own header fields, rows addressed top-down.
class DibFile {
 public:
  explicit DibFile(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  uint32_t Field16(size_t at) const { return Le16(bytes_, at); }
  uint32_t Field32(size_t at) const { return Le32(bytes_, at); }
  int Width() const { return int(Field32(18)); }
  int Height() const { return int(Field32(22)); }
  int BitsPerPixel() const { return int(Field16(28)); }
  // Rows are padded to whole 4-byte units: 5 pixels at 24 bits are 120 bits, rounded up to 4
  // units, so 16 bytes for 15 used.
  size_t Stride() const { return (size_t(Width()) * size_t(BitsPerPixel()) + 31) / 32 * 4; }

  Colour PaletteEntry(int index) const {
    // The palette follows 54 bytes of headers (14 and 40), four bytes an entry in the order blue,
    // green, red, reserved. Entry 2 starts at byte 62.
    const size_t at = 54 + 4 * size_t(index);
    return {bytes_.at(at + 2), bytes_.at(at + 1), bytes_.at(at)};
  }
  uint8_t PaletteReserved(int index) const { return bytes_.at(54 + 4 * size_t(index) + 3); }

  size_t RowStart(int y) const {
    // Field 10 is the offset of the pixel data. With height 100 and stride 16, row 99 starts right
    // there and row 0 starts 1584 bytes later.
    return Field32(10) + size_t(Height() - 1 - y) * Stride();  // stored bottom-up
  }
  // Meaningful only at 8 bits per pixel, where one byte is one palette index.
  int Index(int x, int y) const { return bytes_.at(RowStart(y) + size_t(x)); }
  // Every depth other than 8 is read as 24 bits. x is not checked against the width: a value too
  // large reads padding or a neighbouring row.
  Colour Pixel(int x, int y) const {
    if (BitsPerPixel() == 8) return PaletteEntry(Index(x, y));
    const size_t at = RowStart(y) + 3 * size_t(x);
    return {bytes_.at(at + 2), bytes_.at(at + 1), bytes_.at(at)};
  }

 private:
  std::vector<uint8_t> bytes_;
};

inline const GaugeArtwork& Registered(std::string_view gauge_name) {
  const GaugeArtwork* gauge = artwork::FindGauge(gauge_name);
  if (gauge == nullptr) {
    // A non-fatal failure: the test is marked failed but goes on with the first registered gauge,
    // so the returned reference is valid as long as the registry is not empty.
    ADD_FAILURE() << gauge_name << " is not registered";
    return artwork::RegisteredGauges().front();
  }
  return *gauge;
}

// Only for needle gauges, since needle_gauge is dereferenced without a null check.
inline DibFile FaceOf(const GaugeArtwork& gauge) {
  return DibFile(ReadBytes(GaugeDirectory(gauge) /
                           ("bitmap_" + HexId(gauge.needle_gauge->face_bitmap) + ".bmp")));
}

// The largest difference in one channel, not a sum: (10,20,30) against (12,15,30) gives 5.
inline int ChannelDistance(Colour a, Colour b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Every registered gauge, as a test parameter.
struct GaugeCase {
  const GaugeArtwork* gauge;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in GaugeCase's namespace to
// print the gauge name instead of raw bytes.
inline void PrintTo(const GaugeCase& c, std::ostream* out) { *out << c.gauge->gauge_name; }

template <typename Keep>
std::vector<GaugeCase> RegisteredGauges(Keep keep) {
  std::vector<GaugeCase> gauges;
  for (const GaugeArtwork& gauge : artwork::RegisteredGauges()) {
    // Keeps the address of the registry's own element, so the registry must outlive the test
    // parameters.
    if (keep(gauge)) gauges.push_back({&gauge});
  }
  return gauges;
}

// The gauge name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
inline std::string GaugeCaseName(const testing::TestParamInfo<GaugeCase>& info) {
  return info.param.gauge->gauge_name;
}

class RegisteredGauge : public testing::TestWithParam<GaugeCase> {
 protected:
  const GaugeArtwork& Gauge() const { return *GetParam().gauge; }
};

}  // namespace artwork_test
