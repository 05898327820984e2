// check's verdict on one module as the supervisor judges it: "ok" said only
// on the worker's answer, and never for fewer breaches than the file shows.
#include "host/check/check_judge.h"

#include <gtest/gtest.h>

namespace {

// Plays a worker's part against CheckJudge, one table row at a time: the row's answers go to Take,
// which may print through the callback, and the worker's own ending goes to Conclude, which gives
// the final exit code and line. Each row needs a fresh judge, since what Take accepted decides
// what Conclude says. Code 0 comes out only where an answer counting no breach was taken.
TEST(CheckJudge, AnswersItTakes) {
  struct Case {
    const char* name;
    size_t found_here;
    std::vector<std::vector<std::string>> answers;
    size_t taken;
    const char* said;
    WorkerVerdict worker;
    WorkerVerdict want;
  };
  // The line Conclude gives when the worker ends with 0 but no answer was taken; a worker that
  // ended with 1 or 2 keeps its own code and line.
  const std::string cut_short =
      "error: A.gau: the worker ended as if its work were done before A.gau was checked";
  const Case cases[] = {
      {"no breach", 0, {{"checked", "0"}}, 1, "A.gau: ok\n", {0, ""}, {0, ""}},
      {"breaches, said by the worker", 0, {{"checked", "2"}}, 1, "", {1, ""}, {1, ""}},
      {"breaches, yet the worker says 0", 0, {{"checked", "2"}}, 1, "", {0, ""}, {1, ""}},
      {"as many as the file shows", 2, {{"checked", "2"}}, 1, "", {1, ""}, {1, ""}},
      {"fewer than the file shows", 1, {{"checked", "0"}}, 0, "", {0, ""}, {1, cut_short}},
      {"twice", 0, {{"checked", "0"}, {"checked", "0"}}, 1, "A.gau: ok\n", {0, ""}, {0, ""}},
      {"no answer, the worker says 0", 0, {}, 0, "", {0, ""}, {1, cut_short}},
      {"no answer, the worker failed",
       0,
       {},
       0,
       "",
       {1, "error: A.gau: faulted"},
       {1, "error: A.gau: faulted"}},
      {"no answer, files unusable", 0, {}, 0, "", {2, ""}, {2, ""}},
      {"a count that is no number", 0, {{"checked", "-1"}}, 0, "", {0, ""}, {1, cut_short}},
      {"an empty count", 0, {{"checked", ""}}, 0, "", {0, ""}, {1, cut_short}},
      {"the longest count taken", 0, {{"checked", "123456789"}}, 1, "", {1, ""}, {1, ""}},
      {"a count past any module",
       0,
       {{"checked", "99999999999999999999"}},
       0,
       "",
       {0, ""},
       {1, cut_short}},
      {"another answer", 0, {{"played"}}, 0, "", {0, ""}, {1, cut_short}},
  };
  for (const Case& c : cases) {
    CheckJudge judge("A.gau", c.found_here);
    std::string said;
    size_t taken = 0;
    for (const auto& answer : c.answers) {
      // A refused answer ends the feeding before the count goes up, so in the row "twice" taken
      // stays 1, and the ok printed for the first answer still stands.
      if (!judge.Take(answer, [&](OutputStream, std::string_view text) { said.append(text); })) {
        break;
      }
      ++taken;
    }
    EXPECT_EQ(taken, c.taken) << c.name << ": expected " << c.taken << " answers taken but got "
                              << taken;
    EXPECT_EQ(said, c.said) << c.name;
    const WorkerVerdict got = judge.Conclude(c.worker, "A.gau");
    EXPECT_EQ(got.code, c.want.code)
        << c.name << ": expected exit " << c.want.code << " but got " << got.code;
    EXPECT_EQ(got.line, c.want.line) << c.name;
  }
}

}  // namespace
