// The map switch's state table, driven through its callbacks and the service
// handler's first-draw step.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "gauges/HVRMapswitch1/gauge.h"
#include "runtime/service_handler.h"
#include "tests/native/fake_host.h"
#include "tests/native/system_standin.h"

namespace {

using HVRMapswitch1::MapSwitchState;

const GaugeModule kSwitchShell = {
    .gauge_list = {nullptr, nullptr},
    .module_variables = HVRMapswitch1::module_variables,
    .module_variable_count = 2,
    .first_draw_step = HVRMapswitch1::ResetMapSwitch,
};

// One step: a click with flags, or a PreDraw.
struct Step {
  bool predraw;
  uint32_t flags;
};
constexpr Step Click(uint32_t flags) { return {false, flags}; }
constexpr Step kPreDraw = {true, 0};

struct SwitchCase {
  const char* name;
  std::vector<Step> steps;
  int32_t state_after;
  size_t events;  // each one 0x10173 with parameter 0
};

const SwitchCase kCases[] = {
    {"one click turns ON", {kPreDraw, Click(0x20000000)}, 1, 1},
    {"two clicks return to OFF", {kPreDraw, Click(0x20000000), Click(0x20000000)}, 0, 2},
    {"any non-zero flags toggle", {kPreDraw, Click(1), Click(0xFFFFFFFF), Click(2)}, 1, 3},
    {"flags 0 force OFF from ON", {kPreDraw, Click(0x20000000), Click(0)}, 0, 2},
    {"flags 0 when already OFF still send the event", {kPreDraw, Click(0), Click(0)}, 0, 2},
    {"a click before the first draw is undone by it, silently",
     {Click(0x20000000), kPreDraw},
     0,
     1},
    {"later draws leave the position alone",
     {kPreDraw, Click(0x20000000), kPreDraw, kPreDraw},
     1,
     1},
};

TEST(MapSwitch, StateTable) {
  for (const SwitchCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    standin::Reset(standin::SoundLibrary::kAbsent);
    ModuleServiceState state{};
    MapSwitchState = 0;
    for (const Step& step : c.steps) {
      if (step.predraw) {
        RunGaugeService(kSwitchShell, &state, kServicePreDraw);
      } else {
        const PixelPoint point = {.x = 40, .y = 60};
        EXPECT_EQ(HVRMapswitch1::MapSwitchClick(&point, step.flags), 0);
      }
      EXPECT_TRUE(MapSwitchState == 0 || MapSwitchState == 1);
    }
    EXPECT_EQ(MapSwitchState, c.state_after);
    EXPECT_EQ(host.events(),
              std::vector<SentEvent>(c.events, SentEvent{HVRMapswitch1::kMapEvent, 0}));
  }
}

TEST(MapSwitch, IconShowsExactlyZeroOrOne) {
  FakeHost host;
  MapSwitchState = 0;
  EXPECT_EQ(std::bit_cast<uint64_t>(HVRMapswitch1::MapSwitchIconValue(nullptr)), 0u);
  HVRMapswitch1::MapSwitchClick(nullptr, 0x20000000);
  EXPECT_EQ(HVRMapswitch1::MapSwitchIconValue(nullptr), 1.0);
  HVRMapswitch1::MapSwitchClick(nullptr, 0x20000000);
  EXPECT_EQ(std::bit_cast<uint64_t>(HVRMapswitch1::MapSwitchIconValue(nullptr)), 0u);
}

TEST(MapSwitch, RecreatedGaugeKeepsItsPosition) {
  FakeHost host;
  standin::Reset(standin::SoundLibrary::kAbsent);
  ModuleServiceState state{};
  MapSwitchState = 0;
  for (uint32_t service : {kServicePreInitialize, kServicePreUpdate, kServicePreDraw}) {
    RunGaugeService(kSwitchShell, &state, service);
  }
  HVRMapswitch1::MapSwitchClick(nullptr, 0x20000000);
  for (uint32_t service :
       {kServicePreKill, kServicePreInitialize, kServicePreUpdate, kServicePreDraw}) {
    RunGaugeService(kSwitchShell, &state, service);
  }
  EXPECT_EQ(MapSwitchState, 1);
  EXPECT_EQ(host.refreshed(), (std::vector<VariableToken>{904, 0, 904, 0}));
}

}  // namespace
