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
