#include "host/preview/preview.h"

#include <windows.h>

#include <cmath>

#include "host/core/host_error.h"
#include "host/core/panel_file.h"
#include "host/core/value_text.h"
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

int Preview(const PreviewOptions& options) {
  // A panel file is judged whole before anything is loaded or served.
  PreviewPanel panel;
  if (options.modules.size() == 1 && IsPanelFile(options.modules.front())) {
    PanelFile file = ReadPanelFile(options.modules.front());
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
  PreviewBoard board;
  PreviewServer server(board);
  std::string problem;
  if (!server.Listen(options.port, problem)) {
    throw HostError("preview",
                    "cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + problem);
  }
  // The server's thread starts before any module is loaded, so no module
  // hears of it (a thread started later is announced to every DllMain).
  server.Start();
  stopping_board = &board;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  PreviewSay("http://127.0.0.1:" + std::to_string(server.port()) + "/");

  const auto engine = MakeModuleEngine(std::move(panel), options.rate, board);
  engine->Start();

  const auto period = static_cast<uint64_t>(std::llround(1e6 / options.rate));
  uint64_t next = NowMicroseconds() + period;
  while (!board.Stopping()) {
    const uint64_t now = NowMicroseconds();
    const uint32_t wait = now >= next ? 0 : static_cast<uint32_t>((next - now + 999) / 1000);
    for (const auto& [ticket, action] : board.TakeActions(wait)) {
      board.Answer(ticket, engine->Act(action));
    }
    if (NowMicroseconds() < next) continue;
    engine->Tick();
    next += period;
    // Behind by more than a tick (a slow machine, a debugger): no rush to
    // catch up, the clock starts again from now.
    if (NowMicroseconds() > next + period) next = NowMicroseconds() + period;
  }
  engine->Stop();
  server.Stop();
  PreviewSay("stopped: PreKill played on every instance, every module unloaded");
  return 0;
}
