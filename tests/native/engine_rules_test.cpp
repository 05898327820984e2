// The preview engine's rules that need no module: where a sweep stands,
// which refresh a call-log line names, and the source value that makes a
// needle show a reading, found from its callback alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host/preview/panel_rules.h"
#include "host/preview/source_search.h"

namespace {

// Over the slider's range and back: 400 to 3600 in 4 s at 60 updates a
// second is 240 updates a round, the top at 120.
TEST(PanelRules, ASweepGoesUpAndBackOncePerPeriod) {
  const Sweep sweep = {.token = 390, .low = 400, .high = 3600, .period = 4, .first_update = 10};
  struct Case {
    uint64_t update;
    double value;
  };
  const Case cases[] = {
      {10, 400},    // where it starts
      {70, 2000},   // a quarter of the way round: half way up
      {130, 3600},  // half way round: the top
      {190, 2000},  // three quarters: half way down
      {250, 400},   // a whole round: the bottom again
      {370, 3600},  // one and a half rounds
      {34, 1040},   // 24 updates in: a fifth of the way up
  };
  for (const Case& c : cases) {
    const double got = SweepValue(sweep, c.update, 60);
    EXPECT_NEAR(got, c.value, 1e-9)
        << "SweepValue at update " << c.update << ": expected " << c.value << " but got " << got;
  }
  const Sweep falling = {.token = 1, .low = 10, .high = 0, .period = 1, .first_update = 0};
  EXPECT_NEAR(SweepValue(falling, 10, 20), 0, 1e-9)
      << "SweepValue of a sweep from 10 down to 0, half way round (10 of 20 updates): expected 0";
}

TEST(PanelRules, ARefreshLineNamesItsInstanceAndToken) {
  struct Case {
    const char* line;
    std::optional<uint32_t> instance, token;
  };
  const Case cases[] = {
      {"#2 KD_71_RPM_1 preupdate RefreshVariable:700", 2, 700},
      {"#12 Q54_oil_pres elements RefreshVariable:0", 12, 0},
      {"#5 HVRMapswitch1 click TriggerEvent:0x10173:0", std::nullopt, std::nullopt},
      {"#2 KD_71_RPM_1 element 1 value 2800", std::nullopt, std::nullopt},
      {"#2 KD_71_RPM_1 preupdate RefreshVariable:", std::nullopt, std::nullopt},
      {"#2 KD_71_RPM_1 preupdate RefreshVariable:0x2BC", std::nullopt, std::nullopt},
      {"#x KD_71_RPM_1 preupdate RefreshVariable:700", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto refresh = RefreshIn(c.line);
    const std::string expected =
        c.instance ? std::to_string(*c.instance) + ":" + std::to_string(*c.token) : "none";
    const std::string got =
        refresh ? std::to_string(refresh->instance) + ":" + std::to_string(refresh->token) : "none";
    EXPECT_EQ(got, expected) << "RefreshIn(\"" << c.line << "\"): expected " << expected
                             << " but got " << got;
  }
}

// What a needle shows for a source value, as a gauge's callback would give it.
struct Reading {
  const char* what;
  std::function<double(double)> at;
  double low, high, shown;
  std::optional<double> source;  // none: refused
  const char* why;               // when refused
};

TEST(SourceSearch, FindsTheSourceThatShowsAReading) {
  const Reading cases[] = {
      {"the RPM: 2800 shown at 1800", [](double s) { return s + 1000; }, 0, 5000, 2800, 1800, ""},
      {"falling: 40 shown at 600", [](double s) { return 100 - s / 10; }, 0, 1000, 40, 600, ""},
      {"a reading at the range's end", [](double s) { return s * 2; }, 0, 100, 200, 100, ""},
      {"steps: the whole number that shows it", [](double s) { return std::floor(s / 10) * 10; }, 0,
       100, 50, 50, ""},
      {"a level stretch inside is still monotone",
       [](double s) { return s < 40   ? s
                             : s < 60 ? 40
                                      : s - 20; }, 0, 100, 70, 90, ""},
      {"6 decimals where no whole number shows it", [](double s) { return std::round(s * 1e6); }, 0,
       1, 250000, 0.25, ""},
  };
  for (const Reading& c : cases) {
    std::string why;
    const auto source = SourceShowing(c.at, c.low, c.high, c.shown, why);
    ASSERT_TRUE(source.has_value())
        << "SourceShowing, " << c.what << ": expected " << *c.source << " but got none: " << why;
    EXPECT_EQ(*source, *c.source) << "SourceShowing, " << c.what << ": expected " << *c.source
                                  << " but got " << *source;
    EXPECT_EQ(c.at(*source), c.shown) << "SourceShowing, " << c.what << ": the source found shows "
                                      << c.at(*source) << ", not " << c.shown;
  }
}

// Where no decimal of 6 places shows the reading exactly, the value found
// still shows it.
TEST(SourceSearch, AReadingBetweenRoundNumbersIsStillShownExactly) {
  const auto at = [](double s) { return s * 3; };
  std::string why;
  const auto source = SourceShowing(at, 0, 10, 1, why);
  ASSERT_TRUE(source.has_value()) << "SourceShowing of 1 on 3s: expected a source but got none: "
                                  << why;
  EXPECT_EQ(at(*source), 1) << "SourceShowing of 1 on 3s: expected a source showing 1 but got "
                            << *source << ", which shows " << at(*source);
  EXPECT_NEAR(*source, 1.0 / 3, 1e-12) << "SourceShowing of 1 on 3s";
}

TEST(SourceSearch, RefusesWhereTheNeedleCannotBeDrivenSo) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Reading cases[] = {
      {"not monotone", [](double s) { return (s - 50) * (s - 50); }, 0, 100, 10, std::nullopt,
       "its needle's value is not monotone over the slider's range 0 to 100"},
      {"level from end to end", [](double) { return 7.0; }, 0, 100, 7, std::nullopt,
       "its needle's value is not monotone over the slider's range 0 to 100"},
      {"beyond what the range shows", [](double s) { return s; }, 0, 100, 150, std::nullopt,
       "the slider's range 0 to 100 shows 0 to 100, not 150"},
      {"below what a falling range shows", [](double s) { return 10 - s; }, -5, 5, 2, std::nullopt,
       "the slider's range -5 to 5 shows 15 to 5, not 2"},
      {"a callback that stops answering (a fault)", [nan](double s) { return s < 30 ? s : nan; }, 0,
       100, 10, std::nullopt,
       "its needle's value is not monotone over the slider's range 0 to 100"},
  };
  for (const Reading& c : cases) {
    std::string why;
    const auto source = SourceShowing(c.at, c.low, c.high, c.shown, why);
    EXPECT_FALSE(source.has_value())
        << "SourceShowing, " << c.what << ": expected none but got " << source.value_or(0);
    EXPECT_EQ(why, c.why) << "SourceShowing, " << c.what << ": expected why \"" << c.why
                          << "\" but got \"" << why << "\"";
  }
}

TEST(SourceSearch, TheSliderTakesATwentiethMoreEitherSide) {
  double from = 400, to = 3600;
  SliderMargin(from, to);
  EXPECT_EQ(from, 240) << "SliderMargin of 400..3600: expected from 240 but got " << from;
  EXPECT_EQ(to, 3760) << "SliderMargin of 400..3600: expected to 3760 but got " << to;
}

}  // namespace
