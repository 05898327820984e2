// HTTP/1.x as the preview's server speaks it: the first request framed
// from the bytes a connection has read (within its bounds), its head read
// into a Request (method, target, headers, query parameters), and a reply's
// head written, with the headers every reply carries. No sockets: the
// server's connections (preview_server.cpp) read and write the bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// ASCII letters alike in either case, as header names and values compare.
bool SameText(std::string_view a, std::string_view b);

struct Request {
  std::string method;
  std::string target;  // as sent, for messages
  std::string path;    // before any '?'
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool keep_alive = true;

  // The header `name` (any letter case), or null.
  const std::string* Header(std::string_view name) const;
  // A query parameter as a number, e.g. after=12; `fallback` when absent,
  // nullopt when it is not decimal digits (at most 19).
  std::optional<uint64_t> Number(std::string_view name, uint64_t fallback) const;
  // A query parameter's text, %XX and '+' decoded; none when absent or
  // badly escaped.
  std::optional<std::string> Text(std::string_view name) const;

 private:
  // The query parameter `name` as sent, or none.
  std::optional<std::string_view> Parameter(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string type = "application/json";
  std::string body;
  std::shared_ptr<const std::string> shared_body;  // a frame, not copied
  std::vector<std::pair<std::string, std::string>> headers;
  bool close = false;
};

const char* StatusText(int status);
Reply JsonReply(int status, std::string body);
Reply ErrorReply(int status, const std::string& why, bool close = false);

// The request line and headers before the blank line (`head` ends with the
// last header's CR LF) into `request`; false with `problem` set for what
// the server refuses: not an HTTP/1.0 or 1.1 request line, a byte outside
// printable ASCII in it, a target that is no path, a header line without a
// name, a control byte in a header, Host or Content-Length given twice.
bool ParseRequestHead(std::string_view head, Request& request, std::string& problem);

// How long a request may be, in bytes: its line (CR LF included), its
// head (the line and every header), its body.
struct RequestBounds {
  size_t request_line = 2048;
  size_t headers = 8192;
  size_t body = 4096;
};

// What the bytes a connection has read so far hold.
struct Framed {
  enum class Kind : uint8_t {
    kMore,     // no whole request yet, and none past a bound
    kRefused,  // `status`, `why`; `what` names the request ("request" before its line is read)
    kWhole,    // `request`, body and all, the first `used` bytes
  };
  Kind kind = Kind::kMore;
  Request request;
  size_t used = 0;
  int status = 0;
  std::string why;
  std::string what;
};

// The first request in `in`: refused once its line or head is longer than
// its bound (before its end has come), for a head ParseRequestHead refuses,
// for a Transfer-Encoding (only Content-Length is taken), or for a
// Content-Length that is no number or past the body's bound.
Framed FrameRequest(std::string_view in, const RequestBounds& bounds);

// The status line and headers of `reply`, up to the blank line.
std::string ReplyHead(const Reply& reply);
