// The channel between the supervisor (the gaugehost the user runs) and the
// worker process it starts to run the module work: one block of shared
// memory that outlives the worker. The worker writes its output (stdout and
// stderr lines, in order) into a ring there and, before every call into a
// module, what it is about to do; at its end, its verdict. The supervisor
// drains the ring as it fills and reads the rest after the worker died,
// however it died: a record is published only once it is whole, so a worker
// killed mid-write loses nothing it had published.
//
// The layout is this file's alone; both sides are the same executable.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/session/session_reports.h"

inline constexpr uint32_t kChannelRingBytes = uint32_t{1} << 20;
inline constexpr uint32_t kChannelInboxBytes = uint32_t{1} << 16;
inline constexpr size_t kChannelTextBytes = 512;

struct ChannelBlock {
  // The ring: records of a 4-byte header (length, stream in the top bit)
  // and their bytes, wrapping at kChannelRingBytes. `written` and `drained`
  // count bytes since the start; the writer waits while the ring is full.
  volatile uint32_t written;
  volatile uint32_t drained;
  // Bumped as every call into a module begins and as it ends; `call_depth`
  // is nonzero while one is in flight. The supervisor's watchdog looks at
  // these.
  volatile uint32_t call_sequence;
  volatile uint32_t call_depth;
  // What the worker is (or was last) doing, with the module's name as
  // messages show it. `action_version` is odd while they are rewritten.
  volatile uint32_t action_version;
  char action_module[kChannelTextBytes];
  char action[kChannelTextBytes];
  // Threads the modules started that are still running.
  volatile uint32_t module_threads;
  // Set once, as the worker ends by itself: the exit code it decided.
  volatile uint32_t verdict_sent;
  volatile int32_t verdict;
  // The other way, supervisor to worker: messages of a 4-byte length and
  // their bytes, counted like the ring's; the worker takes only whole ones.
  volatile uint32_t inbox_written;
  volatile uint32_t inbox_drained;
  uint8_t inbox[kChannelInboxBytes];
  uint8_t ring[kChannelRingBytes];
};

// --- the worker's side ----------------------------------------------------

// Maps the block the supervisor handed over (a handle value in text, as the
// worker's command line carries it). False when it is not one.
bool OpenWorkerChannel(const std::string& handle_text);
// True in a worker, once its channel is open.
bool InWorker();
// Appends one record; waits while the ring is full. Outside a worker, false.
bool ChannelWrite(OutputStream stream, std::string_view bytes);
// Before and after every call into a module.
void ChannelCallBegins(const std::string& module, const std::string& action);
void ChannelCallEnds();
void ChannelModuleThreads(uint32_t running);
// The worker's own end: its verdict, sent just before it ends itself.
void ChannelVerdict(int code);
// The next whole message from the supervisor into `message`; false when
// none is there.
bool ChannelTakeMessage(std::string* message);

// --- the supervisor's side ------------------------------------------------

// A block for one worker, made by the supervisor; its handle is inheritable
// only while that worker is started (WorkerHandleText).
class WorkerChannel {
 public:
  WorkerChannel();
  ~WorkerChannel();
  WorkerChannel(const WorkerChannel&) = delete;
  WorkerChannel& operator=(const WorkerChannel&) = delete;

  bool ok() const { return block_ != nullptr; }
  HANDLE mapping() const { return mapping_; }
  std::string HandleText() const;
  const ChannelBlock& block() const { return *block_; }
  // Takes every whole record published so far, calling `take(stream,
  // bytes)` for each, and frees their room. Returns whether any was taken.
  template <class Take>
  bool Drain(Take take);
  // The action, read whole (retried while the worker rewrites it).
  void Action(std::string* module, std::string* action) const;
  // One message to the worker; false when its inbox has no room for it now.
  bool Send(std::string_view message);

 private:
  // The next whole record into record_; false when none is published (or
  // the ring is damaged: nothing more is trusted from it).
  bool TakeRecord(OutputStream* stream);

  HANDLE mapping_ = nullptr;
  ChannelBlock* block_ = nullptr;
  std::string record_;
};

template <class Take>
bool WorkerChannel::Drain(Take take) {
  bool any = false;
  OutputStream stream = OutputStream::kOut;
  while (TakeRecord(&stream)) {
    take(stream, std::string_view(record_));
    any = true;
  }
  return any;
}
