// gaugehost: the substitute panel host. Loads gauge modules the way the
// simulator does, checks their records against the gauge rules, and plays
// scenarios on them, tracing every call in both directions.
// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/bench/bench.h"
#include "host/check/check.h"
#include "host/core/call_guard.h"
#include "host/core/call_log.h"
#include "host/core/host_error.h"
#include "host/core/host_session.h"
#include "host/core/value_text.h"
#include "host/core/watchdog.h"
#include "host/core/worker_channel.h"
#include "host/fuzz/fuzz.h"
#include "host/info/info.h"
#include "host/preview/preview.h"
#include "host/render/render.h"
#include "host/scenario/scenario_run.h"
#include "host/supervisor/supervisor.h"

namespace {

constexpr char kHelp[] = R"(usage:
  gaugehost check FILE.gau|PANEL...  check every record of each module
  gaugehost run FILE.gau|PANEL SCENARIO
                                     play a scenario and trace every call
  gaugehost render FILE.gau|PANEL [--set TOKEN=VALUE]... [--click X,Y,FLAGS]... -o OUT.png
                                     draw what one update shows, as a PNG
  gaugehost fuzz [--seed N] [--sequences N] [--length N] [--special-values]
                 [--reproducer FILE] FILE.gau...
                                     random life sequences checked against the model
  gaugehost bench [--updates N] [--renders N [--png OUT.png]] FILE.gau|PANEL...
                                     full updates per second of each module or panel
  gaugehost info FILE.gau|PANEL [--json]
                                     what a designer needs to place and drive a gauge
  gaugehost preview PANEL|FILE.gau... [--port N] [--rate HZ]
                                     the panel live in a browser page on 127.0.0.1
  gaugehost --help                   this text
  gaugehost --version                the release version (that of the modules too)
check, run, render, fuzz and bench take --timeout SECONDS before or after
the command word: the time one call into a module may take (default 5, up
to three decimals, 0 for no limit).

check prints one line "FILE: problem" for each breach of the gauge rules,
or "FILE: ok"; exit 0 when every file is clean, 1 when one is not, 2 when a
file cannot be loaded as a gauge (a 64-bit module, an entry point that
fails or faults, no Linkage). It checks the file (every section whole,
relocations whole), the records and bitmaps, the imports (exactly
LoadLibraryA, GetModuleHandleA, GetProcAddress and FreeLibrary of
KERNEL32), the exports (exactly Linkage and ImportTable, both data) and the
version resource (one, in US English, file and product version 1.0.0.0);
then it loads the module again with the range it first had reserved, so
that the loader must move it, and checks the records and bitmaps there too
("loaded at ADDRESS instead of ADDRESS: problem"). A module without
relocations, or with damaged ones, is a breach: it can load only at its
preferred base. Each module is unloaded after its check, so naming a file
twice checks it twice from the file.

run and render refuse a module whose records the host cannot follow: a
record, list or text that is not inside the module (an element, a child
list, the mouse list, the gauge name, a tooltip's text or arguments, a
failure list), a calibration count outside 2 to 10 or a table shorter than
its count, a gauge list that is not one gauge and its null. They print one
line "error: FILE: not a gauge: problem" for each (the lines check prints
for them) and exit 2, as for any file that cannot be used. Breaches of the
other rules (a name unlike the file's, flags, bitmaps, imports, exports,
the version resource, relocations) are check's to report (exit 1); run and
render play such a module.

A file name may be relative or absolute, with forward or back slashes and
spaces; a trailing dot is dropped as the system drops it (X.gau. is X.gau)
and a name without extension is that file. In messages, every byte of what
you wrote outside printable ASCII shows as \xHH, and a word longer than 60
characters (a name longer than 260) shows cut, with its length.

A scenario holds one command a line; '#' starts a comment (but "#N", a
'#' and digits, names a panel's instance). Commands:
  sound present          GaugeSound is our counting test library
  sound no-terminate     GaugeSound has no TerminateSounds
  sound absent           GaugeSound cannot be found (the default)
  sound system           the system's normal library search
  host-load-sound        the host itself takes a reference to GaugeSound
  host-free-sound        and gives it back
  set 390 1800           every refresh of token 390 now writes 1800
  set 390 nan            also: inf, -inf, 0x7FF8000000000000 (exact bits);
                         a decimal is rounded to the nearest double, but one
                         past the largest (1e999) or not 0 yet below the
                         smallest (1e-400) is refused as out of range: write
                         inf or 0 for those
  preinit                service 4
  preupdate              service 6
  elements               refresh each element's source, call its callback;
                         an icon shows the frame its value rounds to (below)
  predraw                service 10
  prekill                service 12
  update                 preupdate, elements, predraw
  service -1             any service id (decimal, 0x hex or negative)
  click 250 250 0x20     the first click area holding the point whose flags
                         share a bit with 0x20
  handler 250 250 0      the first click area holding the point, any flags
Expectations, about the most recent action:
  expect calls GetModuleHandleA:found RefreshVariable:700 TriggerEvent:0x10210:0
                                        every call the module made, in order
                                        (or: expect calls none)
  expect refresh 700 390 60 0 2 73      (or: expect refresh none)
  expect events 0x10210 66065:0         (or: expect events none)
  expect value 1400                     (compared as bit patterns)
  expect frame 1
  expect result 0
  expect library GetModuleHandleA:found GetProcAddress:found TerminateSounds FreeLibrary
  expect nothing
  expect references 1                   GaugeSound references the module holds
  expect loaded yes                     GaugeSound is in the process
  expect terminate-count 2              TerminateSounds calls so far
  expect violations 0                   FreeLibrary calls beyond its references
run exits 0 when every expectation is met, 1 when one is not or the module
broke the host binding, 2 for a file or scenario that cannot be used.

An icon of N frames shows, for its callback's value, the frame the value
rounds to, halves up (0.5 shows frame 1), held within 0..N-1: NaN, -0 and
everything below 0.5 show frame 0, infinity the last frame. run and render
choose frames alike.

render plays preinit, each --click (found as `click` finds it), one update
with every --set value answering each refresh of its token (VALUE as in
`set`), then prekill; it draws the face, each needle turned to the angle its
calibration gives the callback's value, each icon at the frame its value
shows (pure black transparent), writes OUT.png, and after the calls (traced
as run traces them) prints one line:
  OUT.png: 495 x 503, element 1 (needle) value 2800 at 259.06 degrees
Angles are clockwise from 3 o'clock. Exit 0 when the picture is written, 1
when the module broke the host binding, 2 for anything that cannot be used.

fuzz loads every module into one process and plays sequences of host
actions over them (seeds N, N+1, ...; by default seed 1, 1000 sequences of
20 steps): instances begun and ended (preinit and prekill, the only services
4 and 12), other
services with any id, updates, clicks anywhere with any flags, values on
every variable (NaNs, infinities, zeros, denormals, the largest doubles,
values around every bound), GaugeSound present, absent, without
TerminateSounds, held by the host or by another module, and modules unloaded
and loaded again. After every step it compares values (bit for bit), frames,
every call the module made in order (library calls, refreshes, events) and
GaugeSound references (the host's counts and the loader's own list) with the
reference model. Every instance dies at the
end of its sequence; the next one starts where it left the process, so a run
repeats whole from its first seed. --special-values instead feeds every
special and edge value to every variable, alone and in pairs. At the end it
prints
  1000 sequences, 30412 steps, all agree
and exits 0. At the first disagreement it stops, prints what differed, the
command that repeats the run and a shrunk scenario for `run` that shows it
(also written to FILE with --reproducer; when FILE cannot be written, one
line "error: FILE: why, so the reproducer printed above is not written
there"), and exits 1. It needs the test libraries beside the host
(sound/present, sound/no-terminate).

bench plays, per module, preinit and then N full updates (preupdate,
elements, predraw; default 20000) with GaugeSound loaded, timed with
QueryPerformanceCounter, and prints one line per module:
  FILE.gau: 41234 updates/s (20000 updates in 0.485 s)
For a panel it times N full panel updates (every instance's preupdate,
elements and predraw), then with --renders M, M pictures of the whole
panel drawn to pixels, and with --png also M drawn and written to OUT.png:
  PANEL: 11 gauges, 5400 panel updates/s (...), 74 renders/s (...), ...

info prints, for a module (or each module of a panel, once), what a
designer needs to place and drive its gauge: gauge name, tooltip text and
arguments, face size and bitmap, each element (kind, bitmaps, position on
the face, a needle's pivot, source variable, draw flags), each calibration
point as value -> face point with the needle's angle there (clockwise from
3 o'clock), an icon's frames, the click areas (box, mouse flags, cursor),
and the variables one update refreshes, in order. --json prints the same
as one JSON document.

A panel file (told from a module by its content) places gauges:
  panel WIDTH HEIGHT [#RRGGBB]           once, first; background default #000000
  gauge FILE GAUGE X Y WIDTH [HEIGHT]    one line per placed gauge
UTF-8 text, '#' starts a comment, FILE relative to the panel file's folder
or absolute ("in quotes" with spaces), GAUGE the name the module's records
carry; X, Y the top-left corner in panel pixels (partly outside is drawn
clipped); without HEIGHT, WIDTH x face height / face width, rounded. A
mistake is refused before anything is loaded, one line "FILE:LINE: what is
wrong" each, exit 2. Instances are numbered 1, 2, ... in file order; each
module is loaded once and all its instances share its state; one table of
variables answers every gauge. In a run, update, preinit, preupdate,
elements, predraw, prekill and service N act on every instance in file
order, or on one written "#N" (prekill #2); an expectation speaks of the
whole panel in order, or of one instance with "#N" (expect #2 events
0x1020B); click and handler take panel pixels: the topmost gauge whose drawn
rectangle holds the point takes it, at face pixel floor((X - x) x face
width / WIDTH) (likewise y). Every traced line names its instance
("#2 KD_71_RPM_1"). render draws the whole panel, each face scaled to its
drawn size (exactly the single picture at 1:1); check checks the panel
file, then each module it places once.

Every call into a module (its entry point at load included) runs under one
guard. When the module faults (a stack overflow included), does not return
within the time limit, ends the process (ExitProcess, exit, ...), or breaks
the calling contract (the stack, ebx, esi, edi, ebp, the direction flag,
the x87 stack, the x87 control word, MXCSR, the exception handler chain) or
the host's panel table, the host prints what it traced so far and one line
per problem on stderr:
  error: FILE.gau: the module faulted (exception 0xC00000FD, stack overflow) during WHAT
  error: FILE.gau: the module did not return within 5 s during WHAT
  error: FILE.gau: the module ended the process (ExitProcess 0) during WHAT
  error: FILE.gau: the module left the direction flag set during WHAT
where WHAT is what the host was doing ("service 6 (preupdate) at scenario
line 4", "the value callback of element 1 while rendering", "its entry point
(DllMain) at load"), and exits 1; run first prints its summary
  SCENARIO: stopped at line 4: the module faulted; 2 of 5 expectations checked, none failed
and check goes on with the next file.

The modules run in a worker process (this program, started by itself):
exit 0 only when the worker ends by itself with its verdict, every module
unloaded under the guard; a worker that ends any other way, or that a call
(or a module's thread holding the host's) keeps past the limit and 3 s
more, is named after the module:
  error: FILE.gau: the module ended the worker process (exit code 0) during WHAT
check runs each file in a worker of its own, in parallel, the results in
the order given. A device (NUL, CON, COM1, /dev/zero, ...) or a pipe is
refused as module, scenario and output; so is a scenario line longer than
1048576 bytes.

preview loads the panel (or the modules, side by side at their own size),
plays PreInitialize on every instance and updates them all HZ times a second
(default 18), serving a page and its JSON API on 127.0.0.1:N (default a free
port). Its first line is the page's address, http://127.0.0.1:PORT/; then
one line per refused request, module fault and reload. The page shows the
panel as the host draws it, a control for every variable a gauge reads,
clicks on the picture, the call log, pause, step, reset and sweeps; a module
file that changes on disk is loaded again; a module that faults is frozen
and the rest runs on. The modules run in a worker, the server here: a
module that ends the worker or hangs is named on the page, which stays up,
and Restart starts a new worker. Ctrl-C plays PreKill on every instance,
unloads and exits 0. README: "The live preview".

Examples:
  gaugehost check dist/KD_71_RPM_1.gau dist/HVRMapswitch1.gau
  gaugehost run dist/KD_71_RPM_1.gau tests/scenarios/KD_71_RPM_1/front_engine_events.scn
  gaugehost render dist/KD_71_RPM_1.gau --set 390=1800 -o rpm.png
  gaugehost render dist/HVRMapswitch1.gau --click 39,66,0x20000000 -o map-on.png
  gaugehost fuzz --seed 1 --sequences 500 dist/KD_71_RPM_1.gau dist/Q54_oil_pres.gau
  gaugehost bench --updates 50000 dist/Q54_Fuel_Pres.gau
  gaugehost info --json dist/KD_71_RPM_1.gau
  gaugehost render examples/all-gauges.panel --set 390=1800 -o panel.png
)";

int Usage(const std::string& problem) {
  PrintErrorLine("error: gaugehost: " + problem + "; see gaugehost --help");
  return 2;
}

// Seconds, with up to three decimals, as milliseconds; at most a day.
std::optional<uint32_t> ParseSeconds(const std::string& text) {
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  const auto digits = [](const std::string& part) {
    return part.find_first_not_of("0123456789") == std::string::npos;
  };
  if (whole.empty() || whole.size() > 5 || !digits(whole) || fraction.size() > 3 ||
      !digits(fraction) || (point != std::string::npos && fraction.empty())) {
    return std::nullopt;
  }
  const uint32_t milliseconds =
      static_cast<uint32_t>(std::stoul(whole)) * 1000 +
      (fraction.empty() ? 0 : static_cast<uint32_t>(std::stoul((fraction + "00").substr(0, 3))));
  if (milliseconds > 24u * 3600 * 1000) return std::nullopt;
  return milliseconds;
}

// Takes "--timeout SECONDS" out of the arguments; the limit, or a problem.
std::optional<uint32_t> TakeTimeout(std::vector<std::string>& args, std::string& problem) {
  uint32_t limit = kDefaultCallTimeLimitMilliseconds;
  bool given = false;
  for (size_t i = 0; i < args.size();) {
    if (args[i] != "--timeout") {
      ++i;
      continue;
    }
    if (given) {
      problem = "--timeout given twice";
      return std::nullopt;
    }
    if (i + 1 == args.size()) {
      problem = "--timeout needs SECONDS";
      return std::nullopt;
    }
    const auto seconds = ParseSeconds(args[i + 1]);
    if (!seconds) {
      problem = "bad --timeout " + QuotedWord(args[i + 1]) + " (seconds, 0 for no limit)";
      return std::nullopt;
    }
    limit = *seconds;
    given = true;
    args.erase(args.begin() + static_cast<ptrdiff_t>(i),
               args.begin() + static_cast<ptrdiff_t>(i) + 2);
  }
  return limit;
}

// The commands a worker runs; the supervisor hands every module command on.
bool IsModuleCommand(const std::string& command) {
  return command == "check" || command == "run" || command == "render" || command == "fuzz" ||
         command == "bench" || command == "info" || command == "preview";
}

// The command in a worker: the modules' work under the call guard.
int RunCommand(std::vector<std::string> args) {
  std::string timeout_problem;
  const auto time_limit = TakeTimeout(args, timeout_problem);
  if (!time_limit) return Usage(timeout_problem);
  if (args.empty() || !IsModuleCommand(args[0])) return Usage("no module command given");
  const std::string& command = args[0];
  StartWatchdog(*time_limit, ReportHangAndExit);
  try {
    if (command == "check") {
      if (args.size() < 2) return Usage("check needs at least one FILE.gau");
      return Check({args.begin() + 1, args.end()});
    }
    if (command == "run") {
      if (args.size() != 3) return Usage("run needs FILE.gau and SCENARIO");
      return Run(args[1], args[2]);
    }
    if (command == "fuzz" || command == "bench") {
      std::string problem;
      const std::vector<std::string> words(args.begin() + 1, args.end());
      if (command == "bench") {
        const auto options = ParseBenchOptions(words, &problem);
        return options ? Bench(*options) : Usage(problem);
      }
      const auto options = ParseFuzzOptions(words, &problem);
      return options ? Fuzz(*options) : Usage(problem);
    }
    if (command == "preview") {
      std::string problem;
      const auto options = ParsePreviewOptions({args.begin() + 1, args.end()}, problem);
      if (!options) return Usage(problem);
      return Preview(*options);
    }
    if (command == "info") {
      std::string problem;
      const auto request = ParseInfoArguments({args.begin() + 1, args.end()}, problem);
      if (!request) return Usage(problem);
      return Info(*request);
    }
    std::string problem;
    const auto request = ParseRenderArguments({args.begin() + 1, args.end()}, problem);
    if (!request) return Usage(problem);
    return Render(*request);
  } catch (const ModuleStopped&) {
    // Its lines are out; the modules' teardown must not run.
    ExitHost(1);
  } catch (const HostError& error) {
    PrintErrorLine(std::string("error: ") + error.what());
    return 2;
  } catch (const std::exception& error) {
    PrintErrorLine(std::string("error: gaugehost: ") + error.what());
    return 2;
  }
}

// A worker: `--worker CHANNEL ARGUMENTS...`. It never returns: it ends
// itself with its verdict once every module it loaded is unloaded under the
// guard (or a module stopped a call, whose code is then left alone).
[[noreturn]] void Work(const std::vector<std::string>& args) {
  if (args.size() < 2 || !OpenWorkerChannel(args[1])) {
    Usage("a worker needs the channel its supervisor made");
    ExitHost(2);
  }
  InstallFaultReport();
  int code = RunCommand({args.begin() + 2, args.end()});
  // Once a module stopped a call, its lines are out and it is left alone.
  if (!ModuleStoppedACall() && (!NoModuleThreadRunning() || !AddressSpaceLeft())) ExitHost(1);
  try {
    // Every module's entry point at unload runs under the guard, in a
    // session of its own: the command's own is closed.
    HostSession session;
    UnloadEveryModule();
  } catch (const ModuleStopped&) {
    code = 1;
  } catch (const HostError& error) {
    PrintErrorLine(std::string("error: ") + error.what());
    code = std::max(code, 2);
  }
  ExitHost(code);
}

// The arguments as the system has them, in UTF-16, for the workers' command
// lines; the narrow ones converted when the two splits disagree.
std::vector<std::wstring> WideArguments(const std::vector<std::string>& narrow) {
  int count = 0;
  wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> wide;
  if (split != nullptr && count == static_cast<int>(narrow.size()) + 1) {
    wide.assign(split + 1, split + count);
  } else {
    for (const std::string& word : narrow) {
      std::wstring converted(word.size() + 1, L'\0');
      const int length = MultiByteToWideChar(CP_ACP, 0, word.data(), static_cast<int>(word.size()),
                                             converted.data(), static_cast<int>(converted.size()));
      converted.resize(std::max(length, 0));
      wide.push_back(converted);
    }
  }
  if (split != nullptr) LocalFree(split);
  return wide;
}

// The supervisor: parses the command, then runs it in workers (check: one
// worker per file, the files' results in the order given).
int SuperviseCommand(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  std::string timeout_problem;
  const auto time_limit = TakeTimeout(args, timeout_problem);
  if (!time_limit) return Usage(timeout_problem);
  if (args.empty()) return Usage("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // GAUGE_VERSION comes from VERSION at the top of the tree.
  if (command == "--version") {
    std::printf("gaugehost %s\n", GAUGE_VERSION);
    return 0;
  }
  if (!IsModuleCommand(command)) return Usage("unknown command " + QuotedWord(command));
  const std::vector<std::wstring> wide = WideArguments(given);
  // The words left once --timeout and its value are taken out, and those two.
  WorkerArguments timeout_words;
  WorkerArguments words;
  for (size_t i = 0; i < given.size(); ++i) {
    if (given[i] == "--timeout" && i + 1 < given.size() && timeout_words.empty()) {
      timeout_words = {wide[i], wide[i + 1]};
      ++i;
      continue;
    }
    words.push_back(wide[i]);
  }
  // preview: the server here, the modules in a worker it starts again on
  // request.
  if (command == "preview") {
    std::string problem;
    const auto options = ParsePreviewOptions({args.begin() + 1, args.end()}, problem);
    if (!options) return Usage(problem);
    WorkerArguments job = timeout_words;
    job.insert(job.end(), words.begin(), words.end());
    try {
      return SupervisePreview(*options, job, *time_limit);
    } catch (const HostError& error) {
      PrintErrorLine(std::string("error: ") + error.what());
      return 2;
    }
  }
  std::vector<WorkerArguments> jobs;
  if (command == "check" && words.size() >= 2) {
    for (size_t file = 1; file < words.size(); ++file) {
      WorkerArguments job = timeout_words;
      job.push_back(words[0]);
      job.push_back(words[file]);
      jobs.push_back(job);
    }
  } else {
    WorkerArguments job = timeout_words;
    job.insert(job.end(), words.begin(), words.end());
    jobs.push_back(job);
  }
  std::fflush(stdout);
  return Supervise(jobs, *time_limit);
}

}  // namespace

int main(int argc, char** argv) {
  SetUpHostOutput();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == kWorkerMode) Work(args);
  return SuperviseCommand(args);
}
