#include "host/supervisor/supervisor.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <utility>

#include "host/core/calls/fault_catch.h"
#include "host/core/calls/watchdog.h"
#include "host/core/worker/worker_channel.h"
#include "host/core/worker/worker_process.h"

namespace {

// Past the call limit, the worker's own watchdog has this long to report a
// hang itself (it tries for a second to lead the call back) before the
// supervisor ends the worker.
constexpr uint32_t kWatchdogMarginMilliseconds = 3000;
// Between calls, how long nothing must have happened before the supervisor
// looks whether the worker's thread is held suspended, and how often.
constexpr ULONGLONG kHeldLookAfterMilliseconds = 500;
constexpr ULONGLONG kHeldLookEveryMilliseconds = 100;
constexpr DWORD kPollMilliseconds = 2;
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

struct Worker {
  size_t job = 0;
  WorkerChannel channel;
  PROCESS_INFORMATION process{};
  bool started = false;
  bool finished = false;
  int code = 0;
  // Output held until the jobs before this one are printed.
  std::deque<std::pair<OutputStream, std::string>> held;
  // The watchdog's view: the last call sequence and output seen, and when.
  uint32_t seen_sequence = 0;
  ULONGLONG seen_at = 0;
  // Since when its thread was seen held suspended (0: it was not), and
  // when it was last looked at.
  ULONGLONG held_since = 0;
  ULONGLONG looked_at = 0;
  ~Worker() {
    if (!started) return;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
};

class Supervisor {
 public:
  Supervisor(const std::vector<WorkerArguments>& jobs, uint32_t limit)
      : jobs_(jobs), limit_(limit) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    parallel_ = std::max<size_t>(1, system.dwNumberOfProcessors);
    std_out_ = InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
    std_error_ = InheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
    // Every worker ends with the supervisor, however the supervisor ends.
    workers_ = CreateJobObjectA(nullptr, nullptr);
    if (workers_ != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(workers_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
  }
  ~Supervisor() {
    if (workers_ != nullptr) CloseHandle(workers_);
    if (std_out_ != nullptr) CloseHandle(std_out_);
    if (std_error_ != nullptr) CloseHandle(std_error_);
  }

  int Run() {
    size_t next = 0;
    while (printed_ < jobs_.size()) {
      while (next < jobs_.size() && running_.size() < parallel_) {
        running_.push_back(Start(next++));
      }
      std::vector<HANDLE> handles;
      for (auto& worker : running_) {
        Take(*worker);
        if (!worker->finished && worker->started &&
            WaitForSingleObject(worker->process.hProcess, 0) == WAIT_OBJECT_0) {
          Conclude(*worker);
        }
        if (!worker->finished) Watch(*worker);
        if (!worker->finished) handles.push_back(worker->process.hProcess);
      }
      PrintFinished();
      output_.Flush();
      if (!handles.empty()) {
        WaitForMultipleObjects(static_cast<DWORD>(std::min<size_t>(handles.size(), 64)),
                               handles.data(), FALSE, kPollMilliseconds);
      }
    }
    output_.Flush();
    return result_;
  }

 private:
  std::unique_ptr<Worker> Start(size_t job) {
    auto worker = std::make_unique<Worker>();
    worker->job = job;
    if (!worker->channel.ok()) {
      Fail(*worker, "error: gaugehost: cannot make the channel to a worker process");
      return worker;
    }
    DWORD error = 0;
    const bool created = StartWorkerProcess(worker->channel, jobs_[job], std_out_, std_error_,
                                            workers_, &worker->process, &error);
    if (!created) {
      Fail(*worker, "error: gaugehost: cannot start a worker process (Windows error " +
                        std::to_string(error) + ")");
      return worker;
    }
    worker->started = true;
    worker->seen_at = GetTickCount64();
    return worker;
  }

  void Fail(Worker& worker, const std::string& line) {
    worker.finished = true;
    worker.code = 1;
    worker.held.emplace_back(OutputStream::kError, line + "\n");
    result_ = std::max(result_, 1);
  }

  bool IsHead(const Worker& worker) const { return worker.job == printed_; }

  void Hold(Worker& worker, OutputStream stream, std::string_view bytes) {
    if (!worker.held.empty() && worker.held.back().first == stream) {
      worker.held.back().second.append(bytes);
    } else {
      worker.held.emplace_back(stream, std::string(bytes));
    }
  }

  // Everything the worker published, printed now when its turn has come.
  void Take(Worker& worker) {
    if (!worker.channel.ok()) return;
    worker.channel.Drain([&](OutputStream stream, std::string_view bytes) {
      if (IsHead(worker) && worker.held.empty()) {
        output_.Write(stream, bytes);
      } else {
        Hold(worker, stream, bytes);
      }
    });
  }

  void Conclude(Worker& worker) {
    Take(worker);
    worker.finished = true;
    DWORD exit_code = 1;
    GetExitCodeProcess(worker.process.hProcess, &exit_code);
    const ChannelBlock& block = worker.channel.block();
    if (block.verdict_sent != 0 && static_cast<DWORD>(block.verdict) == exit_code) {
      worker.code = block.verdict;
    } else {
      const std::string line = WorkerEndLine(worker.channel, exit_code);
      Hold(worker, OutputStream::kError, line + "\n");
      worker.code = 1;
    }
    result_ = std::max(result_, worker.code);
  }

  // The supervisor's own watchdog: a call in flight past the limit and the
  // margin, or the worker's thread held suspended (by a thread of a module)
  // as long.
  void Watch(Worker& worker) {
    if (limit_ == 0) return;
    const ChannelBlock& block = worker.channel.block();
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG allowed = limit_ + kWatchdogMarginMilliseconds;
    const uint32_t sequence = block.call_sequence;
    if (sequence != worker.seen_sequence) {
      worker.seen_sequence = sequence;
      worker.seen_at = now;
      worker.held_since = 0;
      return;
    }
    if (block.call_depth != 0) {
      if (now - worker.seen_at >= allowed) {
        End(worker, "the module did not return within " + CallTimeLimitText(limit_), "");
      }
      return;
    }
    // Between calls the host's own work may take long (drawing a panel):
    // only its thread held suspended by someone else stops it.
    if (sequence == 0 || now - worker.seen_at < kHeldLookAfterMilliseconds ||
        now - worker.looked_at < kHeldLookEveryMilliseconds) {
      return;
    }
    worker.looked_at = now;
    // Its suspend count: above 0, someone holds it; at the most the system
    // counts, the suspend is refused.
    const DWORD previous = SuspendThread(worker.process.hThread);
    const bool at_most =
        previous == static_cast<DWORD>(-1) && GetLastError() == ERROR_SIGNAL_REFUSED;
    if (previous != static_cast<DWORD>(-1)) ResumeThread(worker.process.hThread);
    if (!at_most && (previous == 0 || previous == static_cast<DWORD>(-1))) {
      worker.held_since = 0;
      return;
    }
    if (worker.held_since == 0) worker.held_since = now;
    if (now - worker.held_since >= allowed) {
      End(worker, "the module kept the host's thread suspended for " + CallTimeLimitText(allowed),
          ", so the worker was ended");
    }
  }

  // Ends the worker and says why: "error: FILE: WHY during WHAT END".
  void End(Worker& worker, const std::string& why, const std::string& end) {
    TerminateProcess(worker.process.hProcess, 1);
    WaitForSingleObject(worker.process.hProcess, INFINITE);
    Take(worker);
    worker.finished = true;
    worker.code = 1;
    const auto [module, when] = WorkerBlame(worker.channel);
    Hold(worker, OutputStream::kError, "error: " + module + ": " + why + when + end + "\n");
    result_ = std::max(result_, 1);
  }

  // Prints, in the order of the jobs, every finished worker's held output.
  void PrintFinished() {
    for (;;) {
      const auto head = std::find_if(running_.begin(), running_.end(),
                                     [&](const auto& worker) { return IsHead(*worker); });
      if (head == running_.end()) return;
      Worker& worker = **head;
      while (!worker.held.empty()) {
        output_.Write(worker.held.front().first, worker.held.front().second);
        worker.held.pop_front();
      }
      if (!worker.finished) return;
      running_.erase(head);
      ++printed_;
    }
  }

  const std::vector<WorkerArguments>& jobs_;
  uint32_t limit_;
  size_t parallel_ = 1;
  HANDLE std_out_ = nullptr;
  HANDLE std_error_ = nullptr;
  HANDLE workers_ = nullptr;  // the job every worker is in
  std::vector<std::unique_ptr<Worker>> running_;
  size_t printed_ = 0;
  int result_ = 0;
  Output output_;
};

}  // namespace

int Supervise(const std::vector<WorkerArguments>& jobs, uint32_t limit_milliseconds) {
  return Supervisor(jobs, limit_milliseconds).Run();
}
