// Every needle gauge but the RPM ones through the records it ships: source
// value in, value shown out (the needle's callback found by walking the
// module's gauge), compared as 64-bit patterns. Expected values are plain
// IEEE double arithmetic on the stored constants, worked out apart from the
// code; each family's cases are played on every module of the family.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/native/fake_host.h"
#include "tests/native/shipped_records.h"
#include "tests/native/system_standin.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::bit_cast<double>(uint64_t{0x7FF8000000000000});

using Modules = std::vector<const char*>;
const Modules kFuel = {"Q54_Fuel_Pres"};
const Modules kOilPressure = {"Q54_oil_pres", "Q54_oil_pres2"};
const Modules kOilTemperature = {"Q54_oil_temp", "Q54_oil_temp2"};
const Modules kCoolant = {"KD71_coolant1", "KD71_coolant2"};
const Modules kAirspeed = {"Q54_asi_kph1"};

struct ValueCase {
  const char* gauge;
  const Modules& modules;
  double source;
  double shown;
};

const ValueCase kCases[] = {
    // v x 0.0069444, held within 0..5.
    {"fuel", kFuel, 0.0, 0.0},
    {"fuel", kFuel, 1.0, std::bit_cast<double>(uint64_t{0x3F7C71BB2E3ED7AC})},  // 0.0069444 itself
    {"fuel", kFuel, 144.0, 0.9999936},
    {"fuel", kFuel, 360.0, 2.499984},
    {"fuel", kFuel, 720.0, 4.999968},
    {"fuel", kFuel, 720.0046, 4.99999994424},
    {"fuel", kFuel, 720.0046080294914, 5.0},  // the product is exactly 5
    {"fuel", kFuel, 720.0047, 5.0},
    {"fuel", kFuel, 721.0, 5.0},
    {"fuel", kFuel, -1.0, 0.0},
    {"fuel", kFuel, -0.0, -0.0},  // equal to the bound: passes as it is
    {"fuel", kFuel, kInf, 5.0},
    {"fuel", kFuel, -kInf, 0.0},
    // v x 0.0069444, no clamp.
    {"oil pressure", kOilPressure, 0.0, 0.0},
    {"oil pressure", kOilPressure, 256.0, std::bit_cast<double>(uint64_t{0x3FFC71BB2E3ED7AC})},
    {"oil pressure", kOilPressure, 144.0, 0.9999936},
    {"oil pressure", kOilPressure, 14400.0, 99.99936},
    {"oil pressure", kOilPressure, 28800.0, 199.99872},
    {"oil pressure", kOilPressure, 28801.0, 200.0056644},
    {"oil pressure", kOilPressure, -144.0, -0.9999936},
    {"oil pressure", kOilPressure, kInf, kInf},
    {"oil pressure", kOilPressure, -kInf, -kInf},
    // (v - 479) x 0.5556, held within 0..130.
    {"oil temperature", kOilTemperature, 479.0, 0.0},
    {"oil temperature", kOilTemperature, 480.0,
     std::bit_cast<double>(uint64_t{0x3FE1C779A6B50B0F})},
    {"oil temperature", kOilTemperature, 470.0, 0.0},
    {"oil temperature", kOilTemperature, 600.0, 67.2276},
    {"oil temperature", kOilTemperature, 700.0, 122.7876},
    {"oil temperature", kOilTemperature, 712.0, 129.4548},
    {"oil temperature", kOilTemperature, 712.98, 129.999288},
    {"oil temperature", kOilTemperature, 712.99, 130.0},
    {"oil temperature", kOilTemperature, 713.0, 130.0},
    {"oil temperature", kOilTemperature, -kInf, 0.0},
    // (v - 479) x 0.5556, held within 0..110.
    {"coolant", kCoolant, 479.0, 0.0},
    {"coolant", kCoolant, 480.0, std::bit_cast<double>(uint64_t{0x3FE1C779A6B50B0F})},  // 0.5556
    {"coolant", kCoolant, 470.0, 0.0},
    {"coolant", kCoolant, 600.0, 67.2276},
    {"coolant", kCoolant, 659.0, 100.008},
    {"coolant", kCoolant, 676.0, 109.4532},
    {"coolant", kCoolant, 676.98, 109.99768800000001},
    {"coolant", kCoolant, 676.99, 110.0},
    {"coolant", kCoolant, 677.0, 110.0},
    {"coolant", kCoolant, kInf, 110.0},
    // v x 1.85, held within 80..800.
    {"airspeed", kAirspeed, 0.0, 80.0},
    {"airspeed", kAirspeed, 256.0,
     std::bit_cast<double>(uint64_t{0x407D99999999999A})},  // 1.85 x 256
    {"airspeed", kAirspeed, 43.0, 80.0},
    {"airspeed", kAirspeed, 43.24324324324324, 80.0},  // exactly 80
    {"airspeed", kAirspeed, 44.0, 81.4},
    {"airspeed", kAirspeed, 54.0, 99.9},
    {"airspeed", kAirspeed, 55.0, 101.75},
    {"airspeed", kAirspeed, 378.0, 699.3000000000001},
    {"airspeed", kAirspeed, 379.0, 701.15},
    {"airspeed", kAirspeed, 432.0, 799.2},
    {"airspeed", kAirspeed, 432.4324324324324, 800.0},  // exactly 800
    {"airspeed", kAirspeed, 433.0, 800.0},
    {"airspeed", kAirspeed, -5.0, 80.0},
    {"airspeed", kAirspeed, -kInf, 80.0},
};

TEST(NeedleValues, ShownValueBitForBit) {
  FakeHost host;
  for (const ValueCase& c : kCases) {
    for (const char* name : c.modules) {
      const double shown = ShownFor(Shipped(name), c.source);
      EXPECT_EQ(std::bit_cast<uint64_t>(shown), std::bit_cast<uint64_t>(c.shown))
          << name << " (" << c.gauge << ") source " << c.source << " shown " << shown;
    }
  }
}

TEST(NeedleValues, NotANumberPassesThroughEveryCallback) {
  FakeHost host;
  for (const Modules* family : {&kFuel, &kOilPressure, &kOilTemperature, &kCoolant, &kAirspeed}) {
    for (const char* name : *family) {
      EXPECT_TRUE(std::isnan(ShownFor(Shipped(name), kNan))) << name;
    }
  }
}

TEST(NeedleValues, OnlyOilPressureSendsEvents) {
  FakeHost host;
  for (const Modules* family : {&kFuel, &kOilTemperature, &kCoolant, &kAirspeed}) {
    for (const char* name : *family) {
      ShownFor(Shipped(name), 700.0);
      EXPECT_TRUE(host.events().empty()) << name;
    }
  }
}

struct OilEventCase {
  double listed73;
  double listed700;
  bool condition;
};

const OilEventCase kOilEvents[] = {
    {9.5, 2000.5, true}, {10.0, 5000.0, false}, {9.5, 2000.0, false}, {kNan, 5000.0, false},
    {9.5, kNan, false},  {-kInf, kInf, true},   {30.0, 0.0, false},   {9.999, 2000.001, true},
};

// The listed 73 and 700 come from a PreUpdate through the module's own
// ServiceHandler, as the host fills them.
TEST(NeedleValues, OilPressureSendsExactlyTwoEventsDecidedOnItsList) {
  FakeHost host;
  for (const char* name : kOilPressure) {
    const ShippedModule& gauge = Shipped(name);
    for (const OilEventCase& c : kOilEvents) {
      standin::Reset(standin::SoundLibrary::kAbsent);
      ResetToLoaded(gauge);
      host.Set(73, c.listed73);
      host.Set(700, c.listed700);
      Serve(gauge, kServicePreUpdate);
      ASSERT_EQ(host.refreshed(), (std::vector<VariableToken>{73, 700})) << name;
      const std::vector<SentEvent> expected =
          c.condition ? std::vector<SentEvent>{{0x1020B, 0}, {0x10201, 0}}
                      : std::vector<SentEvent>{{0x1020C, 0}, {0x10202, 0}};
      for (double source : {0.0, 28801.0, kNan}) {
        host.Clear();
        ShownFor(gauge, source);
        EXPECT_EQ(host.events(), expected)
            << name << " 73=" << c.listed73 << " 700=" << c.listed700 << " source " << source;
      }
    }
  }
}

const NeedleElement& NeedleOf(const char* name) {
  const ElementHeader* child = ChildOf(Shipped(name));
  EXPECT_EQ(child->kind, kElementNeedle) << name;
  return *reinterpret_cast<const NeedleElement*>(child);
}

// Every table the host gets is strictly ascending.
TEST(NeedleValues, CalibrationTablesAscend) {
  for (const Modules* family : {&kFuel, &kOilPressure, &kOilTemperature, &kCoolant, &kAirspeed}) {
    for (const char* name : *family) {
      const NeedleElement& needle = NeedleOf(name);
      ASSERT_GE(needle.calibration_count, 2u) << name;
      for (uint32_t i = 1; i < needle.calibration_count; ++i) {
        EXPECT_LT(needle.calibration[i - 1].value, needle.calibration[i].value)
            << name << " point " << i;
      }
    }
  }
}

// Both coolant tables point for point: the same values, the same places up
// to point 5, and points 6 to 9 each on their own module's marks.
TEST(NeedleValues, CoolantTablesPointForPoint) {
  struct Point {
    double value;
    int32_t x, y;
  };
  struct Table {
    const char* name;
    Point points[10];
  };
  const Table kTables[] = {
      {"KD71_coolant1",
       {{0, 101, 211},
        {20, 75, 185},
        {40, 65, 150},
        {50, 70, 120},
        {60, 83, 96},
        {70, 110, 75},
        {80, 153, 63},
        {100, 218, 93},
        {120, 235, 148},
        {130, 209, 207}}},
      {"KD71_coolant2",
       {{0, 101, 211},
        {20, 75, 185},
        {40, 65, 150},
        {50, 70, 120},
        {60, 83, 96},
        {70, 110, 75},
        {80, 152, 65},
        {100, 218, 94},
        {120, 237, 150},
        {130, 210, 207}}},
  };
  for (const Table& table : kTables) {
    const NeedleElement& needle = NeedleOf(table.name);
    ASSERT_EQ(needle.calibration_count, 10u) << table.name;
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(needle.calibration[i].value, table.points[i].value) << table.name << " point " << i;
      EXPECT_EQ(needle.calibration[i].x, table.points[i].x) << table.name << " point " << i;
      EXPECT_EQ(needle.calibration[i].y, table.points[i].y) << table.name << " point " << i;
      EXPECT_EQ(needle.calibration[i].angle, 0.0) << table.name << " point " << i;
    }
  }
}

}  // namespace
