// The preview server's reading of a request's head: what it takes and what
// it refuses, and the headers every reply carries.
#include "host/preview/http.h"

#include <gtest/gtest.h>

namespace {

TEST(Http, ReadsARequestHead) {
  Request request;
  std::string problem;
  ASSERT_TRUE(
      ParseRequestHead("GET /api/state?after=12&match=a%20b+c HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n"
                       "Connection: close\r\nX-Preview-Token:  abc \r\n",
                       request, problem))
      << problem;
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.path, "/api/state");
  EXPECT_EQ(request.query, "after=12&match=a%20b+c");
  EXPECT_FALSE(request.keep_alive);
  ASSERT_NE(request.Header("x-preview-token"), nullptr);
  EXPECT_EQ(*request.Header("x-preview-token"), "abc");
  EXPECT_EQ(request.Number("after", 0), 12u);
  EXPECT_EQ(request.Number("since", 7), 7u);
  EXPECT_EQ(request.Text("match"), "a b c");
}

// Each head the server must refuse, with the words it refuses it in.
TEST(Http, RefusesMalformedHeads) {
  struct Case {
    const char* head;
    const char* problem;
  };
  const Case cases[] = {
      {"GET /\r\n", "not an HTTP request line"},
      {"GET / HTTP/1.1 extra\r\n", "not an HTTP request line"},
      {"GET / HTTP/2.0\r\n", "not HTTP/1.0 or HTTP/1.1"},
      {"GET /\x01 HTTP/1.1\r\n", "a control byte in the request line"},
      {"GET /\xC3\xA9 HTTP/1.1\r\n", "a byte outside ASCII in the request line"},
      {"GET api HTTP/1.1\r\n", "the target is not a path"},
      {"GET / HTTP/1.1\r\nNo colon here\r\n", "a header line without a name and ':'"},
      {"GET / HTTP/1.1\r\n: empty name\r\n", "a header line without a name and ':'"},
      {"GET / HTTP/1.1\r\nX-A: b\x01\r\n", "a control byte in a header"},
      {"GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n", "host given twice"},
      {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n",
       "Content-Length given twice"},
  };
  for (const Case& c : cases) {
    Request request;
    std::string problem;
    EXPECT_FALSE(ParseRequestHead(c.head, request, problem)) << c.head;
    EXPECT_EQ(problem, c.problem) << c.head;
  }
}

TEST(Http, QueryParametersThatAreNotWhatTheySay) {
  Request request;
  request.query = "after=12x&since=99999999999999999999&text=%G1&empty=";
  EXPECT_EQ(request.Number("after", 0), std::nullopt);
  EXPECT_EQ(request.Number("since", 0), std::nullopt);  // past 19 digits
  EXPECT_EQ(request.Text("text"), std::nullopt);
  EXPECT_EQ(request.Number("empty", 3), std::nullopt);
  EXPECT_EQ(request.Text("empty"), "");
}

TEST(Http, EveryReplyCarriesItsGuards) {
  Reply reply = ErrorReply(403, "no", true);
  const std::string head = ReplyHead(reply);
  EXPECT_EQ(head.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << head;
  for (const char* guard :
       {"Content-Length: 14\r\n", "X-Content-Type-Options: nosniff\r\n",
        "X-Frame-Options: DENY\r\n", "Cache-Control: no-store\r\n",
        "Content-Security-Policy: default-src 'none'", "Connection: close\r\n\r\n"}) {
    EXPECT_NE(head.find(guard), std::string::npos) << guard << " in " << head;
  }
  EXPECT_EQ(head.find("Access-Control-Allow-Origin"), std::string::npos) << head;
}

}  // namespace
