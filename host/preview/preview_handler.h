// What the preview's server does with a request read whole: the step it
// takes (preview_requests.h) carried out against the board, giving a reply
// to write now or a request parked until the engine's view, frame or
// answer is there. No sockets: the connections (preview_server.cpp) read,
// write, time out and hold the parked requests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "host/preview/http.h"
#include "host/preview/preview_board.h"
#include "host/preview/preview_requests.h"

// A request held until its reply can be written.
struct Parked {
  Wait wait = Wait::kNone;
  uint64_t after = 0;      // the version or frame the client has
  uint64_t log_since = 1;  // the first log line it wants
  uint64_t ticket = 0;     // the action's, for kAnswer
  bool waits = false;      // else answered at once, once there is anything to answer
  Request request;
};

// A request's outcome: a reply now, or (no reply) the request parked.
struct Handled {
  std::optional<Reply> reply;
  bool refused = false;  // the connection ends with the reply, its unread bytes dropped
  std::string said;      // the line to print for it, or none
};

class PreviewHandler {
 public:
  PreviewHandler(PreviewBoard& board, const ServerSite& site) : board_(board), site_(site) {}

  // `request`'s reply, or `parked` filled in for it.
  Handled Handle(Request request, Parked& parked);
  // A parked request's reply once what it waits for is there, or once
  // `timed_out` (then the state as it is, or no answer from the engine).
  // Its wait is kNone once it has a reply.
  std::optional<Reply> Resume(Parked& parked, bool timed_out);

 private:
  Reply PanelReply(const PreviewView& view);
  Reply ViewReply(const std::string& path, uint64_t log_since, const Request& request) const;
  Reply PageReply(const std::string& path) const;

  PreviewBoard& board_;
  const ServerSite& site_;
  std::shared_ptr<const std::string> panel_png_;
  uint64_t panel_png_frame_ = 0;
};
