// The order of every call the gauge code makes out of itself, host calls and
// library services in one log, as a host sees them over a gauge's life: at
// PreUpdate the library lookup (GetModuleHandleA, then LoadLibraryA when the
// library is not in the process) comes before the refreshes, which follow
// the module-variable list's order; the host refreshes the needle's source
// before the callback, which sends its events in the order its gauge's
// algorithm gives; at PreKill TerminateSounds (when found) comes before the
// one FreeLibrary, and nothing else is called.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "gauges/KD_71_RPM_1/gauge.h"
#include "gauges/KD_71_RPM_2/gauge.h"
#include "gauges/Q54_asi_kph1/gauge.h"
#include "gauges/Q54_oil_pres/gauge.h"
#include "runtime/service_handler.h"
#include "tests/expectations/expect_text.h"
#include "tests/native/call_log.h"
#include "tests/native/expected_library_calls.h"
#include "tests/native/fake_host.h"
#include "tests/native/system_standin.h"

namespace {

using Log = std::vector<std::string>;

using namespace expected_calls;

std::string Refresh(VariableToken token) { return "RefreshVariable " + std::to_string(token); }

// The front and rear RPM gauges' list: 700, 390, 60, 0, 2, 73.
const Log kRpmRefreshes = {Refresh(700), Refresh(390), Refresh(60),
                           Refresh(0),   Refresh(2),   Refresh(73)};
// The oil pressure gauges' list: 73, then 700.
const Log kOilRefreshes = {Refresh(73), Refresh(700)};

Log Joined(std::initializer_list<Log> parts) {
  Log log;
  for (const Log& part : parts) log.insert(log.end(), part.begin(), part.end());
  return log;
}

GaugeModule ShellOf(const NeedleGaugeDescription& gauge) {
  return {.gauge_list = {nullptr, nullptr},
          .module_variables = gauge.module_variables,
          .module_variable_count = gauge.module_variable_count,
          .first_draw_step = nullptr};
}

// PreInitialize, one update as the host makes it (PreUpdate, the needle's
// source, its callback, PreDraw), PreKill.
void LiveOnce(const NeedleGaugeDescription& gauge, FakeHost& host) {
  const GaugeModule shell = ShellOf(gauge);
  ModuleServiceState state{};
  RunGaugeService(shell, &state, kServicePreInitialize);
  RunGaugeService(shell, &state, kServicePreUpdate);
  NeedleElement needle{};
  needle.header.source.token = gauge.needle_source;
  host.RefreshSource(&needle.header);
  gauge.value_callback(&needle.header);
  RunGaugeService(shell, &state, kServicePreDraw);
  RunGaugeService(shell, &state, kServicePreKill);
}

struct LifeCase {
  const char* name;
  const NeedleGaugeDescription* gauge;
  standin::SoundLibrary library;
  std::vector<std::pair<VariableToken, double>> values;
  Log log;
};

const LifeCase kLives[] = {
    {"front RPM, 73 below 10 and 390 above 1000: event 0x10210",
     &KD_71_RPM_1::kGauge,
     standin::SoundLibrary::kWithTerminate,
     {{73, 9.5}, {390, 1000.5}},
     Joined({{kLoad, kFound},
             kRpmRefreshes,
             {Refresh(390), "TriggerEvent 0x10210 0"},
             {kFound, kEntry, kTerminate, kFree}})},
    {"front RPM, 73 above 30: event 0x10211",
     &KD_71_RPM_1::kGauge,
     standin::SoundLibrary::kWithTerminate,
     {{73, 30.5}, {390, 5000.0}},
     Joined({{kLoad, kFound},
             kRpmRefreshes,
             {Refresh(390), "TriggerEvent 0x10211 0"},
             {kFound, kEntry, kTerminate, kFree}})},
    {"front RPM, 73 between 10 and 30: no event",
     &KD_71_RPM_1::kGauge,
     standin::SoundLibrary::kWithTerminate,
     {{73, 20.0}, {390, 5000.0}},
     Joined({{kLoad, kFound}, kRpmRefreshes, {Refresh(390)}, {kFound, kEntry, kTerminate, kFree}})},
    {"rear RPM: its source 708, no event",
     &KD_71_RPM_2::kGauge,
     standin::SoundLibrary::kWithTerminate,
     {{73, 9.5}, {390, 5000.0}},
     Joined({{kLoad, kFound}, kRpmRefreshes, {Refresh(708)}, {kFound, kEntry, kTerminate, kFree}})},
    {"oil pressure, condition holds: 0x1020B then 0x10201",
     &Q54_oil_pres::kGauge,
     standin::SoundLibrary::kWithTerminate,
     {{73, 9.5}, {700, 2000.5}},
     Joined({{kLoad, kFound},
             kOilRefreshes,
             {Refresh(562), "TriggerEvent 0x1020B 0", "TriggerEvent 0x10201 0"},
             {kFound, kEntry, kTerminate, kFree}})},
    {"oil pressure, condition fails: 0x1020C then 0x10202",
     &Q54_oil_pres::kGauge,
     standin::SoundLibrary::kWithTerminate,
     {{73, 10.0}, {700, 5000.0}},
     Joined({{kLoad, kFound},
             kOilRefreshes,
             {Refresh(562), "TriggerEvent 0x1020C 0", "TriggerEvent 0x10202 0"},
             {kFound, kEntry, kTerminate, kFree}})},
    {"library absent: looked for and loaded in vain before the refreshes, nothing at PreKill",
     &KD_71_RPM_1::kGauge,
     standin::SoundLibrary::kAbsent,
     {{73, 30.5}},
     Joined({{kLoadFails, kNotFound, kLoadFails},
             kRpmRefreshes,
             {Refresh(390), "TriggerEvent 0x10211 0"},
             {kNotFound, kLoadFails}})},
    {"library without TerminateSounds: released all the same",
     &Q54_oil_pres::kGauge,
     standin::SoundLibrary::kWithoutTerminate,
     {{73, 9.5}, {700, 2000.5}},
     Joined({{kLoad, kFound},
             kOilRefreshes,
             {Refresh(562), "TriggerEvent 0x1020B 0", "TriggerEvent 0x10201 0"},
             {kFound, kNoEntry, kFree}})},
    {"empty list: the lookup alone at PreUpdate",
     &Q54_asi_kph1::kGauge,
     standin::SoundLibrary::kWithTerminate,
     {},
     {kLoad, kFound, Refresh(61), kFound, kEntry, kTerminate, kFree}},
};

void PrintTo(const LifeCase* life, std::ostream* out) { *out << life->gauge->gauge_name; }

// One test per life, named after its gauge, so that a fault in a gauge
// fails its own lives.
class GaugeLife : public testing::TestWithParam<const LifeCase*> {};

TEST_P(GaugeLife, OneLifeOfAGaugeInOneLog) {
  const LifeCase& life = *GetParam();
  SCOPED_TRACE(life.name);
  FakeHost host;
  standin::Reset(life.library);
  for (const auto& [token, value] : life.values) host.Set(token, value);
  LiveOnce(*life.gauge, host);
  EXPECT_AS_WRITTEN(call_log::Described(), life.log)
      << " (" << life.gauge->gauge_name << ": " << life.name << ")";
}

std::vector<const LifeCase*> Lives() {
  std::vector<const LifeCase*> lives;
  for (const LifeCase& life : kLives) lives.push_back(&life);
  return lives;
}
INSTANTIATE_TEST_SUITE_P(CallOrder, GaugeLife, testing::ValuesIn(Lives()),
                         [](const testing::TestParamInfo<const LifeCase*>& info) {
                           return std::string(info.param->gauge->gauge_name) + "_" +
                                  std::to_string(info.index);
                         });

// PreUpdate alone, wherever the library stands: found, loadable but not in
// the process, or not to be had; the refreshes come after the lookup.
TEST(CallOrder, PreUpdateLooksTheLibraryUpBeforeTheRefreshes) {
  struct Case {
    const char* name;
    standin::SoundLibrary library;
    bool held_elsewhere;
    Log lookup;
  };
  const Case cases[] = {
      {"held by another module", standin::SoundLibrary::kWithTerminate, true, {kFound}},
      {"not in the process, loadable",
       standin::SoundLibrary::kWithTerminate,
       false,
       {kNotFound, kLoad}},
      {"not to be had", standin::SoundLibrary::kAbsent, false, {kNotFound, kLoadFails}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    standin::Reset(c.library);
    if (c.held_elsewhere) standin::OtherTakesReference();
    ModuleServiceState state{};
    // The runtime's order, on a list of the test's own: no gauge's change
    // touches it.
    ModuleVariable own_list[] = {Variable(700), Variable(0), Variable(73)};
    const GaugeModule shell = {.gauge_list = {nullptr, nullptr},
                               .module_variables = own_list,
                               .module_variable_count = 3,
                               .first_draw_step = nullptr};
    RunGaugeService(shell, &state, kServicePreUpdate);
    EXPECT_AS_WRITTEN(call_log::Described(),
                      Joined({c.lookup, {Refresh(700), Refresh(0), Refresh(73)}}));
  }
}

// Every call recorded, once, with its fields: the projections the other
// tests use see the same calls.
TEST(CallOrder, ProjectionsAreTheLogsCallsOfTheirKind) {
  FakeHost host;
  standin::Reset(standin::SoundLibrary::kWithTerminate);
  host.Set(73, 9.5);
  host.Set(700, 2000.5);
  LiveOnce(Q54_oil_pres::kGauge, host);
  ASSERT_AS_WRITTEN(call_log::Calls().size(), 11u);
  EXPECT_AS_WRITTEN(host.refreshed(), (std::vector<VariableToken>{73, 700, 562}));
  EXPECT_AS_WRITTEN(host.events(), (std::vector<SentEvent>{{0x1020B, 0}, {0x10201, 0}}));
  EXPECT_AS_WRITTEN(standin::Calls(), (Log{kLoad, kFound, kFound, kEntry, kTerminate, kFree}));
  EXPECT_AS_WRITTEN(standin::TerminateSoundsCalls(), 1);
  const call_log::Call first_event = call_log::Calls()[5];
  EXPECT_AS_WRITTEN(first_event, (call_log::Call{.kind = call_log::CallKind::kTriggerEvent,
                                                 .name = "",
                                                 .number = 0x1020B,
                                                 .argument = 0,
                                                 .result = ""}));
}

}  // namespace
