// The one table of our faces' figures (gauges/shared/face_figures.h), which
// the artwork draws from and the host names figures by, against the gauges'
// expectations: the same figures at the same values, a row for every
// gauge we ship, each with the calibration table its module holds.
#include "gauges/shared/face_figures.h"
#include "tests/expectations/expectations.h"
#include "tools/artwork/artwork_test_support.h"

namespace {

using namespace artwork_test;

std::string Listed(std::span<const FaceFigure> figures) {
  std::string text;
  for (const FaceFigure& figure : figures) {
    text += (text.empty() ? "" : ", ") + testing::PrintToString(figure.value) + " " + figure.text;
  }
  return "{" + text + "}";
}

// Every figured "mark" row of a gauge's expectations, in order, is a row of
// its face's table, and the table has no other.
TEST(FaceFigures, TableAgreesWithTheExpectationsMarks) {
  for (const face_figures::GaugeFigures& gauge : face_figures::kGauges) {
    const expectations::Gauge* expected = expectations::Find(gauge.gauge_name);
    ASSERT_NE(expected, nullptr) << gauge.gauge_name
                                 << ": expected an expectations file but got none";
    std::vector<const expectations::Mark*> figured;
    for (const expectations::Mark& mark : expected->marks) {
      if (mark.figure) figured.push_back(&mark);
    }
    for (size_t i = 0; i < figured.size(); ++i) {
      const expectations::Mark& mark = *figured[i];
      if (i >= gauge.figures.size()) {
        ADD_FAILURE() << mark.where << ": " << gauge.gauge_name << ": expected the figure "
                      << *mark.figure << " at " << mark.value
                      << " in face_figures.h but got no row there, its table "
                      << Listed(gauge.figures);
        continue;
      }
      const FaceFigure& row = gauge.figures[i];
      if (row.value != mark.value || *mark.figure != row.text) {
        ADD_FAILURE() << mark.where << ": " << gauge.gauge_name << ": expected the figure "
                      << *mark.figure << " at " << mark.value << " in face_figures.h but got "
                      << row.text << " at " << row.value << " (row " << i << ")";
      }
    }
    for (size_t i = figured.size(); i < gauge.figures.size(); ++i) {
      ADD_FAILURE() << expected->where << ": " << gauge.gauge_name
                    << ": expected no more figures than its " << figured.size()
                    << " figured mark rows but got " << gauge.figures[i].text << " at "
                    << gauge.figures[i].value << " in face_figures.h";
    }
  }
}

// One row for every module we ship, none for any other; a needle gauge's
// row holds the calibration table its module holds, the switch's neither
// figures nor table.
TEST(FaceFigures, EveryShippedGaugeHasItsRowWithItsModulesCalibration) {
  for (const GaugeArtwork& gauge : artwork::RegisteredGauges()) {
    const face_figures::GaugeFigures* row = face_figures::FindGauge(gauge.gauge_name);
    if (row == nullptr) {
      ADD_FAILURE() << "gauges/shared/face_figures.h: expected a row for " << gauge.gauge_name
                    << " but got none";
      continue;
    }
    if (gauge.needle_gauge == nullptr) {
      EXPECT_AS_WRITTEN(row->figures.size() + row->calibration.size(), size_t{0})
          << gauge.gauge_name << " has no needle";
      continue;
    }
    const NeedleGaugeDescription& needle = *gauge.needle_gauge;
    ASSERT_AS_WRITTEN(row->calibration.size(), size_t{needle.calibration_count})
        << gauge.gauge_name << "'s calibration points";
    for (uint32_t i = 0; i < needle.calibration_count; ++i) {
      const NonlinearityPoint& module = needle.calibration[i];
      const NonlinearityPoint& listed = row->calibration[i];
      EXPECT_TRUE(module.x == listed.x && module.y == listed.y && module.value == listed.value)
          << gauge.gauge_name << " point " << i << ": expected the module's (" << module.x << ", "
          << module.y << ") " << module.value << " but got (" << listed.x << ", " << listed.y
          << ") " << listed.value << " in face_figures.h";
    }
  }
  for (const face_figures::GaugeFigures& row : face_figures::kGauges) {
    EXPECT_NE(artwork::FindGauge(row.gauge_name), nullptr)
        << "gauges/shared/face_figures.h: expected only shipped gauges but got " << row.gauge_name;
  }
}

// The host reads a value past the table's last figure as the needle held
// there: so each face's figures rise in the needle's order and end where
// its calibration table ends, the end points lying on the end figures.
TEST(FaceFigures, FiguresRiseAndEndWhereTheCalibrationEnds) {
  for (const face_figures::GaugeFigures& row : face_figures::kGauges) {
    if (row.figures.empty()) continue;
    for (size_t i = 1; i < row.figures.size(); ++i) {
      EXPECT_LT(row.figures[i - 1].value, row.figures[i].value)
          << row.gauge_name << ": expected figure " << row.figures[i].text << " above "
          << row.figures[i - 1].text << " but got " << Listed(row.figures);
    }
    ASSERT_FALSE(row.calibration.empty()) << row.gauge_name;
    EXPECT_AS_WRITTEN(row.figures.front().value, row.calibration.front().value)
        << row.gauge_name << "'s first figure " << row.figures.front().text;
    EXPECT_AS_WRITTEN(row.figures.back().value, row.calibration.back().value)
        << row.gauge_name << "'s last figure " << row.figures.back().text;
  }
}

}  // namespace
