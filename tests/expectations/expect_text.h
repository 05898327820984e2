// Equality checks that fail as every check of this project does:
// "WHERE: expected X but got Y", WHERE the test (whose name names the gauge
// or the part it tests) and the expression checked; values through gtest's
// printers (events and calls as the descriptions write them).
//   EXPECT_AS_WRITTEN(got, expected) << more;   ASSERT_AS_WRITTEN(...)
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace expect_text {

inline std::string CurrentTest() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  return test == nullptr ? "" : std::string(test->test_suite_name()) + "." + test->name();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
// Empty when `got` equals `expected`, else the failure's text.
template <typename Got, typename Expected>
std::string Compare(const char* what, const Got& got, const Expected& expected) {
  if (got == expected) return "";
  return CurrentTest() + " " + what + ": expected " + testing::PrintToString(expected) +
         " but got " + testing::PrintToString(got);
}
#pragma GCC diagnostic pop

}  // namespace expect_text

#define EXPECT_AS_WRITTEN(got, expected)                                                         \
  switch (0)                                                                                     \
  case 0:                                                                                        \
  default:                                                                                       \
    if (const std::string expect_text_failure = ::expect_text::Compare(#got, (got), (expected)); \
        expect_text_failure.empty()) {                                                           \
    } else                                                                                       \
      ADD_FAILURE() << expect_text_failure

#define ASSERT_AS_WRITTEN(got, expected)                                                         \
  switch (0)                                                                                     \
  case 0:                                                                                        \
  default:                                                                                       \
    if (const std::string expect_text_failure = ::expect_text::Compare(#got, (got), (expected)); \
        expect_text_failure.empty()) {                                                           \
    } else                                                                                       \
      FAIL() << expect_text_failure
