// Every needle gauge through the records it ships, held to the edge cases
// and calibration points of its expectations (tests/expectations/
// <GAUGE>.expect, written from its description apart from the code): the
// module-variable list filled by a PreUpdate through the module's own
// ServiceHandler, as the host fills it, then the needle's callback found by
// walking the module's gauge; values compared as 64-bit patterns, events as
// sent. One test per gauge, named after it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/expectations/expectations.h"
#include "tests/native/fake_host.h"
#include "tests/native/shipped_records.h"
#include "tests/native/system_standin.h"

namespace {

// The shipped needle gauges that have expectations (a gauge without them is
// named once, by expectations.complete).
std::vector<std::string> NeedleGaugesWithExpectations() {
  std::vector<std::string> names;
  for (const ShippedModule& module : ShippedModules()) {
    const expectations::Gauge* gauge = expectations::Find(module.gauge_name);
    if (gauge != nullptr && !gauge->is_switch) names.push_back(module.gauge_name);
  }
  return names;
}

std::string Hex(double value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llX",
                static_cast<unsigned long long>(std::bit_cast<uint64_t>(value)));
  return text;
}

std::string Shown(double value) {
  return (std::ostringstream() << value << " (" << Hex(value) << ")").str();
}

class NeedleGauge : public testing::TestWithParam<std::string> {
 protected:
  const expectations::Gauge& Expected() const { return *expectations::Find(GetParam()); }
  const ShippedModule& Module() const { return Shipped(GetParam()); }
  const NeedleElement& Needle() const {
    return *reinterpret_cast<const NeedleElement*>(ChildOf(Module()));
  }
  FakeHost host_;
};

std::string EventsText(const std::vector<SentEvent>& events) {
  if (events.empty()) return "none";
  std::string text;
  for (const SentEvent& event : events) {
    text += (text.empty() ? "" : " ") + expectations::EventText(event.id, event.parameter);
  }
  return text;
}

TEST_P(NeedleGauge, EdgeCasesBitForBit) {
  const expectations::Gauge& expected = Expected();
  ASSERT_FALSE(expected.edges.empty())
      << expected.where << ": " << GetParam() << ": expected edge rows but got none";
  ASSERT_EQ(ChildOf(Module())->kind, kElementNeedle)
      << expected.child_where << ": " << GetParam() << " child: expected a needle";
  for (const expectations::Edge& edge : expected.edges) {
    standin::Reset(standin::SoundLibrary::kAbsent);
    ResetToLoaded(Module());
    host_.Clear();
    for (uint32_t token : expected.variables) host_.Set(token, 0.0);
    for (const auto& [token, value] : edge.listed) host_.Set(token, value);
    Serve(Module(), kServicePreUpdate);
    if (host_.refreshed() != expected.variables) {
      ADD_FAILURE() << expected.variables_where << ": " << GetParam()
                    << " refreshes at PreUpdate: expected "
                    << testing::PrintToString(expected.variables) << " but got "
                    << testing::PrintToString(host_.refreshed());
    }
    host_.Clear();
    const double shown = ShownFor(Module(), edge.source);
    const bool met = std::isnan(edge.shown)
                         ? std::isnan(shown)
                         : std::bit_cast<uint64_t>(shown) == std::bit_cast<uint64_t>(edge.shown);
    if (!met) {
      ADD_FAILURE() << edge.where << ": " << GetParam() << " value for source " << edge.source
                    << ": expected " << Shown(edge.shown) << " but got " << Shown(shown);
    }
    std::vector<SentEvent> want;
    if (edge.events) {
      for (const auto& [id, parameter] : *edge.events) want.push_back({id, parameter});
    }
    // A gauge whose expectations list no event sends none, whatever the values.
    if ((edge.events || expected.events.empty()) && host_.events() != want) {
      ADD_FAILURE() << edge.where << ": " << GetParam() << " events for source " << edge.source
                    << ": expected " << EventsText(want) << " but got "
                    << EventsText(host_.events());
    }
  }
}

// The table the host gets is the expected one, point for point, and
// strictly ascending.
TEST_P(NeedleGauge, CalibrationTableIsTheExpectedOne) {
  const expectations::Gauge& expected = Expected();
  const NeedleElement& needle = Needle();
  ASSERT_EQ(needle.calibration_count, expected.points.size())
      << expected.where << ": " << GetParam() << " calibration count: expected "
      << expected.points.size() << " but got " << needle.calibration_count;
  for (uint32_t i = 0; i < needle.calibration_count; ++i) {
    const expectations::Point& want = expected.points[i];
    const NonlinearityPoint& got = needle.calibration[i];
    if (got.x != want.x || got.y != want.y || got.value != want.value || got.angle != 0.0) {
      ADD_FAILURE() << want.where << ": " << GetParam() << " calibration point " << i
                    << ": expected (" << want.x << ", " << want.y << ") " << want.value
                    << " angle 0 but got (" << got.x << ", " << got.y << ") " << got.value
                    << " angle " << got.angle;
    }
    if (i > 0 && !(needle.calibration[i - 1].value < got.value)) {
      ADD_FAILURE() << want.where << ": " << GetParam() << " calibration point " << i
                    << ": expected a value above " << needle.calibration[i - 1].value << " but got "
                    << got.value;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Expected, NeedleGauge, testing::ValuesIn(NeedleGaugesWithExpectations()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
