// Record problems as values: spelled as check prints them, and the same
// breach recognised in two loads of a module at different bases.
#include "host/core/loading/module_problem.h"

#include <gtest/gtest.h>

namespace {

// The image covers 0x10000000 to 0x10007FFF at the first base and 0x00400000 to 0x00407FFF at the
// moved one, so the two never overlap.
constexpr uintptr_t kFirstBase = 0x10000000;
constexpr uintptr_t kMovedBase = 0x00400000;
constexpr uint32_t kImageSize = 0x8000;

// The text holds a mark in place of each address, and the addresses stand beside it in the order
// of the marks, found before expected. Keeping them out of the words lets two loads be compared by
// offset.
ModuleProblem GaugePointer(uintptr_t found, uintptr_t expected) {
  return {.module = "X.gau",
          .where = "element 1 (needle)",
          .what = std::string("gauge ") + kAddressMark + ", expected " + kAddressMark,
          .addresses = {found, expected}};
}

TEST(ModuleProblem, SpelledAsCheckPrintsIt) {
  EXPECT_EQ(ProblemAt("X.gau", "gauge", "name ", 0x7FFE0000,
                      " is not a zero-terminated string inside the module")
                .Text(),
            "gauge: name 0x7FFE0000 is not a zero-terminated string inside the module");
  // An empty place leaves out the ": " as well, and a short address is not padded with zeros. The
  // module's name does not appear in the text.
  EXPECT_EQ(
      ProblemAt("X.gau", "", "mouse entry 3 ", 0x1234, " is not a record inside the module").Text(),
      "mouse entry 3 0x1234 is not a record inside the module");
  EXPECT_EQ(GaugePointer(0x10003190, 0x100031A8).Text(),
            "element 1 (needle): gauge 0x10003190, expected 0x100031A8");
  // These hex numbers are flags and part of the words, so they are not treated as addresses.
  EXPECT_EQ(ProblemOf("X.gau", "Linkage", "flags 0x1, expected 0x0").Text(),
            "Linkage: flags 0x1, expected 0x0");
}

TEST(ModuleProblem, SameBreachAtAnotherBase) {
  struct Case {
    const char* name;
    ModuleProblem first;
    ModuleProblem moved;
    bool same;
  };
  const ModuleProblem at_first = GaugePointer(kFirstBase + 0x3190, kFirstBase + 0x31A8);
  // Inside the images offsets are compared: 0x10003190 and 0x00403190 are both 0x3190. Outside
  // both, the numbers must be equal. In the case of one image only, 0x10003190 is the same number
  // twice, yet it lies in the first image and not in the moved one, so the breaches differ. The
  // last valid offset is 0x7FFF; 0x8000 is outside.
  const Case cases[] = {
      {"both addresses moved with the image", at_first,
       GaugePointer(kMovedBase + 0x3190, kMovedBase + 0x31A8), true},
      {"one address at another offset", at_first,
       GaugePointer(kMovedBase + 0x3190, kMovedBase + 0x31B0), false},
      {"outside both images, the same number", GaugePointer(0x7FFE0000, kFirstBase + 4),
       GaugePointer(0x7FFE0000, kMovedBase + 4), true},
      {"outside both images, another number", GaugePointer(0x7FFE0000, kFirstBase + 4),
       GaugePointer(0x7FFE0004, kMovedBase + 4), false},
      {"inside the first image, outside the moved one", at_first,
       GaugePointer(kFirstBase + 0x3190, kMovedBase + 0x31A8), false},
      {"the image's last byte and one past it", GaugePointer(kFirstBase + kImageSize - 1, 0),
       GaugePointer(kMovedBase + kImageSize, 0), false},
      {"another record", ProblemOf("X.gau", "mouse entry 1", "cursor 0, expected -1"),
       ProblemOf("X.gau", "mouse entry 2", "cursor 0, expected -1"), false},
      {"no address, the same words", ProblemOf("X.gau", "gauge", "default width 90, expected 100"),
       ProblemOf("X.gau", "gauge", "default width 90, expected 100"), true},
  };
  for (const Case& c : cases) {
    // The bases follow the order of the problems: first that of the problem asked, then that of
    // the one passed in. Swapped, the moved addresses would be measured from the wrong image.
    EXPECT_EQ(c.moved.SameAs(c.first, kMovedBase, kFirstBase, kImageSize), c.same)
        << c.name << ": " << c.moved.Text() << " against " << c.first.Text();
  }
}

}  // namespace
