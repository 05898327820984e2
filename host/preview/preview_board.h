// The meeting point of the preview's two threads: the engine (the host's
// main thread, the only one that calls modules) publishes its views and log
// here and takes the actions the server (a thread of its own) left for it.
// Everything here is behind one lock; nothing here calls a module.
#pragma once

#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/preview/preview_engine.h"

// The newest lines of the call log, each in a slot of its own in one block
// used again and again: a full log allocates nothing more however long it
// runs. (A queue of lines, each text allocated anew, pins small blocks all
// over the heap between the views' large ones, and the heap grows.) The
// rare text longer than a slot holds keeps the rest apart.
class LogRing {
 public:
  static constexpr size_t kSlotText = 88;  // bytes; calls are some 45

  explicit LogRing(size_t capacity) : capacity_(capacity) {}
  void Push(const LogLine& line);
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // 0: the oldest kept.
  LogLine operator[](size_t i) const;
  uint64_t Sequence(size_t i) const { return At(i).sequence; }
  // Whether line `i`'s text holds `folded` (lower case), letter case aside.
  bool Holds(size_t i, std::string_view folded) const;
  size_t capacity() const { return capacity_; }
  // The newest `capacity` lines stay.
  void SetCapacity(size_t capacity);

 private:
  struct Slot {
    uint64_t sequence = 0;
    uint64_t update = 0;
    uint32_t length = 0;
    char text[kSlotText];
    std::string more;  // past kSlotText, when there is more
  };
  const Slot& At(size_t i) const { return slots_[(start_ + i) % slots_.size()]; }

  std::vector<Slot> slots_;
  size_t start_ = 0, size_ = 0, capacity_;
};

class PreviewBoard final : public PreviewSink {
 public:
  PreviewBoard();
  ~PreviewBoard() override;
  PreviewBoard(const PreviewBoard&) = delete;
  PreviewBoard& operator=(const PreviewBoard&) = delete;

  // The engine's side.
  void Publish(PreviewView view) override;
  void Log(std::vector<LogLine> lines) override;
  void Say(const std::string& line) override;
  // The actions left so far, each with its ticket; when there are none,
  // waits up to `milliseconds` for one (or for Stop).
  std::vector<std::pair<uint64_t, Action>> TakeActions(uint32_t milliseconds);
  void Answer(uint64_t ticket, ActionReply reply);

  // The server's side.
  uint64_t Submit(const Action& action);
  // The engine's reply, once it has given one (taken: asked once).
  std::optional<ActionReply> TakeAnswer(uint64_t ticket);
  // The view as last published; `version` grows whenever it changed.
  PreviewView View(uint64_t* version = nullptr) const;
  // The same numbers without the copy, for waits that look often.
  uint64_t Version() const;
  uint64_t Frame() const;
  // At most `most` lines, the newest, of those from `since` on; `dropped`
  // says how many older ones of them are left out (or no longer kept).
  std::vector<LogLine> LogSince(uint64_t since, size_t most, uint64_t* dropped) const;
  // Of every line kept, the newest `most` whose text holds `text` (letter
  // case aside); `matched` says how many hold it in all.
  std::vector<LogLine> LogMatching(std::string_view text, size_t most, uint64_t* matched) const;
  // How many lines are kept (the oldest go first), and the first and last kept.
  size_t LogKept() const;
  void SetLogKept(size_t lines);
  std::pair<uint64_t, uint64_t> LogRange() const;

  // Called (from the engine's thread) whenever a view, log lines or an
  // answer arrive, so the server need not keep looking.
  void SetWaker(void (*wake)(void*), void* context);

  // Ctrl-C, SIGTERM, or the server that cannot go on.
  void Stop();
  bool Stopping() const;

 private:
  mutable CRITICAL_SECTION lock_;
  HANDLE wake_;  // set when an action is left or Stop
  PreviewView view_;
  uint64_t version_ = 0;
  LogRing log_;
  uint64_t next_ticket_ = 1;
  std::vector<std::pair<uint64_t, Action>> actions_;
  std::map<uint64_t, ActionReply> answers_;
  bool stopping_ = false;
  void (*wake_server_)(void*) = nullptr;
  void* wake_context_ = nullptr;
  void WakeServer() const;
};

// Prints one line on stdout at once; safe from either thread.
void PreviewSay(const std::string& line);
