// Which figure of its face a needle points at, for a gauge name, the
// needle's calibration table and the value it shows. The calibration tables
// are the gauges' own as their expectations write them ("point" rows); what
// each face is figured comes from the gauges' descriptions, as the cases
// say.
#include "host/core/panel/face_figure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gauges/shared/face_figures.h"
#include "tests/expectations/expect_text.h"
#include "tests/expectations/expectations.h"

namespace {

// The needle's table as the gauge's expectations give it.
std::vector<NonlinearityPoint> CalibrationOf(const std::string& gauge_name) {
  std::vector<NonlinearityPoint> table;
  const expectations::Gauge* gauge = expectations::Find(gauge_name);
  if (gauge == nullptr) return table;
  for (const expectations::Point& point : gauge->points) {
    table.push_back({.x = point.x, .y = point.y, .value = point.value, .angle = 0.0});
  }
  return table;
}

// "-" for no figure; else the reading as a designer reads it, with its place.
std::string Said(const std::optional<FaceFigureReading>& reading) {
  if (!reading) return "-";
  const char* place = reading->place == FigurePlace::kOn        ? "on"
                      : reading->place == FigurePlace::kBetween ? "between"
                                                                : "held";
  return std::string(place) + ": " + FaceFigureText(*reading);
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(FaceFigure, NamesTheFigureTheNeedlePointsAt) {
  struct Case {
    const char* gauge;
    double shown;
    const char* said;
  };
  const Case cases[] = {
      // The RPM dial, figured 14 to 44 in even steps; its calibration points
      // lie on the marks 14, 28 and 44, and 44 carries 4600: above 28 the
      // sixteen marks share 2800..4600, so 30 stands at 3025.
      {"KD_71_RPM_1", 1400, "on: 14"},
      {"KD_71_RPM_1", 2000, "on: 20"},
      {"KD_71_RPM_1", 2800, "on: 28"},
      {"KD_71_RPM_1", 3025, "on: 30"},
      {"KD_71_RPM_1", 4600, "on: 44"},
      {"KD_71_RPM_2", 2800, "on: 28"},
      {"KD_71_RPM_1", 2100, "between: between 20 and 22"},
      {"KD_71_RPM_1", 2900, "between: between 28 and 30"},
      {"KD_71_RPM_1", 3000, "between: between 28 and 30"},
      {"KD_71_RPM_1", 4500, "between: between 42 and 44"},
      // Within a thousandth of the way to the next figure (225 from 28 to
      // 30) the needle is on the figure; a little further it is not.
      {"KD_71_RPM_1", 2800.2, "on: 28"},
      {"KD_71_RPM_1", 3024.8, "on: 30"},
      {"KD_71_RPM_1", 2800.3, "between: between 28 and 30"},
      {"KD_71_RPM_1", 3024.7, "between: between 28 and 30"},
      // Fuel pressure: nine even marks over 0..5 figured 0, .5, 1, 1.5, 2,
      // 2.5, with one bare mark between each of the last four.
      {"Q54_Fuel_Pres", 0, "on: 0"},
      {"Q54_Fuel_Pres", 0.625, "on: .5"},
      {"Q54_Fuel_Pres", 2.5, "on: 1.5"},
      {"Q54_Fuel_Pres", 3.125, "between: between 1.5 and 2"},
      {"Q54_Fuel_Pres", 5, "on: 2.5"},
      // Oil pressure: 0 to 10 over the first half of 0..200, 10 to 15 over
      // the second; the callback does not hold what it shows, and the
      // needle is held at the table's ends.
      {"Q54_oil_pres", 100, "on: 10"},
      {"Q54_oil_pres2", 130, "between: between 11 and 12"},
      {"Q54_oil_pres", 250, "held: 15, held at the scale's end"},
      {"Q54_oil_pres", -3, "held: 0, held at the scale's end"},
      {"Q54_oil_pres", kInfinity, "held: 15, held at the scale's end"},
      // Oil temperature, figured 0, 25, 50, 100 ... 150: a value read back
      // through the callback's arithmetic is on its figure.
      {"Q54_oil_temp", 25.00000000000005, "on: 25"},
      {"Q54_oil_temp2", 100.00000000000001, "on: 100"},
      {"Q54_oil_temp", 75, "between: between 50 and 100"},
      {"Q54_oil_temp", 130, "on: 130"},
      // Coolant, figured 0 ... 100, 120, 130; the red mark past 100 carries
      // no figure.
      {"KD71_coolant1", 110, "between: between 100 and 120"},
      {"KD71_coolant2", 40, "on: 40"},
      // Airspeed, lettered 10 to 70 in tens of km/h over 100..700; the
      // callback holds at 80 and 800, past the table's ends.
      {"Q54_asi_kph1", 100, "on: 10"},
      {"Q54_asi_kph1", 150, "between: between 10 and 20"},
      {"Q54_asi_kph1", 80, "held: 10, held at the scale's end"},
      {"Q54_asi_kph1", 800, "held: 70, held at the scale's end"},
      // The host holds a needle showing NaN at its first point.
      {"KD_71_RPM_1", kNan, "held: 14, held at the scale's end"},
      // The map switch's plate carries no figures; a module that is not
      // ours has no known face.
      {"HVRMapswitch1", 1, "-"},
      {"Probe_gauge", 2800, "-"},
      {"", 2800, "-"},
  };
  for (const Case& c : cases) {
    const std::vector<NonlinearityPoint> table = CalibrationOf(c.gauge);
    EXPECT_AS_WRITTEN(Said(FaceFigureOf(c.gauge, table, c.shown)), std::string(c.said))
        << ", in FaceFigureOf(" << c.gauge << ", its calibration, " << c.shown << ")";
  }
}

// A needle placed by another table than the face was drawn for points at
// other marks: a module of our name holding such a table gets nothing.
TEST(FaceFigure, NothingForAnotherCalibrationThanTheFaceWasDrawnFor) {
  const std::vector<NonlinearityPoint> ours = CalibrationOf("KD_71_RPM_1");
  ASSERT_EQ(ours.size(), 3u) << "tests/expectations/KD_71_RPM_1.expect: point rows";
  EXPECT_AS_WRITTEN(Said(FaceFigureOf("KD_71_RPM_1", ours, 2800)), std::string("on: 28"));

  struct Case {
    const char* name;
    std::vector<NonlinearityPoint> table;
  };
  std::vector<Case> cases = {
      {"a point moved by one pixel", ours},
      {"a point's value changed", ours},
      {"the last point left out", {ours.begin(), ours.end() - 1}},
      {"a point added", ours},
      {"no table at all", {}},
      // The oil pressure dial's table, under the RPM gauge's name.
      {"another gauge's table", CalibrationOf("Q54_oil_pres")},
  };
  cases[0].table[1].x += 1;
  cases[1].table[2].value = 4400;
  cases[3].table.push_back({.x = 335, .y = 413, .value = 5000, .angle = 0.0});
  for (const Case& c : cases) {
    EXPECT_AS_WRITTEN(Said(FaceFigureOf("KD_71_RPM_1", c.table, 2800)), std::string("-"))
        << ", for KD_71_RPM_1 with " << c.name;
  }
}

// The places on a table of figures alone: an empty table, one figure, and
// figures whose values need not be whole.
TEST(FaceFigure, PlacesAmongATableOfFigures) {
  EXPECT_AS_WRITTEN(Said(FigureAmong({}, 1)), std::string("-"))
      << ", in FigureAmong(no figures, 1)";
  const FaceFigure one[] = {{5, "5"}};
  EXPECT_AS_WRITTEN(Said(FigureAmong(one, 5)), std::string("on: 5")) << ", in FigureAmong({5}, 5)";
  EXPECT_AS_WRITTEN(Said(FigureAmong(one, 6)), std::string("held: 5, held at the scale's end"))
      << ", in FigureAmong({5}, 6)";
  const FaceFigure halves[] = {{0, "0"}, {0.5, ".5"}, {1, "1"}};
  struct Case {
    double shown;
    const char* said;
  };
  const Case cases[] = {
      {-0.0004, "on: 0"},
      {-0.0006, "held: 0, held at the scale's end"},
      {0.25, "between: between 0 and .5"},
      {0.4996, "on: .5"},
      {0.5004, "on: .5"},
      {0.75, "between: between .5 and 1"},
      {1.0004, "on: 1"},
      {1.0006, "held: 1, held at the scale's end"},
  };
  for (const Case& c : cases) {
    EXPECT_AS_WRITTEN(Said(FigureAmong(halves, c.shown)), std::string(c.said))
        << ", in FigureAmong({0, .5, 1}, " << c.shown << ")";
  }
}

}  // namespace
