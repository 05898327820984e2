// The preview's recording as scenario text: what `run` must be able to
// replay, in the scenario language's own words.
#include "host/preview/scenario_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ScenarioRecorder, WritesActionsAndOutcomesInOrder) {
  ScenarioRecorder recorder;
  // A variable that starts at 0 gets no line, so 390 is missing from the text while 73 is written
  // as "set 73 12.5" right after preinit.
  recorder.Begin("panels/bench.panel", {{390, 0.0}, {73, 12.5}});
  recorder.Update();
  // The arguments after the instance are value, frame, result and events. An absent one of the
  // first three writes no line, but an empty event list is written as "events none", so that a
  // replay also checks that nothing was sent.
  recorder.Outcome(1, 2800.0, std::nullopt, std::nullopt, {"0x10210:0"});
  recorder.Set(390, 1800);
  recorder.Click(40, 66, "0x20000000");
  recorder.Outcome(5, std::nullopt, std::nullopt, 0, {});
  recorder.Update();
  recorder.Outcome(5, 1.0, 1, std::nullopt, {"0x10173:0"});
  EXPECT_EQ(recorder.Finish(),
            "# Recorded in gaugehost preview of panels/bench.panel.\n"
            "# Every module loaded afresh, then what the page did, with what it showed.\n"
            "preinit\n"
            "set 73 12.5\n"
            "update\n"
            "expect #1 value 2800\n"
            "expect #1 events 0x10210:0\n"
            "set 390 1800\n"
            "click 40 66 0x20000000\n"
            "expect #5 result 0\n"
            "expect #5 events none\n"
            "update\n"
            "expect #5 value 1\n"
            "expect #5 frame 1\n"
            "expect #5 events 0x10173:0\n");
  EXPECT_FALSE(recorder.recording());
}

// A set is written only when it changes the value bit for bit: -0 is
// another value than +0, a NaN is written by its bits.
TEST(ScenarioRecorder, SetsOnlyWhatChangesTheBits) {
  struct Case {
    const char* what;
    double start;
    double set;
    const char* written;  // nullptr: nothing written
  };
  const Case cases[] = {
      {"the same value", 1800, 1800, nullptr},
      {"another value", 1800, 1801, "set 7 1801\n"},
      {"-0 after +0", 0.0, -0.0, "set 7 -0\n"},
      {"+0 after +0", 0.0, 0.0, nullptr},
      {"a quiet NaN by its bits", 1.0, std::numeric_limits<double>::quiet_NaN(),
       "set 7 0x7FF8000000000000\n"},
      {"infinity by its bits", 1.0, INFINITY, "set 7 0x7FF0000000000000\n"},
  };
  for (const Case& c : cases) {
    ScenarioRecorder recorder;
    recorder.Begin("", {{7, c.start}});
    // The first recording makes no Set and yields just the heading with the starting values. The
    // second begins alike, so whatever follows that length in its text was written by Set. For
    // 1800 then 1801 that is "set 7 1801".
    const std::string head = recorder.Finish();
    recorder.Begin("", {{7, c.start}});
    recorder.Set(7, c.set);
    const std::string text = recorder.Finish();
    EXPECT_EQ(text.substr(head.size()), c.written == nullptr ? "" : c.written) << c.what;
  }
}

TEST(ScenarioRecorder, NothingIsWrittenOutsideARecording) {
  ScenarioRecorder recorder;
  recorder.Set(390, 1800);
  recorder.Update();
  recorder.Click(1, 2, "0x1");
  recorder.Outcome(1, 1.0, std::nullopt, std::nullopt, {});
  EXPECT_EQ(recorder.Finish(), "");
  recorder.Begin("", {});
  // None of the calls made before Begin turn up here. With an empty panel name the heading leaves
  // out its "of" part.
  EXPECT_EQ(recorder.Finish(),
            "# Recorded in gaugehost preview.\n"
            "# Every module loaded afresh, then what the page did, with what it showed.\n"
            "preinit\n");
}

}  // namespace
