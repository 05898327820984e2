// The gauge code built natively against the reference model, over special
// and random values on every source and list variable: values bit for bit,
// events exactly.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

// Generated from gauges/modules.txt: every listed gauge.h, and
// GAUGE_FOR_EACH_SHIPPED_MODULE.
#include "gauges/shipped_modules.h"
#include "tests/model/gauge_model.h"
#include "tests/native/fake_host.h"

namespace {

// Every shipped module's description: the needle gauges here, the switch
// in its own test below.
struct ShippedGauges {
  std::vector<const NeedleGaugeDescription*> needles;
  std::vector<const char*> names;
  void Add(const NeedleGaugeDescription& gauge) {
    needles.push_back(&gauge);
    names.push_back(gauge.gauge_name);
  }
  void Add(const HVRMapswitch1::SwitchGaugeDescription& gauge) {
    names.push_back(gauge.gauge_name);
  }
};
ShippedGauges Shipped() {
  ShippedGauges gauges;
#define GAUGE_ADD(name) gauges.Add(::name::kGauge);
  GAUGE_FOR_EACH_SHIPPED_MODULE(GAUGE_ADD)
#undef GAUGE_ADD
  return gauges;
}

// Values that catch faults at the edges of IEEE arithmetic.
const uint64_t kSpecialBits[] = {
    0x0000000000000000, 0x8000000000000000,  // both zeros
    0x7FF8000000000000, 0xFFF8000000000000,  // quiet NaNs
    0x7FF4000000000000, 0x7FF0000000000001,  // signalling NaNs
    0x7FF0000000000000, 0xFFF0000000000000,  // infinities
    0x0000000000000001, 0x800FFFFFFFFFFFFF,  // denormals
    0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF,  // largest doubles
    0x4079000000000000, 0x4049000000000000,  // 400, 50
};

class ModelAgreement : public ::testing::Test {
 protected:
  std::vector<double> Values() {
    std::vector<double> values;
    for (uint64_t bits : kSpecialBits) values.push_back(std::bit_cast<double>(bits));
    std::mt19937_64 random(20261220);
    std::uniform_real_distribution<double> plausible(-2000.0, 40000.0);
    for (int i = 0; i < 300; ++i) values.push_back(plausible(random));
    for (int i = 0; i < 100; ++i) values.push_back(std::bit_cast<double>(random()));
    return values;
  }
  FakeHost host_;
};

TEST_F(ModelAgreement, EveryShippedModuleHasAModel) {
  for (const char* name : Shipped().names) {
    EXPECT_NE(model::GaugeModel::Find(name), nullptr) << name;
  }
}

TEST_F(ModelAgreement, EveryNeedleGaugeAgreesBitForBit) {
  const std::vector<double> values = Values();
  std::mt19937_64 random(7);
  const ShippedGauges shipped = Shipped();
  ASSERT_FALSE(shipped.needles.empty());
  for (const NeedleGaugeDescription* gauge : shipped.needles) {
    const model::GaugeModel* model = model::GaugeModel::Find(gauge->gauge_name);
    ASSERT_NE(model, nullptr) << gauge->gauge_name;
    ASSERT_EQ(model->listed_tokens().size(), gauge->module_variable_count) << gauge->gauge_name;
    ASSERT_EQ(model->source_token(), gauge->needle_source) << gauge->gauge_name;
    for (uint32_t i = 0; i < gauge->module_variable_count; ++i) {
      ASSERT_EQ(model->listed_tokens()[i], gauge->module_variables[i].token);
    }
    for (double source : values) {
      std::vector<double> listed(gauge->module_variable_count);
      for (uint32_t i = 0; i < gauge->module_variable_count; ++i) {
        listed[i] = values[random() % values.size()];
        gauge->module_variables[i].value = listed[i];
      }
      NeedleElement needle{};
      needle.header.source.value = source;
      host_.Clear();
      const double shown = gauge->value_callback(&needle.header);
      const model::Update expected = model->Evaluate(source, listed, 0);
      ASSERT_EQ(std::bit_cast<uint64_t>(shown), std::bit_cast<uint64_t>(expected.value))
          << gauge->gauge_name << " source bits " << std::hex << std::bit_cast<uint64_t>(source);
      ASSERT_EQ(host_.events().size(), expected.events.size()) << gauge->gauge_name;
      for (size_t e = 0; e < expected.events.size(); ++e) {
        EXPECT_EQ(host_.events()[e].id, expected.events[e].id);
        EXPECT_EQ(host_.events()[e].parameter, expected.events[e].parameter);
      }
    }
  }
}

TEST_F(ModelAgreement, MapSwitchAgreesOverRandomClicks) {
  const model::GaugeModel* model = model::GaugeModel::Find("HVRMapswitch1");
  ASSERT_NE(model, nullptr);
  std::mt19937 random(11);
  int32_t modelled = 0;
  HVRMapswitch1::MapSwitchState = 0;
  for (int i = 0; i < 2000; ++i) {
    const uint32_t flags = random() % 4 == 0 ? 0 : static_cast<uint32_t>(random());
    host_.Clear();
    EXPECT_EQ(HVRMapswitch1::MapSwitchClick(nullptr, flags), 0);
    const model::Update expected = model::GaugeModel::Click(&modelled, flags);
    ASSERT_EQ(HVRMapswitch1::MapSwitchState, modelled) << "click " << i;
    ASSERT_EQ(host_.events().size(), 1u);
    EXPECT_EQ(host_.events()[0].id, expected.events[0].id);
    const double shown = HVRMapswitch1::MapSwitchIconValue(nullptr);
    EXPECT_EQ(std::bit_cast<uint64_t>(shown),
              std::bit_cast<uint64_t>(model->Evaluate(0.0, {}, modelled).value));
  }
}

}  // namespace
