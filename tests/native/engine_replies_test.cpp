// What the page gets back from the preview's engine: each reply carries the
// fields the API lists, in its order, and the lines and totals the page
// shows say what happened.
#include "host/preview/engine_replies.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the functions that build the engine's replies: fixed values go in, and the text that
// comes out is compared with text written out in full. Comparing whole strings makes field order,
// the spelling of numbers and null as against 0 part of the check; the event test also reads a
// built Json field by field. Two of the tests loop over tables of this struct, whose first member
// names the row when it fails.
struct ReplyCase {
  const char* where;
  std::string got;
  const char* expected;
};

// SetReply gives a double both as short text and as its 64 bits in hex, and -0.0 keeps its sign in
// both: "-0", and a top bit of 1. In the click replies a null result means no answer, while 0 is
// an answer.
TEST(EngineReplies, ActionsAnswerWithTheApisFieldsInOrder) {
  const ReplyCase cases[] = {
      // 1800 is 1.7578125 * 2^10: exponent 0x409, fraction 0xC2 followed by zeros.
      {"SetReply(390, 1800)", SetReply(390, 1800),
       R"({"token":390,"value":"1800","bits":"0x409C200000000000"})"},
      {"SetReply(7, -0)", SetReply(7, -0.0),
       R"({"token":7,"value":"-0","bits":"0x8000000000000000"})"},
      {"DriveReply(390, 1800, 2800)", DriveReply(390, 1800, 2800),
       R"({"token":390,"value":"1800","shows":"2800"})"},
      {"MoveReply", MoveReply(2, 300, -20, 260, 263),
       R"({"instance":2,"x":300,"y":-20,"width":260,"height":263})"},
      {"ClickOnNothing", ClickOnNothing(), R"({"instance":null,"area":null})"},
      {"ClickNotRunning", ClickNotRunning(3, "faulted"),
       R"({"instance":3,"area":null,"state":"faulted"})"},
      {"ClickOnNoArea", ClickOnNoArea(4), R"({"instance":4,"area":null})"},
      {"ClickReply, the handler answered", ClickReply(5, {.x = 40, .y = 66}, 0x20000000, 1, 0),
       R"({"instance":5,"x":40,"y":66,"flags":"0x20000000","area":1,"result":0})"},
      {"ClickReply, flags given where no area is",
       ClickReply(5, {.x = 0, .y = 0}, 0x1, std::nullopt, std::nullopt),
       R"({"instance":5,"x":0,"y":0,"flags":"0x1","area":null,"result":null})"},
  };
  for (const ReplyCase& c : cases) {
    EXPECT_EQ(c.got, c.expected) << c.where << ": expected " << c.expected << " but got " << c.got;
  }
}

// A refusal is not done, and its reason stays one JSON string whatever it
// holds (a module's name can hold quotes and backslashes).
TEST(EngineReplies, RefusalsAreNotDoneAndKeepTheirTextWhole) {
  const ActionReply done = Done("{\"paused\":true}");
  EXPECT_TRUE(done.done) << "Done: expected done but got not done";
  EXPECT_EQ(done.json, "{\"paused\":true}") << "Done: expected the body as given";
  const ActionReply refused = Refused("no instance #9");
  EXPECT_FALSE(refused.done) << "Refused: expected not done but got done";
  EXPECT_EQ(refused.json, R"({"error":"no instance #9"})") << "Refused: the body";
  const ActionReply none = NoInstance(9);
  EXPECT_FALSE(none.done) << "NoInstance: expected not done but got done";
  EXPECT_EQ(none.json, R"({"error":"no instance #9"})") << "NoInstance(9): the body";
  // The reason holds one quote and one backslash; the raw literal below shows the JSON as sent,
  // with a backslash added before each of them.
  const ActionReply quoted = Refused("#1 a\"b\\c is removed");
  EXPECT_EQ(quoted.json, R"({"error":"#1 a\"b\\c is removed"})")
      << "Refused with quotes: expected them escaped but got " << quoted.json;
}

TEST(EngineReplies, SaveSaysHowManyLinesAndWhereTheFilesTextWasKept) {
  // The text ends in a real newline, which JSON has to write as a backslash and an n, as the raw
  // literal below shows.
  const Json writes = Json::array({FileToWrite("p.panel", "panel 10 10\n")});
  EXPECT_EQ(
      SaveReply("p.panel", 1, "", writes),
      R"({"saved":"p.panel","lines":1,"kept":null,"write":[{"path":"p.panel","text":"panel 10 10\n"}]})")
      << "SaveReply, nothing kept";
  EXPECT_EQ(SaveReply("p.panel", 2, "p.panel.on-disk", Json::array()),
            R"({"saved":"p.panel","lines":2,"kept":"p.panel.on-disk","write":[]})")
      << "SaveReply, the file's text kept";
  // Only a count of 1 takes the singular, so 0 reads "lines". An empty kept name drops the clause
  // after the semicolon, just as it gives null in SaveReply.
  const ReplyCase notices[] = {
      {"one line", SavedNotice("p.panel", 1, ""), "saved p.panel: 1 gauge line changed"},
      {"no line", SavedNotice("p.panel", 0, ""), "saved p.panel: 0 gauge lines changed"},
      {"two lines, kept", SavedNotice("p.panel", 2, "p.panel.on-disk"),
       "saved p.panel: 2 gauge lines changed; the file's own text kept as p.panel.on-disk"},
  };
  for (const ReplyCase& c : notices) {
    EXPECT_EQ(c.got, c.expected) << "SavedNotice, " << c.where << ": expected " << c.expected
                                 << " but got " << c.got;
  }
}

TEST(EngineReplies, ARecordingIsNamedByItsDateAndTimeZeroPadded) {
  // Month 1 and day 5 become 0105, and 0:07:03 becomes 000703; the fixed width makes names in one
  // folder sort by time. The folder brings its own slash and is put in front unchanged.
  EXPECT_EQ(
      RecordingPath("panels/",
                    {.year = 2027, .month = 1, .day = 5, .hour = 0, .minute = 7, .second = 3}),
      "panels/recorded-20270105-000703.scn")
      << "RecordingPath at 2027-01-05 00:07:03";
  EXPECT_EQ(RecordingPath(
                "", {.year = 2026, .month = 12, .day = 31, .hour = 23, .minute = 59, .second = 59}),
            "recorded-20261231-235959.scn")
      << "RecordingPath with no folder";
}

TEST(EngineReplies, ColoursAndWarningsAsThePageShowsThem) {
  // Two upper-case hex digits for each channel; without the padding black would come out as #000.
  EXPECT_EQ(ColourText({.red = 0x2C, .green = 0x2D, .blue = 0x30}), "#2C2D30") << "ColourText";
  EXPECT_EQ(ColourText({.red = 0, .green = 0, .blue = 0}), "#000000") << "ColourText, black";
  EXPECT_EQ(ColourText({.red = 255, .green = 255, .blue = 255}), "#FFFFFF") << "ColourText, white";
  EXPECT_EQ(WarningText({.line = 7, .text = "#2 A lies outside the panel"}),
            "line 7: #2 A lies outside the panel")
      << "WarningText of a gauge line";
  EXPECT_EQ(WarningText({.line = 0, .text = "the panel is empty"}), "the panel is empty")
      << "WarningText of the panel as a whole";
}

// The events view: the total is every sender's count, and the last update
// the latest of them, whichever sender came last in the list.
TEST(EngineReplies, AnEventTotalsItsSenders) {
  // The first sender holds the later update, so keeping just the last sender's values would give
  // 12 instead of 40, and a count of 2 instead of 5.
  const Json event =
      EventJson(0x10173, 0,
                {{.instance = 1, .gauge = "#1 Q54_oil_pres", .count = 3, .last_update = 40},
                 {.instance = 4, .gauge = "#4 Q54_oil_pres2", .count = 2, .last_update = 12}});
  EXPECT_EQ(event["event"], "0x10173") << "EventJson: the id in hex";
  EXPECT_EQ(event["parameter"], 0) << "EventJson: the parameter";
  EXPECT_EQ(event["count"], 5) << "EventJson: expected 3 + 2 but got " << event["count"];
  EXPECT_EQ(event["last_update"], 40)
      << "EventJson: expected the latest update (40) but got " << event["last_update"];
  // Ends the test on a wrong size, because the lines below index the second sender.
  ASSERT_EQ(event["senders"].size(), 2u) << "EventJson: the senders";
  EXPECT_EQ(event["senders"][1]["gauge"], "#4 Q54_oil_pres2") << "EventJson: senders in order";
  EXPECT_EQ(event["senders"][1]["count"], 2) << "EventJson: a sender's own count";
  // With no sender both totals are 0 and the list is an empty array, not null.
  EXPECT_EQ(JsonText(EventJson(0x1, 2, {})),
            R"({"event":"0x1","parameter":2,"count":0,"last_update":0,"senders":[]})")
      << "EventJson with no sender";
}

// The second flag, that the gauge sends events, changes the words for a refreshed variable; one
// that is not refreshed is called a source even with that flag set.
TEST(EngineReplies, AGaugeThatDrawsNothingFromAVariableSaysHowItUsesIt) {
  EXPECT_EQ(UseWords(true, false), "refreshed only") << "UseWords, refreshed, no events";
  EXPECT_EQ(UseWords(true, true),
            "refreshed; its callbacks may read it to decide the events it sends")
      << "UseWords, refreshed by a gauge that sends events";
  EXPECT_EQ(UseWords(false, true), "source (not drawn yet)") << "UseWords, a source not drawn";
}

}  // namespace
