/*
 * Judges connections purely from their recorded times and flags, one function finding an overrun
 * limit and the other a connection to give up; `now` must not precede the stamps, as the unsigned
 * differences would wrap.
 */
#include "host/preview/connection_rules.h"

Expiry ExpiryOf(const ConnectionClock& clock, uint64_t now, const ServerLimits& limits) {
  if (clock.writing) {
    // Strictly over: with a limit of 10000 ms, 10000 still passes and 10001 expires.
    return now - clock.write_started > limits.write_ms ? Expiry::kUnreadReply : Expiry::kNone;
  }
  if (clock.waiting) return Expiry::kNone;
  if (clock.request_started != 0 && now - clock.request_started > limits.request_ms) {
    return Expiry::kSlowRequest;
  }
  if (clock.request_started == 0 && !clock.has_input && now - clock.idle_since > limits.idle_ms) {
    return Expiry::kIdle;
  }
  return Expiry::kNone;
}

std::optional<size_t> MakeRoomFrom(std::span<const ConnectionClock> open, uint64_t now) {
  std::optional<size_t> idlest;
  for (size_t i = 0; i < open.size(); ++i) {
    const ConnectionClock& c = open[i];
    if (c.waiting || c.writing || c.has_input) continue;
    if (now - c.idle_since < kIdleBeforeMakingRoomMs) continue;
    if (!idlest || c.idle_since < open[*idlest].idle_since) idlest = i;
  }
  return idlest;
}
