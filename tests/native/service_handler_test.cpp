// The service handler driven natively with a stand-in loader, so that every
// library call and the loader's reference count can be spelled out.
#include "runtime/service_handler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gauges/HVRMapswitch1/gauge.h"
#include "tests/expectations/expect_text.h"
#include "tests/native/call_log.h"
#include "tests/native/expected_library_calls.h"
#include "tests/native/fake_host.h"
#include "tests/native/shipped_records.h"
#include "tests/native/system_standin.h"

namespace {

// Token 0 stands in the middle and the tokens are not sorted, so a loop that stopped at zero or
// reordered the list would show in the refreshes.
ModuleVariable listed[] = {
    {.token = 700, .host_handle = 0, .value = 0, .host_data = {0, 0}},
    {.token = 0, .host_handle = 0, .value = 0, .host_data = {0, 0}},
    {.token = 73, .host_handle = 0, .value = 0, .host_data = {0, 0}},
};

// A global, because first_draw_step is a plain function pointer with nowhere to carry a counter.
// It outlives a single test, so the test using it sets it to 0 first.
int first_draw_runs = 0;
void CountFirstDraw() { ++first_draw_runs; }

const GaugeModule kListedModule = {
    .gauge_list = {nullptr, nullptr},
    .module_variables = listed,
    .module_variable_count = 3,
    .first_draw_step = nullptr,
};
const GaugeModule kEmptyModule = {
    .gauge_list = {nullptr, nullptr},
    .module_variables = nullptr,
    .module_variable_count = 0,
    .first_draw_step = nullptr,
};
const GaugeModule kFirstDrawModule = {
    .gauge_list = {nullptr, nullptr},
    .module_variables = nullptr,
    .module_variable_count = 0,
    .first_draw_step = CountFirstDraw,
};

// One step of a life: a service, or another module taking or giving back its
// reference to the library.
enum Step : uint32_t {
  // The service steps have the values of the service ids themselves, so Run can pass them on
  // unconverted. The steps for other holders start at 1000 to stay distinct from these four.
  kInit = kServicePreInitialize,
  kUpdate = kServicePreUpdate,
  kDraw = kServicePreDraw,
  kKill = kServicePreKill,
  kOtherTakes = 1000,
  kOtherReleases = 1001,
  kStrayRelease = 1002,  // someone gives back a reference that is not theirs
};

class ServiceHandlerTest : public ::testing::Test {
 protected:
  // Plays the steps in order on state_, which is kept between calls: several Run calls in one test
  // continue the same life.
  void Run(const GaugeModule& module, const std::vector<Step>& steps) {
    for (Step step : steps) {
      if (step == kOtherTakes) {
        standin::OtherTakesReference();
      } else if (step == kOtherReleases) {
        standin::OtherReleasesReference();
      } else if (step == kStrayRelease) {
        standin::StrayRelease();
      } else {
        RunGaugeService(module, &state_, step);
      }
    }
  }

  FakeHost host_;
  // gtest builds a new fixture for each test, so each starts with no handle, no reference and the
  // first draw still to come. A test that plays several lives must reset this itself.
  ModuleServiceState state_ = {.sound = {.handle = nullptr, .holds_reference = false},
                               .FirstDrawDone = 0};
};

// The ids of tests/native/tables/ignored_service_ids.table, the one table of
// ignored service ids, which the Wine tests also play on the shipped files.
std::vector<uint32_t> IgnoredServiceIds() {
  // A table that can't be opened gives an empty list, not an error; the caller's check on the size
  // catches that.
  std::ifstream table(GAUGE_IGNORED_SERVICE_IDS_TABLE);
  std::vector<uint32_t> ids;
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream words(line);
    std::string id;
    // Blank lines and lines starting with # are skipped, and text after the id is ignored. Base 0
    // below accepts decimal and 0x forms, and the detour through a signed 64-bit number turns -1
    // into 0xFFFFFFFF.
    if (!(words >> id) || id[0] == '#') continue;
    // Taken as the host passes it: a 32-bit number, negative ones wrapped.
    ids.push_back(static_cast<uint32_t>(std::stoll(id, nullptr, 0)));
  }
  return ids;
}

// Every shipped module, through its own ServiceHandler, with and without
// the library in reach: an ignored id calls nothing and changes nothing (no
// library handle or reference taken, no first draw, the map switch still ON).
TEST(IgnoredServiceIds, EveryModuleCallsNothingAndChangesNothing) {
  const std::vector<uint32_t> ignored = IgnoredServiceIds();
  // Without this the loops below could run over no ids and pass without checking anything.
  ASSERT_GE(ignored.size(), 20u);
  FakeHost host;
  for (const ShippedModule& module : ShippedModules()) {
    for (const auto library :
         {standin::SoundLibrary::kAbsent, standin::SoundLibrary::kWithTerminate}) {
      for (uint32_t id : ignored) {
        standin::Reset(library);
        ResetToLoaded(module);
        // Set to 1, not 0, so that a handler resetting the switch would be noticed.
        HVRMapswitch1::MapSwitchState = 1;
        Serve(module, id);
        // Served a second time so that an effect that appears only on a repeated call is caught
        // too.
        Serve(module, id);
        EXPECT_AS_WRITTEN(call_log::Described(), std::vector<std::string>{})
            << module.gauge_name << " id " << id;
        EXPECT_AS_WRITTEN(module.state->sound.handle, nullptr) << module.gauge_name << " id " << id;
        EXPECT_FALSE(module.state->sound.holds_reference) << module.gauge_name << " id " << id;
        EXPECT_AS_WRITTEN(module.state->FirstDrawDone, 0u) << module.gauge_name << " id " << id;
        EXPECT_AS_WRITTEN(HVRMapswitch1::MapSwitchState, 1) << module.gauge_name << " id " << id;
        EXPECT_AS_WRITTEN(standin::References(), 0) << module.gauge_name << " id " << id;
      }
    }
  }
  // The switch position is a global shared with other tests in the process, so it goes back to 0.
  HVRMapswitch1::MapSwitchState = 0;
}

// Two updates give the full list twice, which shows that the second one neither skips nor resumes.
TEST_F(ServiceHandlerTest, PreUpdateRefreshesTheListInOrderTokenZeroIncluded) {
  standin::Reset(standin::SoundLibrary::kAbsent);
  Run(kListedModule, {kUpdate, kUpdate});
  EXPECT_AS_WRITTEN(host_.refreshed(), (std::vector<VariableToken>{700, 0, 73, 700, 0, 73}));
}

// The lookup comes first and the load follows only because the lookup returned null; having no
// variables must not cut this short.
TEST_F(ServiceHandlerTest, EmptyListRefreshesNothingButStillBindsTheLibrary) {
  standin::Reset(standin::SoundLibrary::kWithTerminate);
  Run(kEmptyModule, {kUpdate});
  EXPECT_TRUE(host_.refreshed().empty());
  EXPECT_AS_WRITTEN(standin::Calls(),
                    (std::vector<std::string>{"GetModuleHandleA GaugeSound -> null",
                                              "LoadLibraryA GaugeSound -> loaded"}));
}

struct LifeCase {
  const char* name;
  standin::SoundLibrary library;
  std::vector<Step> steps;
  std::vector<std::string> calls;
  int references_after;  // the loader's count, other holders included
};

using namespace expected_calls;

// Each row lists the loader calls for the whole life, in order. In the row "present",
// PreInitialize gives kLoad, PreUpdate gives kFound, and PreKill gives kFound, kEntry, kTerminate
// and kFree. A second PreInitialize adds no call while the reference is held, so two instances
// share one reference: the first PreKill releases it, and the second must look the library up
// again.
const LifeCase kLives[] = {
    {"absent: nothing is called in the library, nothing released",
     standin::SoundLibrary::kAbsent,
     {kInit, kUpdate, kUpdate, kKill},
     {kLoadFails, kNotFound, kLoadFails, kNotFound, kLoadFails, kNotFound, kLoadFails},
     0},
    {"present: terminate once, release once",
     standin::SoundLibrary::kWithTerminate,
     {kInit, kUpdate, kKill},
     {kLoad, kFound, kFound, kEntry, kTerminate, kFree},
     0},
    {"without TerminateSounds: still released once",
     standin::SoundLibrary::kWithoutTerminate,
     {kInit, kUpdate, kKill},
     {kLoad, kFound, kFound, kNoEntry, kFree},
     0},
    {"two live instances: the second PreKill finds the library gone and balances what it loads",
     standin::SoundLibrary::kWithTerminate,
     {kInit, kInit, kUpdate, kKill, kKill},
     {kLoad, kFound, kFound, kEntry, kTerminate, kFree, kNotFound, kLoad, kEntry, kTerminate,
      kFree},
     0},
    {"two live instances while another module holds the library: second PreKill releases nothing",
     standin::SoundLibrary::kWithTerminate,
     {kOtherTakes, kInit, kInit, kUpdate, kKill, kKill},
     {kLoad, kFound, kFound, kEntry, kTerminate, kFree, kFound, kEntry, kTerminate},
     1},
    {"library only found, never loaded by us: terminated, not released",
     standin::SoundLibrary::kWithTerminate,
     {kOtherTakes, kUpdate, kKill},
     {kFound, kFound, kEntry, kTerminate},
     1},
    {"PreInitialize after PreKill takes a fresh reference",
     standin::SoundLibrary::kWithTerminate,
     {kInit, kKill, kInit, kKill},
     {kLoad, kFound, kEntry, kTerminate, kFree, kLoad, kFound, kEntry, kTerminate, kFree},
     0},
    {"our reference released by someone else: the lookup reloads, one release",
     standin::SoundLibrary::kWithTerminate,
     {kInit, kStrayRelease, kUpdate, kKill},
     {kLoad, kNotFound, kLoad, kFound, kEntry, kTerminate, kFree},
     0},
    {"another module gives its reference back while ours lives on",
     standin::SoundLibrary::kWithTerminate,
     {kOtherTakes, kInit, kOtherReleases, kUpdate, kKill},
     {kLoad, kFound, kFound, kEntry, kTerminate, kFree},
     0},
    {"the second instance lives on after the first PreKill and reloads the library",
     standin::SoundLibrary::kWithTerminate,
     {kInit, kInit, kKill, kUpdate, kKill},
     {kLoad, kFound, kEntry, kTerminate, kFree, kNotFound, kLoad, kFound, kEntry, kTerminate,
      kFree},
     0},
};

// All lives run in one test on one fixture, so the loader and state_ are both reset for each row;
// otherwise a handle or reference from one life would change the calls of the next. Calls are
// compared as a whole list, so an extra, lost or swapped call fails. The over-release count is
// checked as well, since the final count alone might not reveal a release too many.
TEST_F(ServiceHandlerTest, LibraryReferencesOverWholeLives) {
  for (const LifeCase& life : kLives) {
    SCOPED_TRACE(life.name);
    standin::Reset(life.library);
    state_ = {.sound = {.handle = nullptr, .holds_reference = false}, .FirstDrawDone = 0};
    Run(kEmptyModule, life.steps);
    EXPECT_AS_WRITTEN(standin::Calls(), life.calls);
    EXPECT_AS_WRITTEN(standin::References(), life.references_after);
    EXPECT_AS_WRITTEN(standin::OverReleases(), 0);
  }
}

// The other holder makes the count 1 and the first PreInitialize makes it 2; the next two add
// nothing. The first PreKill brings it back to 1. The remaining two still find the library through
// the other holder and terminate the sounds, but have no reference to give back, so the count
// stays 1.
TEST_F(ServiceHandlerTest, TerminateSoundsAtEveryPreKillThatFindsTheLibrary) {
  standin::Reset(standin::SoundLibrary::kWithTerminate);
  standin::OtherTakesReference();
  Run(kEmptyModule, {kInit, kInit, kInit, kKill, kKill, kKill});
  EXPECT_AS_WRITTEN(standin::TerminateSoundsCalls(), 3);
  EXPECT_AS_WRITTEN(standin::References(), 1);
  EXPECT_AS_WRITTEN(standin::OverReleases(), 0);
}

// The done flag lives in state_ and must survive PreKill and a new PreInitialize: across four
// draws and two lives the step runs once. The first check, before any draw, shows that
// PreInitialize and PreUpdate don't trigger it.
TEST_F(ServiceHandlerTest, FirstDrawStepRunsOnceForTheLifeOfTheModule) {
  standin::Reset(standin::SoundLibrary::kAbsent);
  first_draw_runs = 0;
  Run(kFirstDrawModule, {kInit, kUpdate});
  EXPECT_AS_WRITTEN(first_draw_runs, 0);
  Run(kFirstDrawModule, {kDraw, kDraw});
  EXPECT_AS_WRITTEN(first_draw_runs, 1);
  Run(kFirstDrawModule, {kKill, kInit, kUpdate, kDraw, kDraw});
  EXPECT_AS_WRITTEN(first_draw_runs, 1);
  EXPECT_AS_WRITTEN(state_.FirstDrawDone, 1u);
}

// The flag records that a step ran, not that a draw happened, so it stays 0 here. The empty call
// list also shows that PreDraw leaves the library alone.
TEST_F(ServiceHandlerTest, PreDrawWithoutFirstDrawStepLeavesTheFlagAlone) {
  standin::Reset(standin::SoundLibrary::kAbsent);
  Run(kEmptyModule, {kDraw, kDraw});
  EXPECT_AS_WRITTEN(state_.FirstDrawDone, 0u);
  EXPECT_TRUE(standin::Calls().empty());
}

}  // namespace
