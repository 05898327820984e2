// The RPM callbacks on their own: values compared as 64-bit patterns, events
// as the exact sequence sent.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "gauges/KD_71_RPM_1/gauge.h"
#include "gauges/KD_71_RPM_2/gauge.h"
#include "tests/native/fake_host.h"

namespace {

using engine_rpm::kListedCondition73;
using engine_rpm::kListedRpm390;
using engine_rpm::module_variables;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kQuietNan = std::bit_cast<double>(uint64_t{0x7FF8000000000000});
const double kNegativeNan = std::bit_cast<double>(uint64_t{0xFFF8000000000000});

NeedleElement NeedleWithSource(double value) {
  NeedleElement needle{};
  needle.header.source.value = value;
  return needle;
}

struct ValueCase {
  double source;
  double shown;
};

// Source + 1000, held within 1400..4600, upper bound first, bounds and NaN pass.
const ValueCase kValues[] = {
    {0.0, 1400.0},    {-0.0, 1400.0},     {399.5, 1400.0},  {400.0, 1400.0},  {400.25, 1400.25},
    {1800.0, 2800.0}, {3599.75, 4599.75}, {3600.0, 4600.0}, {3600.5, 4600.0}, {-5000.0, 1400.0},
    {1e308, 4600.0},  {-1e308, 1400.0},   {kInf, 4600.0},   {-kInf, 1400.0},  {5e-324, 1400.0},
};

TEST(EngineRpm, BothCallbacksShowSourcePlus1000OnTheDial) {
  FakeHost host;
  module_variables[kListedCondition73].value = 20.0;  // no events
  for (const ValueCase& c : kValues) {
    NeedleElement needle = NeedleWithSource(c.source);
    for (ValueCallbackFn callback :
         {KD_71_RPM_1::kGauge.value_callback, KD_71_RPM_2::kGauge.value_callback}) {
      const double shown = callback(&needle.header);
      EXPECT_EQ(std::bit_cast<uint64_t>(shown), std::bit_cast<uint64_t>(c.shown))
          << "source " << c.source << " shown " << shown;
    }
  }
  EXPECT_TRUE(host.events().empty());
}

TEST(EngineRpm, NotANumberPassesUnchanged) {
  FakeHost host;
  for (double nan : {kQuietNan, kNegativeNan}) {
    NeedleElement needle = NeedleWithSource(nan);
    for (ValueCallbackFn callback :
         {engine_rpm::FrontEngineRpmValue, engine_rpm::RearEngineRpmValue}) {
      EXPECT_EQ(std::bit_cast<uint64_t>(callback(&needle.header)), std::bit_cast<uint64_t>(nan));
    }
  }
}

struct EventCase {
  double listed73;
  double listed390;
  std::vector<SentEvent> events;
};

const SentEvent kBelow10 = {engine_rpm::kEvent73Below10, 0};
const SentEvent kAbove30 = {engine_rpm::kEvent73Above30, 0};

const EventCase kEvents[] = {
    {9.5, 1000.5, {kBelow10}}, {9.5, 1000.0, {}},          {-100.0, 5000.0, {kBelow10}},
    {10.0, 5000.0, {}},        {30.0, 5000.0, {}},         {20.0, 5000.0, {}},
    {30.5, 0.0, {kAbove30}},   {30.5, 5000.0, {kAbove30}}, {kInf, kQuietNan, {kAbove30}},
    {kQuietNan, 5000.0, {}},   {9.5, kQuietNan, {}},       {-kInf, kInf, {kBelow10}},
};

TEST(EngineRpm, FrontEventsAreDecidedOnTheListedRecordsAlone) {
  FakeHost host;
  for (const EventCase& c : kEvents) {
    module_variables[kListedCondition73].value = c.listed73;
    module_variables[kListedRpm390].value = c.listed390;
    // The needle's own source differs from the listed 390 record.
    for (double source : {0.0, 3000.0, kQuietNan}) {
      host.Clear();
      NeedleElement needle = NeedleWithSource(source);
      engine_rpm::FrontEngineRpmValue(&needle.header);
      EXPECT_EQ(host.events(), c.events)
          << "73=" << c.listed73 << " 390=" << c.listed390 << " source " << source;
    }
  }
}

TEST(EngineRpm, FrontValueDoesNotDependOnEvents) {
  FakeHost host;
  module_variables[kListedRpm390].value = 1000.0;
  module_variables[kListedCondition73].value = 5.0;
  NeedleElement needle = NeedleWithSource(3000.0);
  EXPECT_EQ(engine_rpm::FrontEngineRpmValue(&needle.header), 4000.0);
  EXPECT_TRUE(host.events().empty());
  module_variables[kListedRpm390].value = 1000.5;
  EXPECT_EQ(engine_rpm::FrontEngineRpmValue(&needle.header), 4000.0);
  EXPECT_EQ(host.events(), std::vector<SentEvent>{kBelow10});
}

TEST(EngineRpm, RearNeverSendsEvents) {
  FakeHost host;
  for (const EventCase& c : kEvents) {
    module_variables[kListedCondition73].value = c.listed73;
    module_variables[kListedRpm390].value = c.listed390;
    NeedleElement needle = NeedleWithSource(2000.0);
    engine_rpm::RearEngineRpmValue(&needle.header);
  }
  EXPECT_TRUE(host.events().empty());
  EXPECT_TRUE(host.refreshed().empty());
}

TEST(EngineRpm, CalibrationSpansExactlyTheCallbackRange) {
  const NeedleGaugeDescription& gauge = KD_71_RPM_1::kGauge;
  ASSERT_EQ(gauge.calibration_count, 3u);
  EXPECT_EQ(gauge.calibration[0].value, engine_rpm::kMinimum);
  EXPECT_EQ(gauge.calibration[gauge.calibration_count - 1].value, engine_rpm::kMaximum);
}

}  // namespace
