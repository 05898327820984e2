// Checks the files gauge-artwork writes for every registered gauge, read back
// as the resource compiler and the host read them, plus the needle placement
// rule the dials are drawn with.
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
#include "tools/artwork/registry.h"

namespace {

namespace fs = std::filesystem;
using artwork::BitmapArtwork;
using artwork::BitmapRole;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string HexId(uint32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", unsigned(id));
  return text;
}

// Made under the test temporary directory, removed when the process ends.
fs::path NewScratchDirectory() {
  struct Made {
    std::vector<fs::path> directories;
    ~Made() {
      for (const fs::path& directory : directories) fs::remove_all(directory);
    }
  };
  static Made made;
  std::string pattern = (fs::path(testing::TempDir()) / "artwork_tests_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
  made.directories.push_back(pattern);
  return pattern;
}

struct ToolRun {
  int exit_status;
  std::string error_output;
};

ToolRun RunTool(const std::string& arguments, const fs::path& error_file) {
  const std::string command =
      std::string("'") + GAUGE_ARTWORK_TOOL + "' " + arguments + " 2>'" + error_file.string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(error_file)};
}

// The tool's output for one gauge, drawn once per test process and run;
// run 1 is drawn only by the tests that compare two runs.
fs::path GaugeDirectory(const GaugeArtwork& gauge, int run = 0) {
  static std::map<std::pair<std::string, int>, fs::path> drawn;
  const auto key = std::make_pair(std::string(gauge.gauge_name), run);
  if (auto found = drawn.find(key); found != drawn.end()) return found->second;
  const fs::path scratch = NewScratchDirectory();
  const fs::path directory = scratch / gauge.gauge_name;
  const ToolRun tool =
      RunTool(std::string(gauge.gauge_name) + " '" + directory.string() + "'", scratch / "stderr");
  EXPECT_EQ(tool.exit_status, 0) << gauge.gauge_name << ": " << tool.error_output;
  return drawn[key] = directory;
}

uint32_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes.at(at)} | uint32_t{bytes.at(at + 1)} << 8;
}
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return Le16(bytes, at) | Le16(bytes, at + 2) << 16;
}

struct Colour {
  int r, g, b;
  bool IsPureBlack() const { return r == 0 && g == 0 && b == 0; }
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
  size_t Stride() const { return (size_t(Width()) * size_t(BitsPerPixel()) + 31) / 32 * 4; }

  Colour PaletteEntry(int index) const {
    const size_t at = 54 + 4 * size_t(index);
    return {bytes_.at(at + 2), bytes_.at(at + 1), bytes_.at(at)};
  }
  uint8_t PaletteReserved(int index) const { return bytes_.at(54 + 4 * size_t(index) + 3); }

  size_t RowStart(int y) const {
    return Field32(10) + size_t(Height() - 1 - y) * Stride();  // stored bottom-up
  }
  int Index(int x, int y) const { return bytes_.at(RowStart(y) + size_t(x)); }
  Colour Pixel(int x, int y) const {
    if (BitsPerPixel() == 8) return PaletteEntry(Index(x, y));
    const size_t at = RowStart(y) + 3 * size_t(x);
    return {bytes_.at(at + 2), bytes_.at(at + 1), bytes_.at(at)};
  }

 private:
  std::vector<uint8_t> bytes_;
};

// --- Every bitmap of every registered gauge -----------------------------------

struct BitmapCase {
  const GaugeArtwork* gauge;
  const BitmapArtwork* bitmap;
};
void PrintTo(const BitmapCase& c, std::ostream* out) {
  *out << c.gauge->gauge_name << " bitmap 0x" << HexId(c.bitmap->id);
}

template <typename Keep>
std::vector<BitmapCase> RegisteredBitmaps(Keep keep) {
  std::vector<BitmapCase> cases;
  for (const GaugeArtwork& gauge : artwork::RegisteredGauges()) {
    for (const BitmapArtwork& bitmap : gauge.bitmaps) {
      if (keep(bitmap)) cases.push_back({&gauge, &bitmap});
    }
  }
  return cases;
}

class RegisteredBitmap : public testing::TestWithParam<BitmapCase> {
 protected:
  const BitmapArtwork& Artwork() const { return *GetParam().bitmap; }
  fs::path FilePath() const {
    return GaugeDirectory(*GetParam().gauge) / ("bitmap_" + HexId(Artwork().id) + ".bmp");
  }
  DibFile File() const { return DibFile(ReadBytes(FilePath())); }
};

TEST_P(RegisteredBitmap, HeadersDescribeAnUncompressedBottomUpBitmap) {
  const DibFile file = File();
  const BitmapArtwork& artwork = Artwork();
  ASSERT_GE(file.bytes().size(), 54u) << FilePath();
  const bool paletted = artwork.bits_per_pixel == 8;
  const uint32_t palette_bytes = paletted ? 256 * 4 : 0;
  const uint32_t stride =
      (uint32_t(artwork.width) * uint32_t(artwork.bits_per_pixel) + 31) / 32 * 4;
  const uint32_t image_size = stride * uint32_t(artwork.height);

  EXPECT_EQ(file.bytes()[0], 'B');
  EXPECT_EQ(file.bytes()[1], 'M');
  EXPECT_EQ(file.Field32(2), file.bytes().size());
  EXPECT_EQ(file.Field32(6), 0u);
  EXPECT_EQ(file.Field32(10), 54 + palette_bytes);
  EXPECT_EQ(file.Field32(14), 40u);
  EXPECT_EQ(file.Field32(18), uint32_t(artwork.width));
  EXPECT_EQ(file.Field32(22), uint32_t(artwork.height));  // positive: bottom-up
  EXPECT_EQ(file.Field16(26), 1u);
  EXPECT_EQ(file.Field16(28), uint32_t(artwork.bits_per_pixel));
  EXPECT_EQ(file.Field32(30), 0u);
  EXPECT_EQ(file.Field32(34), image_size);
  EXPECT_EQ(file.Field32(38), 2835u);
  EXPECT_EQ(file.Field32(42), 2835u);
  EXPECT_EQ(file.Field32(46), paletted ? 256u : 0u);
  EXPECT_EQ(file.Field32(50), 0u);
  EXPECT_EQ(file.bytes().size(), 54 + palette_bytes + image_size);
}

TEST_P(RegisteredBitmap, RowPaddingIsZero) {
  const DibFile file = File();
  const size_t used = size_t(file.Width()) * size_t(file.BitsPerPixel()) / 8;
  for (int y = 0; y < file.Height(); ++y) {
    for (size_t at = used; at < file.Stride(); ++at) {
      ASSERT_EQ(file.bytes().at(file.RowStart(y) + at), 0) << "row " << y;
    }
  }
}

class PalettedBitmap : public RegisteredBitmap {};

TEST_P(PalettedBitmap, PaletteReservesPureBlackForTransparency) {
  const DibFile file = File();
  EXPECT_TRUE(file.PaletteEntry(0).IsPureBlack());
  for (int index = 0; index < 256; ++index) {
    EXPECT_EQ(file.PaletteReserved(index), 0) << "entry " << index;
    // So a black pixel is always index 0, whatever the picture.
    if (index > 0) EXPECT_FALSE(file.PaletteEntry(index).IsPureBlack()) << "entry " << index;
  }
}

class FaceBitmap : public RegisteredBitmap {};

TEST_P(FaceBitmap, HasNoTransparentPixel) {
  const DibFile file = File();
  for (int y = 0; y < file.Height(); ++y) {
    for (int x = 0; x < file.Width(); ++x) {
      ASSERT_FALSE(file.Pixel(x, y).IsPureBlack()) << "at " << x << "," << y;
    }
  }
}

class NeedleBitmap : public RegisteredBitmap {};

TEST_P(NeedleBitmap, IsDrawnOnATransparentBackground) {
  const NeedleGaugeDescription* gauge = GetParam().gauge->needle_gauge;
  ASSERT_NE(gauge, nullptr) << "a needle bitmap belongs to a needle gauge";
  const DibFile file = File();
  const int last_x = file.Width() - 1;
  const int last_y = file.Height() - 1;
  auto transparent = [&](int x, int y) {
    if (file.BitsPerPixel() == 8) return file.Index(x, y) == 0;
    return file.Pixel(x, y).IsPureBlack();
  };
  // The border, except where the tip meets the right-hand end.
  for (int x = 0; x <= last_x; ++x) {
    EXPECT_TRUE(transparent(x, 0)) << "top row, x " << x;
    EXPECT_TRUE(transparent(x, last_y)) << "bottom row, x " << x;
  }
  for (int y = 0; y <= last_y; ++y) EXPECT_TRUE(transparent(0, y)) << "left column, y " << y;

  // The hub covers the pivot and the pointer runs unbroken to the tip.
  const PixelPoint pivot = gauge->needle_pivot;
  for (int x = pivot.x; x <= last_x - 2; ++x) {
    EXPECT_FALSE(file.Pixel(x, pivot.y).IsPureBlack()) << "centre line, x " << x;
  }
}

// The host turns the bitmap about the pivot, so the hub must cover it all
// round and the pointer's centre line must run through it; a pointer off its
// axis reads wrong everywhere but at one angle.
TEST_P(NeedleBitmap, PointerRunsThroughTheHubOverThePivot) {
  const PixelPoint pivot = GetParam().gauge->needle_gauge->needle_pivot;
  const DibFile file = File();
  constexpr int kAroundPivot = 3;
  for (int dy = -kAroundPivot; dy <= kAroundPivot; ++dy) {
    for (int dx = -kAroundPivot; dx <= kAroundPivot; ++dx) {
      EXPECT_FALSE(file.Pixel(pivot.x + dx, pivot.y + dy).IsPureBlack())
          << "at " << pivot.x + dx << "," << pivot.y + dy;
    }
  }
  // Halfway out and near the tip, the drawn rows straddle the pivot's row.
  for (const int x : {(pivot.x + file.Width()) / 2, file.Width() - 6}) {
    int top = file.Height(), bottom = -1;
    for (int y = 0; y < file.Height(); ++y) {
      if (file.Pixel(x, y).IsPureBlack()) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
    ASSERT_LE(top, bottom) << "nothing drawn in column " << x;
    EXPECT_LE(std::abs((top + bottom) / 2.0 - pivot.y), 1.0)
        << "column " << x << " drawn from row " << top << " to " << bottom;
  }
}

class IconFrameBitmap : public RegisteredBitmap {};

// The host draws a frame over the face wherever it is not pure black: the
// border stays black, and so does nothing inside the moving part, where the
// face would show through it.
TEST_P(IconFrameBitmap, IsTransparentButForOneSolidPart) {
  const DibFile file = File();
  const int width = file.Width(), height = file.Height();
  std::vector<bool> reached(size_t(width) * size_t(height), false);
  std::vector<std::pair<int, int>> open;
  auto visit = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    const size_t at = size_t(y) * size_t(width) + size_t(x);
    if (reached[at] || !file.Pixel(x, y).IsPureBlack()) return;
    reached[at] = true;
    open.emplace_back(x, y);
  };
  for (int x = 0; x < width; ++x) {
    EXPECT_TRUE(file.Pixel(x, 0).IsPureBlack()) << "top row, x " << x;
    EXPECT_TRUE(file.Pixel(x, height - 1).IsPureBlack()) << "bottom row, x " << x;
    visit(x, 0);
    visit(x, height - 1);
  }
  for (int y = 0; y < height; ++y) {
    EXPECT_TRUE(file.Pixel(0, y).IsPureBlack()) << "left column, y " << y;
    EXPECT_TRUE(file.Pixel(width - 1, y).IsPureBlack()) << "right column, y " << y;
    visit(0, y);
    visit(width - 1, y);
  }
  while (!open.empty()) {
    const auto [x, y] = open.back();
    open.pop_back();
    visit(x + 1, y);
    visit(x - 1, y);
    visit(x, y + 1);
    visit(x, y - 1);
  }
  int drawn = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!file.Pixel(x, y).IsPureBlack()) {
        ++drawn;
      } else {
        EXPECT_TRUE(reached[size_t(y) * size_t(width) + size_t(x)])
            << "a transparent hole at " << x << "," << y;
      }
    }
  }
  EXPECT_GT(drawn, 0);
}

std::string BitmapCaseName(const testing::TestParamInfo<BitmapCase>& info) {
  return std::string(info.param.gauge->gauge_name) + "_" + HexId(info.param.bitmap->id);
}

INSTANTIATE_TEST_SUITE_P(AllGauges, RegisteredBitmap,
                         testing::ValuesIn(RegisteredBitmaps([](auto&) { return true; })),
                         BitmapCaseName);
INSTANTIATE_TEST_SUITE_P(AllGauges, PalettedBitmap,
                         testing::ValuesIn(RegisteredBitmaps([](const BitmapArtwork& bitmap) {
                           return bitmap.bits_per_pixel == 8;
                         })),
                         BitmapCaseName);
INSTANTIATE_TEST_SUITE_P(AllGauges, FaceBitmap,
                         testing::ValuesIn(RegisteredBitmaps([](const BitmapArtwork& bitmap) {
                           return bitmap.role == BitmapRole::kFace;
                         })),
                         BitmapCaseName);
INSTANTIATE_TEST_SUITE_P(AllGauges, NeedleBitmap,
                         testing::ValuesIn(RegisteredBitmaps([](const BitmapArtwork& bitmap) {
                           return bitmap.role == BitmapRole::kNeedle;
                         })),
                         BitmapCaseName);

INSTANTIATE_TEST_SUITE_P(AllGauges, IconFrameBitmap,
                         testing::ValuesIn(RegisteredBitmaps([](const BitmapArtwork& bitmap) {
                           return bitmap.role == BitmapRole::kIconFrame;
                         })),
                         BitmapCaseName);

// --- Every registered gauge ---------------------------------------------------

struct GaugeCase {
  const GaugeArtwork* gauge;
};
void PrintTo(const GaugeCase& c, std::ostream* out) { *out << c.gauge->gauge_name; }

class RegisteredGauge : public testing::TestWithParam<GaugeCase> {
 protected:
  const GaugeArtwork& Gauge() const { return *GetParam().gauge; }
};

TEST_P(RegisteredGauge, ResourceScriptListsEveryBitmapInOrder) {
  const GaugeArtwork& gauge = Gauge();
  std::istringstream script(ReadText(GaugeDirectory(gauge) / "bitmaps.rc"));
  const std::regex line_form(R"re(0x([0-9A-Fa-f]+) BITMAP "([^"/\\]+)")re");
  std::string line;
  size_t listed = 0;
  while (std::getline(script, line)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
    ASSERT_LT(listed, gauge.bitmaps.size()) << line;
    EXPECT_EQ(std::stoul(match[1].str(), nullptr, 16), gauge.bitmaps[listed].id) << line;
    EXPECT_TRUE(fs::is_regular_file(GaugeDirectory(gauge) / match[2].str())) << line;
    ++listed;
  }
  EXPECT_EQ(listed, gauge.bitmaps.size());
}

TEST_P(RegisteredGauge, TwoRunsWriteTheSameBytes) {
  const GaugeArtwork& gauge = Gauge();
  const fs::path first = GaugeDirectory(gauge);
  const fs::path second = GaugeDirectory(gauge, 1);
  size_t compared = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(first)) {
    const fs::path name = entry.path().filename();
    EXPECT_EQ(ReadBytes(entry.path()), ReadBytes(second / name)) << name;
    ++compared;
  }
  EXPECT_EQ(compared, gauge.bitmaps.size() + 1);  // the bitmaps and bitmaps.rc
}

class NeedleGauge : public RegisteredGauge {};

TEST_P(NeedleGauge, BitmapsAreTheOnesItsRecordsName) {
  const GaugeArtwork& gauge = Gauge();
  std::map<uint32_t, BitmapRole> roles;
  for (const BitmapArtwork& bitmap : gauge.bitmaps) roles[bitmap.id] = bitmap.role;
  ASSERT_TRUE(roles.contains(gauge.needle_gauge->face_bitmap));
  ASSERT_TRUE(roles.contains(gauge.needle_gauge->needle_bitmap));
  EXPECT_EQ(roles[gauge.needle_gauge->face_bitmap], BitmapRole::kFace);
  EXPECT_EQ(roles[gauge.needle_gauge->needle_bitmap], BitmapRole::kNeedle);
}

// A calibration point must sit on a mark: its face pixel stands out from the
// dial a few pixels to either side of it, along the scale.
TEST_P(NeedleGauge, CalibrationPointsLieOnMarksOfTheFace) {
  const GaugeArtwork& gauge = Gauge();
  const NeedleGaugeDescription& needle = *gauge.needle_gauge;
  const DibFile face(
      ReadBytes(GaugeDirectory(gauge) / ("bitmap_" + HexId(needle.face_bitmap) + ".bmp")));
  constexpr double kAside = 8.0;  // pixels along the scale
  constexpr double kMinimumContrast = 100.0;
  for (uint32_t i = 0; i < needle.calibration_count; ++i) {
    const NonlinearityPoint& point = needle.calibration[i];
    const double angle = needle_placement::PointAngle(needle.needle_position, point);
    const double on_mark = face.Pixel(point.x, point.y).Luminance();
    for (double side : {-1.0, 1.0}) {
      const int x = int(std::lround(point.x - side * kAside * std::sin(angle)));
      const int y = int(std::lround(point.y + side * kAside * std::cos(angle)));
      EXPECT_GT(std::abs(on_mark - face.Pixel(x, y).Luminance()), kMinimumContrast)
          << "value " << point.value << " at " << point.x << "," << point.y << " against " << x
          << "," << y;
    }
  }
}

template <typename Keep>
std::vector<GaugeCase> RegisteredGauges(Keep keep) {
  std::vector<GaugeCase> gauges;
  for (const GaugeArtwork& gauge : artwork::RegisteredGauges()) {
    if (keep(gauge)) gauges.push_back({&gauge});
  }
  return gauges;
}

std::string GaugeCaseName(const testing::TestParamInfo<GaugeCase>& info) {
  return info.param.gauge->gauge_name;
}

INSTANTIATE_TEST_SUITE_P(AllGauges, RegisteredGauge,
                         testing::ValuesIn(RegisteredGauges([](auto&) { return true; })),
                         GaugeCaseName);
INSTANTIATE_TEST_SUITE_P(AllGauges, NeedleGauge,
                         testing::ValuesIn(RegisteredGauges([](const GaugeArtwork& gauge) {
                           return gauge.needle_gauge != nullptr;
                         })),
                         GaugeCaseName);

// --- Marks the calibration does not pin down ------------------------------------

const GaugeArtwork& Registered(std::string_view gauge_name) {
  const GaugeArtwork* gauge = artwork::FindGauge(gauge_name);
  if (gauge == nullptr) {
    ADD_FAILURE() << gauge_name << " is not registered";
    return artwork::RegisteredGauges().front();
  }
  return *gauge;
}

DibFile FaceOf(const GaugeArtwork& gauge) {
  return DibFile(ReadBytes(GaugeDirectory(gauge) /
                           ("bitmap_" + HexId(gauge.needle_gauge->face_bitmap) + ".bmp")));
}

int ChannelDistance(Colour a, Colour b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Looks at a dial along one direction from the needle's position, at the
// radius of its calibration points, where every long mark crosses.
class DialLine {
 public:
  explicit DialLine(const GaugeArtwork& gauge)
      : needle_(*gauge.needle_gauge), face_(FaceOf(gauge)) {
    for (uint32_t i = 0; i < needle_.calibration_count; ++i) {
      const NonlinearityPoint& point = needle_.calibration[i];
      radius_ +=
          std::hypot(point.x - needle_.needle_position.x, point.y - needle_.needle_position.y) /
          needle_.calibration_count;
    }
  }

  // `along` pixels to the clockwise side of the line, at the scale's radius.
  Colour At(double angle, double along = 0.0) const {
    const double x =
        needle_.needle_position.x + 0.5 + radius_ * std::cos(angle) - along * std::sin(angle);
    const double y =
        needle_.needle_position.y + 0.5 + radius_ * std::sin(angle) + along * std::cos(angle);
    return face_.Pixel(int(std::floor(x)), int(std::floor(y)));
  }

  // A mark: the line's pixel stands out from the dial a few pixels to
  // either side of it.
  bool MarkAt(double angle) const {
    constexpr double kAside = 8.0;
    constexpr int kMinimumContrast = 100;
    return ChannelDistance(At(angle), At(angle, -kAside)) > kMinimumContrast &&
           ChannelDistance(At(angle), At(angle, kAside)) > kMinimumContrast;
  }

  bool DialAt(double angle) const {
    constexpr int kDarkestMarking = 64;
    const Colour c = At(angle);
    return std::max({c.r, c.g, c.b}) < kDarkestMarking;
  }

  // Where the needle points for `value`, by the host's rule.
  double NeedleAngle(double value) const {
    return needle_placement::NeedleAngle({needle_.calibration, needle_.calibration_count},
                                         needle_.needle_position, value);
  }

  // A share of the clockwise turn from the first calibration point to the
  // second: the two-point dials are engraved in shares of it.
  double SweepAngle(double share) const {
    const PixelPoint centre = needle_.needle_position;
    const double from = needle_placement::PointAngle(centre, needle_.calibration[0]);
    const double to = needle_placement::PointAngle(centre, needle_.calibration[1]);
    return from + share * needle_placement::ClockwiseSweep(from, to);
  }

 private:
  const NeedleGaugeDescription& needle_;
  DibFile face_;
  double radius_ = 0.0;
};

// Each mark of a two-point dial as a share of its sweep, in order; between
// neighbouring marks the dial is bare.
struct EngravedMark {
  std::string reading;
  double share;
};
struct EngravedDial {
  const char* gauge_name;
  std::vector<EngravedMark> marks;
};

// Nine marks share the sweep evenly; 0 to 1 in halves, 1 to 2.5 in quarters.
std::vector<EngravedMark> FuelDialMarks() {
  const char* readings[] = {"0", ".5", "1", "1.25", "1.5", "1.75", "2", "2.25", "2.5"};
  std::vector<EngravedMark> marks;
  for (size_t i = 0; i < std::size(readings); ++i) {
    marks.push_back({readings[i], double(i) / double(std::size(readings) - 1)});
  }
  return marks;
}

// 0 to 10 over the first half of the sweep, 10 to 15 over the second.
std::vector<EngravedMark> OilPressureDialMarks() {
  std::vector<EngravedMark> marks;
  for (int reading = 0; reading <= 15; ++reading) {
    const double share = reading <= 10 ? reading / 20.0 : 0.5 + (reading - 10) / 10.0;
    marks.push_back({std::to_string(reading), share});
  }
  return marks;
}

TEST(TwoPointDial, MarksShareTheSweepAsTheDialIsEngraved) {
  const EngravedDial dials[] = {
      {"Q54_Fuel_Pres", FuelDialMarks()},
      {"Q54_oil_pres", OilPressureDialMarks()},
      {"Q54_oil_pres2", OilPressureDialMarks()},
  };
  for (const EngravedDial& dial : dials) {
    const DialLine line(Registered(dial.gauge_name));
    for (size_t i = 0; i < dial.marks.size(); ++i) {
      const EngravedMark& mark = dial.marks[i];
      EXPECT_TRUE(line.MarkAt(line.SweepAngle(mark.share)))
          << dial.gauge_name << ": no mark " << mark.reading << " at " << mark.share
          << " of the sweep";
      if (i + 1 == dial.marks.size()) continue;
      const EngravedMark& next = dial.marks[i + 1];
      EXPECT_TRUE(line.DialAt(line.SweepAngle((mark.share + next.share) / 2.0)))
          << dial.gauge_name << ": a mark between " << mark.reading << " and " << next.reading;
    }
  }
}

TEST(TwoPointDial, FuelMarkOneAndAHalfStandsAtTheTop) {
  const DialLine line(Registered("Q54_Fuel_Pres"));
  EXPECT_TRUE(line.MarkAt(-std::numbers::pi / 2.0));
}

// Marks between calibration points stand where the needle points for their
// value; the coolant dial's limit line is red.
TEST(NeedleDial, UncalibratedMarksStandWhereTheNeedlePointsForTheirValue) {
  struct Case {
    const char* gauge_name;
    std::vector<double> values;
    bool red;
  };
  const Case cases[] = {
      {"Q54_oil_temp", {60.0, 70.0, 80.0, 90.0}, false},
      {"Q54_oil_temp2", {60.0, 70.0, 80.0, 90.0}, false},
      {"KD71_coolant1", {engine_temperature::kCoolantLimitMark}, true},
      {"KD71_coolant2", {engine_temperature::kCoolantLimitMark}, true},
      {"Q54_asi_kph1", {250.0, 350.0, 450.0, 550.0, 650.0}, false},
  };
  for (const Case& c : cases) {
    const DialLine line(Registered(c.gauge_name));
    for (double value : c.values) {
      const double angle = line.NeedleAngle(value);
      EXPECT_TRUE(line.MarkAt(angle)) << c.gauge_name << ": no mark for " << value;
      const Colour mark = line.At(angle);
      EXPECT_EQ(mark.r > 2 * std::max(mark.g, mark.b), c.red)
          << c.gauge_name << ", mark " << value << ": " << mark.r << "," << mark.g << "," << mark.b;
    }
  }
}

// --- How the faces read --------------------------------------------------------
// Measured from the files, as a panel designer would from a render: where the
// needle's tip ends against each mark, what it covers, how far the text
// keeps from the bezel and how large the figures stand.

// Every mark of a dial by the value the needle shows on it, and its figure
// (null: unfigured), as each face's description gives them.
struct FaceMark {
  double value;
  const char* figure;
};
struct FaceMarks {
  const char* gauge_name;
  std::vector<FaceMark> marks;
  // The most the gauge's callback ever shows, where that is short of the
  // table's last value: the needle never points beyond it.
  double highest_shown = INFINITY;
};

std::vector<FaceMark> FuelMarks() {
  const char* figures[] = {"0", ".5", "1", nullptr, "1.5", nullptr, "2", nullptr, "2.5"};
  std::vector<FaceMark> marks;
  for (int i = 0; i < 9; ++i) marks.push_back({5.0 * i / 8.0, figures[i]});  // 2.5 carries 5
  return marks;
}

std::vector<FaceMark> OilPressureMarks() {
  static const char* figures[] = {"0", "1", "2",  "3",  "4",  "5",  "6",  "7",
                                  "8", "9", "10", "11", "12", "13", "14", "15"};
  std::vector<FaceMark> marks;
  for (int reading = 0; reading <= 15; ++reading) {
    const double value = reading <= 10 ? 10.0 * reading : 100.0 + 20.0 * (reading - 10);
    const bool figured = reading % 5 == 0 || reading > 10;
    marks.push_back({value, figured ? figures[reading] : nullptr});
  }
  return marks;
}

std::vector<FaceMark> OilTemperatureMarks() {
  return {{0, "0"},      {25, "25"},    {50, "50"},   {60, nullptr}, {70, nullptr},
          {80, nullptr}, {90, nullptr}, {100, "100"}, {110, "110"},  {120, "120"},
          {130, "130"},  {140, "140"},  {150, "150"}};
}

std::vector<FaceMark> CoolantMarks() {
  return {{0, "0"},     {10, nullptr},  {20, "20"},   {30, nullptr}, {40, "40"},
          {50, "50"},   {60, "60"},     {70, "70"},   {80, "80"},    {90, nullptr},
          {100, "100"}, {105, nullptr}, {120, "120"}, {130, "130"}};
}

// Marks 14..44; hundreds up to 28, then sixteen marks share 2800..4600.
std::vector<FaceMark> RpmMarks() {
  static std::vector<std::string> figures;
  figures.clear();
  for (int mark = 14; mark <= 44; ++mark) figures.push_back(std::to_string(mark));
  std::vector<FaceMark> marks;
  for (int mark = 14; mark <= 44; ++mark) {
    const double value = mark <= 28 ? mark * 100.0 : 2800.0 + (mark - 28) * 1800.0 / 16.0;
    marks.push_back({value, mark % 2 == 0 ? figures[size_t(mark - 14)].c_str() : nullptr});
  }
  return marks;
}

std::vector<FaceMark> AirspeedMarks() {
  static const char* figures[] = {"10", "20", "30", "40", "50", "60", "70"};
  std::vector<FaceMark> marks;
  for (int kph = 100; kph <= 700; kph += 10) {
    marks.push_back({double(kph), kph % 100 == 0 ? figures[kph / 100 - 1] : nullptr});
  }
  return marks;
}

void PrintTo(const FaceMarks& face, std::ostream* out) { *out << face.gauge_name; }

const std::vector<FaceMarks>& AllFaceMarks() {
  static const std::vector<FaceMarks> faces = {
      {"KD_71_RPM_1", RpmMarks()},
      {"KD_71_RPM_2", RpmMarks()},
      {"Q54_Fuel_Pres", FuelMarks()},
      {"Q54_oil_pres", OilPressureMarks()},
      {"Q54_oil_pres2", OilPressureMarks()},
      {"Q54_oil_temp", OilTemperatureMarks(), 130.0},
      {"Q54_oil_temp2", OilTemperatureMarks(), 130.0},
      {"KD71_coolant1", CoolantMarks(), 110.0},
      {"KD71_coolant2", CoolantMarks(), 110.0},
      {"Q54_asi_kph1", AirspeedMarks()},
  };
  return faces;
}

// The difference of two angles, reduced to (-pi, pi].
double AngleOff(double a, double b) { return std::remainder(a - b, 2.0 * std::numbers::pi); }

constexpr int kMarkingLevel = 100;  // a channel this bright is ink on the near-black dial

bool IsMarking(Colour c) { return std::max({c.r, c.g, c.b}) >= kMarkingLevel; }

// A needle face with its needle, read back from the tool's files.
class DialReading {
 public:
  explicit DialReading(const GaugeArtwork& gauge)
      : needle_(*gauge.needle_gauge),
        face_(FaceOf(gauge)),
        pointer_(ReadBytes(GaugeDirectory(gauge) /
                           ("bitmap_" + HexId(needle_.needle_bitmap) + ".bmp"))) {
    for (uint32_t i = 0; i < needle_.calibration_count; ++i) {
      const NonlinearityPoint& p = needle_.calibration[i];
      calibration_radius_ += Distance(p.x, p.y) / needle_.calibration_count;
    }
    const PixelPoint pivot = needle_.needle_pivot;
    for (int y = 0; y < pointer_.Height(); ++y) {
      for (int x = 0; x < pointer_.Width(); ++x) {
        if (pointer_.Pixel(x, y).IsPureBlack()) continue;
        const double reach = std::hypot(x - pivot.x, y - pivot.y);
        if (x > pivot.x) tip_radius_ = std::max(tip_radius_, reach);
        needle_reach_ = std::max(needle_reach_, reach);
      }
    }
  }

  const DibFile& Face() const { return face_; }
  double TipRadius() const { return tip_radius_; }
  double CalibrationRadius() const { return calibration_radius_; }
  int FaceWidth() const { return face_.Width(); }

  double Distance(double x, double y) const {
    return std::hypot(x - needle_.needle_position.x, y - needle_.needle_position.y);
  }
  double AngleOf(double x, double y) const {
    return std::atan2(y - needle_.needle_position.y, x - needle_.needle_position.x);
  }

  double NeedleAngle(double value) const {
    return needle_placement::NeedleAngle({needle_.calibration, needle_.calibration_count},
                                         needle_.needle_position, value);
  }
  double FirstAngle() const { return NeedleAngle(needle_.calibration[0].value); }
  double LastAngle() const {
    return NeedleAngle(needle_.calibration[needle_.calibration_count - 1].value);
  }

  Colour AtRadius(double angle, double radius) const {
    const double x = needle_.needle_position.x + 0.5 + radius * std::cos(angle);
    const double y = needle_.needle_position.y + 0.5 + radius * std::sin(angle);
    return face_.Pixel(int(std::floor(x)), int(std::floor(y)));
  }

  // The brightest channel at a point between pixel centres, interpolated.
  double BrightnessAt(double x, double y) const {
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    auto level = [&](int px, int py) {
      const Colour c = face_.Pixel(px, py);
      return double(std::max({c.r, c.g, c.b}));
    };
    return (1 - ay) * ((1 - ax) * level(x0, y0) + ax * level(x0 + 1, y0)) +
           ay * ((1 - ax) * level(x0, y0 + 1) + ax * level(x0 + 1, y0 + 1));
  }

  // The inner and outer end of the bright run along `angle` nearest the
  // calibration radius (the mark there), or {0, 0} when nothing is drawn
  // within 20 pixels of it.
  std::pair<double, double> MarkSpan(double angle) const {
    constexpr double kStep = 0.25;
    constexpr double kSearch = 20.0;
    std::pair<double, double> best = {0.0, 0.0};
    double best_distance = kSearch;
    double start = -1.0;
    for (double r = calibration_radius_ - kSearch; r <= calibration_radius_ + kSearch + kStep;
         r += kStep) {
      const bool ink = r <= calibration_radius_ + kSearch && IsMarking(AtRadius(angle, r));
      if (ink && start < 0.0) start = r;
      if (!ink && start >= 0.0) {
        double inner = start, outer = r - kStep;
        while (IsMarking(AtRadius(angle, inner - kStep))) inner -= kStep;
        while (IsMarking(AtRadius(angle, outer + kStep))) outer += kStep;
        const double distance = calibration_radius_ < inner   ? inner - calibration_radius_
                                : calibration_radius_ > outer ? calibration_radius_ - outer
                                                              : 0.0;
        if (distance < best_distance) {
          best_distance = distance;
          best = {inner, outer};
        }
        start = -1.0;
      }
    }
    return best;
  }

  // The centre of the mark nearest `angle`, at the radius of the face pixel
  // (x, y): the brightness-weighted mean angle of the bright run across it.
  double MarkCentre(double angle, double radius) const {
    constexpr double kStep = 0.0005;  // radians
    auto bright = [&](double a) {
      return BrightnessAt(needle_.needle_position.x + 0.5 + radius * std::cos(a),
                          needle_.needle_position.y + 0.5 + radius * std::sin(a));
    };
    constexpr double kEdge = 60.0;
    double from = angle, to = angle;
    while (bright(from - kStep) > kEdge && angle - from < 0.1) from -= kStep;
    while (bright(to + kStep) > kEdge && to - angle < 0.1) to += kStep;
    double sum = 0.0, weight = 0.0;
    for (double a = from; a <= to; a += kStep) {
      const double w = bright(a) - kEdge;
      sum += w * a;
      weight += w;
    }
    return weight > 0.0 ? sum / weight : angle;
  }

  // Whether face pixel (x, y) lies under a drawn needle pixel when the host
  // turns the needle to `angle` about its position.
  bool UnderNeedle(int x, int y, double angle) const {
    const double dx = x - needle_.needle_position.x, dy = y - needle_.needle_position.y;
    const double c = std::cos(angle), s = std::sin(angle);
    const int u = int(std::lround(needle_.needle_pivot.x + dx * c + dy * s));
    const int v = int(std::lround(needle_.needle_pivot.y - dx * s + dy * c));
    if (u < 0 || v < 0 || u >= pointer_.Width() || v >= pointer_.Height()) return false;
    return !pointer_.Pixel(u, v).IsPureBlack();
  }

  // Face ink under the needle at `angle` from `from` to `to` pixels out, but
  // for the marks' band [band_inner, band_outer], where the tip is meant to
  // meet the marks.
  int InkUnderNeedle(double angle, double band_inner, double band_outer, double from = 0.0,
                     double to = INFINITY) const {
    const int reach = int(std::ceil(needle_reach_)) + 2;
    const PixelPoint centre = needle_.needle_position;
    int covered = 0;
    for (int y = std::max(0, centre.y - reach); y <= std::min(face_.Height() - 1, centre.y + reach);
         ++y) {
      for (int x = std::max(0, centre.x - reach);
           x <= std::min(face_.Width() - 1, centre.x + reach); ++x) {
        const double r = Distance(x, y);
        if ((r >= band_inner && r <= band_outer) || r < from || r > to) continue;
        if (IsMarking(face_.Pixel(x, y)) && UnderNeedle(x, y, angle)) ++covered;
      }
    }
    return covered;
  }

  // Where the dial meets the bezel: scanning in from the ring along the
  // bottom of the face (below every scale's gap), the first pixel as dark
  // as the dial.
  double OpeningRadius() const {
    constexpr int kDialLevel = 19;
    double r = 0.49 * face_.Width();
    while (r > 0.0) {
      const Colour c = AtRadius(std::numbers::pi / 2.0 + 0.35, r);
      if (std::max({c.r, c.g, c.b}) < kDialLevel) break;
      r -= 0.25;
    }
    return r + 0.25;
  }

 private:
  const NeedleGaugeDescription& needle_;
  DibFile face_;
  DibFile pointer_;
  double calibration_radius_ = 0.0;
  double tip_radius_ = 0.0;
  double needle_reach_ = 0.0;
};

// The band every mark of a dial spans, measured along each mark.
struct MarkBand {
  double inner = INFINITY;
  double outer = 0.0;
};
MarkBand MeasuredMarkBand(const DialReading& dial, const FaceMarks& face) {
  MarkBand band;
  for (const FaceMark& mark : face.marks) {
    const auto [inner, outer] = dial.MarkSpan(dial.NeedleAngle(mark.value));
    if (outer == 0.0) continue;
    band.inner = std::min(band.inner, inner);
    band.outer = std::max(band.outer, outer);
  }
  return band;
}

// Where a dial's figures stand: outside the marks if any ink lies between
// them and the bezel, else in a ring just inside them.
std::pair<double, double> FigureZone(const DialReading& dial, const MarkBand& band) {
  const double opening = dial.OpeningRadius();
  const DibFile& image = dial.Face();
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      const double r = dial.Distance(x, y);
      if (r > band.outer + 1.5 && r < opening - 1.0 && IsMarking(image.Pixel(x, y))) {
        return {band.outer + 1.5, opening - 1.0};
      }
    }
  }
  return {band.inner - 0.12 * image.Width(), band.inner - 1.5};
}

class FaceReading : public testing::TestWithParam<FaceMarks> {
 protected:
  const GaugeArtwork& Gauge() const { return Registered(GetParam().gauge_name); }
};

// The needle's tip ends inside every mark it points at, short marks and
// unfigured ones included: past the inner end, short of the outer one.
TEST_P(FaceReading, NeedleTipEndsInsideEveryMark) {
  const DialReading dial(Gauge());
  constexpr double kInto = 2.0;  // pixels, at both ends
  for (const FaceMark& mark : GetParam().marks) {
    const auto [inner, outer] = dial.MarkSpan(dial.NeedleAngle(mark.value));
    EXPECT_GT(outer, 0.0) << "no mark at " << mark.value;
    EXPECT_GE(dial.TipRadius() - inner, kInto)
        << "mark " << mark.value << " runs " << inner << " to " << outer << ", the tip ends at "
        << dial.TipRadius();
    EXPECT_GE(outer - dial.TipRadius(), kInto)
        << "mark " << mark.value << " runs " << inner << " to " << outer << ", the tip ends at "
        << dial.TipRadius();
  }
}

// Pointing at a figured mark, the needle leaves the figures uncovered.
TEST_P(FaceReading, NeedleCoversNoFigureItPointsAt) {
  const DialReading dial(Gauge());
  const MarkBand band = MeasuredMarkBand(dial, GetParam());
  const auto [from, to] = FigureZone(dial, band);
  for (const FaceMark& mark : GetParam().marks) {
    if (mark.figure == nullptr) continue;
    EXPECT_EQ(dial.InkUnderNeedle(dial.NeedleAngle(mark.value), band.inner - 1.5, band.outer + 1.5,
                                  from, to),
              0)
        << "figure ink pixels under the needle at figure " << mark.figure << " (figures from "
        << from << " to " << to << " px out, marks from " << band.inner << " to " << band.outer
        << ")";
  }
}

// Across the middle half of the sweep, where the gauge reads in normal
// running, neither the pointer nor the counterweight crosses any text.
TEST_P(FaceReading, NeedleCrossesNoLegendInTheOperatingBand) {
  const DialReading dial(Gauge());
  const MarkBand band = MeasuredMarkBand(dial, GetParam());
  const double sweep = dial.LastAngle() - dial.FirstAngle();
  constexpr double kStep = 0.5 * std::numbers::pi / 180.0;
  int worst = 0;
  double worst_at = 0.0;
  for (double angle = dial.FirstAngle() + sweep / 4.0; angle <= dial.FirstAngle() + 0.75 * sweep;
       angle += kStep) {
    const int covered = dial.InkUnderNeedle(angle, band.inner - 1.5, band.outer + 1.5);
    if (covered > worst) {
      worst = covered;
      worst_at = angle;
    }
  }
  EXPECT_EQ(worst, 0) << "ink pixels under the needle at "
                      << std::fmod(worst_at * 180.0 / std::numbers::pi + 720.0, 360.0)
                      << " degrees";
}

// Nothing drawn on the dial comes nearer the bezel than 3 pixels.
TEST_P(FaceReading, TextKeepsClearOfTheBezel) {
  const DialReading dial(Gauge());
  const double opening = dial.OpeningRadius();
  double farthest = 0.0;
  const DibFile& face = dial.Face();
  for (int y = 0; y < face.Height(); ++y) {
    for (int x = 0; x < face.Width(); ++x) {
      const double r = dial.Distance(x, y) + 0.5;  // the pixel's far side
      if (r >= opening) continue;
      if (IsMarking(face.Pixel(x, y))) farthest = std::max(farthest, r);
    }
  }
  EXPECT_GE(opening - farthest, 3.0) << "ink reaches " << farthest << ", the bezel " << opening;
}

// Every calibration value the gauge shows lands within half a degree of the
// centre of its mark, where the host points the needle. (The coolant
// modules' 120 points lie 1.35 degrees apart; their needles never get there.)
TEST_P(FaceReading, CalibrationValuesLandOnTheCentreOfTheirMarks) {
  const GaugeArtwork& gauge = Gauge();
  const DialReading dial(gauge);
  const NeedleGaugeDescription& needle = *gauge.needle_gauge;
  for (uint32_t i = 0; i < needle.calibration_count; ++i) {
    const NonlinearityPoint& point = needle.calibration[i];
    if (point.value > GetParam().highest_shown) continue;
    const double angle = dial.NeedleAngle(point.value);
    const double centre = dial.MarkCentre(angle, dial.Distance(point.x + 0.5, point.y + 0.5) - 0.5);
    EXPECT_LE(std::abs(AngleOff(angle, centre)) * 180.0 / std::numbers::pi, 0.5)
        << "value " << point.value << ": the needle at "
        << std::fmod(angle * 180.0 / std::numbers::pi + 720.0, 360.0) << " degrees, the mark at "
        << std::fmod(centre * 180.0 / std::numbers::pi + 720.0, 360.0);
  }
}

// The figures' ink height against the face width: one type scale, so the
// same share on every dial. Measured on figures of two or more characters,
// from the ink nearer to the figure's mark than to any other figured mark:
// the lesser of its extent up the face and along the radius, which is the
// height whether a figure stands upright or turned along the scale.
double FigureHeightShare(const DialReading& dial, const FaceMarks& face) {
  const MarkBand band = MeasuredMarkBand(dial, face);
  std::vector<double> figured;
  for (const FaceMark& mark : face.marks) {
    if (mark.figure != nullptr) figured.push_back(dial.NeedleAngle(mark.value));
  }
  std::vector<double> heights;
  const DibFile& image = dial.Face();
  const auto [from, to] = FigureZone(dial, band);
  for (const FaceMark& mark : face.marks) {
    if (mark.figure == nullptr || std::string_view(mark.figure).size() < 2) continue;
    const double angle = dial.NeedleAngle(mark.value);
    double top = INFINITY, bottom = -INFINITY, in = INFINITY, out = -INFINITY;
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) {
        if (!IsMarking(image.Pixel(x, y))) continue;
        const double r = dial.Distance(x, y);
        if (r < from || r > to) continue;
        const double pixel_angle = dial.AngleOf(x, y);
        double nearest = INFINITY;
        for (double other : figured)
          nearest = std::min(nearest, std::abs(AngleOff(pixel_angle, other)));
        if (std::abs(AngleOff(pixel_angle, angle)) > nearest + 1e-12) continue;
        top = std::min(top, double(y));
        bottom = std::max(bottom, double(y));
        in = std::min(in, r);
        out = std::max(out, r);
      }
    }
    if (top > bottom) continue;
    heights.push_back(std::min(bottom - top + 1.0, out - in + 1.0));
  }
  if (heights.empty()) return 0.0;
  std::sort(heights.begin(), heights.end());
  return heights[heights.size() / 2] / image.Width();
}

TEST(FaceFamily, FiguresStandAtOneShareOfTheFaceOnEveryDial) {
  std::vector<std::pair<std::string, double>> shares;
  double sum = 0.0;
  for (const FaceMarks& face : AllFaceMarks()) {
    const DialReading dial(Registered(face.gauge_name));
    shares.emplace_back(face.gauge_name, FigureHeightShare(dial, face));
    sum += shares.back().second;
  }
  // Within a pixel (the antialiased edge) and 3 per cent of the family's.
  const double mean = sum / double(shares.size());
  for (const auto& [name, share] : shares) {
    const double width = DialReading(Registered(name)).FaceWidth();
    EXPECT_NEAR(share * width, mean * width, 1.0 + 0.03 * mean * width)
        << name << ": figures " << share * 1000.0 << " per mille of the face, the family "
        << mean * 1000.0;
  }
}

// The long marks' stroke across, against the face width: one weight of
// marks for the family. Measured across the mark at the calibration radius,
// on every figured mark.
double MajorMarkWidthShare(const DialReading& dial, const FaceMarks& face) {
  std::vector<double> widths;
  const double r = dial.CalibrationRadius();
  for (const FaceMark& mark : face.marks) {
    if (mark.figure == nullptr) continue;
    const double angle = dial.NeedleAngle(mark.value);
    constexpr double kStep = 0.05;  // pixels along the arc
    auto inked = [&](double along) { return IsMarking(dial.AtRadius(angle + along / r, r)); };
    if (!inked(0.0)) continue;
    double from = 0.0, to = 0.0;
    while (inked(from - kStep) && from > -20.0) from -= kStep;
    while (inked(to + kStep) && to < 20.0) to += kStep;
    widths.push_back(to - from);
  }
  if (widths.empty()) return 0.0;
  std::sort(widths.begin(), widths.end());
  return widths[widths.size() / 2] / dial.FaceWidth();
}

TEST(FaceFamily, LongMarksWeighTheSameShareOfTheFaceOnEveryDial) {
  std::vector<std::pair<const FaceMarks*, double>> shares;
  double sum = 0.0;
  for (const FaceMarks& face : AllFaceMarks()) {
    const DialReading dial(Registered(face.gauge_name));
    shares.emplace_back(&face, MajorMarkWidthShare(dial, face));
    sum += shares.back().second;
  }
  const double mean = sum / double(shares.size());
  for (const auto& [face, share] : shares) {
    const double width = DialReading(Registered(face->gauge_name)).FaceWidth();
    // Within a pixel: the ink threshold cuts an antialiased edge either way.
    EXPECT_NEAR(share * width, mean * width, 1.0)
        << face->gauge_name << ": long marks " << share * width << " px across, the family's "
        << mean * width << " on this face";
  }
}

// Every face's surround is the one panel paint: near the top left of the face,
// clear of screws and bezel.
TEST(FaceFamily, EveryFaceHasTheSamePlateFinish) {
  std::vector<std::pair<std::string, Colour>> plates;
  for (const GaugeArtwork& gauge : artwork::RegisteredGauges()) {
    for (const BitmapArtwork& bitmap : gauge.bitmaps) {
      if (bitmap.role != BitmapRole::kFace) continue;
      const DibFile face(
          ReadBytes(GaugeDirectory(gauge) / ("bitmap_" + HexId(bitmap.id) + ".bmp")));
      plates.emplace_back(gauge.gauge_name, face.Pixel(face.Width() / 5, 3));
    }
  }
  ASSERT_FALSE(plates.empty());
  for (const auto& [name, plate] : plates) {
    EXPECT_LE(ChannelDistance(plate, plates.front().second), 4)
        << name << ": plate " << plate.r << "," << plate.g << "," << plate.b << " against "
        << plates.front().first << "'s " << plates.front().second.r << ","
        << plates.front().second.g << "," << plates.front().second.b;
  }
}

// Above 28 a mark of the RPM dial is not hundreds of RPM, so the face
// carries no multiplier: one line of legend under the hub, the word.
TEST(EngineRpmDial, OneLineOfLegendUnderTheHub) {
  const GaugeArtwork& gauge = Registered("KD_71_RPM_1");
  const DialReading dial(gauge);
  const DibFile& face = dial.Face();
  const PixelPoint centre = gauge.needle_gauge->needle_position;
  int lines = 0;
  bool in_line = false;
  // The column under the hub, down to the marks' span.
  for (int y = centre.y + 20; y < centre.y + int(0.6 * dial.CalibrationRadius()); ++y) {
    bool ink = false;
    for (int x = centre.x - 60; x <= centre.x + 60; ++x) ink = ink || IsMarking(face.Pixel(x, y));
    if (ink && !in_line) ++lines;
    in_line = ink;
  }
  EXPECT_EQ(lines, 1);
}

std::string FaceMarksName(const testing::TestParamInfo<FaceMarks>& info) {
  return info.param.gauge_name;
}
INSTANTIATE_TEST_SUITE_P(AllDials, FaceReading, testing::ValuesIn(AllFaceMarks()), FaceMarksName);

// --- The map switch's lever ---------------------------------------------------

DibFile LeverFrame(HVRMapswitch1::SwitchPosition position) {
  return DibFile(ReadBytes(GaugeDirectory(Registered("HVRMapswitch1")) /
                           ("bitmap_" + HexId(HVRMapswitch1::kLeverBitmap + position) + ".bmp")));
}

// How far the lever's drawn pixels reach from the pivot, down and up.
struct LeverReach {
  double down = 0.0;
  double up = 0.0;
};
LeverReach ReachOf(const DibFile& frame) {
  LeverReach reach;
  for (int y = 0; y < frame.Height(); ++y) {
    for (int x = 0; x < frame.Width(); ++x) {
      if (frame.Pixel(x, y).IsPureBlack()) continue;
      const double below = y + 0.5 - HVRMapswitch1::kLeverPivot.y;
      reach.down = std::max(reach.down, below);
      reach.up = std::max(reach.up, -below);
    }
  }
  return reach;
}

TEST(MapSwitchLever, EachFramePointsTowardsItsLabel) {
  struct Case {
    HVRMapswitch1::SwitchPosition position;
    bool down;  // OFF is lettered below the switch, ON above
  };
  for (const Case& c : {Case{HVRMapswitch1::kOff, true}, Case{HVRMapswitch1::kOn, false}}) {
    const LeverReach reach = ReachOf(LeverFrame(c.position));
    const double towards = c.down ? reach.down : reach.up;
    const double away = c.down ? reach.up : reach.down;
    EXPECT_GT(towards, 2.0 * away) << "position " << c.position << ": reaches " << reach.down
                                   << " down, " << reach.up << " up";
  }
}

// Outside the lever's reach of its pivot both frames are black, so they show
// the same face there.
TEST(MapSwitchLever, FramesDrawNothingBeyondTheLeversReach) {
  for (const auto position : {HVRMapswitch1::kOff, HVRMapswitch1::kOn}) {
    const DibFile frame = LeverFrame(position);
    for (int y = 0; y < frame.Height(); ++y) {
      for (int x = 0; x < frame.Width(); ++x) {
        const double distance = std::hypot(x + 0.5 - HVRMapswitch1::kLeverPivot.x,
                                           y + 0.5 - HVRMapswitch1::kLeverPivot.y);
        if (distance <= HVRMapswitch1::kLeverReach) continue;
        EXPECT_TRUE(frame.Pixel(x, y).IsPureBlack())
            << "position " << position << " at " << x << "," << y;
      }
    }
  }
}

// One lever turned about one pivot: flipped about the pivot's row, the up
// frame is the down frame, in outline and in shading.
TEST(MapSwitchLever, FramesMirrorEachOtherAboutThePivot) {
  const DibFile down = LeverFrame(HVRMapswitch1::kOff);
  const DibFile up = LeverFrame(HVRMapswitch1::kOn);
  const int mirror_sum = int(std::lround(2.0 * HVRMapswitch1::kLeverPivot.y - 1.0));
  ASSERT_EQ(mirror_sum, 2.0 * HVRMapswitch1::kLeverPivot.y - 1.0) << "pivot off the pixel grid";
  constexpr int kShadingTolerance = 16;  // the flipped outline antialiases a little differently
  int compared = 0;
  for (int y = 0; y < down.Height(); ++y) {
    const int flipped = mirror_sum - y;
    if (flipped < 0 || flipped >= up.Height()) continue;
    for (int x = 0; x < down.Width(); ++x) {
      const Colour a = down.Pixel(x, y), b = up.Pixel(x, flipped);
      ASSERT_EQ(a.IsPureBlack(), b.IsPureBlack())
          << x << "," << y << " against " << x << "," << flipped;
      if (a.IsPureBlack()) continue;
      EXPECT_LE(ChannelDistance(a, b), kShadingTolerance)
          << x << "," << y << " against " << x << "," << flipped;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// --- The map switch's lettering -------------------------------------------------

// The rows of lettering down the plate's middle, as runs [first, last],
// leaving out the switch's bezel; with the brightest level of each run's
// first and last row.
struct LetteringRun {
  int first, last;
  int top_level, bottom_level;
};
std::vector<LetteringRun> PlateLettering() {
  const GaugeArtwork& gauge = Registered("HVRMapswitch1");
  const DibFile plate(
      ReadBytes(GaugeDirectory(gauge) / ("bitmap_" + HexId(HVRMapswitch1::kFaceBitmap) + ".bmp")));
  auto row_level = [&](int y) {
    int level = 0;
    for (int x = 16; x < plate.Width() - 16; ++x) {  // clear of the screws
      const Colour c = plate.Pixel(x, y);
      level = std::max({level, c.r, c.g, c.b});
    }
    return level;
  };
  constexpr int kLetteringLevel = 128;
  std::vector<LetteringRun> runs;
  const double bezel_top = HVRMapswitch1::kLeverPivot.y - 19.0;
  const double bezel_bottom = HVRMapswitch1::kLeverPivot.y + 19.0;
  for (int y = 0; y < plate.Height(); ++y) {
    if (y + 1 > bezel_top && y < bezel_bottom) continue;
    const int level = row_level(y);
    if (level < kLetteringLevel) continue;
    if (!runs.empty() && runs.back().last == y - 1) {
      runs.back().last = y;
      runs.back().bottom_level = level;
    } else {
      runs.push_back({y, y, level, level});
    }
  }
  return runs;
}

// MAP is a title over the switch, ON and OFF its two positions: the title
// stands apart from ON by more than ON's own height, the position words
// have capitals of 10 pixels or more, and each word's top and bottom rows
// are solid (grid-fitted), not grey.
TEST(MapSwitchLettering, TitleStandsApartAndThePositionsAreSharp) {
  const std::vector<LetteringRun> runs = PlateLettering();
  ASSERT_EQ(runs.size(), 3u) << "MAP, ON and OFF";
  const LetteringRun& map = runs[0];
  const LetteringRun& on = runs[1];
  const LetteringRun& off = runs[2];
  const int on_height = on.last - on.first + 1;
  EXPECT_GT(on.first - map.last - 1, on_height) << "MAP rows " << map.first << ".." << map.last
                                                << ", ON rows " << on.first << ".." << on.last;
  for (const LetteringRun& word : {on, off}) {
    EXPECT_GE(word.last - word.first + 1, 10) << "rows " << word.first << ".." << word.last;
  }
  constexpr int kSolid = 200;
  for (const LetteringRun& word : runs) {
    EXPECT_GE(word.top_level, kSolid) << "top row " << word.first;
    EXPECT_GE(word.bottom_level, kSolid) << "bottom row " << word.last;
  }
}

TEST(GaugeArtworkCommand, UnknownGaugeIsRefusedWithOneLineAndExitTwo) {
  const fs::path scratch = NewScratchDirectory();
  const ToolRun run =
      RunTool("KD_NO_SUCH_GAUGE '" + (scratch / "art").string() + "'", scratch / "stderr.txt");
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_NE(run.error_output.find("KD_NO_SUCH_GAUGE"), std::string::npos) << run.error_output;
  ASSERT_FALSE(run.error_output.empty());
  EXPECT_EQ(run.error_output.find('\n'), run.error_output.size() - 1) << run.error_output;
  EXPECT_FALSE(fs::exists(scratch / "art" / "bitmaps.rc"));
}

// A run that fails part way (here: the last bitmap cannot be put in place)
// must not leave a bitmaps.rc behind, not even the one of an earlier run.
TEST(GaugeArtworkCommand, FailedRunLeavesNoResourceScript) {
  const GaugeArtwork& gauge = artwork::RegisteredGauges().front();
  const fs::path scratch = NewScratchDirectory();
  const fs::path directory = scratch / "art";
  fs::create_directories(directory / ("bitmap_" + HexId(gauge.bitmaps.back().id) + ".bmp"));
  std::ofstream(directory / "bitmaps.rc") << "0x0001 BITMAP \"stale.bmp\"\n";
  const ToolRun run = RunTool(std::string(gauge.gauge_name) + " '" + directory.string() + "'",
                              scratch / "stderr.txt");
  EXPECT_EQ(run.exit_status, 1) << run.error_output;
  EXPECT_FALSE(fs::exists(directory / "bitmaps.rc"));
}

// --- From drawing to palette ---------------------------------------------------

// Left half painted opaque pure black, right half left untouched, and a
// half-covered white pixel in the middle of the bottom row.
void DrawBlackAndNothing(cairo_t* cr) {
  cairo_rectangle(cr, 0, 0, 4, 4);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_fill(cr);
  cairo_rectangle(cr, 5, 3, 1, 1);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
  cairo_fill(cr);
}
constexpr BitmapArtwork kBlackAndNothing = {.id = 1,
                                            .width = 8,
                                            .height = 4,
                                            .bits_per_pixel = 8,
                                            .role = BitmapRole::kNeedle,
                                            .draw = DrawBlackAndNothing};

TEST(Keying, OnlyWhatIsNotDrawnBecomesTransparent) {
  const artwork::KeyedImage keyed = artwork::DrawKeyed(kBlackAndNothing);
  const artwork::IndexedImage indexed = artwork::FitPalette(keyed);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const size_t at = size_t(y) * 8 + size_t(x);
      const bool drawn = x < 4 || (x == 5 && y == 3);
      EXPECT_EQ(keyed.pixels[at] == artwork::kTransparentKey, !drawn) << x << "," << y;
      EXPECT_EQ(indexed.indices[at] == 0, !drawn) << x << "," << y;
    }
  }
  // Half covered: between the white drawn and the dark grey it is blended over.
  const artwork::Rgb edge = keyed.pixels[3 * 8 + 5];
  EXPECT_GT(edge.g, 100);
  EXPECT_LT(edge.g, 160);
}

// A smooth two-colour ramp of 4096 colours must come out without visible
// steps: every pixel within a few levels of what was drawn.
TEST(PaletteFitting, RampOfManyColoursKeepsItsShading) {
  artwork::KeyedImage ramp{.width = 64, .height = 64, .pixels = {}};
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) ramp.pixels.push_back({uint8_t(4 * x + 1), uint8_t(4 * y), 128});
  }
  const artwork::IndexedImage indexed = artwork::FitPalette(ramp);
  int worst = 0;
  for (size_t i = 0; i < ramp.pixels.size(); ++i) {
    ASSERT_NE(indexed.indices[i], 0) << "a drawn pixel took the transparent entry";
    const artwork::Rgb shown = indexed.palette[indexed.indices[i]];
    worst = std::max({worst, std::abs(shown.r - ramp.pixels[i].r),
                      std::abs(shown.g - ramp.pixels[i].g), std::abs(shown.b - ramp.pixels[i].b)});
  }
  EXPECT_LE(worst, 16);  // four ramp steps
}

// --- Where the needle points --------------------------------------------------

// The difference of two angles, reduced to (-pi, pi].
double AngleBetween(double a, double b) { return std::remainder(a - b, 2.0 * std::numbers::pi); }

TEST(EngineRpmDial, MarksCarryingTheCalibrationValuesPointAtTheCalibrationPoints) {
  struct Case {
    int mark;
    int calibration_point;
  };
  for (const Case& c : {Case{14, 0}, Case{28, 1}, Case{44, 2}}) {
    const NonlinearityPoint& point = engine_rpm::kCalibration[c.calibration_point];
    EXPECT_NEAR(AngleBetween(engine_rpm::MarkAngle(c.mark),
                             needle_placement::PointAngle(engine_rpm::kNeedlePosition, point)),
                0.0, 1e-12)
        << "mark " << c.mark;
  }
}

TEST(EngineRpmDial, MarksStepClockwiseLessThanATurnInAll) {
  for (int mark = engine_rpm::kFirstMark; mark < engine_rpm::kLastMark; ++mark) {
    const double step = engine_rpm::MarkAngle(mark + 1) - engine_rpm::MarkAngle(mark);
    EXPECT_GT(step, 0.0) << "mark " << mark;
  }
  EXPECT_LT(
      engine_rpm::MarkAngle(engine_rpm::kLastMark) - engine_rpm::MarkAngle(engine_rpm::kFirstMark),
      2.0 * std::numbers::pi);
}

// Tables of points around a centre at (100, 100).
constexpr PixelPoint kCentre = {.x = 100, .y = 100};
constexpr NonlinearityPoint kRisingAcrossTheLeft[] = {
    {.x = 60, .y = 180, .value = 10.0, .angle = 0.0},   // lower left
    {.x = 80, .y = 10, .value = 20.0, .angle = 0.0},    // top, past the -pi/pi seam
    {.x = 150, .y = 170, .value = 50.0, .angle = 0.0},  // lower right
};
constexpr NonlinearityPoint kFallingValues[] = {
    {.x = 190, .y = 100, .value = 8.0, .angle = 0.0},  // right
    {.x = 100, .y = 20, .value = 2.0, .angle = 0.0},   // top: three quarters on, clockwise
};

struct PlacementTable {
  const char* name;
  PixelPoint centre;
  std::span<const NonlinearityPoint> points;
};
const PlacementTable kPlacementTables[] = {
    {"rpm dial", engine_rpm::kNeedlePosition, engine_rpm::kCalibration},
    {"rising across the left", kCentre, kRisingAcrossTheLeft},
    {"falling values", kCentre, kFallingValues},
};

struct Direction {
  double x, y;
};
Direction Towards(PixelPoint centre, const NonlinearityPoint& p) {
  const double dx = p.x - centre.x, dy = p.y - centre.y, length = std::hypot(dx, dy);
  return {dx / length, dy / length};
}

TEST(NeedlePlacement, PointsAtEachCalibrationPointAndIsHeldBeyondTheEnds) {
  for (const PlacementTable& table : kPlacementTables) {
    const PixelPoint centre = table.centre;
    for (const NonlinearityPoint& point : table.points) {
      EXPECT_NEAR(AngleBetween(needle_placement::NeedleAngle(table.points, centre, point.value),
                               needle_placement::PointAngle(centre, point)),
                  0.0, 1e-12)
          << table.name << ", value " << point.value;
    }
    const NonlinearityPoint& first = table.points.front();
    const NonlinearityPoint& last = table.points.back();
    const double beyond = last.value - first.value;
    EXPECT_DOUBLE_EQ(needle_placement::NeedleAngle(table.points, centre, first.value - beyond),
                     needle_placement::NeedleAngle(table.points, centre, first.value))
        << table.name;
    EXPECT_DOUBLE_EQ(needle_placement::NeedleAngle(table.points, centre, last.value + beyond),
                     needle_placement::NeedleAngle(table.points, centre, last.value))
        << table.name;
    EXPECT_DOUBLE_EQ(needle_placement::NeedleAngle(table.points, centre, std::nan("")),
                     needle_placement::NeedleAngle(table.points, centre, first.value))
        << table.name;
  }
}

// Halfway in value between two points the needle bisects the clockwise turn
// from one to the other: the sum of their directions if that turn is under
// half a turn (the second lies clockwise: positive cross product with y
// down), its opposite otherwise.
TEST(NeedlePlacement, HalfwayBetweenPointsBisectsTheClockwiseTurn) {
  for (const PlacementTable& table : kPlacementTables) {
    const PixelPoint centre = table.centre;
    for (size_t i = 0; i + 1 < table.points.size(); ++i) {
      const NonlinearityPoint& from = table.points[i];
      const NonlinearityPoint& to = table.points[i + 1];
      const Direction a = Towards(centre, from), b = Towards(centre, to);
      const double cross = a.x * b.y - a.y * b.x;
      const double sign = cross > 0.0 ? 1.0 : -1.0;
      const double expected = std::atan2(sign * (a.y + b.y), sign * (a.x + b.x));
      const double halfway =
          needle_placement::NeedleAngle(table.points, centre, (from.value + to.value) / 2.0);
      EXPECT_NEAR(AngleBetween(halfway, expected), 0.0, 1e-9) << table.name << ", segment " << i;
    }
  }
}

}  // namespace
