// What a request read whole asks of the preview's server, decided with no
// socket and no board: whether its Host and origin are ours, which route it
// takes, whether it may act (the page's token, a JSON body), the action or
// log bound its body says, and what it waits for. The server's connections
// (preview_server.cpp) read and write the bytes; the handler
// (preview_handler.cpp) carries out what is decided here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/preview/http.h"
#include "host/preview/preview_engine.h"

// Log lines kept: at least this many, at most (about 100 MB of text).
inline constexpr size_t kLeastLogKept = 1000;
inline constexpr size_t kMostLogKept = 1000000;

// What a request waits for before its reply can be written.
enum class Wait : uint8_t { kNone, kView, kTiles, kPanel, kAnswer };

// Where the server listens and the page's token, as a request is judged.
struct ServerSite {
  uint16_t port = 0;
  std::string token;
};

// Host is 127.0.0.1:PORT or localhost:PORT (any letter case).
bool OurHost(const Request& request, uint16_t port);
// An Origin, when sent, is the page's own; so is a browser's Sec-Fetch-Site.
bool SameOrigin(const Request& request, uint16_t port);

// What to do with a request.
struct Step {
  enum class Kind : uint8_t {
    kRefuse,   // `reply` (an error), then the connection closed, unread bytes dropped
    kReply,    // `reply` at once (an error the connection lives through)
    kPage,     // one of the page's files
    kAct,      // `action` given to the engine, its answer waited on
    kKeepLog,  // the board keeps `log_kept` lines
    kView,     // `wait`: kNone for the variables or the log at once, else a wait
  };
  Kind kind = Kind::kReply;
  Reply reply;
  std::string said;  // the line the server prints for it ("404 GET '/x': no such page"), or none
  Action action;
  size_t log_kept = 0;
  Wait wait = Wait::kNone;
  uint64_t after = 0;      // the version or frame the client has
  bool waits = false;      // after= was sent: held until past it (or the wait is over)
  uint64_t log_since = 1;  // the first log line the client wants
};

// The step for `request` at `site`.
Step Decide(const Request& request, const ServerSite& site);

// A body's "lines" as how many log lines to keep, or nullopt with `problem`.
std::optional<size_t> LogKeptFrom(std::string_view body, std::string& problem);

// Every tile's place; the pictures of those changed after frame `after`
// follow the JSON and a newline, each at its offset.
Reply TilesReply(const PreviewView& view, uint64_t after);
