/*
 * Turns the bytes read from a connection into requests and replies into header text. FrameRequest
 * is the way in: it checks the bounds, has ParseRequestHead split the head, then waits for the
 * body that Content-Length announces. It keeps no state between calls, so the caller passes the
 * whole unread buffer again after each read until the result is no longer kMore. The query stays
 * coded in the Request and is decoded when Number or Text asks for a parameter.
 */
#include "host/preview/http.h"

#include <cctype>

#include "host/core/text/value_text.h"
#include "host/preview/json.h"

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Folds A to Z by hand, so the result does not depend on the C locale and bytes above 0x7F
    // must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

const std::string* Request::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameText(key, name)) return &value;
  }
  return nullptr;
}

// The first pair with the name wins, and a pair without '=' is passed over. Names are compared as
// sent, with no %XX decoding. The view returned points into `query`, so it must not outlive the
// request or a change to that string.
std::optional<std::string_view> Request::Parameter(std::string_view name) const {
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string_view pair = std::string_view(query).substr(start, end - start);
    const size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
      return pair.substr(equals + 1);
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<uint64_t> Request::Number(std::string_view name, uint64_t fallback) const {
  const auto digits = Parameter(name);
  if (!digits) return fallback;
  // Nineteen digits are at most 9999999999999999999, which fits in 64 bits, so stoull below cannot
  // throw; twenty might not fit. An empty value, as in "after=", is an error and does not get the
  // fallback.
  if (digits->empty() || digits->size() > 19 ||
      digits->find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::stoull(std::string(*digits));
}

std::optional<std::string> Request::Text(std::string_view name) const {
  const auto coded = Parameter(name);
  if (!coded) return std::nullopt;
  std::string text;
  for (size_t i = 0; i < coded->size(); ++i) {
    const char c = (*coded)[i];
    if (c == '+') {
      text += ' ';
    } else if (c != '%') {
      // A '%' needs two hex digits after it: "%41" becomes 'A', while "%4" at the end or "%zz"
      // refuses the whole value. The cast to uint8_t matters because isxdigit is undefined for a
      // negative char.
      text += c;
    } else if (i + 2 < coded->size() && std::isxdigit(uint8_t((*coded)[i + 1])) &&
               std::isxdigit(uint8_t((*coded)[i + 2]))) {
      text += char(std::stoi(std::string(coded->substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return text;
}

const char* StatusText(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
  }
  return "Error";
}

Reply JsonReply(int status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

Reply ErrorReply(int status, const std::string& why, bool close) {
  // JsonString adds the quotes and escapes, so `why` may hold text taken from the request.
  Reply reply = JsonReply(status, "{\"error\":" + JsonString(why) + "}");
  reply.close = close;
  return reply;
}

bool ParseRequestHead(std::string_view head, Request& request, std::string& problem) {
  // The head must end in CR LF: this search and the one in the header loop count on finding it,
  // and their results are used without a check for npos.
  const size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  const size_t first = line.find(' ');
  // The line must have exactly two spaces. When the first is missing, npos carries over to
  // `second`, so a single test catches both a missing space and a third one.
  const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
    problem = "not an HTTP request line";
    return false;
  }
  request.method = line.substr(0, first);
  request.target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    problem = "not HTTP/1.0 or HTTP/1.1";
    return false;
  }
  // The two separating spaces are the one exception below 0x21. A lone CR or LF, which the search
  // for CR LF does not stop at, is caught here.
  for (const char ch : line) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x21 && ch != ' ') {
      problem = "a control byte in the request line";
      return false;
    }
    if (byte >= 0x7F) {
      problem = "a byte outside ASCII in the request line";
      return false;
    }
  }
  if (request.method.empty() || request.target.empty() || request.target[0] != '/') {
    problem = "the target is not a path";
    return false;
  }
  // "/a?after=12" gives the path "/a" and the query "after=12"; without a '?' the path is the
  // whole target and the query is empty.
  const size_t question = request.target.find('?');
  request.path = request.target.substr(0, question);
  request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
  // HTTP/1.1 keeps the connection open unless told otherwise, HTTP/1.0 closes it; a Connection
  // header can turn either around further down.
  request.keep_alive = version == "HTTP/1.1";
  size_t at = line_end + 2;
  while (at < head.size()) {
    const size_t end = head.find("\r\n", at);
    const std::string_view header = head.substr(at, end - at);
    at = end + 2;
    const size_t colon = header.find(':');
    // A blank before the colon refuses "Host : x" and also a continuation line that starts with a
    // space or tab. With no blank at all the search gives npos, which is not less than `colon`.
    if (colon == std::string_view::npos || colon == 0 || header.find_first_of(" \t") < colon) {
      problem = "a header line without a name and ':'";
      return false;
    }
    for (const char ch : header) {
      if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') {
        problem = "a control byte in a header";
        return false;
      }
    }
    std::string_view value = header.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
      value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    const std::string name(header.substr(0, colon));
    // Looked up before the new header is added, so a match means an earlier line. Two lengths
    // would leave it open where the body ends. Other headers may repeat; all are kept, and Header
    // gives the first.
    if ((SameText(name, "Host") || SameText(name, "Content-Length")) &&
        request.Header(name) != nullptr) {
      problem = name + " given twice";
      return false;
    }
    request.headers.emplace_back(name, std::string(value));
  }
  // The whole value must match; a list such as "keep-alive, Upgrade" leaves the version's default
  // in place.
  if (const std::string* connection = request.Header("Connection")) {
    if (SameText(*connection, "close")) request.keep_alive = false;
    if (SameText(*connection, "keep-alive")) request.keep_alive = true;
  }
  return true;
}

std::string ReplyHead(const Reply& reply) {
  // A shared body takes precedence over `body`, and whoever sends the reply must choose the same
  // way, or Content-Length will not match the bytes sent.
  const size_t length = reply.shared_body ? reply.shared_body->size() : reply.body.size();
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + StatusText(reply.status) +
                     "\r\nContent-Type: " + reply.type +
                     "\r\nContent-Length: " + std::to_string(length) +
                     "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
                     "\r\nX-Frame-Options: DENY\r\nReferrer-Policy: no-referrer"
                     "\r\nContent-Security-Policy: default-src 'none'; script-src 'self'; "
                     "style-src 'self'; img-src 'self' blob:; connect-src 'self' blob:; "
                     "frame-ancestors 'none'; base-uri 'none'; form-action 'none'\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += reply.close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
  return head;
}

namespace {

Framed Refused(int status, std::string why, std::string what) {
  Framed framed;
  framed.kind = Framed::Kind::kRefused;
  framed.status = status;
  framed.why = std::move(why);
  framed.what = std::move(what);
  return framed;
}

}  // namespace

Framed FrameRequest(std::string_view in, const RequestBounds& bounds) {
  const size_t line_end = in.find("\r\n");
  // With no CR LF yet, everything read so far counts as the line, so an endless line is refused
  // without waiting for its end. At a bound of 2048, a line of 2046 bytes plus CR LF passes, and
  // 2049 bytes without one are refused.
  if ((line_end == std::string_view::npos ? in.size() : line_end + 2) > bounds.request_line) {
    return Refused(414,
                   "request line longer than " + std::to_string(bounds.request_line) + " bytes",
                   "request");
  }
  const size_t head_end = in.find("\r\n\r\n");
  if ((head_end == std::string_view::npos ? in.size() : head_end + 4) > bounds.headers) {
    return Refused(431, "headers longer than " + std::to_string(bounds.headers) + " bytes",
                   "request");
  }
  if (head_end == std::string_view::npos) return {};
  Framed framed;
  std::string problem;
  // Of the four bytes that end the head, the first two go along, as they are the CR LF of the last
  // header, which ParseRequestHead needs. The blank line itself stays out.
  if (!ParseRequestHead(in.substr(0, head_end + 2), framed.request, problem)) {
    return Refused(400, problem, "request");
  }
  const Request& request = framed.request;
  const std::string what = request.method + " " + QuotedWord(request.target);
  size_t body_size = 0;
  if (request.Header("Transfer-Encoding") != nullptr) {
    return Refused(501, "no Transfer-Encoding is taken; send Content-Length", what);
  }
  if (const std::string* length = request.Header("Content-Length")) {
    const auto parsed = ParseDecimal(*length);
    if (!parsed) return Refused(400, "Content-Length is not a number", what);
    // Tested before the length is added to the head's size, so the sums below stay within the two
    // bounds plus the bytes that end the head.
    if (*parsed > bounds.body) {
      return Refused(413, "body longer than " + std::to_string(bounds.body) + " bytes", what);
    }
    body_size = *parsed;
  }
  // The body has not all come: the parsed head is dropped and the answer is kMore, to be parsed
  // anew with more bytes.
  if (in.size() < head_end + 4 + body_size) return {};
  framed.kind = Framed::Kind::kWhole;
  framed.request.body = std::string(in.substr(head_end + 4, body_size));
  // Bytes after `used` belong to the next request on the connection and are not looked at here.
  framed.used = head_end + 4 + body_size;
  return framed;
}
