// What the supervisor asks a worker to do: the request comes back whole,
// words outside ASCII (a character past the first plane written as the
// system writes it, two UTF-16 units) and empty words among them, and bytes
// that are not one are refused.
#include "host/core/worker/worker_request.h"

#include <gtest/gtest.h>

#include "host/core/text/packed_fields.h"

namespace {

TEST(WorkerRequest, ComesBackWhole) {
  const WorkerRequest sent{
      .time_limit_milliseconds = 4294967295u,
      .words = {L"run", L"\u65E5\u672C/KD_71_RPM_1.gau", L"", L"with space.scn",
                std::wstring{wchar_t{0xD83D}, wchar_t{0xDE00}}}};
  const auto got = ReadWorkerRequest(WorkerRequestBytes(sent));
  ASSERT_TRUE(got.has_value())
      << "a request as the supervisor writes it: expected read but got none";
  EXPECT_EQ(got->time_limit_milliseconds, sent.time_limit_milliseconds);
  EXPECT_EQ(got->words, sent.words);
  const auto none =
      ReadWorkerRequest(WorkerRequestBytes({.time_limit_milliseconds = 0, .words = {}}));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->words.empty());
}

TEST(WorkerRequest, RefusesWhatIsNone) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"nothing", ""},
      {"another kind", PackedFields({"action", "5000"})},
      {"no limit", PackedFields({"job"})},
      {"a limit that is no number", PackedFields({"job", "5s"})},
      {"an empty limit", PackedFields({"job", ""})},
      {"a limit past 32 bits", PackedFields({"job", "4294967296"})},
      {"a word of an odd number of bytes", PackedFields({"job", "5000", "r\0u"})},
      {"cut short",
       WorkerRequestBytes({.time_limit_milliseconds = 5, .words = {L"run"}}).substr(0, 20)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(ReadWorkerRequest(c.bytes).has_value())
        << c.what << ": expected no request but got one";
  }
}

}  // namespace
