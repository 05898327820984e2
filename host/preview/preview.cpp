#include "host/preview/preview.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

#include "host/core/calls/watchdog.h"
#include "host/core/panel/panel_file.h"
#include "host/core/session/call_log.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/core/worker/worker_channel.h"
#include "host/core/worker/worker_client.h"
#include "host/preview/engine_wire.h"
#include "host/preview/json.h"
#include "host/preview/preview_board.h"
#include "host/preview/preview_engine.h"
#include "host/preview/preview_server.h"

namespace {

// Written beside, then moved over: a reader never sees half a file.
bool WriteWholeFile(const std::string& path, const std::string& text, std::string& problem) {
  const std::string part = path + ".saving";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      problem = "cannot write " + ShownPath(part);
      return false;
    }
  }
  if (!MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    problem = "cannot replace " + ShownPath(path) + " (Windows error " +
              std::to_string(GetLastError()) + ")";
    DeleteFileA(part.c_str());
    return false;
  }
  return true;
}

// The files a reply of the worker's asks to be written ("write": [{path,
// text}], a Save or a recording's end), written here, in the supervisor,
// and taken out of the reply; one that cannot be written turns the reply
// into a refusal saying so.
void WriteActionFiles(ActionReply& reply) {
  if (!reply.done || reply.json.find("\"write\"") == std::string::npos) return;
  Json body = Json::parse(reply.json, nullptr, false);
  if (!body.is_object() || !body.contains("write")) return;
  const Json writes = body["write"];
  body.erase("write");
  if (writes.is_array()) {
    for (const Json& file : writes) {
      if (!file.is_object() || !file.value("path", Json()).is_string() ||
          !file.value("text", Json()).is_string()) {
        continue;
      }
      std::string problem;
      if (!WriteWholeFile(file["path"].get<std::string>(), file["text"].get<std::string>(),
                          problem)) {
        reply = {.done = false, .json = JsonText({{"error", "not saved: " + problem}})};
        return;
      }
    }
  }
  reply.json = JsonText(body);
}

constexpr double kMaxRate = 200;

// Ctrl-C (SIGINT under Wine) and the console closing reach this handler on
// a thread of the system's: it only asks the main loop to end.
PreviewBoard* stopping_board = nullptr;

// TRUE marks the event as handled, so that Ctrl-C does not reach the default handler, which would
// end the process before the worker has been asked to quit. The pointer is null until
// SupervisePreview has a board to stop.
BOOL WINAPI OnConsoleEvent(DWORD) {
  if (stopping_board != nullptr) stopping_board->Stop();
  return TRUE;
}

// The worker leaves Ctrl-C to its supervisor, which says when to stop.
BOOL WINAPI IgnoreConsoleEvent(DWORD) { return TRUE; }

uint64_t NowMicroseconds() {
  // The counter's frequency is fixed from boot, so it is asked for once.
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

// Options and files may come in any order, and a repeated option takes its last value. On failure
// the result is empty and `problem` holds the line to show.
std::optional<PreviewOptions> ParsePreviewOptions(const std::vector<std::string>& args,
                                                  std::string& problem) {
  PreviewOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Checked before either branch steps to the value, so args[++i] below stays in range.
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
      // Written as a negated range so that a NaN, for which both comparisons are false, is refused
      // too.
      if (!rate || !(*rate >= 1 && *rate <= kMaxRate)) {
        problem =
            "preview: bad --rate " + QuotedWord(args[i]) + ", expected 1 to 200 updates a second";
        return std::nullopt;
      }
      // Every other word with a leading dash is refused, so a file whose name begins with one
      // needs a path in front, such as ./-a.gau.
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
  // Puts the message's length in front as four bytes in the machine's own order: a message of 5
  // bytes goes out as 9. The receiver needs this because it gets a stream of bytes with no message
  // borders.
  void Send(const std::string& message) {
    std::string framed(4, '\0');
    const auto size = static_cast<uint32_t>(message.size());
    std::memcpy(framed.data(), &size, 4);
    ChannelWrite(OutputStream::kEngine, framed + message);
  }

 private:
  // Lives as long as the worker; the supervisor pairs it with a fresh ViewReceiver at each start.
  ViewSender views_;
};

// Larger than any view of the largest panel's tiles.
constexpr uint32_t kMaxEngineMessage = uint32_t{128} << 20;

// The supervisor's side of one worker at a time (a WorkerClient): starts
// it, hands it the board's actions, brings its views, log and replies to
// the board, and notices when it ends or hangs, which the page then shows
// (the server keeps serving; a restart starts a new worker).
class PreviewWorker {
 public:
  PreviewWorker(WorkerArguments job, uint32_t limit, PreviewBoard& board)
      : job_(std::move(job)), limit_(limit), board_(board) {}
  PreviewWorker(const PreviewWorker&) = delete;
  PreviewWorker& operator=(const PreviewWorker&) = delete;

  bool Running() const { return running_; }

  void Start() {
    client_.reset();
    running_ = false;
    engine_bytes_.clear();
    oversized_ = false;
    views_ = ViewReceiver();
    problem_.clear();
    last_error_.clear();
    client_ = std::make_unique<WorkerClient>(
        job_, limit_,
        [this](OutputStream stream, std::string_view bytes) { Arrived(stream, bytes); });
    client_->StreamEngine();
    client_->Start();
    running_ = true;
    if (client_->Finished()) Ended();
  }

  // False when no worker runs to take it.
  bool Send(uint64_t ticket, const Action& action) {
    if (!running_ || !client_->Send(WireAction(ticket, action))) return false;
    pending_.push_back(ticket);
    return true;
  }

  // What the worker published, to the board; its end or its hang noticed.
  void Pump() {
    if (!running_) return;
    if (!client_->Pump()) {
      Ended();
    } else if (oversized_) {
      client_->Stop(WorkerStop::kMalformed);
      Ended();
    }
  }

  // Quit, then the worker's own verdict (1 when it did not give one).
  int Stop() {
    if (!running_) return 0;
    stopping_ = true;
    client_->Send(WireQuit());
    const ULONGLONG deadline = GetTickCount64() + limit_ + kHangMarginMilliseconds;
    while (running_ && (limit_ == 0 || GetTickCount64() < deadline)) {
      Sleep(2);
      Pump();
    }
    if (running_) {
      client_->Stop(WorkerStop::kCallLate);
      Ended();
    }
    return clean_end_ ? 0 : 1;
  }

 private:
  // Past the call limit, how long the worker has to quit by itself.
  static constexpr uint32_t kHangMarginMilliseconds = 3000;

  void Arrived(OutputStream stream, std::string_view bytes) {
    if (stream == OutputStream::kEngine) {
      if (oversized_) return;
      engine_bytes_.append(bytes);
      size_t at = 0;
      while (engine_bytes_.size() - at >= 4) {
        uint32_t size = 0;
        std::memcpy(&size, engine_bytes_.data() + at, 4);
        // The engine's stream counts toward no bound of the worker's
        // (StreamEngine): each message is bounded here instead.
        if (size > kMaxEngineMessage) {
          oversized_ = true;
          engine_bytes_.clear();
          return;
        }
        if (engine_bytes_.size() - at - 4 < size) break;
        Take(engine_bytes_.substr(at + 4, size));
        at += 4 + size;
      }
      engine_bytes_.erase(0, at);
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
        WriteActionFiles(reply);
        board_.Answer(ticket, std::move(reply));
        return;
      }
      default:
        return;
    }
  }

  // The worker is gone: its line out (unless it printed it itself), the
  // page told, every open action answered.
  void Ended() {
    if (!running_) return;
    running_ = false;
    const WorkerVerdict& verdict = client_->verdict();
    clean_end_ = client_->CleanEnd();
    if (clean_end_ && stopping_) return;
    // A worker that ended by itself has said why on its own stderr.
    const bool own = verdict.line.empty();
    const std::string line = own ? last_error_ : verdict.line;
    problem_ = line.starts_with("error: ") ? line.substr(7) : line;
    if (!own) PrintErrorLine(line);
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

  WorkerArguments job_;
  uint32_t limit_;
  PreviewBoard& board_;
  std::unique_ptr<WorkerClient> client_;
  bool running_ = false;
  bool clean_end_ = false;
  bool stopping_ = false;
  std::string engine_bytes_;
  bool oversized_ = false;  // a message longer than kMaxEngineMessage came
  ViewReceiver views_;
  PreviewView last_view_;
  std::vector<uint64_t> pending_;
  std::string last_error_;
  std::string problem_;
};

}  // namespace

// Runs in the worker. Actions and ticks share this one thread, so an action is carried out between
// ticks and not during one.
int Preview(const PreviewOptions& options) {
  PreviewPanel panel = ReadPreviewPanel(options);
  SetConsoleCtrlHandler(IgnoreConsoleEvent, TRUE);
  ChannelSink sink;
  const auto engine = MakeModuleEngine(std::move(panel), options.rate, sink);
  engine->Start();
  // Microseconds from tick to tick: a rate of 200 gives 5000.
  const auto period = static_cast<uint64_t>(std::llround(1e6 / options.rate));
  uint64_t next = NowMicroseconds() + period;
  std::string message;
  for (;;) {
    bool quit = false;
    bool any = false;
    // Takes every waiting message before the tick, so an action shows in the next view. A quit
    // leaves the messages behind it unread.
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
      // Sleeps just when no message came, so a run of actions is not slowed by a pause after each.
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
  // The worker is started before the server's thread: starting a Unix
  // program (its sandbox) while that thread waits in Winsock can leave
  // Wine's process stuck on a lock.
  PreviewWorker worker(job, limit_milliseconds, board);
  worker.Start();
  server.Start();
  stopping_board = &board;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  PreviewSay("http://127.0.0.1:" + std::to_string(server.port()) + "/");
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
