// The preview server's reading of a request's head: what it takes and what
// it refuses, and the headers every reply carries.
#include "host/preview/http.h"

#include <gtest/gtest.h>

namespace {

// The head here stops after its last header line, with no blank line, since finding where a head
// ends is left to FrameRequest. The query stays percent-encoded in the request and is decoded only
// when a parameter is asked for, so a decoded '&' cannot split a parameter in two.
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
  // Header hands back a pointer, so the assertion has to stop the test before the next line reads
  // through it. The name is found in lower case though it was sent as X-Preview-Token, and the
  // spaces around the value are gone.
  ASSERT_NE(request.Header("x-preview-token"), nullptr);
  EXPECT_EQ(*request.Header("x-preview-token"), "abc");
  EXPECT_EQ(request.Number("after", 0), 12u);
  // The second argument answers for a parameter the query does not have: since is absent, so 7
  // comes back.
  EXPECT_EQ(request.Number("since", 7), 7u);
  EXPECT_EQ(request.Text("match"), "a b c");
}

// Each head the server must refuse, with the words it refuses it in.
TEST(Http, RefusesMalformedHeads) {
  struct Case {
    const char* head;
    const char* problem;
  };
  // Each head is plain text ending at its first zero byte, so a case with a zero byte inside needs
  // another type than const char*. The repeated Host differs in case only, which shows that names
  // are compared without regard to case.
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
  // Both are made anew for each head, so that words left by one refusal cannot pass for the next
  // one's.
  for (const Case& c : cases) {
    Request request;
    std::string problem;
    EXPECT_FALSE(ParseRequestHead(c.head, request, problem)) << c.head;
    EXPECT_EQ(problem, c.problem) << c.head;
  }
}

// The query is set by hand, without a head. A parameter that is present but malformed gives
// nullopt, not the fallback: "empty=" asked as a number gives nullopt rather than 3, while as text
// it is a valid empty string. In "%G1" the G is no hex digit.
TEST(Http, QueryParametersThatAreNotWhatTheySay) {
  Request request;
  request.query = "after=12x&since=99999999999999999999&text=%G1&empty=";
  EXPECT_EQ(request.Number("after", 0), std::nullopt);
  // Every number of 19 digits fits in 64 unsigned bits, but one of 20 digits may not; this one has
  // 20.
  EXPECT_EQ(request.Number("since", 0), std::nullopt);  // past 19 digits
  EXPECT_EQ(request.Text("text"), std::nullopt);
  EXPECT_EQ(request.Number("empty", 3), std::nullopt);
  EXPECT_EQ(request.Text("empty"), "");
}

TEST(Http, EveryReplyCarriesItsGuards) {
  // The length expected below is 14 though the message "no" has 2 bytes: it counts the whole body
  // built around the message.
  Reply reply = ErrorReply(403, "no", true);
  const std::string head = ReplyHead(reply);
  // Searching backwards from position 0 can match only at the very start, so this checks that the
  // reply begins with its status line.
  EXPECT_EQ(head.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << head;
  // The policy is given without its line end, so more directives may follow it. Connection: close
  // is given with the blank line, so it must be the last header.
  for (const char* guard :
       {"Content-Length: 14\r\n", "X-Content-Type-Options: nosniff\r\n",
        "X-Frame-Options: DENY\r\n", "Cache-Control: no-store\r\n",
        "Content-Security-Policy: default-src 'none'", "Connection: close\r\n\r\n"}) {
    EXPECT_NE(head.find(guard), std::string::npos) << guard << " in " << head;
  }
  // Without this header a browser keeps the reply from scripts of other origins.
  EXPECT_EQ(head.find("Access-Control-Allow-Origin"), std::string::npos) << head;
}

}  // namespace

namespace {

// The first request in what a connection has read: whole, still coming, or
// past a bound (a request line of 2048 bytes, a head of 8192, a body of
// 4096, no chunked body) and refused at once, before its end has come.
TEST(Http, FramesTheFirstRequestWithinItsBounds) {
  const RequestBounds bounds;
  const std::string host = "Host: 127.0.0.1:8000\r\n";
  // A request line of exactly `size` bytes, CR LF included.
  const auto line = [](size_t size) {
    // The fixed parts take 5 and 11 bytes, so line(2048) holds 2032 letters. A size under 16 would
    // wrap the unsigned subtraction.
    const std::string start = "GET /", end = " HTTP/1.1\r\n";
    return start + std::string(size - start.size() - end.size(), 'a') + end;
  };
  // A head of exactly `size` bytes, the blank line included.
  const auto head = [&](size_t size) {
    // The 4 bytes taken off are the padding line's CR LF and the blank line. With 45 bytes before
    // the padding, head(8192) holds 8143 letters.
    const std::string start = "GET / HTTP/1.1\r\n" + host + "X-Pad: ";
    return start + std::string(size - start.size() - 4, 'p') + "\r\n\r\n";
  };
  // Left open after the header's name: a case adds the length, the blank line and what body it
  // needs. The chunked case cuts it before Content-Length to put another header there.
  const std::string body_head = "POST /api/set HTTP/1.1\r\n" + host + "Content-Length: ";
  struct Case {
    const char* what;
    std::string in;
    Framed::Kind kind;
    int status;   // when refused
    size_t used;  // when whole
  };
  // Bounds are tried in pairs, the last size taken and the first refused. Used counts line,
  // headers, blank line and body: the plain GET has 16 bytes of line and 2 of blank line, hence 18
  // besides the host, and the 8 in the largest body's case is "4096" plus two CR LF. The body
  // still coming has 5 of its 10 bytes.
  const Case cases[] = {
      {"nothing yet", "", Framed::Kind::kMore, 0, 0},
      {"half a line", "GET /api/sta", Framed::Kind::kMore, 0, 0},
      {"a head without its blank line", "GET / HTTP/1.1\r\n" + host, Framed::Kind::kMore, 0, 0},
      {"a whole GET", "GET / HTTP/1.1\r\n" + host + "\r\n", Framed::Kind::kWhole, 0,
       18 + host.size()},
      {"a line of 2048 bytes", line(2048) + host + "\r\n", Framed::Kind::kWhole, 0,
       2048 + host.size() + 2},
      {"a line of 2049 bytes", line(2049) + host + "\r\n", Framed::Kind::kRefused, 414, 0},
      {"2049 bytes of a line not yet ended", "GET /" + std::string(2044, 'a'),
       Framed::Kind::kRefused, 414, 0},
      {"a head of 8192 bytes", head(8192), Framed::Kind::kWhole, 0, 8192},
      {"a head of 8193 bytes", head(8193), Framed::Kind::kRefused, 431, 0},
      {"8193 bytes of a head not yet ended", head(8193).substr(0, 8193 - 4) + "pppp",
       Framed::Kind::kRefused, 431, 0},
      {"a garbage line", "HELLO\r\n\r\n", Framed::Kind::kRefused, 400, 0},
      {"a chunked body",
       body_head.substr(0, body_head.find("Content")) +
           "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
       Framed::Kind::kRefused, 501, 0},
      {"a length that is no number", body_head + "ten\r\n\r\n", Framed::Kind::kRefused, 400, 0},
      {"a negative length", body_head + "-1\r\n\r\n", Framed::Kind::kRefused, 400, 0},
      {"a body of 4097 bytes, refused before it comes", body_head + "4097\r\n\r\n",
       Framed::Kind::kRefused, 413, 0},
      {"a body of 4096 bytes", body_head + "4096\r\n\r\n" + std::string(4096, 'b'),
       Framed::Kind::kWhole, 0, body_head.size() + 8 + 4096},
      {"a body still coming", body_head + "10\r\n\r\n{\"a\":", Framed::Kind::kMore, 0, 0},
  };
  const auto name = [](Framed::Kind kind) {
    return kind == Framed::Kind::kMore    ? "more to come"
           : kind == Framed::Kind::kWhole ? "a whole request"
                                          : "refused";
  };
  for (const Case& c : cases) {
    const Framed framed = FrameRequest(c.in, bounds);
    EXPECT_EQ(framed.kind, c.kind)
        << c.what << ": expected " << name(c.kind) << " but got " << name(framed.kind) << " "
        << framed.status << " " << framed.why;
    // Status and used are compared only for the kind they belong to; in the other cases their 0 is
    // a filler and says nothing about the result.
    if (c.kind == Framed::Kind::kRefused) {
      EXPECT_EQ(framed.status, c.status) << c.what << ": " << framed.why;
      EXPECT_FALSE(framed.why.empty()) << c.what << ": expected why";
    }
    if (c.kind == Framed::Kind::kWhole) EXPECT_EQ(framed.used, c.used) << c.what;
  }
}

// Requests sent back to back: the first is framed with its own body only,
// the next left for later.
TEST(Http, FramesOneRequestOfSeveral) {
  // The body is exactly the 5 bytes announced. It is not valid JSON, and framing takes it all the
  // same, since only its length matters here.
  const std::string first =
      "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nContent-Length: 5\r\n\r\n{\"a\"}";
  const std::string second = "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n\r\n";
  const Framed framed = FrameRequest(first + second, RequestBounds{});
  // The rest of the test cuts the input at framed.used, which means something only for a whole
  // request.
  ASSERT_EQ(framed.kind, Framed::Kind::kWhole) << framed.status << " " << framed.why;
  EXPECT_EQ(framed.used, first.size()) << "expected the first request's bytes only";
  EXPECT_EQ(framed.request.body, "{\"a\"}");
  EXPECT_EQ(framed.request.path, "/api/set");
  // The joined string is a temporary that lives to the end of this statement, so the view into it
  // holds during the call. Starting at framed.used puts the second request's first byte at the
  // front, as a connection would after serving the first.
  const Framed next = FrameRequest(std::string_view(first + second).substr(framed.used), {});
  ASSERT_EQ(next.kind, Framed::Kind::kWhole) << next.status << " " << next.why;
  EXPECT_EQ(next.request.path, "/api/state");
  // No Content-Length means no body, and nothing of the first request's body carries over.
  EXPECT_EQ(next.request.body, "");
}

}  // namespace
