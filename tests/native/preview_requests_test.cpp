// What the preview's server decides for a request read whole, before any
// board or socket: the Host it answers to, the token and origin an action
// needs, which route and wait a request takes, the log's bounds, and the
// tiles' reply laid out as the page reads it.
#include "host/preview/preview_requests.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Every Decide call in these tests is judged against this port and token. Some cases below are
// written to fit the token: one swaps its last character for a 0 and another spells its letters in
// capitals, so a new token must not end in 0, must hold lower-case letters, and needs the capital
// spelling changed along with it.
const ServerSite kSite{8000, "0123456789abcdef0123456789abcdef"};

// The request as the client sends it: the head (each line ending CR LF is
// added) and a body.
Request Sent(const std::string& head, const std::string& body = "") {
  Request request;
  std::string problem;
  // EXPECT and not ASSERT, because gtest's ASSERT macros return nothing and so cannot stand in a
  // function that returns a value. A head that does not parse is reported here, and the test then
  // goes on with whatever the request holds.
  EXPECT_TRUE(ParseRequestHead(head, request, problem)) << head << ": " << problem;
  request.body = body;
  return request;
}

// A POST from the page itself: its Host, token and JSON.
std::string FromThePage(const std::string& path, const std::string& more = "") {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nX-Preview-Token: " + kSite.token +
         "\r\nContent-Type: application/json\r\n" + more;
}

// Words for the failure messages, as a scoped enum has no text of its own. The switch has no
// default, so a compiler that warns of unhandled enumerators can point here when a kind is added.
const char* KindName(Step::Kind kind) {
  switch (kind) {
    case Step::Kind::kRefuse:
      return "refused";
    case Step::Kind::kReply:
      return "an error reply";
    case Step::Kind::kPage:
      return "a page";
    case Step::Kind::kAct:
      return "an action";
    case Step::Kind::kKeepLog:
      return "the log's bound";
    case Step::Kind::kView:
      return "a view";
  }
  return "?";
}

TEST(PreviewRequests, AnswersOnlyToItsOwnHost) {
  struct Case {
    const char* host;  // null: no Host header
    bool ours;
  };
  const Case cases[] = {
      {"127.0.0.1:8000", true},
      {"localhost:8000", true},
      {"LocalHost:8000", true},
      {"127.0.0.1:8001", false},
      {"127.0.0.1", false},
      {"localhost", false},
      {"evil.example:8000", false},
      {"127.0.0.2:8000", false},
      {"[::1]:8000", false},
      {"127.0.0.1:80000", false},
      {"", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    const std::string where = std::string("Host ") + (c.host ? c.host : "(none)");
    // A null host adds no Host line at all, while an empty one sends the header with nothing after
    // it, so the last two cases are different requests.
    const std::string head =
        "GET /api/variables HTTP/1.1\r\n" + (c.host ? std::string("Host: ") + c.host + "\r\n" : "");
    const Request request = Sent(head);
    // The matcher is asked by itself and then through Decide, so a failure shows whether the
    // comparison or its use is at fault. The route is a GET that needs no token, which leaves the
    // Host as the one thing that can decide.
    EXPECT_EQ(OurHost(request, 8000), c.ours) << where;
    const Step step = Decide(request, kSite);
    if (c.ours) {
      EXPECT_EQ(step.kind, Step::Kind::kView)
          << where << ": expected a view but got " << KindName(step.kind);
      continue;
    }
    EXPECT_EQ(step.kind, Step::Kind::kRefuse)
        << where << ": expected refused but got " << KindName(step.kind);
    EXPECT_EQ(step.reply.status, 403) << where;
    EXPECT_TRUE(step.reply.close) << where << ": expected the connection closed";
  }
}

// A foreign Host is refused before anything else about the request is looked
// at: the route, the token, the body.
TEST(PreviewRequests, TheHostComesFirst) {
  // Each of these would fail on another ground if its Host were ours: no such route, a wrong
  // method, a missing token. The answer therefore tells which check ran first.
  for (const char* head : {"GET /no-such HTTP/1.1\r\nHost: evil.example\r\n",
                           "GET /api/set HTTP/1.1\r\nHost: evil.example\r\n",
                           "POST /api/set HTTP/1.1\r\nHost: evil.example:8000\r\n"}) {
    const Step step = Decide(Sent(head), kSite);
    EXPECT_EQ(step.reply.status, 403) << head;
    // The status alone cannot settle the third head, since a missing token is a 403 too. The kind
    // can: a foreign Host gives kRefuse, a missing token kReply.
    EXPECT_EQ(step.kind, Step::Kind::kRefuse)
        << head << ": expected refused but got " << KindName(step.kind);
  }
}

TEST(PreviewRequests, OnlyTheRoutesOfTheTableAndTheirMethod) {
  const Step unknown =
      Decide(Sent("GET /../etc/passwd HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n"), kSite);
  // A path outside the table is a kRefuse, unlike the known path with a wrong method below, which
  // gets a kReply.
  EXPECT_EQ(unknown.kind, Step::Kind::kRefuse)
      << "a path of no route: expected refused but got " << KindName(unknown.kind);
  EXPECT_EQ(unknown.reply.status, 404);

  struct Case {
    const char* head;
    const char* allow;
  };
  // The Allow value comes from the route and not from the request: DELETE, which neither kind of
  // route takes, is still told GET for the page.
  const Case cases[] = {
      {"GET /api/set HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n", "POST"},
      {"POST /api/state HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n", "GET"},
      {"DELETE / HTTP/1.1\r\nHost: localhost:8000\r\n", "GET"},
  };
  for (const Case& c : cases) {
    const Step step = Decide(Sent(c.head), kSite);
    EXPECT_EQ(step.kind, Step::Kind::kReply)
        << c.head << ": expected an error reply but got " << KindName(step.kind);
    EXPECT_EQ(step.reply.status, 405) << c.head;
    EXPECT_FALSE(step.reply.close) << c.head << ": a wrong method need not end the connection";
    // The value is compared inside the loop, so with no Allow header nothing would be compared and
    // the case would pass. The flag makes a missing header fail.
    bool allowed = false;
    for (const auto& [name, value] : step.reply.headers) {
      if (name == "Allow") {
        allowed = true;
        EXPECT_EQ(value, c.allow) << c.head;
      }
    }
    EXPECT_TRUE(allowed) << c.head << ": expected an Allow header";
  }
}

// What an action needs: the page's token, the page's origin, a JSON body.
TEST(PreviewRequests, AnActionNeedsTheTokenTheOriginAndJson) {
  const std::string token = kSite.token;
  struct Case {
    const char* what;
    std::string head;
    int status;  // 0: taken
  };
  // Token, origin and fetch-site faults give 403, a wrong or missing content type 415. The wrong
  // token differs only in its last character, so a comparison that stops early would take it; the
  // token keeps its case, unlike the Host. A port is no part of a site, so a page on another port
  // of this machine counts as same-site: that is why only same-origin and none pass. An Origin or
  // Sec-Fetch-Site that is absent does not count against the request.
  const Case cases[] = {
      {"no token",
       "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nContent-Type: application/json\r\n",
       403},
      {"a wrong token",
       "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nX-Preview-Token: " +
           token.substr(0, 31) + "0\r\nContent-Type: application/json\r\n",
       403},
      {"the token in another case",
       "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nX-Preview-Token: " +
           std::string("0123456789ABCDEF0123456789ABCDEF") +
           "\r\nContent-Type: application/json\r\n",
       403},
      {"another origin", FromThePage("/api/pause", "Origin: http://evil.example\r\n"), 403},
      {"our address on another port",
       FromThePage("/api/pause", "Origin: http://127.0.0.1:8001\r\n"), 403},
      {"https origin", FromThePage("/api/pause", "Origin: https://127.0.0.1:8000\r\n"), 403},
      {"a cross-site fetch", FromThePage("/api/pause", "Sec-Fetch-Site: cross-site\r\n"), 403},
      {"a same-site fetch", FromThePage("/api/pause", "Sec-Fetch-Site: same-site\r\n"), 403},
      {"no content type",
       "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nX-Preview-Token: " + token + "\r\n",
       415},
      {"a form",
       "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nX-Preview-Token: " + token +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\n",
       415},
      {"the page", FromThePage("/api/pause"), 0},
      {"the page, its origin said",
       FromThePage("/api/pause",
                   "Origin: http://localhost:8000\r\nSec-Fetch-Site: same-origin\r\n"),
       0},
      {"typed by hand", FromThePage("/api/pause", "Sec-Fetch-Site: none\r\n"), 0},
      {"JSON with its charset",
       "POST /api/pause HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nX-Preview-Token: " + token +
           "\r\nContent-Type: application/json; charset=utf-8\r\n",
       0},
  };
  for (const Case& c : cases) {
    // An empty JSON object is body enough for a pause, so the outcome of each case rests on its
    // head alone.
    const Step step = Decide(Sent(c.head, "{}"), kSite);
    if (c.status == 0) {
      EXPECT_EQ(step.kind, Step::Kind::kAct)
          << c.what << ": expected an action but got " << KindName(step.kind) << " "
          << step.reply.status << " " << step.said;
      EXPECT_EQ(step.action.kind, ActionKind::kPause) << c.what;
      continue;
    }
    // These are replies and not refusals of the kind a foreign Host gets, though both can carry a
    // 403.
    EXPECT_EQ(step.kind, Step::Kind::kReply)
        << c.what << ": expected an error reply but got " << KindName(step.kind);
    EXPECT_EQ(step.reply.status, c.status) << c.what << ": " << step.said;
    EXPECT_FALSE(step.said.empty()) << c.what << ": expected a line printed for the refusal";
  }
}

// The body is not read before the token is checked: a stranger learns
// nothing from what it sends.
TEST(PreviewRequests, NoTokenIsRefusedBeforeTheBodyIsRead) {
  // The same body sent with the token gets a 400, as the next test shows, so a 403 here proves the
  // token was checked first.
  const Step step = Decide(
      Sent("POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:8000\r\nContent-Type: application/json\r\n",
           "not json"),
      kSite);
  EXPECT_EQ(step.reply.status, 403) << step.said;
}

TEST(PreviewRequests, AnActionsBodyBecomesTheAction) {
  // The token in the body is a number that goes into the action; it has nothing to do with the
  // page's token, which FromThePage sends as a header. The value travels as a JSON string and
  // arrives as a number, \"1800\" becoming 1800.0.
  const Step set = Decide(Sent(FromThePage("/api/set"), R"({"token":390,"value":"1800"})"), kSite);
  // The fields of the action mean something only for kAct, so the test stops here if the kind is
  // another.
  ASSERT_EQ(set.kind, Step::Kind::kAct)
      << "/api/set: expected an action but got " << KindName(set.kind) << " " << set.said;
  EXPECT_EQ(set.action.kind, ActionKind::kSet);
  EXPECT_EQ(set.action.token, 390u);
  EXPECT_EQ(set.action.value, 1800.0);

  // In turn: an empty body, text that is no JSON, JSON that is no object, an object without its
  // token, and a token that is not a number. Each is the sender's mistake in the body alone, so
  // the connection stays open.
  for (const char* body : {"", "not json", "[1]", R"({"value":"1800"})", R"({"token":"x"})"}) {
    const Step step = Decide(Sent(FromThePage("/api/set"), body), kSite);
    EXPECT_EQ(step.kind, Step::Kind::kReply)
        << "body '" << body << "': expected an error reply but got " << KindName(step.kind);
    EXPECT_EQ(step.reply.status, 400) << "body '" << body << "'";
    EXPECT_FALSE(step.reply.close) << "body '" << body << "'";
  }
}

// How many log lines are kept: 1,000 to 1,000,000, an action like the others.
TEST(PreviewRequests, TheLogsBoundIsAnActionWithinItsRange) {
  struct Case {
    const char* body;
    size_t kept;  // 0: refused
  };
  // Both ends are taken and their neighbours, 999 and 1000001, are refused rather than pulled into
  // range. Zero can mark a refusal in this table because it is itself out of range. 99999999999
  // does not fit in 32 bits, so it must be refused by its true size and not by what a narrower
  // type would keep of it.
  const Case cases[] = {
      {R"({"lines":200000})", 200000},
      {R"({"lines":1000})", 1000},
      {R"({"lines":1000000})", 1000000},
      {R"({"lines":999})", 0},
      {R"({"lines":1000001})", 0},
      {R"({"lines":0})", 0},
      {R"({"lines":-5000})", 0},
      {R"({"lines":"lots"})", 0},
      {R"({"lines":99999999999})", 0},
      {R"({})", 0},
      {"lines=2000", 0},
  };
  for (const Case& c : cases) {
    std::string problem;
    const auto kept = LogKeptFrom(c.body, problem);
    const Step step = Decide(Sent(FromThePage("/api/log-keep"), c.body), kSite);
    if (c.kept != 0) {
      // kept is an optional, and an empty one equals no number, so this also fails when a good
      // body was refused.
      EXPECT_EQ(kept, c.kept) << c.body << ": " << problem;
      EXPECT_EQ(step.kind, Step::Kind::kKeepLog)
          << c.body << ": expected the log's bound but got " << KindName(step.kind);
      EXPECT_EQ(step.log_kept, c.kept) << c.body;
      continue;
    }
    EXPECT_EQ(kept, std::nullopt) << c.body;
    EXPECT_FALSE(problem.empty()) << c.body << ": expected why";
    EXPECT_EQ(step.reply.status, 400) << c.body;
  }
  // The body is one that would be taken and the content type is right, so only the missing token
  // can be the cause of the 403.
  const Step stranger = Decide(Sent("POST /api/log-keep HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n"
                                    "Content-Type: application/json\r\n",
                                    R"({"lines":2000})"),
                               kSite);
  EXPECT_EQ(stranger.reply.status, 403) << "the log's bound without the token: " << stranger.said;
}

// What each GET waits for: the state for a version past after=, the tiles
// and the panel for a frame past it; without after=, at once.
TEST(PreviewRequests, WhatEachViewWaitsFor) {
  struct Case {
    const char* target;
    Step::Kind kind;
    Wait wait;
    bool waits;
    uint64_t after;
    uint64_t since;
  };
  // The flag for waiting records that after= was given, not that it is above zero: after=0 is
  // held, no after= is answered at once. Where since= is absent it reads as 1. A view with nothing
  // to wait for drops its after=, so /api/variables?after=5 is not held and reports 0.
  const Case cases[] = {
      {"/", Step::Kind::kPage, Wait::kNone, false, 0, 1},
      {"/preview.js", Step::Kind::kPage, Wait::kNone, false, 0, 1},
      {"/preview.css", Step::Kind::kPage, Wait::kNone, false, 0, 1},
      {"/api/state?after=12&since=40", Step::Kind::kView, Wait::kView, true, 12, 40},
      {"/api/state?after=0", Step::Kind::kView, Wait::kView, true, 0, 1},
      {"/api/state", Step::Kind::kView, Wait::kView, false, 0, 1},
      {"/api/state?since=7", Step::Kind::kView, Wait::kView, false, 0, 7},
      {"/api/tiles?after=3", Step::Kind::kView, Wait::kTiles, true, 3, 1},
      {"/api/tiles", Step::Kind::kView, Wait::kTiles, false, 0, 1},
      {"/api/frame.png?after=9", Step::Kind::kView, Wait::kPanel, true, 9, 1},
      {"/api/variables?after=5", Step::Kind::kView, Wait::kNone, false, 0, 1},
      {"/api/log?since=33", Step::Kind::kView, Wait::kNone, false, 0, 33},
  };
  for (const Case& c : cases) {
    const Step step = Decide(
        Sent(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n"), kSite);
    EXPECT_EQ(step.kind, c.kind) << c.target << ": expected " << KindName(c.kind) << " but got "
                                 << KindName(step.kind) << " " << step.said;
    // For the pages only the kind is compared; the other columns of their rows are filler.
    if (step.kind != Step::Kind::kView) continue;
    EXPECT_EQ(int(step.wait), int(c.wait)) << c.target << ": the wait";
    EXPECT_EQ(step.waits, c.waits) << c.target << ": whether it is held";
    EXPECT_EQ(step.after, c.after) << c.target << ": after";
    EXPECT_EQ(step.log_since, c.since) << c.target << ": since";
  }
  // A letter, a sign, a fraction, and twenty digits that exceed the largest 64-bit number,
  // 18446744073709551615. The last must be an error too, since a wrapped value would make the
  // client wait for a version it never named.
  for (const char* target : {"/api/state?after=x", "/api/log?since=-1", "/api/tiles?after=1.5",
                             "/api/state?after=99999999999999999999"}) {
    const Step step =
        Decide(Sent(std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1:8000\r\n"), kSite);
    EXPECT_EQ(step.kind, Step::Kind::kReply)
        << target << ": expected an error reply but got " << KindName(step.kind);
    EXPECT_EQ(step.reply.status, 400) << target;
  }
}

// The tiles' reply: a JSON line giving every tile's place, then the PNG of
// each tile changed after the client's frame, at the offset its line says.
TEST(PreviewRequests, TilesReplySendsOnlyWhatChangedAfterTheFrame) {
  PreviewView view;
  view.frame = 6;
  view.update = 120;
  // Each x follows from the instance (3 gives 30), so a tile put in the wrong place shows in the
  // JSON. The pictures are short runs of letters, of lengths 4, 2 and 3, which makes the offsets
  // easy to check. A null png leaves the pointer empty: a tile with no picture yet.
  const auto tile = [](uint32_t instance, uint64_t frame, const char* png) {
    PreviewTile t;
    t.instance = instance;
    t.x = int32_t(instance) * 10;
    t.y = 5;
    t.width = 40;
    t.height = 30;
    t.frame = frame;
    if (png != nullptr) t.png = std::make_shared<const std::string>(png);
    return t;
  };
  view.tiles = {tile(1, 5, "AAAA"), tile(2, 2, "BB"), tile(3, 6, nullptr), tile(4, 4, "CCC")};
  // After frame 3, tiles 1 (changed at 5) and 4 (at 4) are due. Tile 2 changed at 2, so the client
  // has it; tile 3 is newer, at 6, but has no picture to send.
  const Reply reply = TilesReply(view, 3);
  EXPECT_EQ(reply.type, "application/octet-stream");
  const size_t newline = reply.body.find('\n');
  // Without this stop, a missing newline would leave npos, and npos + 1 wraps to 0, so the picture
  // check below would look at the whole body.
  ASSERT_NE(newline, std::string::npos) << reply.body;
  const std::string json = reply.body.substr(0, newline);
  // Offsets count from the byte after the newline. Tile 1 takes bytes 0 to 3, so the running
  // offset is 4 for the rest; a tile that sends nothing keeps that offset with length 0. The drawn
  // flag tells tile 2, whose picture the client already has, from tile 3, which has none. The text
  // is compared whole, so the order of the keys counts as well.
  EXPECT_EQ(json,
            "{\"frame\":6,\"update\":120,\"tiles\":["
            "{\"instance\":1,\"x\":10,\"y\":5,\"width\":40,\"height\":30,\"frame\":5,"
            "\"drawn\":true,\"offset\":0,\"length\":4},"
            "{\"instance\":2,\"x\":20,\"y\":5,\"width\":40,\"height\":30,\"frame\":2,"
            "\"drawn\":true,\"offset\":4,\"length\":0},"
            "{\"instance\":3,\"x\":30,\"y\":5,\"width\":40,\"height\":30,\"frame\":6,"
            "\"drawn\":false,\"offset\":4,\"length\":0},"
            "{\"instance\":4,\"x\":40,\"y\":5,\"width\":40,\"height\":30,\"frame\":4,"
            "\"drawn\":true,\"offset\":4,\"length\":3}]}");
  EXPECT_EQ(reply.body.substr(newline + 1), "AAAACCC");

  // A client with the newest frame gets the places and no pictures.
  const Reply current = TilesReply(view, 6);
  // Tile 3 changed at 6, the others earlier, so none is newer than the client's frame.
  EXPECT_EQ(current.body.substr(current.body.find('\n') + 1), "")
      << "after the view's own frame: expected no pictures";
  // A tile changed at the client's own frame is one it has.
  const Reply at_four = TilesReply(view, 4);
  EXPECT_EQ(at_four.body.substr(at_four.body.find('\n') + 1), "AAAA")
      << "after frame 4: expected only instance 1's picture (changed at 5)";
  // A client with none gets every drawn tile.
  const Reply first = TilesReply(view, 0);
  // Frame 0 can mean no frame at all because every tile here changed at a later one. The pictures
  // follow each other in the order of the tiles, with nothing between them for tile 3.
  EXPECT_EQ(first.body.substr(first.body.find('\n') + 1), "AAAABBCCC");
}

}  // namespace
