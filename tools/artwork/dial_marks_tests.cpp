// Where the dials' marks stand: calibration points on marks, the marks the
// calibration does not pin down, and the needle placement rule the dials are
// drawn with.
#include "tools/artwork/artwork_test_support.h"

namespace {

using namespace artwork_test;

// --- Calibration points on the face ----------------------------------------------

class NeedleGauge : public RegisteredGauge {};

TEST_P(NeedleGauge, BitmapsAreTheOnesItsRecordsName) {
  const GaugeArtwork& gauge = Gauge();
  std::map<uint32_t, BitmapRole> roles;
  for (const BitmapArtwork& bitmap : gauge.bitmaps) roles[bitmap.id] = bitmap.role;
  ASSERT_TRUE(roles.contains(gauge.needle_gauge->face_bitmap));
  ASSERT_TRUE(roles.contains(gauge.needle_gauge->needle_bitmap));
  EXPECT_AS_WRITTEN(roles[gauge.needle_gauge->face_bitmap], BitmapRole::kFace);
  EXPECT_AS_WRITTEN(roles[gauge.needle_gauge->needle_bitmap], BitmapRole::kNeedle);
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

INSTANTIATE_TEST_SUITE_P(AllGauges, NeedleGauge,
                         testing::ValuesIn(RegisteredGauges([](const GaugeArtwork& gauge) {
                           return gauge.needle_gauge != nullptr;
                         })),
                         GaugeCaseName);

// --- Marks the calibration does not pin down ------------------------------------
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
      EXPECT_AS_WRITTEN(mark.r > 2 * std::max(mark.g, mark.b), c.red)
          << c.gauge_name << ", mark " << value << ": " << mark.r << "," << mark.g << "," << mark.b;
    }
  }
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
