#include "host/preview/preview.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "host/core/calls/watchdog.h"
#include "host/core/panel/panel_file.h"
#include "host/core/session/call_log.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/core/worker/worker_channel.h"
#include "host/core/worker/worker_process.h"
#include "host/preview/engine_wire.h"
#include "host/preview/json.h"
#include "host/preview/preview_board.h"
#include "host/preview/preview_engine.h"
#include "host/preview/preview_server.h"

namespace {

constexpr double kMaxRate = 200;

// Ctrl-C (SIGINT under Wine) and the console closing reach this handler on
// a thread of the system's: it only asks the main loop to end.
PreviewBoard* stopping_board = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD) {
  if (stopping_board != nullptr) stopping_board->Stop();
  return TRUE;
}

// The worker leaves Ctrl-C to its supervisor, which says when to stop.
BOOL WINAPI IgnoreConsoleEvent(DWORD) { return TRUE; }

uint64_t NowMicroseconds() {
  static const LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return uint64_t(now.QuadPart) * 1000000 / uint64_t(frequency.QuadPart);
}

}  // namespace

std::optional<PreviewOptions> ParsePreviewOptions(const std::vector<std::string>& args,
                                                  std::string& problem) {
  PreviewOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((arg == "--port" || arg == "--rate") && i + 1 == args.size()) {
      problem = "preview: " + arg + " needs a value";
      return std::nullopt;
    }
    if (arg == "--port") {
      const auto port = ParseDecimal(args[++i]);
      if (!port || *port > 65535) {
        problem = "preview: bad --port " + QuotedWord(args[i]) + ", expected 0 to 65535";
        return std::nullopt;
      }
      options.port = static_cast<uint16_t>(*port);
    } else if (arg == "--rate") {
      const auto rate = ParseValue(args[++i]);
      if (!rate || !(*rate >= 1 && *rate <= kMaxRate)) {
        problem =
            "preview: bad --rate " + QuotedWord(args[i]) + ", expected 1 to 200 updates a second";
        return std::nullopt;
      }
      options.rate = *rate;
    } else if (arg.starts_with("-")) {
      problem = "preview: unexpected " + QuotedWord(arg);
      return std::nullopt;
    } else {
      options.modules.push_back(arg);
    }
  }
  if (options.modules.empty()) {
    problem = "preview needs at least one FILE.gau";
    return std::nullopt;
  }
  return options;
}

namespace {

PreviewPanel ReadPreviewPanel(const PreviewOptions& options) {
  // A panel file is judged whole before anything is loaded or served.
  PreviewPanel panel;
  if (options.modules.size() == 1 && IsPanelFile(options.modules.front())) {
    PanelFile file = ReadPanelFile(options.modules.front());
    panel.path = options.modules.front();
    panel.width = file.width;
    panel.height = file.height;
    panel.background = file.background;
    panel.gauges = std::move(file.gauges);
  } else {
    for (const std::string& path : options.modules) {
      if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        throw HostError(ShownPath(path), "no such file");
      }
      PanelPlacement placement;
      placement.file = path;
      placement.module_path = path;
      panel.gauges.push_back(std::move(placement));
    }
  }
  return panel;
}

// The worker's sink: everything the engine makes goes up the channel.
class ChannelSink final : public PreviewSink {
 public:
  void Publish(PreviewView view) override { Send(views_.Wire(view)); }
  void Log(std::vector<LogLine> lines) override { Send(WireLog(lines)); }
  void Say(const std::string& line) override { Send(WireSay(line)); }
  void Send(const std::string& message) {
    std::string framed(4, '\0');
    const auto size = static_cast<uint32_t>(message.size());
    std::memcpy(framed.data(), &size, 4);
    ChannelWrite(OutputStream::kEngine, framed + message);
  }

 private:
  ViewSender views_;
};

// Past the call limit, the worker's own watchdog has this long to report a
// hang itself before the supervisor ends the worker.
constexpr uint32_t kHangMarginMilliseconds = 3000;

// The supervisor's side of one worker at a time: starts it, hands it the
// board's actions, brings its views, log and replies to the board, and
// notices when it ends or hangs, which the page then shows (the server
// keeps serving; a restart starts a new worker).
class PreviewWorker {
 public:
  PreviewWorker(WorkerArguments job, uint32_t limit, PreviewBoard& board)
      : job_(std::move(job)), limit_(limit), board_(board) {
    out_ = InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
    error_ = InheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
    // The worker ends with the supervisor, however the supervisor ends.
    job_object_ = CreateJobObjectA(nullptr, nullptr);
    if (job_object_ != nullptr) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
      limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(job_object_, JobObjectExtendedLimitInformation, &limits,
                              sizeof limits);
    }
  }
  ~PreviewWorker() {
    End();
    if (job_object_ != nullptr) CloseHandle(job_object_);
    if (out_ != nullptr) CloseHandle(out_);
    if (error_ != nullptr) CloseHandle(error_);
  }
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;

  bool Running() const { return running_; }

  void Start() {
    End();
    channel_ = std::make_unique<WorkerChannel>();
    engine_bytes_.clear();
    views_ = ViewReceiver();
    problem_.clear();
    last_error_.clear();
    DWORD error = 0;
    if (!channel_->ok() ||
        !StartWorkerProcess(*channel_, job_, out_, error_, job_object_, &process_, &error)) {
      Ended("error: gaugehost: cannot start a worker process (Windows error " +
            std::to_string(error) + ")");
      return;
    }
    running_ = true;
    seen_sequence_ = 0;
    seen_at_ = GetTickCount64();
  }

  // False when no worker runs to take it.
  bool Send(uint64_t ticket, const Action& action) {
    if (!running_) return false;
    const std::string message = WireAction(ticket, action);
    while (!channel_->Send(message)) {
      Pump();
      if (!running_) return false;
      Sleep(1);
    }
    pending_.push_back(ticket);
    return true;
  }

  // What the worker published, to the board; its end or its hang noticed.
  void Pump() {
    if (channel_ == nullptr) return;
    Drain();
    if (!running_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0) {
      Drain();
      DWORD code = 1;
      GetExitCodeProcess(process_.hProcess, &code);
      const ChannelBlock& block = channel_->block();
      const bool own_end = block.verdict_sent != 0 && static_cast<DWORD>(block.verdict) == code;
      // A worker that ended by itself has said why on its own stderr.
      if (own_end && !last_error_.empty()) {
        Ended(last_error_, false);
      } else {
        Ended(WorkerEndLine(*channel_, code), true);
      }
      return;
    }
    Watch();
  }

  // Quit, then the worker's own verdict (1 when it did not give one).
  int Stop() {
    if (!running_) return 0;
    stopping_ = true;
    channel_->Send(WireQuit());
    const ULONGLONG deadline = GetTickCount64() + limit_ + kHangMarginMilliseconds;
    while (running_ && (limit_ == 0 || GetTickCount64() < deadline)) {
      WaitForSingleObject(process_.hProcess, 2);
      Pump();
    }
    if (running_) {
      TerminateProcess(process_.hProcess, 1);
      WaitForSingleObject(process_.hProcess, INFINITE);
      Pump();
    }
    return clean_end_ ? 0 : 1;
  }

 private:
  void Drain() {
    channel_->Drain([&](OutputStream stream, std::string_view bytes) {
      if (stream == OutputStream::kEngine) {
        engine_bytes_.append(bytes);
        return;
      }
      if (stream == OutputStream::kError) {
        last_error_.assign(bytes);
        while (!last_error_.empty() && last_error_.back() == '\n') last_error_.pop_back();
        const size_t newline = last_error_.rfind('\n');
        if (newline != std::string::npos) last_error_.erase(0, newline + 1);
      }
      WriteAllTo(stream == OutputStream::kOut ? GetStdHandle(STD_OUTPUT_HANDLE)
                                              : GetStdHandle(STD_ERROR_HANDLE),
                 bytes);
    });
    size_t at = 0;
    while (engine_bytes_.size() - at >= 4) {
      uint32_t size = 0;
      std::memcpy(&size, engine_bytes_.data() + at, 4);
      if (engine_bytes_.size() - at - 4 < size) break;
      Take(engine_bytes_.substr(at + 4, size));
      at += 4 + size;
    }
    engine_bytes_.erase(0, at);
  }

  void Take(const std::string& message) {
    WireReader in(message);
    WireKind kind{};
    if (!in.Kind(&kind)) return;
    switch (kind) {
      case WireKind::kView: {
        PreviewView view;
        if (views_.Read(message, &view)) {
          last_view_ = view;
          board_.Publish(std::move(view));
        }
        return;
      }
      case WireKind::kLog: {
        std::vector<LogLine> lines;
        if (in.Log(&lines)) board_.Log(std::move(lines));
        return;
      }
      case WireKind::kSay: {
        std::string line;
        if (in.Say(&line)) board_.Say(line);
        return;
      }
      case WireKind::kReply: {
        uint64_t ticket = 0;
        ActionReply reply;
        if (!in.Reply(&ticket, &reply)) return;
        std::erase(pending_, ticket);
        board_.Answer(ticket, std::move(reply));
        return;
      }
      default:
        return;
    }
  }

  // The supervisor's own watchdog: a call in flight past the limit and the
  // margin ends the worker, whatever it does.
  void Watch() {
    if (limit_ == 0) return;
    const ChannelBlock& block = channel_->block();
    const ULONGLONG now = GetTickCount64();
    const uint32_t sequence = block.call_sequence;
    if (sequence != seen_sequence_ || block.call_depth == 0) {
      seen_sequence_ = sequence;
      seen_at_ = now;
      return;
    }
    if (now - seen_at_ < limit_ + kHangMarginMilliseconds) return;
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
    Drain();
    const auto [module, when] = WorkerBlame(*channel_);
    Ended("error: " + module + ": the module did not return within " + CallTimeLimitText(limit_) +
          when);
  }

  // The worker is gone: its line out (`print`: unless it printed it), the
  // page told, every open action answered.
  void Ended(const std::string& line, bool print = true) {
    if (running_) {
      const ChannelBlock& block = channel_->block();
      DWORD code = 1;
      GetExitCodeProcess(process_.hProcess, &code);
      clean_end_ = block.verdict_sent != 0 && block.verdict == 0 && code == 0;
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
      running_ = false;
    }
    if (clean_end_ && stopping_) return;
    problem_ = line.starts_with("error: ") ? line.substr(7) : line;
    if (print) PrintErrorLine(line);
    PreviewSay("worker ended: " + problem_);
    for (const uint64_t ticket : pending_) {
      board_.Answer(
          ticket,
          {.done = false,
           .json = "{\"error\":" + JsonString("the worker process ended: " + problem_) + "}"});
    }
    pending_.clear();
    PreviewView view = last_view_;
    // The page's banner: what ended the worker, with its restart.
    const std::string worker =
        "{\"worker\":{\"state\":\"ended\",\"problem\":" + JsonString(problem_) + "}";
    view.state_json =
        view.state_json.size() > 2 ? worker + "," + view.state_json.substr(1) : worker + "}";
    board_.Publish(std::move(view));
  }

  void End() {
    if (!running_) return;
    stopping_ = true;
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, INFINITE);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
    running_ = false;
    stopping_ = false;
  }

  WorkerArguments job_;
  uint32_t limit_;
  PreviewBoard& board_;
  HANDLE out_ = nullptr;
  HANDLE error_ = nullptr;
  HANDLE job_object_ = nullptr;
  std::unique_ptr<WorkerChannel> channel_;
  PROCESS_INFORMATION process_{};
  bool running_ = false;
  bool clean_end_ = false;
  bool stopping_ = false;
  std::string engine_bytes_;
  ViewReceiver views_;
  PreviewView last_view_;
  std::vector<uint64_t> pending_;
  std::string last_error_;
  std::string problem_;
  uint32_t seen_sequence_ = 0;
  ULONGLONG seen_at_ = 0;
};

}  // namespace

int Preview(const PreviewOptions& options) {
  PreviewPanel panel = ReadPreviewPanel(options);
  SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE);
  ChannelSink sink;
  const auto engine = MakeModuleEngine(std::move(panel), options.rate, sink);
  engine->Start();
  const auto period = static_cast<uint64_t>(std::llround(1e6 / options.rate));
  uint64_t next = NowMicroseconds() + period;
  std::string message;
  for (;;) {
    bool quit = false;
    bool any = false;
    while (!quit && ChannelTakeMessage(&message)) {
      any = true;
      WireReader in(message);
      WireKind kind{};
      uint64_t ticket = 0;
      Action action;
      if (!in.Kind(&kind)) continue;
      if (kind == WireKind::kQuit) quit = true;
      if (kind == WireKind::kAction && in.Action(&ticket, &action)) {
        sink.Send(WireReply(ticket, engine->Act(action)));
      }
    }
    if (quit) break;
    if (NowMicroseconds() < next) {
      if (!any) Sleep(1);
      continue;
    }
    engine->Tick();
    next += period;
    // Behind by more than a tick (a slow machine, a debugger): no rush to
    // catch up, the clock starts again from now.
    if (NowMicroseconds() > next + period) next = NowMicroseconds() + period;
  }
  engine->Stop();
  return 0;
}

int SupervisePreview(const PreviewOptions& options, const WorkerArguments& job,
                     uint32_t limit_milliseconds) {
  ReadPreviewPanel(options);
  PreviewBoard board;
  PreviewServer server(board);
  std::string problem;
  if (!server.Listen(options.port, problem)) {
    throw HostError("preview",
                    "cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + problem);
  }
  server.Start();
  stopping_board = &board;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  PreviewSay("http://127.0.0.1:" + std::to_string(server.port()) + "/");

  PreviewWorker worker(job, limit_milliseconds, board);
  worker.Start();
  while (!board.Stopping()) {
    for (const auto& [ticket, action] : board.TakeActions(2)) {
      if (worker.Send(ticket, action)) continue;
      if (action.kind == ActionKind::kRestart) {
        // A new worker: every module loaded again, PreInitialize played.
        worker.Start();
        board.Answer(ticket, {.done = true, .json = "{\"restarted\":\"worker\"}"});
        continue;
      }
      board.Answer(ticket, {.done = false,
                            .json = "{\"error\":\"the worker process ended; restart it first\"}"});
    }
    worker.Pump();
  }
  const int code = worker.Stop();
  server.Stop();
  if (code == 0) {
    PreviewSay("stopped: PreKill played on every instance, every module unloaded");
  }
  return code;
}
