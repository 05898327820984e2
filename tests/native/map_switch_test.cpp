// The map switch through the records it ships: clicks through its mouse
// list's click area, PreDraw and the rest through its ServiceHandler, the
// position read back as the lever icon's value. Expectations are literals of
// the switch's description (event 0x10173 with parameter 0 once per click,
// icon 0.0 for OFF and 1.0 for ON).
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "gauges/HVRMapswitch1/gauge.h"
#include "tests/expectations/expect_text.h"
#include "tests/native/fake_host.h"
#include "tests/native/shipped_records.h"
#include "tests/native/system_standin.h"

namespace {

constexpr SentEvent kMapEvent = {0x10173, 0};  // 65907
constexpr uint64_t kOff = 0x0000000000000000;  // 0.0
constexpr uint64_t kOn = 0x3FF0000000000000;   // 1.0

const ShippedModule& Switch() { return Shipped("HVRMapswitch1"); }

// The module as just loaded: switch OFF, first draw not done.
void Load() {
  standin::Reset(standin::SoundLibrary::kAbsent);
  ResetToLoaded(Switch());
  HVRMapswitch1::MapSwitchState = 0;
}

const MouseEntry& ClickArea() {
  for (const MouseEntry& entry : MouseListOf(Switch())) {
    if (entry.kind == kMouseClickArea) return entry;
  }
  ADD_FAILURE() << "no click area";
  return MouseListOf(Switch()).front();
}

int32_t Click(uint32_t flags) {
  const PixelPoint point = {.x = 40, .y = 60};
  return ClickArea().handler.click(&point, flags);
}

uint64_t IconBits() {
  return std::bit_cast<uint64_t>(ValueCallbackOf(Switch())(ChildOf(Switch())));
}

TEST(MapSwitch, OneClickAreaOverNearlyTheWholeFace) {
  int click_areas = 0;
  for (const MouseEntry& entry : MouseListOf(Switch())) {
    if (entry.kind != kMouseClickArea) continue;
    ++click_areas;
    EXPECT_AS_WRITTEN(entry.box.left, 3);
    EXPECT_AS_WRITTEN(entry.box.top, 2);
    EXPECT_AS_WRITTEN(entry.box.width, 73);
    EXPECT_AS_WRITTEN(entry.box.height, 129);
    EXPECT_AS_WRITTEN(entry.cursor, 1);
    EXPECT_AS_WRITTEN(entry.mouse_flags, 0x20000000u);
    EXPECT_AS_WRITTEN(entry.event_id, 0u);  // the handler sends the event
  }
  EXPECT_AS_WRITTEN(click_areas, 1);
}

// One step: a click with flags, or a PreDraw.
struct Step {
  bool predraw;
  uint32_t flags;
};
constexpr Step ClickWith(uint32_t flags) { return {false, flags}; }
constexpr Step kPreDraw = {true, 0};

struct SwitchCase {
  const char* name;
  std::vector<Step> steps;
  uint64_t icon_after;
  size_t events;  // each one 0x10173 with parameter 0
};

const SwitchCase kCases[] = {
    {"before any click: OFF", {kPreDraw}, kOff, 0},
    {"one click turns ON", {kPreDraw, ClickWith(0x20000000)}, kOn, 1},
    {"two clicks return to OFF", {kPreDraw, ClickWith(0x20000000), ClickWith(0x20000000)}, kOff, 2},
    {"any non-zero flags toggle",
     {kPreDraw, ClickWith(1), ClickWith(0xFFFFFFFF), ClickWith(2)},
     kOn,
     3},
    {"flags 0 force OFF from ON", {kPreDraw, ClickWith(0x20000000), ClickWith(0)}, kOff, 2},
    {"flags 0 when already OFF still send the event",
     {kPreDraw, ClickWith(0), ClickWith(0)},
     kOff,
     2},
    {"a click before the first draw is undone by it, silently",
     {ClickWith(0x20000000), kPreDraw},
     kOff,
     1},
    {"later draws leave the position alone",
     {kPreDraw, ClickWith(0x20000000), kPreDraw, kPreDraw},
     kOn,
     1},
};

TEST(MapSwitch, StateTable) {
  for (const SwitchCase& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    Load();
    for (const Step& step : c.steps) {
      if (step.predraw) {
        Serve(Switch(), kServicePreDraw);
      } else {
        EXPECT_AS_WRITTEN(Click(step.flags), 0);
      }
      const uint64_t icon = IconBits();
      EXPECT_TRUE(icon == kOff || icon == kOn) << std::hex << icon;
    }
    EXPECT_AS_WRITTEN(IconBits(), c.icon_after);
    EXPECT_AS_WRITTEN(host.events(), std::vector<SentEvent>(c.events, kMapEvent));
    EXPECT_TRUE(host.refreshed().empty());
  }
}

TEST(MapSwitch, RecreatedGaugeKeepsItsPosition) {
  FakeHost host;
  Load();
  for (uint32_t service : {kServicePreInitialize, kServicePreUpdate, kServicePreDraw}) {
    Serve(Switch(), service);
  }
  Click(0x20000000);
  for (uint32_t service :
       {kServicePreKill, kServicePreInitialize, kServicePreUpdate, kServicePreDraw}) {
    Serve(Switch(), service);
  }
  EXPECT_AS_WRITTEN(IconBits(), kOn);
  EXPECT_AS_WRITTEN(host.refreshed(), (std::vector<VariableToken>{904, 0, 904, 0}));
}

// Nothing reads the refreshed 904 and 0: whatever the host answers, the
// position only follows the clicks.
TEST(MapSwitch, RefreshedValuesDoNotMoveTheSwitch) {
  FakeHost host;
  Load();
  Serve(Switch(), kServicePreDraw);
  for (double value : {1.0, -1.0, 1e300}) {
    host.Set(904, value);
    host.Set(0, value);
    Serve(Switch(), kServicePreUpdate);
    EXPECT_AS_WRITTEN(IconBits(), kOff);
  }
  Click(0x20000000);
  Serve(Switch(), kServicePreUpdate);
  EXPECT_AS_WRITTEN(IconBits(), kOn);
}

}  // namespace
