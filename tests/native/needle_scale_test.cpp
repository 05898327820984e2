// A needle's reading from what it shows for each source value: its
// monotone range, its rows, and the source that shows a value.
#include "host/core/panel/needle_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs small functions from a source to a shown value through ReadNeedleScale and checks the
// range, direction and rows it reads, or the exact problem text when it gives no reading. A
// calibration lists shown values, so the reading has to work back to the sources that produce
// them. The last test hands such a reading, together with the function it was read from, to
// SourceShowingOn to turn one shown value back into its source. Clamp builds the functions that
// hold still outside a span, from which several cases get their ends.
double Clamp(double v, double low, double high) { return std::min(high, std::max(low, v)); }

struct Row {
  double source;
  double shown;
};

// Used in failure messages only. Each row ends with a space, so the text that follows it needs
// none of its own.
std::string Text(const std::vector<NeedleRow>& rows) {
  std::string text;
  for (const NeedleRow& row : rows) {
    text += "(" + std::to_string(row.source) + " -> " + std::to_string(row.shown) + ") ";
  }
  return text;
}

TEST(NeedleScale, ReadsTheRangeAndRowsFromTheFunctionAlone) {
  struct Case {
    const char* name;
    ShownOf shown_of;
    std::vector<double> calibration;
    double from, to;
    bool rising;
    std::vector<Row> rows;  // exact: each source the roundest that shows its value
  };
  // The ends are the inner edges of the held stretches: each source up to 400 shows 1400, yet from
  // is 400. Rows run by rising source, so the falling case lists 1 before 0 although its
  // calibration is {0, 1}. A calibration value that is out of reach gets no row: held at 50, the
  // three points 0, 50 and 100 leave two rows.
  const Case cases[] = {
      // The engine RPM: its variable + 1000, held within 1400..4600.
      {"held at both ends",
       [](double v) { return Clamp(v + 1000, 1400, 4600); },
       {1400, 2800, 4600},
       400,
       3600,
       true,
       {{400, 1400}, {1800, 2800}, {3600, 4600}}},
      {"falling, its ends at 0 and 1 exactly",
       [](double v) { return 1 - Clamp(v, 0, 1); },
       {0, 1},
       0,
       1,
       false,
       {{0, 1}, {1, 0}}},
      // Held short of its calibration's end: read to where it holds.
      {"held short of the calibration",
       [](double v) { return Clamp(v, 0, 50); },
       {0, 50, 100},
       0,
       50,
       true,
       {{0, 0}, {50, 50}}},
      {"a point between two of the calibration's, in a scale of halves",
       [](double v) { return Clamp(v / 2, 0, 10); },
       {0, 2.5, 10},
       0,
       20,
       true,
       {{0, 0}, {5, 2.5}, {20, 10}}},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto reading = ReadNeedleScale(c.shown_of, c.calibration, "variable 1", problem);
    // Ends the test on a missing reading, because the checks below dereference it.
    ASSERT_TRUE(reading.has_value()) << c.name << ": expected a reading but got " << problem;
    EXPECT_EQ(reading->from, c.from) << c.name << ": from";
    EXPECT_EQ(reading->to, c.to) << c.name << ": to";
    EXPECT_EQ(reading->rising, c.rising) << c.name << ": rising";
    // The sizes are compared first, and a mismatch keeps the loop from running, so rows[i] stays
    // inside both lists.
    bool same = reading->rows.size() == c.rows.size();
    for (size_t i = 0; same && i < c.rows.size(); ++i) {
      same =
          reading->rows[i].source == c.rows[i].source && reading->rows[i].shown == c.rows[i].shown;
    }
    std::vector<NeedleRow> wanted;
    for (const Row& row : c.rows) wanted.push_back({row.source, row.shown});
    EXPECT_TRUE(same) << c.name << ": expected rows " << Text(wanted) << "but got "
                      << Text(reading->rows);
  }
}

TEST(NeedleScale, AnEndThatNoRoundSourceShowsIsTheBoundaryItself) {
  // The fuel pressure's: its variable x 0.0069444, not held: 5 is reached
  // only at 5 / 0.0069444, which no round decimal shows.
  std::string problem;
  // A source of 720 shows 4.999968, just short of 5; the boundary lies near 720.0046. Being a
  // computed quotient, it is compared within a tolerance, while the other end, 0, is compared
  // exactly.
  const auto reading =
      ReadNeedleScale([](double v) { return v * 0.0069444; }, {0, 5}, "variable 425", problem);
  ASSERT_TRUE(reading.has_value()) << problem;
  EXPECT_EQ(reading->from, 0);
  EXPECT_NEAR(reading->to, 5 / 0.0069444, 1e-9);
  ASSERT_EQ(reading->rows.size(), 2u) << Text(reading->rows);
  EXPECT_NEAR(reading->rows[1].shown, 5, 1e-12) << Text(reading->rows);
}

TEST(NeedleScale, NoReadingWhatNoTableCanSay) {
  struct Case {
    const char* name;
    ShownOf shown_of;
    std::vector<double> calibration;
    const char* problem;
  };
  // In the dip case 0.40625 shows 1 - 0.40625 = 0.59375 and 0.421875 shows 0.578125, a fall within
  // a scale that rises from 0 to 1. In the third case the output is 20 or more, above the
  // calibration's top of 10, so no source can land inside it.
  const Case cases[] = {
      {"a dip between 0.4 and 0.6",
       [](double v) {
         v = Clamp(v, 0, 1);
         return v > 0.4 && v < 0.6 ? 1 - v : v;
       },
       {0, 1},
       "what it shows is not monotone in variable 5 from 0 to 1 (0.578125 at 0.421875 after "
       "0.59375)"},
      {"the same whatever the source",
       [](double) { return 3.0; },
       {0, 10},
       "what it shows does not rise or fall with variable 5 (3 at -5e+06, 3 at 5e+06)"},
      {"never between its calibration's ends",
       [](double v) { return Clamp(v, 20, 30); },
       {0, 10},
       "no value of variable 5 takes it between the ends of its reach"},
      {"a calibration of no finite value",
       [](double v) { return v; },
       {NAN, INFINITY},
       "its calibration holds no finite values to read by"},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto reading = ReadNeedleScale(c.shown_of, c.calibration, "variable 5", problem);
    EXPECT_FALSE(reading.has_value())
        << c.name << ": expected no reading but got " << (reading ? Text(reading->rows) : "");
    // The whole text is compared, including the sources it quotes, so a change to where the
    // function is sampled can change these strings too.
    EXPECT_EQ(problem, c.problem) << c.name;
  }
}

TEST(NeedleScale, TheSourceThatShowsAValue) {
  const ShownOf rpm = [](double v) { return Clamp(v + 1000, 1400, 4600); };
  const ShownOf falling = [](double v) { return 1 - Clamp(v, 0, 1); };
  std::string problem;
  const auto rpm_reading = ReadNeedleScale(rpm, {1400, 2800, 4600}, "variable 390", problem);
  const auto falling_reading = ReadNeedleScale(falling, {0, 1}, "variable 5", problem);
  // Both readings must exist before the table below takes pointers into them.
  ASSERT_TRUE(rpm_reading && falling_reading) << problem;
  struct Case {
    const ShownOf* shown_of;
    const NeedleReading* reading;
    double shown;
    std::optional<double> source;
  };
  // 2800.5 is not a calibration value, so its source has to be found between two rows. Past either
  // end the answer is nullopt, not the nearest end: 5000 does not become 3600.
  const Case cases[] = {
      {&rpm, &*rpm_reading, 2800, 1800},
      {&rpm, &*rpm_reading, 1400, 400},   // the first end
      {&rpm, &*rpm_reading, 4600, 3600},  // the last
      {&rpm, &*rpm_reading, 2800.5, 1800.5},
      {&rpm, &*rpm_reading, 5000, std::nullopt},  // past its reach
      {&rpm, &*rpm_reading, 1000, std::nullopt},
      {&falling, &*falling_reading, 0.25, 0.75},
      {&falling, &*falling_reading, 1, 0},
  };
  for (const Case& c : cases) {
    const auto source = SourceShowingOn(*c.shown_of, *c.reading, c.shown);
    EXPECT_EQ(source, c.source) << "showing " << c.shown << ": expected "
                                << (c.source ? std::to_string(*c.source) : "none") << " but got "
                                << (source ? std::to_string(*source) : "none");
  }
}

}  // namespace
