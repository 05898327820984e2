// The preview's HTTP server: the page and its JSON API on the loopback
// address only, every request treated as hostile. One thread of its own
// serves every client from one select loop, so a slow, half-sent or garbage
// request holds nothing but its own connection, and the engine's updates
// never wait for the network.
//
// What it refuses (README: "The live preview"): a Host other than
// 127.0.0.1:PORT or localhost:PORT; an action that is not a POST carrying
// the page's token (X-Preview-Token) or that comes from another origin; any
// path but the fixed ones of the route table; a request line, headers or
// body beyond their bounds, or not sent whole in time. It sends no
// cross-origin headers.
//
// This unit holds the sockets: accepting, reading, writing, timing out and
// holding parked requests. A request's framing is http.h's, its meaning
// (Host, origin, token, route, action, wait) preview_requests.h's, its reply
// preview_handler.h's; when a connection ends connection_rules.h says.
#pragma once

#include <cstdint>
#include <string>

#include "host/preview/connection_rules.h"
#include "host/preview/preview_board.h"

class PreviewServer {
 public:
  PreviewServer(PreviewBoard& board, ServerLimits limits = {});
  ~PreviewServer();
  PreviewServer(const PreviewServer&) = delete;
  PreviewServer& operator=(const PreviewServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: a free port). False, with why, when it
  // cannot.
  bool Listen(uint16_t port, std::string& problem);
  uint16_t port() const { return port_; }
  // The page's token: 32 hex digits from the system's random source.
  const std::string& token() const { return token_; }
  // Serves on a thread of its own until Stop.
  void Start();
  void Stop();

  // For the thread.
  void Serve();

 private:
  PreviewBoard& board_;
  ServerLimits limits_;
  uintptr_t listener_;
  uintptr_t wake_;  // a loopback datagram socket the board pokes
  uint16_t port_ = 0;
  std::string token_;
  void* thread_ = nullptr;
  volatile long stopping_ = 0;
};
