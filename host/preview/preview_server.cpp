// Winsock before windows.h (which the board's header brings), and select's
// set large enough for every connection at once.
// clang-format off
#define _CRT_RAND_S
// Has to stand before winsock2.h, whose own default of 64 applies otherwise. FD_SET drops sockets
// beyond the size without a word, and the readable set carries the listener and the wake socket
// besides the connections.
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

#include "host/preview/http.h"
#include "host/preview/preview_handler.h"

namespace {

static_assert(FD_SETSIZE >= 256);

// A steady clock for deadlines, unmoved by changes to the system time. Multiplying before dividing
// keeps the milliseconds: 25,000,000 ticks at 10,000,000 a second give 2500, where dividing first
// would give 2000.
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

// One client. Whether it is reading, waiting or writing is not stored but follows from `parked`
// and the unsent bytes. An INVALID_SOCKET marks it closed until it is swept from the list.
struct Connection {
  SOCKET socket = INVALID_SOCKET;
  std::string peer;
  std::string in;
  std::string out;
  // Shared, so a large body is not copied for each client and lives until it is sent.
  std::shared_ptr<const std::string> out_body;  // sent after `out`
  size_t out_body_sent = 0;
  bool close_after_write = false;
  uint64_t request_started = 0;  // first byte of the request being read; 0: none yet
  uint64_t idle_since = 0;
  // Set once per reply and not moved by partial sends, so the write limit covers the whole reply.
  uint64_t write_started = 0;
  uint64_t wait_until = 0;  // 0: the parked request is answered at once
  Parked parked;            // the request waiting for its reply, if any
  bool waiting() const { return parked.wait != Wait::kNone; }
  bool writing() const { return !out.empty() || (out_body && out_body_sent < out_body->size()); }
  ConnectionClock clock() const {
    return {.writing = writing(),
            .waiting = waiting(),
            .has_input = !in.empty(),
            .request_started = request_started,
            .idle_since = idle_since,
            .write_started = write_started};
  }
};

// Four 32-bit words as 32 hex digits. The %08x keeps leading zeros (0x1f becomes "0000001f"), and
// text[9] holds eight digits and the terminator.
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

// Serves all connections from one thread, so their state needs no lock. Bytes go from Read to
// Parse, which cuts out whole requests for Handle; a reply goes through Finish, Send and Write,
// and Write returns to Parse for what came in behind. A request with no reply yet stays parked,
// and Run tries Resume on it each pass. Close only marks a connection, because callers up the
// chain still hold a reference to it.
class ServeLoop {
 public:
  ServeLoop(PreviewBoard& board, const ServerLimits& limits, SOCKET listener, SOCKET wake,
            uint16_t port, const std::string& token, volatile long& stopping)
      : limits_(limits),
        listener_(listener),
        wake_(wake),
        site_{port, token},
        stopping_(stopping),
        handler_(board, site_) {}

  void Run() {
    // Exchanging 0 for 0 changes nothing and serves as an atomic read of the flag Stop sets.
    while (InterlockedCompareExchange(&stopping_, 0, 0) == 0) {
      fd_set readable, writable;
      FD_ZERO(&readable);
      FD_ZERO(&writable);
      FD_SET(listener_, &readable);
      FD_SET(wake_, &readable);
      for (const auto& connection : connections_) {
        // While a reply is going out nothing more is read, so a client cannot pile up requests
        // faster than it takes replies.
        if (connection->writing()) {
          FD_SET(connection->socket, &writable);
        } else if (!connection->waiting()) {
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
        // The sets mean nothing after an error, so this pass is skipped; the pause keeps a
        // repeated error from spinning.
        Sleep(5);
        continue;
      }
      if (FD_ISSET(wake_, &readable)) {
        char drained[64];
        // Empties the nonblocking socket, so many wakes cost one pass.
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
        // A wake does not say whom it is for, so every waiting connection is tried.
        if (c.socket != INVALID_SOCKET && c.waiting()) Resume(c, NowMs());
        // Takes the time anew, as Read or Write may just have set a start time later than `now`.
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
    // Write counts on WSAEWOULDBLOCK; a blocking send to one slow client would hold up all the
    // others.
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
      std::vector<ConnectionClock> clocks;
      // Same order as connections_, so the index that comes back fits both.
      for (const auto& c : connections_) clocks.push_back(c->clock());
      const std::optional<size_t> room = MakeRoomFrom(clocks, NowMs());
      if (!room) {
        Say(address, "refused: already " + std::to_string(limits_.connections) +
                         " connections, none idle for a second");
        closesocket(socket);
        // True although refused: the caller goes on until the queue is empty.
        return true;
      }
      Connection& idlest = *connections_[*room];
      Say(idlest.peer, "closed: idle longest while " + std::to_string(limits_.connections) +
                           " connections were open");
      Close(idlest);
      // Ends the life of `idlest`. Erasing is possible here because Run accepts before it walks
      // the list.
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
    Drop(c, ErrorReply(status, why, true));
  }

  // The reply to a refused request, what else was sent dropped.
  void Drop(Connection& c, Reply reply) {
    c.in.clear();
    // Run resumes whatever is still waiting, and a reply from there would overwrite the error if
    // that is only partly sent.
    c.parked.wait = Wait::kNone;
    Send(c, std::move(reply));
  }

  void Read(Connection& c, uint64_t now) {
    char buffer[8192];
    const int got = recv(c.socket, buffer, sizeof buffer, 0);
    if (got <= 0) {
      // Zero means the client closed its side; would-block only means there is nothing to read
      // now.
      if (got == 0 || WSAGetLastError() != WSAEWOULDBLOCK) Close(c);
      return;
    }
    if (c.waiting()) {
      // Nothing may come while a reply is awaited: one request at a time.
      Refuse(c, 400, "a request sent before the reply to the last", "pipelined request");
      return;
    }
    // Only the first byte starts the clock, so sending slowly does not extend the deadline.
    if (c.request_started == 0) c.request_started = now;
    c.in.append(buffer, size_t(got));
    Parse(c);
  }

  void Parse(Connection& c) {
    // Handle may close the connection, park the request or leave a reply partly sent; each ends
    // the loop and leaves later bytes in `in`.
    while (c.socket != INVALID_SOCKET && !c.writing() && !c.waiting() && !c.in.empty()) {
      Framed framed = FrameRequest(
          c.in,
          {.request_line = limits_.request_line, .headers = limits_.headers, .body = limits_.body});
      if (framed.kind == Framed::Kind::kMore) return;
      if (framed.kind == Framed::Kind::kRefused) {
        Refuse(c, framed.status, framed.why, framed.what);
        return;
      }
      // Removed before Handle, which can come back into Parse through Write and would otherwise
      // find the same request again. Bytes left over belong to the next request, whose clock
      // starts now.
      c.in.erase(0, framed.used);
      c.request_started = c.in.empty() ? 0 : NowMs();
      Handle(c, std::move(framed.request));
    }
  }

  void Handle(Connection& c, Request request) {
    const bool keep_alive = request.keep_alive;
    Handled handled = handler_.Handle(std::move(request), c.parked);
    if (!handled.said.empty()) Say(c.peer, handled.said);
    if (handled.refused) {
      Drop(c, std::move(*handled.reply));
      return;
    }
    if (handled.reply) {
      Finish(c, keep_alive, std::move(*handled.reply));
      return;
    }
    // Parked: held at most the longest wait, or answered at once.
    const bool at_once = c.parked.wait != Wait::kAnswer && !c.parked.waits;
    c.wait_until = NowMs() + limits_.wait_ms;
    Resume(c, NowMs());
    // With 0 the wait counts as over at the next Resume, which Run calls in this same pass. An
    // action is exempt, since its answer has to come from the engine.
    if (at_once) c.wait_until = 0;
  }

  // A parked request's reply, once what it waits for is there (or its wait
  // is over: then the state as it is).
  void Resume(Connection& c, uint64_t now) {
    if (c.parked.wait == Wait::kNone) return;
    if (auto reply = handler_.Resume(c.parked, now >= c.wait_until)) {
      Finish(c, c.parked.request.keep_alive, std::move(*reply));
    }
  }

  void Finish(Connection& c, bool keep_alive, Reply reply) {
    if (!keep_alive) reply.close = true;
    Send(c, std::move(reply));
  }

  void Send(Connection& c, Reply reply) {
    // Written while the reply still holds its body, which the next lines may move away. A body
    // that is not shared joins the head, so both can go in one send.
    c.out = ReplyHead(reply);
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
      // At most 1 MiB a call, which also keeps the size within the int that send takes.
      const int sent = send(c.socket, data, int(std::min<size_t>(size, 1 << 20)), 0);
      if (sent <= 0) {
        // The socket's buffer is full; the rest goes when select reports it writable.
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
    // Idle time counts from the end of the last reply.
    c.idle_since = NowMs();
    // A request that came in whole behind this one.
    Parse(c);
  }

  void Expire(Connection& c, uint64_t now) {
    switch (ExpiryOf(c.clock(), now, limits_)) {
      case Expiry::kNone:
        return;
      case Expiry::kUnreadReply:
        Say(c.peer, "closed: the reply was not read within " +
                        std::to_string(limits_.write_ms / 1000) + " s");
        Close(c);
        return;
      case Expiry::kSlowRequest:
        Refuse(c, 408,
               "the request was not sent whole within " +
                   std::to_string(limits_.request_ms / 1000) + " s",
               "request");
        return;
      // Closed without a printed line, as an idle client leaving is no error.
      case Expiry::kIdle:
        Close(c);
        return;
    }
  }

  const ServerLimits& limits_;
  SOCKET listener_;
  SOCKET wake_;
  const ServerSite site_;
  volatile long& stopping_;
  // Built from site_, so it must stay declared below it: members are initialised in declaration
  // order.
  PreviewHandler handler_;
  std::vector<std::unique_ptr<Connection>> connections_;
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

// Stop comes first, as the thread uses both sockets until it ends. The waker is taken from the
// board before its socket is closed, so no wake goes to a dead handle.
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
  // The result is not needed: if the send fails because the buffer is full, the socket is readable
  // already and the loop wakes anyway.
  sendto(wake, "w", 1, 0, reinterpret_cast<sockaddr*>(&self), sizeof self);
}

}  // namespace

// To be called before Start, since Serve hands the sockets and port set here to the loop. With
// port 0 the system picks a free one, and getsockname reads it back into port_.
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
  // Loopback only, so other machines cannot connect.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0) {
    // Read before closesocket, which may replace the last error.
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
  // Stored before the wake socket is made, so if that fails the destructor still closes the
  // listener.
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

// Does nothing without a thread, so the destructor may follow an explicit Stop. No wake is sent:
// the loop sees the flag once its select returns, after 50 ms at the latest, and the wait lasts
// until Run has closed every connection.
void PreviewServer::Stop() {
  if (thread_ == nullptr) return;
  InterlockedExchange(&stopping_, 1);
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

// Runs on the server's thread. The loop refers to this object's limits and stop flag, so the
// object must outlive the call, which Stop's wait ensures.
void PreviewServer::Serve() {
  ServeLoop(board_, limits_, listener_, wake_, port_, token_, stopping_).Run();
}
