// The preview's messages between the supervisor (the server, the page, the
// board) and the worker (the modules, the engine), in bytes: actions down
// the channel's inbox; views, log lines, lines to say and replies up its
// ring. Both sides are the same executable, so the layout is this file's.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/preview/preview_engine.h"

enum class WireKind : uint8_t {
  kAction = 'A',  // down: ticket, action
  kQuit = 'Q',    // down: Stop, then the worker ends
  kView = 'V',    // up: a view (tiles unchanged since the last left out)
  kLog = 'L',     // up: log lines
  kSay = 'S',     // up: a line for stdout
  kReply = 'R',   // up: ticket, reply
};

std::string WireAction(uint64_t ticket, const Action& action);
std::string WireQuit();
std::string WireLog(const std::vector<LogLine>& lines);
std::string WireSay(const std::string& line);
std::string WireReply(uint64_t ticket, const ActionReply& reply);

// Tiles whose frame the other side already has go without their pictures.
class ViewSender {
 public:
  std::string Wire(const PreviewView& view);

 private:
  std::map<uint32_t, uint64_t> sent_frames_;
};

class ViewReceiver {
 public:
  // False when the bytes are not a whole view.
  bool Read(const std::string& message, PreviewView* view);

 private:
  std::map<uint32_t, PreviewTile> tiles_;
};

// One message's kind and the reads of its body; every read is false once
// the bytes ran out.
class WireReader {
 public:
  explicit WireReader(const std::string& message) : bytes_(message) {}
  bool Kind(WireKind* kind);
  bool Action(uint64_t* ticket, ::Action* action);
  bool Log(std::vector<LogLine>* lines);
  bool Say(std::string* line);
  bool Reply(uint64_t* ticket, ActionReply* reply);

  bool Number(void* bytes, size_t size);
  bool Text(std::string* text);

 private:
  const std::string& bytes_;
  size_t at_ = 0;
};
