// When the preview's server ends a connection on its own, and which one it
// closes when a new client finds every place taken: a reply not read in
// 10 s, a request not sent whole in 5 s, 30 s with nothing asked; room made
// at the cost of the connection idle longest, never of one that is owed or
// waiting for a reply, nor of one accepted less than a second ago.
#include "host/preview/connection_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const char* ExpiryName(Expiry expiry) {
  switch (expiry) {
    case Expiry::kNone:
      return "none";
    case Expiry::kUnreadReply:
      return "an unread reply";
    case Expiry::kSlowRequest:
      return "a slow request";
    case Expiry::kIdle:
      return "idle";
  }
  return "?";
}

TEST(ConnectionRules, EachConnectionIsOverItsTimeOnlyWhenItsBoundIsPast) {
  const ServerLimits limits;  // 5 s a request, 30 s idle, 10 s a reply
  const uint64_t t0 = 100000;
  struct Case {
    const char* what;
    ConnectionClock clock;
    uint64_t now;
    Expiry expiry;
  };
  const Case cases[] = {
      {"a new connection", {.idle_since = t0}, t0, Expiry::kNone},
      {"idle 30 s", {.idle_since = t0}, t0 + 30000, Expiry::kNone},
      {"idle past 30 s", {.idle_since = t0}, t0 + 30001, Expiry::kIdle},
      {"a request begun 5 s ago",
       {.has_input = true, .request_started = t0, .idle_since = t0},
       t0 + 5000,
       Expiry::kNone},
      {"a request begun past 5 s ago",
       {.has_input = true, .request_started = t0, .idle_since = t0},
       t0 + 5001,
       Expiry::kSlowRequest},
      {"a request half sent, long idle before it",
       {.has_input = true, .request_started = t0 + 40000, .idle_since = t0},
       t0 + 41000,
       Expiry::kNone},
      {"a reply going out for 10 s",
       {.writing = true, .idle_since = t0, .write_started = t0},
       t0 + 10000,
       Expiry::kNone},
      {"a reply not read past 10 s",
       {.writing = true, .idle_since = t0, .write_started = t0},
       t0 + 10001,
       Expiry::kUnreadReply},
      {"a reply going out, its request begun long ago",
       {.writing = true, .request_started = t0, .idle_since = t0, .write_started = t0 + 9000},
       t0 + 12000,
       Expiry::kNone},
      {"a long poll held past every bound",
       {.waiting = true, .request_started = 0, .idle_since = t0},
       t0 + 60000,
       Expiry::kNone},
  };
  for (const Case& c : cases) {
    const Expiry got = ExpiryOf(c.clock, c.now, limits);
    EXPECT_EQ(got, c.expiry) << c.what << ": expected " << ExpiryName(c.expiry) << " but got "
                             << ExpiryName(got);
  }
}

TEST(ConnectionRules, RoomIsMadeAtTheCostOfTheIdlestOnly) {
  const uint64_t now = 50000;
  const ConnectionClock idle_long{.idle_since = 1000};
  const ConnectionClock idle_longer{.idle_since = 500};
  const ConnectionClock just_accepted{.idle_since = now - 999};
  const ConnectionClock idle_a_second{.idle_since = now - 1000};
  const ConnectionClock waiting{.waiting = true, .idle_since = 0};
  const ConnectionClock writing{.writing = true, .idle_since = 0, .write_started = now};
  const ConnectionClock asking{.has_input = true, .request_started = now, .idle_since = 0};
  struct Case {
    const char* what;
    std::vector<ConnectionClock> open;
    std::optional<size_t> closed;
  };
  const Case cases[] = {
      {"none open", {}, std::nullopt},
      {"the idlest of several", {idle_long, idle_longer, idle_a_second}, 1},
      {"the first of two idle as long", {waiting, idle_long, idle_long}, 1},
      {"idle a second exactly", {just_accepted, idle_a_second}, 1},
      {"only busy or new ones", {waiting, writing, asking, just_accepted}, std::nullopt},
      {"busy ones idle longer than the idle one", {waiting, writing, asking, idle_long}, 3},
  };
  for (const Case& c : cases) {
    const std::optional<size_t> got = MakeRoomFrom(c.open, now);
    EXPECT_EQ(got, c.closed) << c.what << ": expected "
                             << (c.closed ? std::to_string(*c.closed) : "none") << " but got "
                             << (got ? std::to_string(*got) : "none");
  }
}

}  // namespace
