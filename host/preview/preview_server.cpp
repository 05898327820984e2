// Winsock before windows.h (which the board's header brings), and select's
// set large enough for every connection at once.
// clang-format off
#define _CRT_RAND_S
#define FD_SETSIZE 256
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include "host/preview/preview_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/core/text/value_text.h"
#include "host/preview/frame_png.h"
#include "host/preview/json.h"
#include "host/preview/page_files.h"

namespace {

static_assert(FD_SETSIZE >= 256);

constexpr uint64_t kIdleBeforeMakingRoomMs = 1000;

uint64_t NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return uint64_t(now.QuadPart) * 1000 / uint64_t(frequency.QuadPart);
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Request {
  std::string method;
  std::string target;  // as sent, for messages
  std::string path;    // before any '?'
  std::string query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool keep_alive = true;

  const std::string* Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (SameText(key, name)) return &value;
    }
    return nullptr;
  }
  // A query parameter as a number, e.g. after=12; `fallback` when absent.
  std::optional<uint64_t> Number(std::string_view name, uint64_t fallback) const {
    size_t start = 0;
    while (start <= query.size()) {
      size_t end = query.find('&', start);
      if (end == std::string::npos) end = query.size();
      const std::string_view pair = std::string_view(query).substr(start, end - start);
      const size_t equals = pair.find('=');
      if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
        const std::string_view digits = pair.substr(equals + 1);
        if (digits.empty() || digits.size() > 19 ||
            digits.find_first_not_of("0123456789") != std::string_view::npos) {
          return std::nullopt;
        }
        return std::stoull(std::string(digits));
      }
      start = end + 1;
    }
    return fallback;
  }
  // A query parameter's text, %XX and '+' decoded; none when absent or
  // badly escaped.
  std::optional<std::string> Text(std::string_view name) const {
    size_t start = 0;
    while (start <= query.size()) {
      size_t end = query.find('&', start);
      if (end == std::string::npos) end = query.size();
      const std::string_view pair = std::string_view(query).substr(start, end - start);
      const size_t equals = pair.find('=');
      if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
        std::string text;
        const std::string_view coded = pair.substr(equals + 1);
        for (size_t i = 0; i < coded.size(); ++i) {
          if (coded[i] == '+') {
            text += ' ';
          } else if (coded[i] != '%') {
            text += coded[i];
          } else if (i + 2 < coded.size() + 0 && std::isxdigit(uint8_t(coded[i + 1])) &&
                     std::isxdigit(uint8_t(coded[i + 2]))) {
            text += char(std::stoi(std::string(coded.substr(i + 1, 2)), nullptr, 16));
            i += 2;
          } else {
            return std::nullopt;
          }
        }
        return text;
      }
      start = end + 1;
    }
    return std::nullopt;
  }
};

struct Reply {
  int status = 200;
  std::string type = "application/json";
  std::string body;
  std::shared_ptr<const std::string> shared_body;  // a frame, not copied
  std::vector<std::pair<std::string, std::string>> headers;
  bool close = false;
};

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

Reply ErrorReply(int status, const std::string& why, bool close = false) {
  Reply reply = JsonReply(status, "{\"error\":" + JsonString(why) + "}");
  reply.close = close;
  return reply;
}

// What a request waits for before its reply can be written.
enum class Wait : uint8_t { kNone, kView, kTiles, kPanel, kAnswer };

struct Connection {
  SOCKET socket = INVALID_SOCKET;
  std::string peer;
  std::string in;
  std::string out;
  std::shared_ptr<const std::string> out_body;  // sent after `out`
  size_t out_body_sent = 0;
  bool close_after_write = false;
  uint64_t request_started = 0;  // first byte of the request being read; 0: none yet
  uint64_t idle_since = 0;
  uint64_t write_started = 0;
  Wait wait = Wait::kNone;
  uint64_t wait_until = 0;
  uint64_t wait_after = 0;  // the version or frame the client has
  uint64_t log_since = 0;
  uint64_t ticket = 0;
  Request request;  // the one waiting
  bool writing() const { return !out.empty() || (out_body && out_body_sent < out_body->size()); }
};

// The API and the page: one route a row, method and path matched exactly.
struct Route {
  const char* method;
  const char* path;
  std::optional<ActionKind> action;  // a POST that acts; else served at once or waited on
  const char* help;
};
constexpr Route kRoutes[] = {
    {"GET", "/", std::nullopt, "the page"},
    {"GET", "/preview.css", std::nullopt, "the page's style"},
    {"GET", "/preview.js", std::nullopt, "the page's script"},
    {"GET", "/api/state", std::nullopt,
     "?after=V&since=S: the state (once its version is past V) and the log from S"},
    {"GET", "/api/variables", std::nullopt, "the variables any gauge reads"},
    {"GET", "/api/log", std::nullopt,
     "?since=S: the call log from line S; ?match=TEXT: the newest kept lines holding TEXT"},
    {"POST", "/api/log-keep", std::nullopt, "{\"lines\":200000}: how many log lines are kept"},
    {"GET", "/api/tiles", std::nullopt,
     "?after=F: once the frame is past F, the tiles (JSON, a newline, then each changed PNG)"},
    {"GET", "/api/frame.png", std::nullopt, "?after=F: the whole panel as one PNG"},
    {"POST", "/api/set", ActionKind::kSet, "{\"token\":390,\"value\":\"1800\"}"},
    {"POST", "/api/click", ActionKind::kClick, "{\"x\":40,\"y\":60[,\"flags\":\"0x20000000\"]}"},
    {"POST", "/api/pause", ActionKind::kPause, "{}"},
    {"POST", "/api/resume", ActionKind::kResume, "{}"},
    {"POST", "/api/step", ActionKind::kStep, "{}"},
    {"POST", "/api/reset", ActionKind::kReset, "{}"},
    {"POST", "/api/sweep", ActionKind::kSweep,
     "{\"token\":390,\"low\":400,\"high\":3600,\"period\":4}"},
    {"POST", "/api/stop-sweep", ActionKind::kStopSweep, "{}"},
    {"POST", "/api/restart", ActionKind::kRestart, "{\"instance\":2}"},
    {"POST", "/api/move", ActionKind::kMove,
     "{\"instance\":2,\"x\":300,\"y\":20,\"width\":260[,\"height\":263]}"},
    {"POST", "/api/save", ActionKind::kSave, "{[\"force\":true]}: the layout into the panel file"},
    {"POST", "/api/revert", ActionKind::kRevert, "{}: the layout as the panel file has it"},
    {"POST", "/api/record", ActionKind::kRecord, "{\"on\":true} or {\"on\":false}: a scenario"},
    {"POST", "/api/drive", ActionKind::kDrive, "{\"instance\":1,\"value\":\"2800\"}"},
    {"POST", "/api/add", ActionKind::kAdd,
     "{\"file\":\"../dist/Q54_oil_pres.gau\",\"x\":10,\"y\":10}: one of state.panel.modules"},
    {"POST", "/api/remove", ActionKind::kRemove, "{\"instance\":3}"},
};

// A module file named to add, as the panel file would write it.
constexpr size_t kMostFileName = 1024;
// Log lines kept: at least this many, at most (about 100 MB of text).
constexpr size_t kLeastLogKept = 1000;
// A search gives at most this many of the lines it matches, the newest.
constexpr size_t kLinesMatched = 5000;
constexpr size_t kMostLogKept = 1000000;

const Route* FindRoute(std::string_view path) {
  for (const Route& route : kRoutes) {
    if (path == route.path) return &route;
  }
  return nullptr;
}

// A body's fields as an Action, or why not.
std::optional<Action> ActionFrom(ActionKind kind, const JsonFields& fields, std::string& problem) {
  Action action;
  action.kind = kind;
  const auto text = [&](const char* name) -> const std::string* {
    const auto found = fields.find(name);
    return found == fields.end() ? nullptr : &found->second;
  };
  const auto need = [&](const char* name) -> const std::string* {
    const std::string* value = text(name);
    if (value == nullptr) problem = std::string("needs \"") + name + "\"";
    return value;
  };
  const auto token = [&]() -> bool {
    const std::string* value = need("token");
    if (value == nullptr) return false;
    const auto parsed = ParseDecimal(*value);
    if (!parsed) problem = "\"token\": not a token (decimal digits)";
    if (parsed) action.token = *parsed;
    return parsed.has_value();
  };
  const auto real = [&](const char* name, double& into) -> bool {
    const std::string* value = need(name);
    if (value == nullptr) return false;
    std::string why;
    const auto parsed = ParseValue(*value, &why);
    if (!parsed) {
      problem = std::string("\"") + name + "\": " +
                (why.empty() ? "not a value (decimal, nan, inf, -inf or 0x and 16 hex digits)"
                             : "the value is " + why);
      return false;
    }
    into = *parsed;
    return true;
  };
  const auto whole = [&](const char* name, int32_t& into) -> bool {
    const std::string* value = need(name);
    if (value == nullptr) return false;
    const auto parsed = ParseSigned(*value);
    if (!parsed) problem = std::string("\"") + name + "\": not a whole number";
    if (parsed) into = *parsed;
    return parsed.has_value();
  };
  switch (kind) {
    case ActionKind::kSet:
      if (!token() || !real("value", action.value)) return std::nullopt;
      break;
    case ActionKind::kClick:
      if (!whole("x", action.x) || !whole("y", action.y)) return std::nullopt;
      if (const std::string* flags = text("flags"); flags != nullptr && *flags != "null") {
        action.flags = ParseUnsigned(*flags);
        if (!action.flags) {
          problem = "\"flags\": not mouse flags (decimal or 0x hex)";
          return std::nullopt;
        }
      }
      break;
    case ActionKind::kSweep:
      if (!token() || !real("low", action.low) || !real("high", action.high) ||
          !real("period", action.period)) {
        return std::nullopt;
      }
      break;
    case ActionKind::kAdd: {
      const std::string* file = need("file");
      if (file == nullptr) return std::nullopt;
      if (file->empty() || file->size() > kMostFileName) {
        problem = "\"file\": 1 to " + std::to_string(kMostFileName) + " bytes";
        return std::nullopt;
      }
      action.text = *file;
      if (!whole("x", action.x) || !whole("y", action.y)) return std::nullopt;
      break;
    }
    case ActionKind::kRestart:
    case ActionKind::kMove:
    case ActionKind::kRemove:
    case ActionKind::kDrive: {
      int32_t instance = 0;
      if (!whole("instance", instance)) return std::nullopt;
      action.instance = instance > 0 ? uint32_t(instance) : 0;
      if (kind == ActionKind::kDrive && !real("value", action.value)) return std::nullopt;
      if (kind != ActionKind::kMove) break;
      if (!whole("x", action.x) || !whole("y", action.y) || !whole("width", action.width)) {
        return std::nullopt;
      }
      if (const std::string* height = text("height"); height != nullptr && *height != "null") {
        int32_t value = 0;
        if (!whole("height", value)) return std::nullopt;
        action.height = value;
      }
      break;
    }
    case ActionKind::kSave:
    case ActionKind::kRecord: {
      const char* name = kind == ActionKind::kSave ? "force" : "on";
      const std::string* flag = text(name);
      if (flag == nullptr && kind == ActionKind::kRecord) {
        problem = "needs \"on\"";
        return std::nullopt;
      }
      if (flag != nullptr && *flag != "true" && *flag != "false") {
        problem = std::string("\"") + name + "\": true or false";
        return std::nullopt;
      }
      const bool on = flag != nullptr && *flag == "true";
      action.force = on;
      action.value = on ? 1 : 0;
      break;
    }
    default:
      break;
  }
  return action;
}

std::string RandomToken() {
  std::string token;
  for (int i = 0; i < 4; ++i) {
    unsigned int word = 0;
    if (rand_s(&word) != 0) std::abort();  // no token is better than a guessable one
    char text[9];
    std::snprintf(text, sizeof text, "%08x", word);
    token += text;
  }
  return token;
}

}  // namespace

namespace {

class ServeLoop {
 public:
  ServeLoop(PreviewBoard& board, const ServerLimits& limits, SOCKET listener, SOCKET wake,
            uint16_t port, const std::string& token, volatile long& stopping)
      : board_(board),
        limits_(limits),
        listener_(listener),
        wake_(wake),
        port_(port),
        token_(token),
        stopping_(stopping) {}

  void Run() {
    while (InterlockedCompareExchange(&stopping_, 0, 0) == 0) {
      fd_set readable, writable;
      FD_ZERO(&readable);
      FD_ZERO(&writable);
      FD_SET(listener_, &readable);
      FD_SET(wake_, &readable);
      for (const auto& connection : connections_) {
        if (connection->writing()) {
          FD_SET(connection->socket, &writable);
        } else if (connection->wait == Wait::kNone) {
          FD_SET(connection->socket, &readable);
        } else {
          // A long poll still notices the client going away.
          FD_SET(connection->socket, &readable);
        }
      }
      // The board wakes the loop when something arrives; the timeout is for
      // the deadlines.
      timeval timeout{.tv_sec = 0, .tv_usec = 50000};
      const int ready = select(0, &readable, &writable, nullptr, &timeout);
      if (ready == SOCKET_ERROR) {
        Sleep(5);
        continue;
      }
      if (FD_ISSET(wake_, &readable)) {
        char drained[64];
        while (recv(wake_, drained, sizeof drained, 0) > 0) {
        }
      }
      if (FD_ISSET(listener_, &readable)) {
        while (Accept()) {
        }
      }
      const uint64_t now = NowMs();
      for (auto& connection : connections_) {
        Connection& c = *connection;
        if (c.writing()) {
          if (FD_ISSET(c.socket, &writable)) Write(c);
        } else if (FD_ISSET(c.socket, &readable)) {
          Read(c, now);
        }
        if (c.socket != INVALID_SOCKET && c.wait != Wait::kNone) Resume(c, NowMs());
        if (c.socket != INVALID_SOCKET) Expire(c, NowMs());
      }
      std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) {
        return c->socket == INVALID_SOCKET;
      });
    }
    for (auto& connection : connections_) Close(*connection);
  }

 private:
  // One connection waiting to be accepted; false when none was.
  bool Accept() {
    sockaddr_in peer{};
    int length = sizeof peer;
    const SOCKET socket = accept(listener_, reinterpret_cast<sockaddr*>(&peer), &length);
    if (socket == INVALID_SOCKET) return false;
    u_long nonblocking = 1;
    ioctlsocket(socket, FIONBIO, &nonblocking);
    const int no_delay = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&no_delay),
               sizeof no_delay);
    char address[32];
    std::snprintf(address, sizeof address, "%u.%u.%u.%u:%u", peer.sin_addr.S_un.S_un_b.s_b1,
                  peer.sin_addr.S_un.S_un_b.s_b2, peer.sin_addr.S_un.S_un_b.s_b3,
                  peer.sin_addr.S_un.S_un_b.s_b4, ntohs(peer.sin_port));
    if (connections_.size() >= limits_.connections) {
      // Room for a new client at the cost of the one that has been idle
      // longest (nothing asked, nothing owed, for a second at least): a
      // crowd of idle connections cannot lock out a page, and no waiting
      // client loses its reply.
      Connection* idlest = nullptr;
      const uint64_t now = NowMs();
      for (const auto& c : connections_) {
        if (c->wait != Wait::kNone || c->writing() || !c->in.empty()) continue;
        // One just accepted has not had its chance to ask yet.
        if (now - c->idle_since < kIdleBeforeMakingRoomMs) continue;
        if (idlest == nullptr || c->idle_since < idlest->idle_since) idlest = c.get();
      }
      if (idlest == nullptr) {
        Say(address, "refused: already " + std::to_string(limits_.connections) +
                         " connections, none idle for a second");
        closesocket(socket);
        return true;
      }
      Say(idlest->peer, "closed: idle longest while " + std::to_string(limits_.connections) +
                            " connections were open");
      Close(*idlest);
      std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) {
        return c->socket == INVALID_SOCKET;
      });
    }
    auto connection = std::make_unique<Connection>();
    connection->socket = socket;
    connection->peer = address;
    connection->idle_since = NowMs();
    connections_.push_back(std::move(connection));
    return true;
  }

  void Say(const std::string& peer, const std::string& what) {
    PreviewSay("request error: " + peer + ": " + what);
  }

  void Close(Connection& c) {
    if (c.socket == INVALID_SOCKET) return;
    closesocket(c.socket);
    c.socket = INVALID_SOCKET;
  }

  // Refuses the request being read: the reply, then the connection closed.
  void Refuse(Connection& c, int status, const std::string& why, const std::string& what) {
    Say(c.peer, std::to_string(status) + " " + what + ": " + why);
    c.in.clear();
    c.wait = Wait::kNone;
    Send(c, ErrorReply(status, why, true));
  }

  void Read(Connection& c, uint64_t now) {
    char buffer[8192];
    const int got = recv(c.socket, buffer, sizeof buffer, 0);
    if (got <= 0) {
      if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK) Close(c);
      return;
    }
    if (c.wait != Wait::kNone) {
      // Nothing may come while a reply is awaited: one request at a time.
      Refuse(c, 400, "a request sent before the reply to the last", "pipelined request");
      return;
    }
    if (c.request_started == 0) c.request_started = now;
    c.in.append(buffer, size_t(got));
    Parse(c);
  }

  void Parse(Connection& c) {
    while (c.socket != INVALID_SOCKET && !c.writing() && c.wait == Wait::kNone && !c.in.empty()) {
      const size_t line_end = c.in.find("\r\n");
      if ((line_end == std::string::npos ? c.in.size() : line_end + 2) > limits_.request_line) {
        Refuse(c, 414,
               "request line longer than " + std::to_string(limits_.request_line) + " bytes",
               "request");
        return;
      }
      const size_t head_end = c.in.find("\r\n\r\n");
      if ((head_end == std::string::npos ? c.in.size() : head_end + 4) > limits_.headers) {
        Refuse(c, 431, "headers longer than " + std::to_string(limits_.headers) + " bytes",
               "request");
        return;
      }
      if (head_end == std::string::npos) return;
      Request request;
      std::string problem;
      if (!ParseHead(std::string_view(c.in).substr(0, head_end + 2), request, problem)) {
        Refuse(c, 400, problem, "request");
        return;
      }
      const std::string what = request.method + " " + QuotedWord(request.target);
      size_t body_size = 0;
      if (request.Header("Transfer-Encoding") != nullptr) {
        Refuse(c, 501, "no Transfer-Encoding is taken; send Content-Length", what);
        return;
      }
      if (const std::string* length = request.Header("Content-Length")) {
        const auto parsed = ParseDecimal(*length);
        if (!parsed) {
          Refuse(c, 400, "Content-Length is not a number", what);
          return;
        }
        if (*parsed > limits_.body) {
          Refuse(c, 413, "body longer than " + std::to_string(limits_.body) + " bytes", what);
          return;
        }
        body_size = *parsed;
      }
      if (c.in.size() < head_end + 4 + body_size) return;
      request.body = c.in.substr(head_end + 4, body_size);
      c.in.erase(0, head_end + 4 + body_size);
      c.request_started = c.in.empty() ? 0 : NowMs();
      Handle(c, std::move(request));
    }
  }

  static bool ParseHead(std::string_view head, Request& request, std::string& problem) {
    const size_t line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const size_t first = line.find(' ');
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
    const size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    request.query = question == std::string::npos ? "" : request.target.substr(question + 1);
    request.keep_alive = version == "HTTP/1.1";
    size_t at = line_end + 2;
    while (at < head.size()) {
      const size_t end = head.find("\r\n", at);
      const std::string_view header = head.substr(at, end - at);
      at = end + 2;
      const size_t colon = header.find(':');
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
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
      const std::string name(header.substr(0, colon));
      if ((SameText(name, "Host") || SameText(name, "Content-Length")) &&
          request.Header(name) != nullptr) {
        problem = name + " given twice";
        return false;
      }
      request.headers.emplace_back(name, std::string(value));
    }
    if (const std::string* connection = request.Header("Connection")) {
      if (SameText(*connection, "close")) request.keep_alive = false;
      if (SameText(*connection, "keep-alive")) request.keep_alive = true;
    }
    return true;
  }

  bool OurHost(const Request& request) const {
    const std::string* host = request.Header("Host");
    if (host == nullptr) return false;
    const std::string port = ":" + std::to_string(port_);
    return *host == "127.0.0.1" + port || SameText(*host, "localhost" + port);
  }

  // An Origin, when sent, must be the page's own; so must a browser's
  // Sec-Fetch-Site. Another site's page cannot make its browser send ours.
  bool SameOrigin(const Request& request) const {
    const std::string port = ":" + std::to_string(port_);
    if (const std::string* origin = request.Header("Origin")) {
      if (*origin != "http://127.0.0.1" + port && !SameText(*origin, "http://localhost" + port)) {
        return false;
      }
    }
    if (const std::string* site = request.Header("Sec-Fetch-Site")) {
      if (*site != "same-origin" && *site != "none") return false;
    }
    return true;
  }

  void Handle(Connection& c, Request request) {
    const std::string what = request.method + " " + QuotedWord(request.target);
    if (!OurHost(request)) {
      Refuse(c, 403,
             "Host must be 127.0.0.1:" + std::to_string(port_) +
                 " or localhost:" + std::to_string(port_),
             what);
      return;
    }
    const Route* route = FindRoute(request.path);
    if (route == nullptr) {
      Refuse(c, 404, "no such page", what);
      return;
    }
    if (request.method != route->method) {
      Say(c.peer, "405 " + what + ": only " + route->method);
      Reply reply = ErrorReply(405, std::string("only ") + route->method);
      reply.headers.emplace_back("Allow", route->method);
      Finish(c, request, std::move(reply));
      return;
    }
    if (route->action) {
      Act(c, std::move(request), *route->action, what);
      return;
    }
    if (request.method == "POST") {
      KeepLog(c, std::move(request), what);
      return;
    }
    Serve(c, std::move(request), what);
  }

  // The page's own token, from its own origin, with a JSON body: else the
  // refusal is sent, and false.
  bool MayAct(Connection& c, const Request& request, const std::string& what) {
    const std::string* token = request.Header("X-Preview-Token");
    if (token == nullptr || *token != token_ || !SameOrigin(request)) {
      Say(c.peer, std::string("403 ") + what + ": " +
                      (token == nullptr   ? "no token"
                       : *token != token_ ? "wrong token"
                                          : "another origin"));
      Finish(c, request,
             ErrorReply(403, "an action needs the page's token, from the page's own origin"));
      return false;
    }
    const std::string* type = request.Header("Content-Type");
    if (type == nullptr || !(type->starts_with("application/json"))) {
      Say(c.peer, "415 " + what + ": not application/json");
      Finish(c, request, ErrorReply(415, "the body must be application/json"));
      return false;
    }
    return true;
  }

  // How many log lines the board keeps: the server's own, no engine's.
  void KeepLog(Connection& c, Request request, const std::string& what) {
    if (!MayAct(c, request, what)) return;
    std::string problem;
    const auto fields = ParseJsonObject(request.body, problem);
    std::optional<uint64_t> lines;
    if (fields && fields->contains("lines")) lines = ParseDecimal(fields->at("lines"));
    if (!lines || *lines < kLeastLogKept || *lines > kMostLogKept) {
      if (problem.empty()) {
        problem =
            "\"lines\": " + std::to_string(kLeastLogKept) + " to " + std::to_string(kMostLogKept);
      }
      Say(c.peer, "400 " + what + ": " + problem);
      Finish(c, request, ErrorReply(400, problem));
      return;
    }
    board_.SetLogKept(size_t(*lines));
    Finish(c, request, JsonReply(200, JsonText({{"log_kept", *lines}})));
  }

  void Act(Connection& c, Request request, ActionKind kind, const std::string& what) {
    if (!MayAct(c, request, what)) return;
    std::string problem;
    const auto fields = ParseJsonObject(request.body, problem);
    std::optional<Action> action;
    if (fields) action = ActionFrom(kind, *fields, problem);
    if (!action) {
      Say(c.peer, "400 " + what + ": " + problem);
      Finish(c, request, ErrorReply(400, problem));
      return;
    }
    c.ticket = board_.Submit(*action);
    Park(c, std::move(request), Wait::kAnswer, 0);
  }

  void Serve(Connection& c, Request request, const std::string& what) {
    const std::string& path = request.path;
    if (path == "/" || path == "/preview.css" || path == "/preview.js") {
      Finish(c, request, PageReply(path));
      return;
    }
    const auto after = request.Number("after", 0);
    const auto since = request.Number("since", 1);
    if (!after || !since) {
      Say(c.peer, "400 " + what + ": after and since take decimal digits");
      Finish(c, request, ErrorReply(400, "after and since take decimal digits"));
      return;
    }
    c.log_since = *since;
    if (path == "/api/variables" || path == "/api/log") {
      Finish(c, request, ViewReply(path, c, request));
      return;
    }
    const bool waits = request.query.find("after=") != std::string::npos;
    Park(c, std::move(request),
         path == "/api/tiles"       ? Wait::kTiles
         : path == "/api/frame.png" ? Wait::kPanel
                                    : Wait::kView,
         waits ? *after : 0);
    if (!waits) c.wait_until = 0;  // at once
  }

  void Park(Connection& c, Request request, Wait wait, uint64_t after) {
    c.request = std::move(request);
    c.wait = wait;
    c.wait_after = after;
    c.wait_until = NowMs() + limits_.wait_ms;
    Resume(c, NowMs());
  }

  // A parked request's reply, once what it waits for is there (or its wait
  // is over: then the state as it is).
  void Resume(Connection& c, uint64_t now) {
    const bool timed_out = now >= c.wait_until;
    switch (c.wait) {
      case Wait::kNone:
        return;
      case Wait::kAnswer: {
        auto answer = board_.TakeAnswer(c.ticket);
        if (!answer) {
          if (timed_out && c.wait_until != 0) {
            c.wait = Wait::kNone;
            Finish(c, c.request, ErrorReply(503, "the engine did not answer in time"));
          }
          return;
        }
        c.wait = Wait::kNone;
        Finish(c, c.request, JsonReply(answer->done ? 200 : 400, answer->json));
        return;
      }
      case Wait::kView: {
        if (board_.Version() <= c.wait_after && !timed_out) return;
        c.wait = Wait::kNone;
        Finish(c, c.request, ViewReply("/api/state", c, c.request));
        return;
      }
      case Wait::kTiles:
      case Wait::kPanel: {
        if (board_.Frame() <= c.wait_after && !timed_out) return;
        const PreviewView view = board_.View();
        const Wait wait = c.wait;
        c.wait = Wait::kNone;
        Reply reply = wait == Wait::kTiles ? TilesReply(view, c.wait_after) : PanelReply(view);
        reply.headers.emplace_back("X-Frame", std::to_string(view.frame));
        reply.headers.emplace_back("X-Update", std::to_string(view.update));
        Finish(c, c.request, std::move(reply));
        return;
      }
    }
  }

  // Every tile's place; the pictures of those changed after frame `after`.
  static Reply TilesReply(const PreviewView& view, uint64_t after) {
    std::string json = "{\"frame\":" + std::to_string(view.frame) +
                       ",\"update\":" + std::to_string(view.update) + ",\"tiles\":[";
    std::string pictures;
    for (size_t i = 0; i < view.tiles.size(); ++i) {
      const PreviewTile& tile = view.tiles[i];
      const bool sent = tile.frame > after && tile.png;
      json += std::string(i == 0 ? "" : ",") + "{\"instance\":" + std::to_string(tile.instance) +
              ",\"x\":" + std::to_string(tile.x) + ",\"y\":" + std::to_string(tile.y) +
              ",\"width\":" + std::to_string(tile.width) +
              ",\"height\":" + std::to_string(tile.height) +
              ",\"frame\":" + std::to_string(tile.frame) +
              ",\"drawn\":" + (tile.png ? "true" : "false") +
              ",\"offset\":" + std::to_string(pictures.size()) +
              ",\"length\":" + std::to_string(sent ? tile.png->size() : 0) + "}";
      if (sent) pictures += *tile.png;
    }
    Reply reply;
    reply.type = "application/octet-stream";
    reply.body = json + "]}\n" + pictures;
    return reply;
  }

  // The panel's picture, encoded once per frame however many ask.
  Reply PanelReply(const PreviewView& view) {
    if (panel_png_frame_ != view.frame || !panel_png_) {
      panel_png_ = std::make_shared<const std::string>(EncodeFramePng(ComposePanel(view)));
      panel_png_frame_ = view.frame;
    }
    Reply reply;
    reply.type = "image/png";
    reply.shared_body = panel_png_;
    return reply;
  }

  Reply ViewReply(const std::string& path, const Connection& c, const Request& request) const {
    uint64_t version = 0;
    const PreviewView view = board_.View(&version);
    if (path == "/api/variables") return JsonReply(200, view.variables_json);
    uint64_t dropped = 0, matched = 0;
    std::vector<LogLine> lines;
    const std::optional<std::string> match =
        path == "/api/log" ? request.Text("match") : std::nullopt;
    if (match) {
      lines = board_.LogMatching(*match, kLinesMatched, &matched);
    } else {
      lines = board_.LogSince(c.log_since, path == "/api/log" ? 100000 : 2000, &dropped);
    }
    Json log = Json::array();
    for (const LogLine& line : lines) {
      log.push_back({{"sequence", line.sequence}, {"update", line.update}, {"text", line.text}});
    }
    const uint64_t next =
        lines.empty() ? std::max<uint64_t>(c.log_since, 1) : lines.back().sequence + 1;
    const auto [first, last] = board_.LogRange();
    Json body = {{"version", version}, {"log", std::move(log)},        {"log_dropped", dropped},
                 {"log_next", next},   {"log_kept", board_.LogKept()}, {"log_first", first},
                 {"log_last", last}};
    if (match) body["log_matched"] = matched;
    std::string text = JsonText(body);
    // The engine's state as it wrote it, not read again.
    if (path == "/api/state") {
      text.pop_back();
      text += ",\"state\":" + (view.state_json.empty() ? "null" : view.state_json) + "}";
    }
    return JsonReply(200, text);
  }

  Reply PageReply(const std::string& path) const {
    const std::string name = path == "/" ? "index.html" : path.substr(1);
    const PageFile* file = FindPageFile(name);
    if (file == nullptr) return ErrorReply(404, "no such page");
    Reply reply;
    reply.type = name.ends_with(".html")  ? "text/html; charset=utf-8"
                 : name.ends_with(".css") ? "text/css; charset=utf-8"
                                          : "text/javascript; charset=utf-8";
    reply.body = std::string(file->text());
    if (name == "index.html") {
      const size_t at = reply.body.find("@TOKEN@");
      if (at != std::string::npos) reply.body.replace(at, 7, token_);
    }
    return reply;
  }

  void Finish(Connection& c, const Request& request, Reply reply) {
    if (!request.keep_alive) reply.close = true;
    Send(c, std::move(reply));
  }

  void Send(Connection& c, Reply reply) {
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
    c.out = std::move(head);
    if (reply.shared_body) {
      c.out_body = std::move(reply.shared_body);
    } else {
      c.out += reply.body;
      c.out_body.reset();
    }
    c.out_body_sent = 0;
    c.close_after_write = reply.close;
    c.write_started = NowMs();
    Write(c);
  }

  void Write(Connection& c) {
    while (c.socket != INVALID_SOCKET && c.writing()) {
      const char* data;
      size_t size;
      if (!c.out.empty()) {
        data = c.out.data();
        size = c.out.size();
      } else {
        data = c.out_body->data() + c.out_body_sent;
        size = c.out_body->size() - c.out_body_sent;
      }
      const int sent = send(c.socket, data, int(std::min<size_t>(size, 1 << 20)), 0);
      if (sent <= 0) {
        if (sent < 0 && WSAGetLastError() == WSAEWOULDBLOCK) return;
        Close(c);
        return;
      }
      if (!c.out.empty()) {
        c.out.erase(0, size_t(sent));
      } else {
        c.out_body_sent += size_t(sent);
      }
    }
    if (c.socket == INVALID_SOCKET) return;
    c.out_body.reset();
    if (c.close_after_write) {
      shutdown(c.socket, SD_SEND);
      Close(c);
      return;
    }
    c.idle_since = NowMs();
    // A request that came in whole behind this one.
    Parse(c);
  }

  void Expire(Connection& c, uint64_t now) {
    if (c.writing()) {
      if (now - c.write_started > limits_.write_ms) {
        Say(c.peer, "closed: the reply was not read within " +
                        std::to_string(limits_.write_ms / 1000) + " s");
        Close(c);
      }
      return;
    }
    if (c.wait != Wait::kNone) return;
    if (c.request_started != 0 && now - c.request_started > limits_.request_ms) {
      Refuse(c, 408,
             "the request was not sent whole within " + std::to_string(limits_.request_ms / 1000) +
                 " s",
             "request");
      return;
    }
    if (c.request_started == 0 && c.in.empty() && now - c.idle_since > limits_.idle_ms) Close(c);
  }

  PreviewBoard& board_;
  const ServerLimits& limits_;
  SOCKET listener_;
  SOCKET wake_;
  uint16_t port_;
  const std::string& token_;
  volatile long& stopping_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::shared_ptr<const std::string> panel_png_;
  uint64_t panel_png_frame_ = 0;
};

DWORD WINAPI ServeThread(void* server) {
  static_cast<PreviewServer*>(server)->Serve();
  return 0;
}

}  // namespace

PreviewServer::PreviewServer(PreviewBoard& board, ServerLimits limits)
    : board_(board),
      limits_(limits),
      listener_(INVALID_SOCKET),
      wake_(INVALID_SOCKET),
      token_(RandomToken()) {}

PreviewServer::~PreviewServer() {
  Stop();
  board_.SetWaker(nullptr, nullptr);
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  if (wake_ != INVALID_SOCKET) closesocket(wake_);
}

namespace {

// Sends the wake socket one byte, to itself.
void WakeSocket(void* socket) {
  const auto wake = reinterpret_cast<SOCKET>(socket);
  sockaddr_in self{};
  int length = sizeof self;
  getsockname(wake, reinterpret_cast<sockaddr*>(&self), &length);
  sendto(wake, "w", 1, 0, reinterpret_cast<sockaddr*>(&self), sizeof self);
}

}  // namespace

bool PreviewServer::Listen(uint16_t port, std::string& problem) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
    problem = "no sockets (WSAStartup failed)";
    return false;
  }
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == INVALID_SOCKET) {
    problem = "no socket (error " + std::to_string(WSAGetLastError()) + ")";
    return false;
  }
  // Nobody else may take the port from under us, nor listen on it beside us.
  const int exclusive = 1;
  setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0) {
    const int error = WSAGetLastError();
    closesocket(listener);
    problem = error == WSAEADDRINUSE ? "the port is in use"
                                     : "cannot listen (error " + std::to_string(error) + ")";
    return false;
  }
  int length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  u_long nonblocking = 1;
  ioctlsocket(listener, FIONBIO, &nonblocking);
  listener_ = listener;
  port_ = ntohs(address.sin_port);

  const SOCKET wake = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in wake_address{};
  wake_address.sin_family = AF_INET;
  wake_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  wake_address.sin_port = 0;
  if (wake == INVALID_SOCKET ||
      bind(wake, reinterpret_cast<sockaddr*>(&wake_address), sizeof wake_address) != 0) {
    problem = "no wake socket (error " + std::to_string(WSAGetLastError()) + ")";
    return false;
  }
  ioctlsocket(wake, FIONBIO, &nonblocking);
  wake_ = wake;
  board_.SetWaker(WakeSocket, reinterpret_cast<void*>(wake));
  return true;
}

void PreviewServer::Start() { thread_ = CreateThread(nullptr, 0, ServeThread, this, 0, nullptr); }

void PreviewServer::Stop() {
  if (thread_ == nullptr) return;
  InterlockedExchange(&stopping_, 1);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

void PreviewServer::Serve() {
  ServeLoop(board_, limits_, listener_, wake_, port_, token_, stopping_).Run();
}
