/*
 * Runs the jobs in worker processes, several at once, and prints their output as if they had run
 * one after another. A single loop starts workers, pumps each in turn and prints; it takes no
 * locks. Output of the job whose turn it is goes straight through, while that of later jobs is
 * held in memory until every job before them is printed. The result is the highest verdict code
 * among the workers.
 */
#include "host/supervisor/supervisor.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>

#include "host/core/text/value_text.h"
#include "host/core/worker/sandbox.h"
#include "host/core/worker/worker_client.h"

namespace {

// The module of a job that works on one module file alone (check's, one
// file a worker), as lines name it; "" for any other job.
std::string SoleModule(const WorkerArguments& job) {
  // Exactly one argument must follow "check": `check a.gau` names a.gau, `check a.gau b.gau` gives
  // "".
  const auto check = std::find(job.begin(), job.end(), L"check");
  if (check == job.end() || check + 2 != job.end()) return "";
  const std::string file = Narrow(*(check + 1));
  const bool module = file.size() > 4 && (file.ends_with(".gau") || file.ends_with(".GAU"));
  return module ? EscapedForTerminal(ShownPath(file)) : "";
}

constexpr DWORD kPollMilliseconds = 1;
constexpr size_t kOutputBlock = size_t{1} << 16;

// The supervisor's own output: stdout in blocks, stderr at once after it.
class Output {
 public:
  Output() : out_(GetStdHandle(STD_OUTPUT_HANDLE)), error_(GetStdHandle(STD_ERROR_HANDLE)) {}
  void Write(OutputStream stream, std::string_view bytes) {
    if (stream == OutputStream::kOut) {
      pending_.append(bytes);
      if (pending_.size() >= kOutputBlock) Flush();
      return;
    }
    // Pending stdout goes first, so that an error line appears after the output that preceded it.
    Flush();
    WriteAllTo(error_, bytes);
  }
  void Flush() {
    WriteAllTo(out_, pending_);
    pending_.clear();
  }

 private:
  HANDLE out_;
  HANDLE error_;
  std::string pending_;
};

// Kept behind a unique_ptr: the client's output callback holds this record's address, which must
// survive growth and erasure in running_.
struct Worker {
  size_t job = 0;
  std::unique_ptr<WorkerClient> client;
  bool finished = false;
  // Output held until the jobs before this one are printed, and its size.
  std::deque<std::pair<OutputStream, std::string>> held;
  uint64_t held_bytes = 0;
  // Whether its stdout so far ends a line (a worker cut short may not).
  bool out_ends_line = true;
};

class Supervisor {
 public:
  Supervisor(const std::vector<SupervisedJob>& jobs, uint32_t limit, uint32_t deadline)
      : jobs_(jobs), limit_(limit), deadline_(deadline), deadline_at_(GetTickCount64() + deadline) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    parallel_ = std::max<size_t>(1, system.dwNumberOfProcessors);
  }

  int Run() {
    size_t next = 0;
    while (printed_ < jobs_.size()) {
      // A finished worker keeps its place until it is printed, which bounds the held output: with
      // 4 processors and job 0 still running, job 4 waits even when jobs 1 to 3 are done.
      while (next < jobs_.size() && running_.size() < parallel_) {
        running_.push_back(Start(next++));
      }
      bool all_done = true;
      for (auto& worker : running_) {
        if (!worker->finished && !worker->client->Pump()) Conclude(*worker);
        // Only a worker waiting its turn can pass this limit, since the head's held output was
        // drained by PrintFinished.
        if (!worker->finished && worker->held_bytes > kWorkerHeldBytes) {
          worker->client->Stop(WorkerStop::kOutputOverflow, kWorkerHeldBytes);
          Conclude(*worker);
        }
        all_done = all_done && worker->finished;
      }
      // Kept out of the loop above, because it erases from running_.
      PrintFinished();
      output_.Flush();
      if (!all_done) Sleep(kPollMilliseconds);
    }
    output_.Flush();
    return result_;
  }

 private:
  std::unique_ptr<Worker> Start(size_t job) {
    auto worker = std::make_unique<Worker>();
    worker->job = job;
    Worker* const self = worker.get();
    worker->client = std::make_unique<WorkerClient>(
        jobs_[job].arguments, limit_,
        [this, self](OutputStream stream, std::string_view bytes) { Take(*self, stream, bytes); });
    worker->client->AnswerFor(SoleModule(jobs_[job].arguments));
    if (jobs_[job].judge) worker->client->JudgeAnswersWith(jobs_[job].judge());
    // Every worker gets the same end time, so one started late has only the remainder.
    worker->client->KeepDeadline(deadline_, deadline_at_);
    worker->client->Start();
    if (worker->client->Finished()) Conclude(*worker);
    return worker;
  }

  bool IsHead(const Worker& worker) const { return worker.job == printed_; }

  // Joins neighbouring pieces of one stream but keeps the order across streams: out "a", out "b",
  // error "c" become out "ab", error "c".
  void Hold(Worker& worker, OutputStream stream, std::string_view bytes) {
    worker.held_bytes += bytes.size();
    if (!worker.held.empty() && worker.held.back().first == stream) {
      worker.held.back().second.append(bytes);
    } else {
      worker.held.emplace_back(stream, std::string(bytes));
    }
  }

  // What the worker sent, printed now when its turn has come.
  void Take(Worker& worker, OutputStream stream, std::string_view bytes) {
    // The empty check also guards bytes.back() below.
    if (stream == OutputStream::kEngine || bytes.empty()) return;
    if (stream == OutputStream::kOut) worker.out_ends_line = bytes.back() == '\n';
    if (IsHead(worker) && worker.held.empty()) {
      output_.Write(stream, bytes);
    } else {
      Hold(worker, stream, bytes);
    }
  }

  void Conclude(Worker& worker) {
    worker.finished = true;
    const WorkerVerdict& verdict = worker.client->verdict();
    if (!verdict.line.empty()) {
      // Without this the verdict would continue the worker's unfinished line. Both pieces are
      // held, even for the head, so they follow everything it sent.
      if (!worker.out_ends_line) Hold(worker, OutputStream::kOut, "\n");
      Hold(worker, OutputStream::kError, verdict.line + "\n");
    }
    result_ = std::max(result_, verdict.code);
  }

  // Prints, in the order of the jobs, every finished worker's held output.
  void PrintFinished() {
    // Each pass that completes a job makes the next one head, so workers that finished earlier are
    // printed in the same call.
    for (;;) {
      const auto head = std::find_if(running_.begin(), running_.end(),
                                     [&](const auto& worker) { return IsHead(*worker); });
      if (head == running_.end()) return;
      Worker& worker = **head;
      while (!worker.held.empty()) {
        output_.Write(worker.held.front().first, worker.held.front().second);
        worker.held.pop_front();
      }
      worker.held_bytes = 0;
      // A head still running stays, now with nothing held, so Take writes its further output
      // directly.
      if (!worker.finished) return;
      running_.erase(head);
      ++printed_;
    }
  }

  const std::vector<SupervisedJob>& jobs_;
  uint32_t limit_;
  // The whole command's, one for every worker, counted from the start.
  uint32_t deadline_;
  ULONGLONG deadline_at_;
  size_t parallel_ = 1;
  std::vector<std::unique_ptr<Worker>> running_;
  // Jobs fully printed, and so also the index of the job whose turn it is.
  size_t printed_ = 0;
  int result_ = 0;
  Output output_;
};

}  // namespace

int Supervise(const std::vector<SupervisedJob>& jobs, uint32_t limit_milliseconds,
              uint32_t deadline_milliseconds) {
  return Supervisor(jobs, limit_milliseconds, deadline_milliseconds).Run();
}
