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
  // Only the NeedleGaugeDescription overload of Add fills this, so the parameterised needle suite,
  // which draws on it, can't pick up the switch.
  std::vector<const NeedleGaugeDescription*> needles;
  std::vector<const char*> names;
  // Overload resolution on the type of kGauge sorts the modules, so GAUGE_ADD can be the same
  // expression for needle and switch modules. A module with a third description type needs its own
  // overload, or the macro stops compiling.
  void Add(const NeedleGaugeDescription& gauge) {
    needles.push_back(&gauge);
    names.push_back(gauge.gauge_name);
  }
  void Add(const HVRMapswitch1::SwitchGaugeDescription& gauge) {
    names.push_back(gauge.gauge_name);
  }
};
// The list macro applies GAUGE_ADD to each module in turn, so a newly listed module joins without
// an edit here. The result holds pointers to the kGauge objects themselves, not copies of them.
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
  // Builds 414 values: the 14 bit patterns above, 300 drawn between -2000 and 40000, and 100
  // random 64-bit patterns taken as doubles, which can land on any exponent or on a NaN. The
  // generator is seeded afresh on each call, so repeated calls in one build give the same list and
  // a failing value comes back on the next run.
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

}  // namespace

// The parameter as its gauge name (the description's own namespace, where
// gtest's printer looks).
void PrintTo(const NeedleGaugeDescription* gauge, std::ostream* out) { *out << gauge->gauge_name; }

namespace {

// One test per needle gauge with expectations, named after it; a gauge
// without them has no model: expectations.complete names it, once.
class NeedleModelAgreement : public ModelAgreement,
                             public testing::WithParamInterface<const NeedleGaugeDescription*> {};

// Evaluated while the suite is being instantiated, before any test body runs. Because gauges
// without a model are dropped here, the test can use the result of Find without a null check. The
// temporary from Shipped() outlives the loop, since the range-for binds a reference to its member.
std::vector<const NeedleGaugeDescription*> ModelledNeedles() {
  std::vector<const NeedleGaugeDescription*> needles;
  for (const NeedleGaugeDescription* gauge : Shipped().needles) {
    if (model::GaugeModel::Find(gauge->gauge_name) != nullptr) needles.push_back(gauge);
  }
  return needles;
}

// Checks the shape of the gauge first and its arithmetic afterwards. Each FAIL returns from the
// test, so the value loop is reached only when the list length, the needle source and the tokens
// all match the model.
TEST_P(NeedleModelAgreement, AgreesBitForBit) {
  const std::vector<double> values = Values();
  // A separate fixed seed for picking list values, so the pairing of sources with list values
  // repeats from run to run.
  std::mt19937_64 random(7);
  // These are non-fatal: the errors are reported and the comparison still goes on.
  for (const std::string& error : expectations::ReadErrors()) ADD_FAILURE() << error;
  {
    const NeedleGaugeDescription* gauge = GetParam();
    const model::GaugeModel* model = model::GaugeModel::Find(gauge->gauge_name);
    const expectations::Gauge& expected = model->expected();
    const std::string list_where =
        expected.variables_where.Text() + ": " + gauge->gauge_name + " module-variable list";
    // Must come before the token loop, which indexes listed_tokens() up to the gauge's own count.
    if (gauge->module_variable_count != model->listed_tokens().size()) {
      FAIL() << list_where << ": expected " << model->listed_tokens().size() << " records but got "
             << gauge->module_variable_count;
    }
    if (gauge->needle_source != model->source_token()) {
      FAIL() << expected.child_where << ": " << gauge->gauge_name << " needle source: expected "
             << model->source_token() << " but got " << gauge->needle_source;
    }
    for (uint32_t i = 0; i < gauge->module_variable_count; ++i) {
      if (gauge->module_variables[i].token != model->listed_tokens()[i]) {
        FAIL() << list_where << " record " << i << ": expected token " << model->listed_tokens()[i]
               << " but got " << gauge->module_variables[i].token;
      }
    }
    // Each of the values serves once as the source, while every list variable gets a random pick
    // from the same pool. Special values therefore also meet ordinary ones, such as a NaN source
    // with a plausible list value.
    for (double source : values) {
      std::vector<double> listed(gauge->module_variable_count);
      for (uint32_t i = 0; i < gauge->module_variable_count; ++i) {
        // The same number goes to both sides: the copy in listed feeds the model, and the write
        // into the module's own record is what the callback can read. The records keep it after
        // the iteration, so every one is rewritten for each source.
        listed[i] = values[random() % values.size()];
        gauge->module_variables[i].value = listed[i];
      }
      NeedleElement needle{};
      needle.header.source.value = source;
      // Drops the events of the previous source, which would otherwise be counted against this
      // one.
      host_.Clear();
      const double shown = gauge->value_callback(&needle.header);
      const model::Update expected_update = model->Evaluate(source, listed, 0);
      // Comparing bits is stricter than comparing doubles in one way and looser in another:
      // 0x8000000000000000 and 0 differ here though -0.0 == 0.0, and a NaN matches a NaN of the
      // same pattern though NaN != NaN.
      const uint64_t want = std::bit_cast<uint64_t>(expected_update.value);
      const uint64_t got = std::bit_cast<uint64_t>(shown);
      if (got != want) {
        FAIL() << (expected.hold ? expected.hold->where : expected.child_where) << ": "
               << gauge->gauge_name << " value for source 0x" << std::hex << std::uppercase
               << std::bit_cast<uint64_t>(source) << ": expected 0x" << want << " but got 0x"
               << got;
      }
      std::vector<model::Event> sent;
      // Copied into the model's event type so that one vector comparison covers number, order, id
      // and parameter.
      for (const auto& event : host_.events()) sent.push_back({event.id, event.parameter});
      if (sent != expected_update.events) {
        FAIL() << (expected.events.empty() ? expected.where : expected.events.front().where) << ": "
               << gauge->gauge_name << " events for source 0x" << std::hex << std::uppercase
               << std::bit_cast<uint64_t>(source) << ": expected "
               << testing::PrintToString(expected_update.events) << " but got "
               << testing::PrintToString(sent);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Expected, NeedleModelAgreement, testing::ValuesIn(ModelledNeedles()),
                         [](const testing::TestParamInfo<const NeedleGaugeDescription*>& info) {
                           // gtest accepts only letters, digits and underscores in a parameter
                           // name, and it must be unique within the suite.
                           return std::string(info.param->gauge_name);
                         });

// Runs the module's global position and the model's side by side through 2000 clicks. Both start
// at 0 and neither is reset in between, so an error in one click would carry into the next.
TEST_F(ModelAgreement, MapSwitchAgreesOverRandomClicks) {
  const model::GaugeModel* model = model::GaugeModel::Find("HVRMapswitch1");
  if (model == nullptr) GTEST_SKIP() << "HVRMapswitch1 has no expectations";
  const expectations::Where& click = model->expected().click_event->where;
  std::mt19937 random(11);
  int32_t modelled = 0;
  HVRMapswitch1::MapSwitchState = 0;
  for (int i = 0; i < 2000; ++i) {
    // One draw decides, a second supplies the bits: about a quarter of the clicks carry no flags
    // at all, a value that random 32-bit numbers would hardly ever hit.
    const uint32_t flags = random() % 4 == 0 ? 0 : static_cast<uint32_t>(random());
    host_.Clear();
    EXPECT_EQ(HVRMapswitch1::MapSwitchClick(nullptr, flags), 0);
    const model::Update expected = model->Click(&modelled, flags);
    // Fatal, because once the positions part, the later clicks would only repeat the same
    // difference.
    if (HVRMapswitch1::MapSwitchState != modelled) {
      FAIL() << click << ": HVRMapswitch1 position after click " << i << " (mouse flags 0x"
             << std::hex << std::uppercase << flags << "): expected " << modelled << " but got "
             << HVRMapswitch1::MapSwitchState;
    }
    std::vector<model::Event> sent;
    for (const auto& event : host_.events()) sent.push_back({event.id, event.parameter});
    if (sent != expected.events) {
      FAIL() << click << ": HVRMapswitch1 events of click " << i << ": expected "
             << testing::PrintToString(expected.events) << " but got "
             << testing::PrintToString(sent);
    }
    // Read after the position check, so a mismatch here lies in the mapping from position to icon
    // value and not in the click. It is non-fatal, since it doesn't disturb the following clicks.
    const double shown = HVRMapswitch1::MapSwitchIconValue(nullptr);
    const double want = model->Evaluate(0.0, {}, modelled).value;
    if (std::bit_cast<uint64_t>(shown) != std::bit_cast<uint64_t>(want)) {
      ADD_FAILURE() << model->expected().child_where << ": HVRMapswitch1 icon value after click "
                    << i << ": expected " << want << " but got " << shown;
    }
  }
}

}  // namespace
