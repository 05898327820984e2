// run's expectations as the supervisor judges them from the worker's
// answers: what meets an expectation, how a failure reads, which answers
// the plan takes, and the run's verdict from the worker's and the plan's.
#include "host/scenario/run_judge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/core/text/packed_fields.h"

namespace {

using Compare = ExpectationWanted::Compare;

// The line is fixed at 7, which is why the failures below read "S:7:". `of` follows the expected
// text directly in a failure, so it brings its own leading space, as " of #2 B" does.
ExpectationWanted Want(Compare compare, std::string expected, std::string list = "",
                       double value = 0, double tolerance = 0, std::string of = "") {
  ExpectationWanted want;
  want.line = 7;
  want.compare = compare;
  want.expected = std::move(expected);
  want.list = std::move(list);
  want.value = value;
  want.tolerance = tolerance;
  want.of = std::move(of);
  return want;
}

ExpectationSeen Seen(std::string got, std::string list = "", std::optional<double> value = {}) {
  ExpectationSeen seen;
  seen.line = 7;
  seen.got = std::move(got);
  seen.list = std::move(list);
  seen.value = value;
  return seen;
}

TEST(RunJudge, WhatMeetsAnExpectation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    ExpectationWanted wanted;
    ExpectationSeen seen;
    // JudgedFailure's empty result is turned into "" before the comparison, so "" stands for met.
    const char* failure;  // "" when met
  };
  // A kList case is met by its list alone: "events #1 A 0x1020B:0" differs from the expected text,
  // yet both lists are "0x1020B:0". A kValue case goes by the bits, so a NaN meets itself and -0
  // does not meet 0. For kValueWithin, 10 and 0.5 are exact in binary, so 9.5 and 10.5 lie exactly
  // on the ends, and both ends count as inside.
  const Case cases[] = {
      {"text alike", Want(Compare::kWhole, "frame 3"), Seen("frame 3"), ""},
      {"text unlike", Want(Compare::kWhole, "frame 3"), Seen("no frame"),
       "S:7: expected frame 3 but got no frame"},
      // A list compares flat; what is shown may be told instance by instance.
      {"list alike, shown by instance",
       Want(Compare::kList, "events 0x1020B:0", "0x1020B:0", 0, 0, " of the panel"),
       Seen("events #1 A 0x1020B:0", "0x1020B:0"), ""},
      {"list unlike", Want(Compare::kList, "calls a b", "a b", 0, 0, " of #2 B"),
       Seen("calls #2 B a", "a"), "S:7: expected calls a b of #2 B but got calls #2 B a"},
      {"value bit for bit", Want(Compare::kValue, "value 1 (0x3FF0000000000000)", "", 1.0),
       Seen("ignored", "", 1.0), ""},
      // The got text comes from the value itself, not from what the worker wrote.
      {"value unlike, shown from the value",
       Want(Compare::kValue, "value 1 (0x3FF0000000000000)", "", 1.0), Seen("value 1", "", 2.0),
       "S:7: expected value 1 (0x3FF0000000000000) but got value 2 (0x4000000000000000)"},
      {"-0 is not 0", Want(Compare::kValue, "value 0 (0x0000000000000000)", "", 0.0),
       Seen("", "", -0.0),
       "S:7: expected value 0 (0x0000000000000000) but got value -0 (0x8000000000000000)"},
      {"NaN equals its own pattern", Want(Compare::kValue, "value nan", "", nan), Seen("", "", nan),
       ""},
      {"no value", Want(Compare::kValue, "value 1 (0x3FF0000000000000)", "", 1.0), Seen(""),
       "S:7: expected value 1 (0x3FF0000000000000) but got no value"},
      {"within, upper end in", Want(Compare::kValueWithin, "value 10 ~0.5", "", 10, 0.5),
       Seen("", "", 10.5), ""},
      {"within, lower end in", Want(Compare::kValueWithin, "value 10 ~0.5", "", 10, 0.5),
       Seen("", "", 9.5), ""},
      {"within, past the end", Want(Compare::kValueWithin, "value 10 ~0.5", "", 10, 0.5),
       Seen("", "", 10.5000001),
       "S:7: expected value 10 ~0.5 but got value 10.5000001 (0x40250000035AFE53)"},
      {"NaN lies within nothing", Want(Compare::kValueWithin, "value 10 ~1e300", "", 10, 1e300),
       Seen("", "", nan), "S:7: expected value 10 ~1e300 but got value nan (0x7FF8000000000000)"},
  };
  for (const Case& c : cases) {
    const auto failure = JudgedFailure("S", c.wanted, c.seen);
    EXPECT_EQ(failure.value_or(""), c.failure)
        << c.name << ": expected " << (*c.failure ? c.failure : "met") << " but got "
        << failure.value_or("met");
  }
}

// Gathers what a judge says, one string per stream. Text is appended over all calls, so a later
// check sees the earlier lines too. The function from say() holds a pointer to this object, which
// must therefore stay in place and outlive it.
struct Said {
  std::string out;
  std::string error;
  AnswerJudge::Say say() {
    return [this](OutputStream stream, std::string_view text) {
      (stream == OutputStream::kOut ? out : error).append(text);
    };
  }
};

RunJudge TwoExpectations() {
  return RunJudge("S", {Want(Compare::kWhole, "frame 3"), [] {
                          ExpectationWanted want = Want(Compare::kWhole, "result 1");
                          want.line = 9;
                          return want;
                        }()});
}

TEST(RunJudge, TakesAnswersInThePlansOrderOnly) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> answers;
    size_t taken;  // answers taken before the first refused one
  };
  // The fields are the kind, the line, the text shown, the flat list and the value's bits. The
  // last is empty when there is no value, and otherwise must be exactly 16 hex digits in upper
  // case.
  const std::vector<std::string> first = {"expect", "7", "frame 3", "", ""};
  const std::vector<std::string> second = {"expect", "9", "result 1", "", ""};
  const Case cases[] = {
      {"in order", {first, second, {"played"}}, 3},
      {"out of order", {second, first}, 0},
      {"a line twice", {first, first}, 1},
      {"played before the last expectation", {first, {"played"}}, 1},
      {"anything after played", {first, second, {"played"}, {"played"}}, 3},
      {"anything after stopped",
       {first, {"stopped", "at line 8", "the module faulted"}, second},
       2},
      {"unknown answer", {{"passed"}}, 0},
      {"another answer with an expectation's fields", {{"stopped", "7", "frame 3", "", ""}}, 0},
      {"too few fields", {{"expect", "7", "frame 3"}}, 0},
      {"an expectation past the last", {first, second, {"expect", "9", "result 1", "", ""}}, 2},
      {"played with more to it", {first, second, {"played", "all met"}}, 2},
      {"a value that is no bit pattern", {{"expect", "7", "frame 3", "", "xyz"}}, 0},
      {"a value of more than 64 bits", {{"expect", "7", "frame 3", "", "10000000000000000"}}, 0},
      {"a value of fewer than 64 bits", {{"expect", "7", "frame 3", "", "3FF"}}, 0},
      {"a value in lower case", {{"expect", "7", "frame 3", "", "3ff0000000000000"}}, 0},
      {"nothing", {{}}, 0},
  };
  for (const Case& c : cases) {
    // A judge remembers how far the plan has come, so every case needs a fresh one.
    RunJudge judge = TwoExpectations();
    Said said;
    size_t taken = 0;
    for (const auto& answer : c.answers) {
      // Counting ends at the first refusal; answers listed after it are not offered to the judge.
      if (!judge.Take(answer, said.say())) break;
      ++taken;
    }
    EXPECT_EQ(taken, c.taken) << c.name << ": expected " << c.taken << " answers taken but got "
                              << taken;
  }
}

TEST(RunJudge, SaysWhatFailedInlineAndAgainAtTheEnd) {
  RunJudge judge = TwoExpectations();
  Said said;
  // Take tells whether the answer fits the plan, not whether the expectation was met: this one
  // fails its expectation and is still taken.
  ASSERT_TRUE(judge.Take({"expect", "7", "no frame", "", ""}, said.say()));
  EXPECT_EQ(said.out, "S:7: expected frame 3 but got no frame\n");
  // A met expectation says nothing, so the text checked after "played" has no line for it.
  ASSERT_TRUE(judge.Take({"expect", "9", "result 1", "", ""}, said.say()));
  ASSERT_TRUE(judge.Take({"played"}, said.say()));
  // "played" adds the count to the output and repeats the failure on the error stream behind
  // "failed: ", so it can be found without reading the whole output.
  EXPECT_EQ(said.out,
            "S:7: expected frame 3 but got no frame\n"
            "S: 1 of 2 expectations failed\n");
  EXPECT_EQ(said.error, "failed: S:7: expected frame 3 but got no frame\n");
  // The worker's own verdict is a clean 0; the one failed expectation alone raises the exit code
  // to 1.
  EXPECT_EQ(judge.Conclude({0, ""}, "A.gau").code, 1);

  RunJudge stopped = TwoExpectations();
  Said stop;
  ASSERT_TRUE(stopped.Take({"expect", "7", "frame 3", "", ""}, stop.say()));
  ASSERT_TRUE(stopped.Take({"stopped", "at line 8", "the module faulted"}, stop.say()));
  EXPECT_EQ(stop.out,
            "S: stopped at line 8: the module faulted; 1 of 2 expectations checked, "
            "none failed\n");
}

// A value arrives as its bits; every hex digit counts.
TEST(RunJudge, ReadsTheValuesBits) {
  struct Case {
    const char* bits;
    bool met;
  };
  // The wrong patterns differ in the lowest bit, in the sign bit (0x40 becomes 0xC0) and in
  // everything, so dropping digits at either end of the text would show.
  const Case cases[] = {
      {"40250000035AFE53", true},   // 10.5000001
      {"40250000035AFE54", false},  // one bit above
      {"C0250000035AFE53", false},  // its negative
      {"0000000000000000", false},
  };
  for (const Case& c : cases) {
    RunJudge judge("S", {Want(Compare::kValue, "value 10.5000001", "", 10.5000001)});
    Said said;
    // The text shown is left empty because only the bits count here. A mismatch is taken as well,
    // so the result is read from the judge's failure count instead.
    ASSERT_TRUE(judge.Take({"expect", "7", "", "", c.bits}, said.say())) << c.bits;
    EXPECT_EQ(judge.progress().failed == 0, c.met)
        << c.bits << ": expected " << (c.met ? "met" : "failed") << " but got " << said.out;
  }
}

TEST(RunJudge, TheRunsVerdict) {
  PlanProgress played;
  played.scenario = "S";
  played.expectations = played.judged = 3;
  played.played = true;
  PlanProgress played_failing = played;
  played_failing.failed = 1;
  PlanProgress stopped = played;
  stopped.played = false;
  stopped.stopped = true;
  stopped.judged = 1;
  // Neither played nor stopped: the worker went away after one of three expectations without a
  // last answer.
  PlanProgress cut_short = stopped;
  cut_short.stopped = false;
  struct Case {
    const char* name;
    WorkerVerdict worker;
    PlanProgress progress;
    std::string module;
    WorkerVerdict want;
  };
  const std::string faulted = "error: A.gau: the module faulted";
  // A worker's own failure stands with its code and line. A worker's 0 holds only if the plan was
  // played to its end with nothing failed: one failed expectation gives 1 with no line, and an
  // unfinished plan gives 1 with a line that tells how many were judged. That line names the
  // module, or gaugehost when the module name is empty.
  const Case cases[] = {
      {"played, all met", {0, ""}, played, "A.gau", {0, ""}},
      {"played, one failed", {0, ""}, played_failing, "A.gau", {1, ""}},
      {"played, the worker failed after", {1, faulted}, played, "A.gau", {1, faulted}},
      {"stopped by a module", {1, ""}, stopped, "A.gau", {1, ""}},
      {"stopped, yet the worker says 0",
       {0, ""},
       stopped,
       "A.gau",
       {1,
        "error: A.gau: the worker ended as if its work were done before S was played to its "
        "end (1 of 3 expectations judged)"}},
      {"files the worker could not use", {2, ""}, cut_short, "", {2, ""}},
      {"cut short, the worker failed", {1, faulted}, cut_short, "A.gau", {1, faulted}},
      // What only a module answering for its worker can bring about.
      {"cut short, the worker says 0",
       {0, ""},
       cut_short,
       "A.gau",
       {1,
        "error: A.gau: the worker ended as if its work were done before S was played to its "
        "end (1 of 3 expectations judged)"}},
      {"cut short before any module was called",
       {0, ""},
       cut_short,
       "",
       {1,
        "error: gaugehost: the worker ended as if its work were done before S was played to "
        "its end (1 of 3 expectations judged)"}},
  };
  for (const Case& c : cases) {
    const WorkerVerdict got = PlanVerdict(c.worker, c.progress, c.module);
    EXPECT_EQ(got.code, c.want.code)
        << c.name << ": expected exit " << c.want.code << " but got " << got.code;
    EXPECT_EQ(got.line, c.want.line) << c.name;
  }
}

TEST(PackedFields, RoundTripAndRefusal) {
  // The length 3 is given because a string built from the bare literal would end at its zero byte
  // and lose the "b".
  const std::string packed = PackedFields({"expect", "", std::string("a\0b", 3), "7"});
  const auto fields = UnpackedFields(packed);
  ASSERT_TRUE(fields.has_value());
  EXPECT_EQ(*fields, (std::vector<std::string>{"expect", "", std::string("a\0b", 3), "7"}));
  EXPECT_EQ(UnpackedFields(""), std::vector<std::string>{});
  // Cut anywhere inside, a packing is none.
  for (size_t size = 1; size < packed.size(); ++size) {
    const auto cut = UnpackedFields(std::string_view(packed).substr(0, size));
    // Each field takes four bytes of length and then its text: 4+6 ends at 10, the empty field at
    // 14, 4+3 more at 21, and the whole at 26. A cut on such an end reads as a shorter but valid
    // packing, so a reader must check the number of fields itself.
    const bool boundary = size == 10 || size == 14 || size == 21;
    EXPECT_EQ(cut.has_value(), boundary) << "cut at " << size << " of " << packed.size();
  }
  // A length past the end, however large.
  EXPECT_FALSE(UnpackedFields(std::string("\xFF\xFF\xFF\xFF", 4) + "x").has_value());
}

}  // namespace
