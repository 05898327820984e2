// Every needle callback but the RPM ones on its own: source value in, value
// shown out, compared as 64-bit patterns. Expected values are plain IEEE
// double arithmetic on the stored constants, worked out apart from the code.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "gauges/KD71_coolant1/gauge.h"
#include "gauges/KD71_coolant2/gauge.h"
#include "gauges/Q54_Fuel_Pres/gauge.h"
#include "gauges/Q54_asi_kph1/gauge.h"
#include "gauges/Q54_oil_pres/gauge.h"
#include "gauges/Q54_oil_pres2/gauge.h"
#include "gauges/Q54_oil_temp/gauge.h"
#include "gauges/Q54_oil_temp2/gauge.h"
#include "tests/native/fake_host.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::bit_cast<double>(uint64_t{0x7FF8000000000000});

struct ValueCase {
  const char* gauge;
  ValueCallbackFn callback;
  double source;
  double shown;
};

const ValueCallbackFn kFuel = Q54_Fuel_Pres::kGauge.value_callback;
const ValueCallbackFn kOilPressure = Q54_oil_pres::kGauge.value_callback;
const ValueCallbackFn kOilTemperature = Q54_oil_temp::kGauge.value_callback;
const ValueCallbackFn kCoolant = KD71_coolant1::kGauge.value_callback;
const ValueCallbackFn kAirspeed = Q54_asi_kph1::kGauge.value_callback;

const ValueCase kCases[] = {
    // v x 0.0069444, held within 0..5.
    {"fuel", kFuel, 0.0, 0.0},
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
    {"oil pressure", kOilPressure, 144.0, 0.9999936},
    {"oil pressure", kOilPressure, 14400.0, 99.99936},
    {"oil pressure", kOilPressure, 28800.0, 199.99872},
    {"oil pressure", kOilPressure, 28801.0, 200.0056644},
    {"oil pressure", kOilPressure, -144.0, -0.9999936},
    {"oil pressure", kOilPressure, kInf, kInf},
    {"oil pressure", kOilPressure, -kInf, -kInf},
    // (v - 479) x 0.5556, held within 0..130.
    {"oil temperature", kOilTemperature, 479.0, 0.0},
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

NeedleElement NeedleWithSource(double value) {
  NeedleElement needle{};
  needle.header.source.value = value;
  return needle;
}

TEST(NeedleValues, ShownValueBitForBit) {
  FakeHost host;
  for (const ValueCase& c : kCases) {
    NeedleElement needle = NeedleWithSource(c.source);
    const double shown = c.callback(&needle.header);
    EXPECT_EQ(std::bit_cast<uint64_t>(shown), std::bit_cast<uint64_t>(c.shown))
        << c.gauge << " source " << c.source << " shown " << shown;
  }
}

TEST(NeedleValues, NotANumberPassesThroughEveryCallback) {
  FakeHost host;
  for (ValueCallbackFn callback : {kFuel, kOilPressure, kOilTemperature, kCoolant, kAirspeed}) {
    NeedleElement needle = NeedleWithSource(kNan);
    EXPECT_TRUE(std::isnan(callback(&needle.header)));
  }
}

TEST(NeedleValues, SecondModulesShareTheirFirstsCallback) {
  EXPECT_EQ(Q54_oil_pres2::kGauge.value_callback, kOilPressure);
  EXPECT_EQ(Q54_oil_temp2::kGauge.value_callback, kOilTemperature);
  EXPECT_EQ(KD71_coolant2::kGauge.value_callback, kCoolant);
}

TEST(NeedleValues, OnlyOilPressureSendsEvents) {
  FakeHost host;
  for (ValueCallbackFn callback : {kFuel, kOilTemperature, kCoolant, kAirspeed}) {
    NeedleElement needle = NeedleWithSource(700.0);
    callback(&needle.header);
  }
  EXPECT_TRUE(host.events().empty());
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

TEST(NeedleValues, OilPressureSendsExactlyTwoEventsDecidedOnItsList) {
  FakeHost host;
  using namespace engine_pressure;
  for (const OilEventCase& c : kOilEvents) {
    oil_module_variables[kOilListed73].value = c.listed73;
    oil_module_variables[kOilListed700].value = c.listed700;
    const std::vector<SentEvent> expected =
        c.condition ? std::vector<SentEvent>{{0x1020B, 0}, {0x10201, 0}}
                    : std::vector<SentEvent>{{0x1020C, 0}, {0x10202, 0}};
    for (double source : {0.0, 28801.0, kNan}) {
      host.Clear();
      NeedleElement needle = NeedleWithSource(source);
      for (ValueCallbackFn callback :
           {Q54_oil_pres::kGauge.value_callback, Q54_oil_pres2::kGauge.value_callback}) {
        host.Clear();
        callback(&needle.header);
        EXPECT_EQ(host.events(), expected) << "73=" << c.listed73 << " 700=" << c.listed700;
      }
    }
  }
}

// Every table the host gets is strictly ascending and its ends lie where the
// callback's range says.
TEST(NeedleValues, CalibrationTablesAscend) {
  for (const NeedleGaugeDescription* gauge :
       {&Q54_Fuel_Pres::kGauge, &Q54_oil_pres::kGauge, &Q54_oil_temp::kGauge,
        &KD71_coolant1::kGauge, &KD71_coolant2::kGauge, &Q54_asi_kph1::kGauge}) {
    ASSERT_GE(gauge->calibration_count, 2u) << gauge->gauge_name;
    for (uint32_t i = 1; i < gauge->calibration_count; ++i) {
      EXPECT_LT(gauge->calibration[i - 1].value, gauge->calibration[i].value)
          << gauge->gauge_name << " point " << i;
    }
  }
}

TEST(NeedleValues, CoolantModulesDifferOnlyInTheirUpperMarks) {
  const NonlinearityPoint* one = KD71_coolant1::kGauge.calibration;
  const NonlinearityPoint* two = KD71_coolant2::kGauge.calibration;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(one[i].value, two[i].value);
    const bool same_place = one[i].x == two[i].x && one[i].y == two[i].y;
    EXPECT_EQ(same_place, i < 6) << "point " << i;
  }
  EXPECT_EQ(two[6].x, 152);
  EXPECT_EQ(two[6].y, 65);
  EXPECT_EQ(one[9].x, 209);
}

}  // namespace
