// The RPM gauges through the records they ship: the needle's callback found
// by walking each module's gauge, the listed 73 and 390 filled by a PreUpdate
// through its ServiceHandler. Values compared as 64-bit patterns, events as
// the exact sequence sent; every expectation is a literal of the dial's
// description (source + 1000 within 1400..4600, events 0x10210 and 0x10211).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/expectations/expect_text.h"
#include "tests/native/fake_host.h"
#include "tests/native/shipped_records.h"
#include "tests/native/system_standin.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kQuietNan = std::bit_cast<double>(uint64_t{0x7FF8000000000000});
const double kNegativeNan = std::bit_cast<double>(uint64_t{0xFFF8000000000000});

const char* const kBothRpmGauges[] = {"KD_71_RPM_1", "KD_71_RPM_2"};

// The host's PreUpdate with these values for the listed 73 and 390; the call
// log is emptied afterwards.
void PreUpdateWith(FakeHost& host, const ShippedModule& module, double listed73, double listed390) {
  standin::Reset(standin::SoundLibrary::kAbsent);
  ResetToLoaded(module);
  host.Set(73, listed73);
  host.Set(390, listed390);
  Serve(module, kServicePreUpdate);
  ASSERT_AS_WRITTEN(host.refreshed(), (std::vector<VariableToken>{700, 390, 60, 0, 2, 73}));
  host.Clear();
}

struct ValueCase {
  double source;
  uint64_t shown;
};

// Source + 1000, held within 1400..4600, upper bound first, bounds pass.
constexpr uint64_t k1400 = 0x4095E00000000000;
constexpr uint64_t k4600 = 0x40B1F80000000000;
const ValueCase kValues[] = {
    {0.0, k1400},
    {-0.0, k1400},
    {399.5, k1400},
    {400.0, k1400},                 // a sum equal to the minimum passes
    {400.25, 0x4095E10000000000},   // 1400.25
    {1800.0, 0x40A5E00000000000},   // 2800, the middle calibration point
    {3000.0, 0x40AF400000000000},   // 4000
    {3599.75, 0x40B1F7C000000000},  // 4599.75
    {3600.0, k4600},                // a sum equal to the maximum passes
    {3600.5, k4600},
    {-5000.0, k1400},
    {1e308, k4600},
    {-1e308, k1400},
    {kInf, k4600},
    {-kInf, k1400},
    {5e-324, k1400},
};

TEST(EngineRpm, BothGaugesShowSourcePlus1000OnTheDial) {
  FakeHost host;
  for (const char* name : kBothRpmGauges) {
    const ShippedModule& gauge = Shipped(name);
    PreUpdateWith(host, gauge, 20.0, 5000.0);  // 73 between 10 and 30: no events
    for (const ValueCase& c : kValues) {
      const double shown = ShownFor(gauge, c.source);
      EXPECT_AS_WRITTEN(std::bit_cast<uint64_t>(shown), c.shown)
          << name << " source " << c.source << " shown " << shown;
    }
    EXPECT_TRUE(host.events().empty()) << name;
  }
}

TEST(EngineRpm, NotANumberPassesUnchanged) {
  FakeHost host;
  for (const char* name : kBothRpmGauges) {
    for (double nan : {kQuietNan, kNegativeNan}) {
      EXPECT_AS_WRITTEN(std::bit_cast<uint64_t>(ShownFor(Shipped(name), nan)),
                        std::bit_cast<uint64_t>(nan))
          << name;
    }
  }
}

struct EventCase {
  double listed73;
  double listed390;
  std::vector<SentEvent> events;
};

const SentEvent kBelow10 = {0x10210, 0};  // 66064: 73 below 10 and 390 above 1000
const SentEvent kAbove30 = {0x10211, 0};  // 66065: 73 above 30

const EventCase kEvents[] = {
    {9.5, 1000.5, {kBelow10}}, {9.5, 1000.0, {}},          {-100.0, 5000.0, {kBelow10}},
    {10.0, 5000.0, {}},        {30.0, 5000.0, {}},         {20.0, 5000.0, {}},
    {30.5, 0.0, {kAbove30}},   {30.5, 5000.0, {kAbove30}}, {kInf, kQuietNan, {kAbove30}},
    {kQuietNan, 5000.0, {}},   {9.5, kQuietNan, {}},       {-kInf, kInf, {kBelow10}},
};

TEST(EngineRpm, FrontEventsAreDecidedOnTheListedRecordsAlone) {
  FakeHost host;
  const ShippedModule& front = Shipped("KD_71_RPM_1");
  for (const EventCase& c : kEvents) {
    PreUpdateWith(host, front, c.listed73, c.listed390);
    // The needle's own source differs from the listed 390 record; each
    // update sends again while the condition holds.
    for (double source : {0.0, 3000.0, kQuietNan, 0.0}) {
      host.Clear();
      ShownFor(front, source);
      EXPECT_AS_WRITTEN(host.events(), c.events)
          << "73=" << c.listed73 << " 390=" << c.listed390 << " source " << source;
    }
  }
}

TEST(EngineRpm, FrontValueDoesNotDependOnEvents) {
  FakeHost host;
  const ShippedModule& front = Shipped("KD_71_RPM_1");
  PreUpdateWith(host, front, 5.0, 1000.0);
  EXPECT_AS_WRITTEN(std::bit_cast<uint64_t>(ShownFor(front, 3000.0)), 0x40AF400000000000);  // 4000
  EXPECT_TRUE(host.events().empty());
  PreUpdateWith(host, front, 5.0, 1000.5);
  EXPECT_AS_WRITTEN(std::bit_cast<uint64_t>(ShownFor(front, 3000.0)), 0x40AF400000000000);
  EXPECT_AS_WRITTEN(host.events(), std::vector<SentEvent>{kBelow10});
}

TEST(EngineRpm, RearNeverSendsEventsNorRefreshesAnything) {
  FakeHost host;
  const ShippedModule& rear = Shipped("KD_71_RPM_2");
  for (const EventCase& c : kEvents) {
    PreUpdateWith(host, rear, c.listed73, c.listed390);
    ShownFor(rear, 2000.0);
    EXPECT_TRUE(host.events().empty()) << "73=" << c.listed73 << " 390=" << c.listed390;
    EXPECT_TRUE(host.refreshed().empty());
  }
}

// The needle reads 390 (front) or 708 (rear); the dial's marks 14, 28 and 44
// carry 1400, 2800 and 4600, exactly the callbacks' range, the same table in
// both modules.
TEST(EngineRpm, NeedleSourceAndCalibration) {
  EXPECT_AS_WRITTEN(ChildOf(Shipped("KD_71_RPM_1"))->source.token, 390u);
  EXPECT_AS_WRITTEN(ChildOf(Shipped("KD_71_RPM_2"))->source.token, 708u);
  struct Point {
    int32_t x, y;
    uint64_t value;
  };
  const Point kMarks[] = {{171, 418, k1400}, {215, 69, 0x40A5E00000000000}, {335, 413, k4600}};
  for (const char* name : kBothRpmGauges) {
    const ElementHeader* child = ChildOf(Shipped(name));
    ASSERT_AS_WRITTEN(child->kind, kElementNeedle) << name;
    const NeedleElement& needle = *reinterpret_cast<const NeedleElement*>(child);
    ASSERT_AS_WRITTEN(needle.calibration_count, 3u) << name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_AS_WRITTEN(needle.calibration[i].x, kMarks[i].x) << name << " point " << i;
      EXPECT_AS_WRITTEN(needle.calibration[i].y, kMarks[i].y) << name << " point " << i;
      EXPECT_AS_WRITTEN(std::bit_cast<uint64_t>(needle.calibration[i].value), kMarks[i].value)
          << name << " point " << i;
    }
  }
}

}  // namespace
