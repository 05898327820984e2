// The supervisor's side of one worker: starts it (in a sandbox of its own
// where the machine can make one, sandbox.h), reads its records as they
// come, keeps its clocks, ends it when it must, and judges its end
// (worker_verdict.h). Used by every command's supervisor and by the
// preview, so that each of them watches a worker the same way.
//
// What the worker sends is what it claims: its output is passed on escaped
// (worker_records.h), its call board (call_board.h), read at every pump,
// sets the supervisor's own clock and names who is called, and its closing
// answer counts only as its last record, matching the exit code the
// supervisor saw.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/worker/answer_judge.h"
#include "host/core/worker/call_board.h"
#include "host/core/worker/worker_channel.h"
#include "host/core/worker/worker_records.h"
#include "host/core/worker/worker_verdict.h"

// The first argument of a worker's command line, before its channel.
inline constexpr char kWorkerMode[] = "--worker";

// One worker's arguments, after the mode and its channel: what the command
// line of a gaugehost without a supervisor would hold.
using WorkerArguments = std::vector<std::wstring>;

// What the supervisor keeps of one worker's output before it is printed,
// and of all it writes; past either, the worker is ended.
inline constexpr uint64_t kWorkerHeldBytes = uint64_t{64} << 20;
inline constexpr uint64_t kWorkerWrittenBytes = uint64_t{512} << 20;

// Writes every byte of `bytes` to `handle`, as far as the handle takes them
// (a reader that went away ends it).
void WriteAllTo(HANDLE handle, std::string_view bytes);

class WorkerClient {
 public:
  // `take` gets the worker's output as it comes: kOut and kError escaped
  // for the terminal, kEngine as sent. `limit` is the call time limit in
  // milliseconds (0: none).
  using Take = std::function<void(OutputStream, std::string_view)>;
  WorkerClient(WorkerArguments job, uint32_t limit, Take take);
  ~WorkerClient();
  WorkerClient(const WorkerClient&) = delete;
  WorkerClient& operator=(const WorkerClient&) = delete;

  // Starts the worker; one that cannot be started is finished at once, its
  // verdict saying why.
  void Start();
  // Reads what arrived, keeps the clocks, notices the end. False once the
  // worker is finished (and judged).
  bool Pump();
  bool Finished() const { return finished_; }
  const WorkerVerdict& verdict() const { return verdict_; }
  // The worker ended by itself with its closing answer 0.
  bool CleanEnd() const { return finished_ && verdict_.code == 0 && closing_; }
  // One request to the worker; false when it is not running.
  bool Send(std::string_view request);
  // Ends it now and judges it as stopped for `why` (kOutputOverflow: past
  // `bound` bytes).
  void Stop(WorkerStop why, uint64_t bound = kWorkerWrittenBytes);
  // Ends it without a word (the preview's restart, the supervisor's end).
  void Kill();
  // The one module the worker was asked to work on (check's file, as lines
  // name it): a call in flight, or the call last made, is that module's,
  // whatever name the worker's records give it.
  void AnswerFor(std::string module) { sole_module_ = std::move(module); }
  // The judge of the worker's answers (run's expectations), before Start.
  // Without one, an answer is no record the worker may send.
  void JudgeAnswersWith(std::unique_ptr<AnswerJudge> judge) { judge_ = std::move(judge); }
  // The whole command's deadline, `milliseconds` long and passing at `at`
  // (GetTickCount64): past it the worker is ended, whatever it sends
  // meanwhile (kDeadline). 0: none.
  void KeepDeadline(uint32_t milliseconds, ULONGLONG at) {
    deadline_ = milliseconds;
    deadline_at_ = at;
  }
  // The engine's records are a preview's stream, taken as they come for as
  // long as it runs: they no longer count toward kWorkerWrittenBytes (the
  // taker bounds each one).
  void StreamEngine() { engine_streams_ = true; }

 private:
  struct Running;
  void Read();
  // Feeds what arrived to the reader and takes each whole record.
  void Feed(std::string_view arrived);
  // The text the worker holds in the board file and has not written yet,
  // taken where it follows what was taken of the records (`ended`: the
  // worker is gone, and the held text is its last word).
  void ReadHeld(bool ended);
  // Once the worker ended: its records to the end, its board, its held text.
  void ReadAll();
  // Reads the call board: a whole state seen, the clocks kept from it.
  void ReadCallBoard();
  void Receive(RecordKind kind, const std::string& bytes);
  void Conclude(uint32_t exit_code, bool whole_code, WorkerStop stop,
                uint64_t bound = kWorkerWrittenBytes);
  void Fail(const std::string& line);

  WorkerArguments job_;
  uint32_t limit_;
  Take take_;
  std::unique_ptr<Running> running_;
  RecordReader reader_;
  bool finished_ = false;
  bool closing_ = false;
  bool after_closing_ = false;
  int32_t closing_code_ = 0;
  bool malformed_ = false;
  bool board_malformed_ = false;
  uint64_t written_ = 0;
  uint64_t read_ = 0;   // bytes read of the records file
  uint64_t taken_ = 0;  // bytes of the records stream taken, held text included
  // The supervisor's view: the board as last read whole (the call in
  // flight, who was called last), when anything last happened.
  BoardReading board_;
  bool engine_streams_ = false;
  std::string sole_module_;
  uint32_t deadline_ = 0;
  ULONGLONG deadline_at_ = 0;
  ULONGLONG seen_at_ = 0;   // the last call's begin or end on the board
  ULONGLONG heard_at_ = 0;  // the last record or change of the board
  WorkerVerdict verdict_;
  std::unique_ptr<AnswerJudge> judge_;
};
