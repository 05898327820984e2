// When the preview's server ends a connection, and which one it closes to
// make room for a new client, decided from a connection's times and what it
// is doing, with no socket: the connections (preview_server.cpp) act on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct ServerLimits {
  size_t request_line = 2048;  // bytes, CRLF included
  size_t headers = 8192;       // the request line and every header
  size_t body = 4096;
  size_t connections = 200;    // at once; more are closed at once
  uint32_t request_ms = 5000;  // from a request's first byte to its last
  uint32_t idle_ms = 30000;    // a kept-alive connection with no request
  uint32_t wait_ms = 10000;    // the longest a long poll is held
  uint32_t write_ms = 10000;   // a reply the client does not read
};

// A connection idle for less than this is never closed to make room: one
// just accepted has not had its chance to ask yet.
inline constexpr uint64_t kIdleBeforeMakingRoomMs = 1000;

// What a connection is doing, and since when (milliseconds on one clock).
struct ConnectionClock {
  bool writing = false;          // a reply is going out
  bool waiting = false;          // a request is parked for its reply
  bool has_input = false;        // bytes read and not yet a request
  uint64_t request_started = 0;  // the first byte of the request being read; 0: none yet
  uint64_t idle_since = 0;       // accepted, or its last reply written
  uint64_t write_started = 0;
};

enum class Expiry : uint8_t {
  kNone,
  kUnreadReply,  // the reply was not read within write_ms: closed
  kSlowRequest,  // the request was not sent whole within request_ms: refused (408)
  kIdle,         // nothing asked within idle_ms: closed
};

// Whether `clock`'s connection is over its time at `now`. A parked request
// never is: its wait is its own.
Expiry ExpiryOf(const ConnectionClock& clock, uint64_t now, const ServerLimits& limits);

// Of `open`, the one to close for a new client: nothing asked, nothing
// owed, idle for a second at least, and of those idle longest (the first
// of equals). None when every one is busy or new.
std::optional<size_t> MakeRoomFrom(std::span<const ConnectionClock> open, uint64_t now);
