/*
 * Turns a command line into the run of one command, in two kinds of process that share one table
 * of commands. In the supervisor, RunCommandLine takes out --timeout and --deadline and looks the
 * command up; help and --version run on the spot, and the rest goes through SuperviseCommand to
 * worker processes. In a worker, RunWorker opens the channel, waits for its request and has
 * RunInWorker look the same name up in the same table and call its run function, then unloads the
 * modules and ends the process. The help printers read that table too, so a command's row is both
 * its documentation and its dispatch. A mistake in the words is reported with exit code 2.
 */
#include "host/commands.h"

// shellapi.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/bench/bench.h"
#include "host/check/check.h"
#include "host/core/calls/watchdog.h"
#include "host/core/panel/host_session.h"
#include "host/core/session/call_guard.h"
#include "host/core/session/call_log.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/core/worker/worker_channel.h"
#include "host/core/worker/worker_request.h"
#include "host/fuzz/fuzz.h"
#include "host/info/info.h"
#include "host/preview/preview.h"
#include "host/preview/preview_routes.h"
#include "host/render/render.h"
#include "host/scenario/scenario.h"
#include "host/scenario/scenario_run.h"
#include "host/supervisor/supervisor.h"

namespace {

// --- the commands' own words --------------------------------------------------

// A word that starts with '-' where a file is expected: an option the
// command does not take ("-" alone and "-x.gau" files must be written ./-x).
std::optional<std::string> UnknownOption(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // The size test comes first, so an empty word is not indexed for its dash and a lone "-"
    // passes as a file name; "-x" and "--x" are both reported.
    if (arg.size() > 1 && arg[0] == '-') return arg;
  }
  return std::nullopt;
}

// Looks for options before it looks for files, so "check --all" is told of the unknown option and
// not that a file is lacking. SuperviseCommand applies the same UnknownOption test when it splits
// the files among workers, and keeps the words together when it finds one, so this message comes
// out once and not once per file.
int RunCheck(const std::vector<std::string>& args) {
  if (const auto option = UnknownOption(args)) {
    return UsageError("check", "check: unknown option " + QuotedWord(*option));
  }
  if (args.empty()) return UsageError("check", "check needs at least one FILE.gau");
  return Check(args);
}

// Takes exactly two words, the file in args[0] and the scenario in args[1]; the order is fixed, as
// Run gets them by position.
int RunScenario(const std::vector<std::string>& args) {
  if (const auto option = UnknownOption(args)) {
    return UsageError("run", "run: unknown option " + QuotedWord(*option));
  }
  if (args.size() != 2) {
    // The count leaves out the command word: "run a.gau" says "got 1 word", and "run" alone says
    // "got 0 words".
    return UsageError("run", "run needs FILE.gau and SCENARIO, got " + std::to_string(args.size()) +
                                 (args.size() == 1 ? " word" : " words"));
  }
  return Run(args[0], args[1]);
}

// Leaves its whole syntax to ParseRenderArguments, which gives either a request or the problem
// text for the usage line. This runs in the worker, so a bad render option is reported from there.
int RunRender(const std::vector<std::string>& args) {
  std::string problem;
  const auto request = ParseRenderArguments(args, problem);
  if (!request) return UsageError("render", problem);
  return Render(*request);
}

// `problem` is read only when the parser gives no options; the exit code is then UsageError's,
// else that of the fuzzer itself.
int RunFuzz(const std::vector<std::string>& args) {
  std::string problem;
  const auto options = ParseFuzzOptions(args, &problem);
  return options ? Fuzz(*options) : UsageError("fuzz", problem);
}

// Has the same shape as RunFuzz: parsed options lead to the run, an empty result to the usage
// line.
int RunBench(const std::vector<std::string>& args) {
  std::string problem;
  const auto options = ParseBenchOptions(args, &problem);
  return options ? Bench(*options) : UsageError("bench", problem);
}

// Reports a parse problem under the name "info", so that the line points the user at "gaugehost
// help info".
int RunInfo(const std::vector<std::string>& args) {
  std::string problem;
  const auto request = ParseInfoArguments(args, problem);
  if (!request) return UsageError("info", problem);
  return Info(*request);
}

// SuperviseCommand puts the same words through ParsePreviewOptions before it serves anything, so a
// mistake made on the command line is already reported there, with no worker started.
int RunPreview(const std::vector<std::string>& args) {
  std::string problem;
  const auto options = ParsePreviewOptions(args, problem);
  return options ? Preview(*options) : UsageError("preview", problem);
}

// Declared ahead of its body because the two need each other: kCommands holds the address of
// RunHelp, and RunHelp reads kCommands through FindCommand and PrintCommandList.
int RunHelp(const std::vector<std::string>& args);

// Refuses further words so that a mistyped command line is not taken for a plain version query.
// "--version --help" does not get this far, as RunCommandLine turns it into help first.
int RunVersion(const std::vector<std::string>& args) {
  if (!args.empty()) return UsageError("version", "--version takes no arguments");
  // GAUGE_VERSION comes from VERSION at the top of the tree.
  std::printf("gaugehost %s\n", GAUGE_VERSION);
  return 0;
}

// Shared by the command list and the help of each command that runs modules. The figures are
// written out by hand: a change to the default limits, or to the decimals ParseSeconds takes, has
// to be made here as well.
constexpr char kTimeoutText[] =
    "--timeout SECONDS, before or after the command word, is how long one call into\n"
    "a module may take before the host stops it (default 5, up to three decimals,\n"
    "0 for no limit).\n"
    "--deadline SECONDS, likewise, is how long the whole command may take (default\n"
    "600, none with --timeout 0; 0 for none; a preview has none).\n";

// The preview's routes as `help preview` lists them: one line each, method,
// path and what it takes or gives, wrapped under the path.
std::string PreviewRoutesText() {
  // Builds the text afresh from the server's route table at each call, so a new route shows up in
  // the help without an edit here. The preview row of kCommands names this function as its
  // more_details, and PrintCommandHelp prints the result straight after the details.
  std::string text;
  for (const Route& route : PreviewRoutes()) {
    char head[64];
    // The head is 2 + 4 + 1 + 17 + 1 = 25 columns wide when method and path fit their fields. A
    // longer path pushes the help text right, and snprintf cuts the head at 63 characters, which
    // keeps `line` shorter than `width` and the subtraction below from wrapping round.
    std::snprintf(head, sizeof head, "  %-4s %-17s ", route.method, route.path);
    std::string line = head;
    std::string help = route.help;
    const size_t width = 78;
    while (line.size() + help.size() > width) {
      // Finds the last space at or before the room left. With a head of 25 columns there is room
      // for 78 - 25 = 53 characters, so a space at index 53 still gives a line of exactly 78.
      size_t cut = help.rfind(' ', width - line.size());
      // A first word too long for the room has no usable space before it: the cut moves to the
      // first space after it, and the line runs past the width. With no space at all the rest is
      // left whole for the final line.
      if (cut == std::string::npos || cut == 0) cut = help.find(' ');
      if (cut == std::string::npos) break;
      text += line + help.substr(0, cut) + "\n";
      // Drops the space along with the text before it, so each round shortens `help` by at least
      // one character and the loop ends.
      help.erase(0, cut + 1);
      // As wide as the head for a path that fits its field, so that continued lines stand under
      // the help text; the two must change together.
      line = std::string(25, ' ');
    }
    text += line + help + "\n";
  }
  return text;
}

// One row per command, filled by position: name, syntax, summary, details, examples, run function,
// process kind, then more_details and judge, both tested for null before use. The order of the
// rows is the order of the command list. In the examples, {modules} and {examples} are filled in
// by Expanded, and PrintExamples tells commands from output by the starts "gaugehost " and "=> ";
// each example line must end in a newline to be printed.
constexpr HostCommand kCommands[] = {
    {"check", "check FILE.gau|PANEL...", "check every record and the file of each module",
     "Prints one line per module: \"FILE: ok\", or one line \"FILE: problem\" for\n"
     "each breach of the rules a panel host relies on. It checks the file (every\n"
     "section whole, relocations whole, exactly the four library imports and the\n"
     "two exports a gauge module has, the version resource), every record the\n"
     "module hands the host and its bitmaps, then loads the module a second time\n"
     "elsewhere in memory, as the simulator may, and checks the records there\n"
     "too. A panel file is checked first: its lines, then every GAUGE against\n"
     "the name its module carries, before anything is said ok; then warnings\n"
     "(\"PANEL:LINE: warning: ...\") of a gauge outside the panel, gauges drawn\n"
     "over each other, a gauge below half its face's size (the smallest that\n"
     "reads) or stretched from its face's proportions; then each module it\n"
     "places, once. A gauge name that differs from its file name only in letter\n"
     "case is a warning too. Warnings leave the exit code alone. Each file is\n"
     "checked in a worker process of its own, the results in the order given.\n"
     "Exit 0 when every file is clean, 1 when one is not, 2 when a file cannot be\n"
     "loaded as a gauge at all (a text file is named as text, with its first\n"
     "line).\n",
     "gaugehost check {modules}/KD_71_RPM_1.gau {modules}/HVRMapswitch1.gau\n"
     "=> {modules}/KD_71_RPM_1.gau: ok\n"
     "=> {modules}/HVRMapswitch1.gau: ok\n",
     RunCheck, CommandProcess::kWorkerPerFile, nullptr, MakeCheckJudge},
    {"run", "run FILE.gau|PANEL SCENARIO",
     "play a scenario on a module or panel and trace every call",
     "A scenario is a text file of one line per step: variable values, services,\n"
     "updates, clicks, and expectations about what the module did\n"
     "(gaugehost help scenario lists them). Every line is read first, and every\n"
     "mistake in it, an instance the panel does not place among them, is listed\n"
     "in one round before anything is played. Then each line is\n"
     "played and traced with every call the module made; the run ends with\n"
     "\"SCENARIO: all N expectations met\" or \"SCENARIO: K of N expectations\n"
     "failed\", and a failing run lists its failed lines last, on stderr\n"
     "(\"failed: SCENARIO:LINE: expected ... but got ...\"). Variables set but\n"
     "never refreshed during the run are named once, on stderr: the gauge never\n"
     "read them. Exit 0 when every expectation is met, 1 when one is not or the\n"
     "module broke the rules of the host while playing, 2 for a file or scenario\n"
     "that cannot be used.\n"
     "\n"
     "On a panel, services and updates act on every instance in file order, or\n"
     "on one written #N (prekill #2); an expectation speaks of the whole panel\n"
     "or of one instance (expect #2 events 0x1020B); clicks take panel pixels.\n"
     "A panel file holds \"panel WIDTH HEIGHT [#RRGGBB]\" once, first, then one\n"
     "line \"gauge FILE GAUGE X Y WIDTH [HEIGHT]\" per placed gauge (FILE relative\n"
     "to the panel file's folder).\n",
     "gaugehost run {modules}/KD_71_RPM_1.gau {examples}/KD_71_RPM_1/tour.scn\n"
     "=> {examples}/KD_71_RPM_1/tour.scn: all 20 expectations met\n"
     "gaugehost run {modules}/HVRMapswitch1.gau {examples}/HVRMapswitch1/clicked.scn\n"
     "=> {examples}/HVRMapswitch1/clicked.scn: all 13 expectations met\n",
     RunScenario, CommandProcess::kWorker, nullptr, MakeRunJudge},
    {"render",
     "render FILE.gau|PANEL [--set TOKEN=VALUE]... [--click X,Y,FLAGS]...\n"
     "       [--handler X,Y,FLAGS]... [--sweep TOKEN=FROM:TO:STEP] [--trace] -o OUT.png",
     "draw what one update of a module or panel shows, as a PNG",
     "Plays preinit, the clicks, one update and prekill, and draws the face with\n"
     "each needle turned as its calibration places the value its callback gave\n"
     "and each icon at the frame its value shows. It prints one line saying what\n"
     "it drew (--trace prints every call first, as run does). For a panel file\n"
     "it draws the whole panel, each face scaled to its drawn size, and says\n"
     "where each gauge lies; clicks then take panel pixels.\n"
     "  --set TOKEN=VALUE      every refresh of variable TOKEN gives VALUE\n"
     "  --click X,Y,FLAGS      a click at face pixel (X, Y), to the click area\n"
     "                         holding it whose mouse flags share a bit with FLAGS\n"
     "  --handler X,Y,FLAGS    the handler of the click area holding (X, Y),\n"
     "                         called with FLAGS whatever the area's flags\n"
     "  --sweep TOKEN=FROM:TO:STEP\n"
     "                         one picture for each value of TOKEN, side by side\n"
     "                         on one sheet, the value and what the gauge showed\n"
     "                         written under each (clicks=FROM:TO:STEP plays the\n"
     "                         clicks that many times instead)\n"
     "The output's name must end in .png. Exit 0 when the picture is written, 1\n"
     "when the module broke the rules of the host, 2 for anything that cannot be\n"
     "used.\n",
     "gaugehost render {modules}/KD_71_RPM_1.gau --set 390=1800 -o rpm.png\n"
     "=> rpm.png: 495 x 503, element 1 (needle) value 2800 at 259.06 degrees\n"
     "gaugehost render {modules}/HVRMapswitch1.gau --click 39,66,0x20000000 -o map-on.png\n"
     "=> map-on.png: 80 x 135, element 1 (icon) value 1 frame 1 (bitmap 0x1201)\n"
     "gaugehost render {modules}/HVRMapswitch1.gau --handler 39,66,0 -o map-off.png\n"
     "=> map-off.png: 80 x 135, element 1 (icon) value 0 frame 0 (bitmap 0x1200)\n"
     "gaugehost render {modules}/KD_71_RPM_1.gau --sweep 390=0:3600:400 -o rpm-sheet.png\n"
     "=> rpm-sheet.png: 2060 x 1705, 10 pictures of 495 x 503, 390=0:3600:400\n",
     RunRender, CommandProcess::kWorker, nullptr, MakeRenderJudge},
    {"fuzz",
     "fuzz [--seed N] [--sequences N] [--length N] [--special-values]\n"
     "       [--reproducer FILE] FILE.gau...",
     "random gauge lives, each step checked against the gauges' own rules",
     "Loads every module into one process and plays random sequences of what a\n"
     "panel may do (instances begun and ended, updates, clicks anywhere, values\n"
     "of every kind on every variable, GaugeSound there or not), comparing after\n"
     "every step each value, frame and call with what the gauge's rules say\n"
     "(seeds N, N+1, ...; by default seed 1, 1000 sequences of 20 steps).\n"
     "--special-values feeds every special value to every variable instead. At\n"
     "the end it prints \"N sequences, M steps, all agree\" and exits 0; at the\n"
     "first disagreement it prints what differed and a short scenario for run\n"
     "that shows it (also into FILE with --reproducer), and exits 1.\n",
     "gaugehost fuzz --sequences 200 {modules}/KD_71_RPM_1.gau {modules}/Q54_oil_pres.gau\n"
     "=> 200 sequences, ... steps, all agree\n",
     RunFuzz, CommandProcess::kWorker},
    {"bench", "bench [--updates N] [--renders N [--png OUT.png]] FILE.gau|PANEL...",
     "full updates per second of each module or panel",
     "Plays, per module, preinit and N full updates (default 20000) with\n"
     "GaugeSound present, and prints one line per module: its updates per second\n"
     "and the module's own instructions per update. For a panel it times N full\n"
     "panel updates, then with --renders M, M pictures of the whole panel (with\n"
     "--png also written to OUT.png).\n",
     "gaugehost bench --updates 2000 {modules}/Q54_Fuel_Pres.gau\n"
     "=> {modules}/Q54_Fuel_Pres.gau: ... updates/s (2000 updates in ... s), ...\n",
     RunBench, CommandProcess::kWorker},
    {"info", "info FILE.gau|PANEL [--json]", "what a designer needs to place and drive a gauge",
     "Prints, read from the module itself, its gauge name, tooltip, face, its\n"
     "elements (bitmaps, sources, positions, calibration with the needle's angle at\n"
     "each point, an icon's frames), click areas and the variables it refreshes;\n"
     "what gaugehost does with each draw flag, mouse flag and cursor code; and for\n"
     "each needle what it shows for its source, asked of its own value callback\n"
     "in a scratch session that reaches no panel: source -> shown -> needle angle\n"
     "-> the figure of our own faces the needle points at (\"28\", \"between 28 and\n"
     "30\", \"-\" for a face not ours) at both ends of the source range over which\n"
     "it is monotone and at each calibration point between. For a panel file,\n"
     "the panel, its gauges with their click areas in panel pixels, then each\n"
     "module once. --json prints the same as one JSON document.\n",
     "gaugehost info {modules}/HVRMapswitch1.gau\n"
     "=> ...HVRMapswitch1...\n",
     RunInfo, CommandProcess::kWorker},
    {"preview", "preview PANEL|FILE.gau... [--port N] [--rate HZ]",
     "the panel live in a browser page on 127.0.0.1",
     "Loads the panel (or the modules, side by side at their own size), plays\n"
     "PreInitialize on every instance and updates them all HZ times a second\n"
     "(default 18), serving a page and its JSON API on 127.0.0.1:N (default a\n"
     "free port). Its first line is the page's address, http://127.0.0.1:PORT/;\n"
     "then one line per refused request, module fault and reload. The page\n"
     "shows the panel as the host draws it, a control for every variable a gauge\n"
     "reads, clicks on the picture, the call log, pause, step, reset and sweeps;\n"
     "a module file that changes on disk is loaded again; a module that faults\n"
     "is frozen and the rest runs on. The modules run in a worker, the server\n"
     "here: a module that ends the worker or hangs is named on the page, which\n"
     "stays up, and Restart starts a new worker. Ctrl-C plays PreKill on every\n"
     "instance, unloads and exits 0.\n"
     "\n"
     "The page's JSON API, on the same address (a request needs Host\n"
     "127.0.0.1:PORT or localhost:PORT; a POST acts only with the header\n"
     "X-Preview-Token holding the token the page carries, from the page's own\n"
     "origin, and answers {\"ok\":true} or an error with its reason). Its routes,\n"
     "from the server's own table:\n",
     "gaugehost preview {modules}/KD_71_RPM_1.gau {modules}/HVRMapswitch1.gau\n"
     "=> http://127.0.0.1:.../\n",
     RunPreview, CommandProcess::kServedWorker, PreviewRoutesText},
    {"help", "help [COMMAND|scenario]", "this list, everything about one command, or scenarios",
     "gaugehost help COMMAND (or gaugehost COMMAND --help) says how to write the\n"
     "command, what it does and what its examples print; gaugehost help scenario\n"
     "lists every scenario line and expectation.\n",
     "gaugehost help run\n"
     "=> usage: gaugehost run FILE.gau|PANEL SCENARIO\n"
     "gaugehost help scenario\n"
     "=>   set TOKEN VALUE\n",
     RunHelp, CommandProcess::kSupervisor},
    {"--version", "--version", "the release version (that of the modules too)", "",
     "gaugehost --version\n"
     "=> gaugehost " GAUGE_VERSION "\n",
     RunVersion, CommandProcess::kSupervisor},
};

// Matches the whole name, letter case included, and gives null for an unknown one. The pointer is
// into the constant table and holds for the life of the process, which the judges in
// SuperviseCommand rely on when they keep a reference to the command.
const HostCommand* FindCommand(const std::string& name) {
  for (const HostCommand& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// --- where the examples' files are ----------------------------------------------

// A path as the user's shell spells it: under Wine, drive Z: is the root of
// the Unix file system.
std::string UserPath(std::string path) {
  // Strips the drive for Z: alone: "Z:\home\me\" becomes "/home/me", while "C:\gauges" keeps its
  // letter and becomes "C:/gauges". The root stays "/", as the last slash is not removed from a
  // path of one character.
  if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':') path.erase(0, 2);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A failed query returns INVALID_FILE_ATTRIBUTES, which has every bit set, the directory bit among
// them; without the first test a missing path would count as a folder.
bool IsFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// `folder` as seen from the current folder: relative below it, else whole.
std::string SeenFromHere(const std::string& folder) {
  char current[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof current, current);
  // When the buffer is too small the call returns the size it needs instead of the length written,
  // so a length that does not fit is taken as an empty path, and the folder is then shown whole.
  const std::string here = UserPath(std::string(current, length < sizeof current ? length : 0));
  const std::string there = UserPath(folder);
  if (there == here) return ".";
  // The slash is part of the comparison so that a folder sharing a beginning does not match: from
  // /a/b, "/a/b/c" becomes "c" but "/a/bc" stays whole.
  if (!here.empty() && there.starts_with(here + "/")) return there.substr(here.size() + 1);
  // The root needs a case of its own, because `here` with a slash added would be "//", which no
  // path below the root starts with.
  if (here == "/" && there.starts_with("/")) return there.substr(1);
  return there;
}

// The folders the examples are printed with, already spelled as seen from the current folder, so
// that a printed command can be pasted into the shell.
struct ExampleFolders {
  std::string modules;
  std::string examples;
  std::string launcher;  // ./gaugehost at the top of the tree
};

// The release archive keeps host/gaugehost.exe beside modules/ and
// examples/; the source tree keeps dist/gaugehost.exe among the modules and
// the examples in release/examples/.
ExampleFolders FindExampleFolders() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  // A returned length that fills the buffer means the path was cut short; it is dropped rather
  // than used in part.
  std::string host(path, length < sizeof path ? length : 0);
  host = host.substr(0, host.find_last_of("\\/"));
  // Two cuts at the last separator: "T\dist\gaugehost.exe" gives "T\dist" for the host and "T" for
  // the top of the tree.
  const std::string top = host.substr(0, host.find_last_of("\\/"));
  // Starts from the source tree's layout; the lines below change to the release archive's wherever
  // its folders exist. The paths keep their backslashes until the end, as IsFolder asks Windows
  // about them and SeenFromHere is what turns them into the user's spelling.
  ExampleFolders folders{.modules = host, .examples = top + "\\release\\examples", .launcher = ""};
  if (IsFolder(top + "\\modules")) folders.modules = top + "\\modules";
  // release\examples wins when both folders exist, so an examples folder at the top is looked for
  // when the first is absent.
  if (!IsFolder(folders.examples) && IsFolder(top + "\\examples")) {
    folders.examples = top + "\\examples";
  }
  const std::string launcher_folder = SeenFromHere(top);
  // The launcher always gets a folder in front, "./gaugehost" from the top of the tree, since a
  // shell looks up a bare name in its search path and not in the current folder.
  return {.modules = SeenFromHere(folders.modules),
          .examples = SeenFromHere(folders.examples),
          .launcher = (launcher_folder == "." ? "." : launcher_folder) + "/gaugehost"};
}

// Works on its own copy of the text and replaces each word wherever it stands; the check command's
// examples, for one, hold {modules} four times.
std::string Expanded(std::string text, const ExampleFolders& folders) {
  for (const auto& [word, folder] :
       {std::pair<std::string, std::string>{"{modules}", folders.modules},
        {"{examples}", folders.examples}}) {
    for (size_t at; (at = text.find(word)) != std::string::npos;)
      text.replace(at, word.size(), folder);
  }
  return text;
}

// --- help ---------------------------------------------------------------------------

void PrintCommandList() {
  std::printf("usage: gaugehost COMMAND [ARGUMENTS]   (gaugehost help COMMAND for more)\n");
  // The name column is 10 wide, which the longest name, "--version" with 9 characters, just fits;
  // a longer one would push its summary out of line.
  for (const HostCommand& command : kCommands) {
    std::printf("  %-10s %s\n", command.name, command.summary);
  }
  std::printf("%s", kTimeoutText);
}

// Reads the examples line by line and prints each by its beginning: "=> " marks what a command
// prints, "gaugehost " a command to type. For a command the word "gaugehost" is skipped but the
// space after it kept, so "gaugehost help run" comes out as "./gaugehost help run" at the top of
// the tree.
void PrintExamples(const HostCommand& command) {
  if (*command.examples == '\0') return;
  const ExampleFolders folders = FindExampleFolders();
  std::printf("\nExamples, from this folder:\n");
  const std::string examples = Expanded(command.examples, folders);
  size_t start = 0;
  // Stops at the last newline, so text after it would not be printed.
  for (size_t end; (end = examples.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = examples.substr(start, end - start);
    if (line.starts_with("=> ")) {
      std::printf("    prints: %s\n", line.c_str() + 3);
    } else if (line.starts_with("gaugehost ")) {
      // The launcher runs the host under Wine.
      std::printf("  %s%s\n", folders.launcher.c_str(), line.c_str() + std::strlen("gaugehost"));
    } else {
      std::printf("  %s\n", line.c_str());
    }
  }
}

// `text` from column `indent`, broken at spaces before column 80.
void PrintWrapped(const std::string& text, size_t indent) {
  // The last column a line may fill, the indent counted in.
  constexpr size_t kWidth = 79;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // The 1 is the space before the word. At indent 6, a line of 70 characters takes a word of 2,
    // as 6 + 70 + 1 + 2 = 79, but not one of 3. An empty line takes any word, so one too long for
    // the width stands on a line of its own instead of looping.
    if (!line.empty() && indent + line.size() + 1 + word.size() > kWidth) {
      // "%*s" with an empty string prints `indent` spaces.
      std::printf("%*s%s\n", static_cast<int>(indent), "", line.c_str());
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  if (!line.empty()) std::printf("%*s%s\n", static_cast<int>(indent), "", line.c_str());
}

// Prints the syntax at column 2 and the wrapped help under it at column 6. It serves both the
// steps and the expectations of a scenario.
void PrintScenarioWords(std::span<const ScenarioWord> words) {
  for (const ScenarioWord& word : words) {
    std::printf("  %s\n", word.syntax);
    // A word without parameters has an example equal to its syntax, and repeating it would tell
    // the reader nothing.
    const bool example_differs = std::strcmp(word.syntax, word.example) != 0;
    PrintWrapped(
        std::string(word.help) + (example_differs ? "; e.g. " + std::string(word.example) : ""), 6);
  }
}

// The steps and expectations come from the scenario code's own lists and follow them; the
// paragraph on values and on #N is written out here and must be kept in step by hand.
void PrintScenarioHelp() {
  std::printf("A scenario holds one line a step; '#' starts a comment. Its lines:\n");
  PrintScenarioWords(ScenarioVerbs());
  std::printf(
      "Expectations, about the most recent action (a failed one is reported and the\n"
      "run goes on):\n");
  PrintScenarioWords(ScenarioExpectations());
  std::printf(
      "Values: a decimal (rounded to the nearest double; one past the largest double\n"
      "or below the smallest is refused: write inf or 0), nan, inf, -inf, or 0x and\n"
      "16 hex digits for the exact bits. An icon of N frames shows the frame its value\n"
      "rounds to, halves up, held within 0..N-1. On a panel, a service, elements,\n"
      "update or expectation written with #N (prekill #2, expect #2 events 0x1020B)\n"
      "acts on or speaks of instance N alone. The release's examples/ folder holds\n"
      "commented tutorials.\n");
}

// Puts the parts in a fixed order: usage, summary, details, text made at run time, the time
// limits, examples. Empty details and a null more_details are passed over.
void PrintCommandHelp(const HostCommand& command) {
  std::printf("usage: gaugehost %s\n%s\n", command.syntax, command.summary);
  if (*command.details != '\0') std::printf("\n%s", command.details);
  if (command.more_details != nullptr) std::printf("%s", command.more_details().c_str());
  // The two commands left out are those that run in the supervisor and call into no module, so a
  // time limit has nothing to act on there.
  if (std::strcmp(command.name, "--version") != 0 && std::strcmp(command.name, "help") != 0) {
    std::printf("\n%s", kTimeoutText);
  }
  PrintExamples(command);
}

// Reached both as the help command and from RunCommandLine, which passes the command's name when
// it finds --help among its words.
int RunHelp(const std::vector<std::string>& args) {
  if (args.empty()) {
    PrintCommandList();
    return 0;
  }
  if (args.size() > 1) return UsageError("help", "help takes one COMMAND at most");
  // Tested before the table because "scenario" is a topic and not a command; a command given that
  // name could not be looked up here.
  if (args[0] == "scenario") {
    PrintScenarioHelp();
    return 0;
  }
  const HostCommand* command = FindCommand(args[0]);
  // "help version" is taken as well as "help --version". This holds for help alone: "gaugehost
  // version" is still an unknown command.
  if (command == nullptr && args[0] == "version") command = FindCommand("--version");
  if (command == nullptr) {
    return UsageError("help", "no command " + QuotedWord(args[0]) +
                                  " (gaugehost help lists them; help scenario for scenarios)");
  }
  PrintCommandHelp(*command);
  return 0;
}

// --- --timeout --------------------------------------------------------------------

// Seconds, with up to three decimals, as milliseconds; at most a day.
std::optional<uint32_t> ParseSeconds(const std::string& text) {
  // Without a point, `point` is npos and substr gives the whole text, so "5" has the whole part
  // "5" and no fraction.
  const size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  // An empty part passes this test, which is why the condition below asks separately for an empty
  // whole part and for a point with nothing after it: ".5" and "5." are both refused, and so is a
  // sign.
  const auto digits = [](const std::string& part) {
    return part.find_first_not_of("0123456789") == std::string::npos;
  };
  // Five digits at most keep stoul from throwing and the product within 32 bits: 99999 * 1000 +
  // 999 is 99,999,999.
  if (whole.empty() || whole.size() > 5 || !digits(whole) || fraction.size() > 3 ||
      !digits(fraction) || (point != std::string::npos && fraction.empty())) {
    return std::nullopt;
  }
  // The fraction is padded to three digits before it is read: "1.5" gives 1000 + 500 = 1500,
  // "0.25" gives 250 and "0.005" gives 5.
  const uint32_t milliseconds =
      static_cast<uint32_t>(std::stoul(whole)) * 1000 +
      (fraction.empty() ? 0 : static_cast<uint32_t>(std::stoul((fraction + "00").substr(0, 3))));
  // The limit itself is allowed: 86400 passes, 86400.001 does not.
  if (milliseconds > 24u * 3600 * 1000) return std::nullopt;
  return milliseconds;
}

// Takes "OPTION SECONDS" out of the arguments, given once at most, before
// or after the command word: `seconds` the value (untouched when the option
// is not given), or false and a problem ("... (seconds, 0 for ZERO)").
bool TakeSeconds(std::vector<std::string>& args, const std::string& option, const char* zero,
                 std::optional<uint32_t>& seconds, std::string& problem) {
  bool given = false;
  for (size_t i = 0; i < args.size();) {
    if (args[i] != option) {
      ++i;
      continue;
    }
    // A second one is refused even when it repeats the same value. `seconds` and `args` have been
    // changed by the first by then, so a caller must drop both on false, as TakeTimeout and
    // TakeDeadline do by returning nothing.
    if (given) {
      problem = option + " given twice";
      return false;
    }
    if (i + 1 == args.size()) {
      problem = option + " needs SECONDS";
      return false;
    }
    // The next word is taken as the value whatever it looks like, so "--timeout check" is a bad
    // value and not a missing one.
    const auto value = ParseSeconds(args[i + 1]);
    if (!value) {
      problem = "bad " + option + " " + QuotedWord(args[i + 1]) + " (seconds, 0 for " + zero + ")";
      return false;
    }
    seconds = value;
    given = true;
    // Takes out the option and its value together and leaves `i` where it is, since the next
    // unread word has moved into that place.
    args.erase(args.begin() + static_cast<ptrdiff_t>(i),
               args.begin() + static_cast<ptrdiff_t>(i) + 2);
  }
  return true;
}

// Takes "--timeout SECONDS" out of the arguments; the limit, or a problem.
std::optional<uint32_t> TakeTimeout(std::vector<std::string>& args, std::string& problem) {
  // Two kinds of nothing must be kept apart here: a limit of 0 is a valid answer meaning no limit,
  // while an empty optional means a problem. Callers therefore test the optional and not the
  // number in it.
  std::optional<uint32_t> limit = kDefaultCallTimeLimitMilliseconds;
  if (!TakeSeconds(args, "--timeout", "no limit", limit, problem)) return std::nullopt;
  return limit;
}

// --- --deadline -------------------------------------------------------------------

// The whole command's deadline when none is given: ten minutes, far past
// any command of the bench, the fuzzer's tests or the mutants' runs (each
// takes seconds), so that it ends only a command something holds.
constexpr uint32_t kDefaultDeadlineMilliseconds = 600 * 1000;

// Takes "--deadline SECONDS" out of the arguments; the deadline (the default
// with a call limit, none without one), or a problem.
std::optional<uint32_t> TakeDeadline(std::vector<std::string>& args, uint32_t time_limit,
                                     std::string& problem) {
  // Someone who lifts the call limit expects long calls, so the default deadline goes with it; a
  // --deadline given by hand replaces either default. That is why the time limit has to be known
  // first.
  std::optional<uint32_t> deadline = time_limit == 0 ? 0 : kDefaultDeadlineMilliseconds;
  if (!TakeSeconds(args, "--deadline", "none", deadline, problem)) return std::nullopt;
  return deadline;
}

// For mistakes made before a command is known, so it points at the general help where UsageError
// points at one command's. It returns the exit code for the caller to pass on.
int TopLevelUsage(const std::string& problem) {
  PrintErrorLine("error: gaugehost: " + problem + "; see gaugehost --help");
  return 2;
}

// --- supervisor and worker ------------------------------------------------------------

// The arguments as the system has them, in UTF-16, for the workers' command
// lines; the narrow ones converted when the two splits disagree.
std::vector<std::wstring> WideArguments(const std::vector<std::string>& narrow) {
  int count = 0;
  wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> wide;
  // The system's split counts the program's name and `narrow` does not, hence the 1. The counts
  // must agree because SuperviseCommand pairs the two lists by index, and a word out of place
  // would send a worker the wrong file.
  if (split != nullptr && count == static_cast<int>(narrow.size()) + 1) {
    wide.assign(split + 1, split + count);
  } else {
    for (const std::string& word : narrow) {
      // One unit more than the bytes, so the size passed is not 0 even for an empty word; 0 would
      // ask for the needed length instead of converting. An empty or unconvertible word gives
      // length 0 and stays in the list as an empty string, which keeps the indexes aligned.
      std::wstring converted(word.size() + 1, L'\0');
      const int length = MultiByteToWideChar(CP_ACP, 0, word.data(), static_cast<int>(word.size()),
                                             converted.data(), static_cast<int>(converted.size()));
      converted.resize(std::max(length, 0));
      wide.push_back(converted);
    }
  }
  // The array is one block owned by the caller; the words were copied into `wide` before it is
  // released.
  if (split != nullptr) LocalFree(split);
  return wide;
}

// Runs a module command in workers (check: one worker per file, the files'
// results in the order given). `given` is the whole command line.
int SuperviseCommand(const HostCommand& command, const std::vector<std::string>& given,
                     const std::vector<std::string>& rest, uint32_t time_limit, uint32_t deadline) {
  // Has to be made from the whole command line, as `wide` is read below with the indexes of
  // `given`.
  const std::vector<std::wstring> wide = WideArguments(given);
  // The words left once --timeout and --deadline and their values are taken
  // out: the supervisor keeps both, and hands the worker its time limit in
  // its request.
  WorkerArguments words;
  bool timeout_taken = false;
  for (size_t i = 0; i < given.size(); ++i) {
    // Finds the options by their narrow spelling and skips the wide words at the same places.
    // "--timeout 2 check a.gau" leaves {check, a.gau}, so words[0] is the command and words[i] is
    // the same word as rest[i - 1].
    const bool timeout = given[i] == "--timeout" && !timeout_taken;
    if ((timeout || given[i] == "--deadline") && i + 1 < given.size()) {
      timeout_taken = timeout_taken || timeout;
      ++i;
      continue;
    }
    words.push_back(wide[i]);
  }
  // preview: the server here, the modules in a worker it starts again on
  // request.
  if (command.process == CommandProcess::kServedWorker) {
    std::string problem;
    // Parsed before a worker exists, so a mistake costs no process start. The deadline is not
    // passed on in this branch: a preview runs until it is stopped.
    const auto options = ParsePreviewOptions(rest, problem);
    if (!options) return UsageError(command.name, problem);
    try {
      return SupervisePreview(*options, words, time_limit);
    } catch (const HostError& error) {
      PrintErrorLine(std::string("error: ") + error.what());
      return 2;
    }
  }
  // check runs each file in a worker of its own; a mistake in its words is
  // said once, by one worker.
  const bool worker_per_file =
      command.process == CommandProcess::kWorkerPerFile && !rest.empty() && !UnknownOption(rest);
  std::vector<SupervisedJob> jobs;
  if (worker_per_file) {
    // Starts at 1 to step over the command word; each job is then a complete "check FILE" command
    // line of its own.
    for (size_t file = 1; file < words.size(); ++file) {
      jobs.push_back({{words[0], words[file]}, nullptr});
      if (command.judge != nullptr) {
        // The path is copied, since the judge outlives this round of the loop, while the command
        // is held by reference into the constant table. command.judge is called when the job's
        // judge is, and not while the jobs are being listed.
        jobs.back().judge = [&command, path = rest[file - 1]] { return command.judge({path}); };
      }
    }
  } else {
    // A single worker gets all the words. For check this happens with no files or with an unknown
    // option, where RunCheck then prints the one usage line.
    jobs.push_back({words, nullptr});
    if (command.judge != nullptr) {
      jobs.back().judge = [&command, rest] { return command.judge(rest); };
    }
  }
  // Text still in this process's buffer would otherwise come out after what the workers print.
  std::fflush(stdout);
  return Supervise(jobs, time_limit, deadline);
}

// The words of a request as the C runtime would have made them of a command
// line: in the system's code page.
std::vector<std::string> NarrowWords(const std::vector<std::wstring>& words) {
  std::vector<std::string> narrow;
  for (const std::wstring& word : words) {
    // The first call asks for the size alone. As the length is passed, no terminating zero is
    // counted, and an empty or failed word gives 0 and stays as an empty string, so the number of
    // words does not change.
    const int size = WideCharToMultiByte(CP_ACP, 0, word.data(), static_cast<int>(word.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<size_t>(std::max(size, 0)), '\0');
    WideCharToMultiByte(CP_ACP, 0, word.data(), static_cast<int>(word.size()), converted.data(),
                        size, nullptr, nullptr);
    narrow.push_back(std::move(converted));
  }
  return narrow;
}

// How long a worker waits for its request: the supervisor writes it before
// the worker starts.
constexpr ULONGLONG kRequestWaitMilliseconds = 10000;

// The command in a worker: the modules' work under the call guard.
int RunInWorker(const WorkerRequest& request) {
  // The run functions take narrow strings, so the request's UTF-16 words are turned back into the
  // form RunCommandLine's callers would have had.
  const std::vector<std::string> args = NarrowWords(request.words);
  const HostCommand* command = args.empty() ? nullptr : FindCommand(args[0]);
  // Help and --version are refused here, since the supervisor runs them itself and no worker is
  // started for them.
  if (command == nullptr || command->process == CommandProcess::kSupervisor) {
    return TopLevelUsage("no module command given");
  }
  // Must come before the command runs, so that the first call into a module is already timed.
  StartWatchdog(request.time_limit_milliseconds, ReportHangAndExit);
  try {
    // The command word is left off, as the run functions expect their arguments alone; `args` is
    // known not to be empty, because FindCommand was reached.
    return command->run({args.begin() + 1, args.end()});
  } catch (const ModuleStopped&) {
    // Its lines are out; the modules' teardown must not run.
    ExitHost(1);
  } catch (const HostError& error) {
    // A HostError carries a message meant for the user and is printed as it is; other exceptions
    // get the program's name in front. Both return 2 instead of leaving the process, so RunWorker
    // still goes on to unload the modules.
    PrintErrorLine(std::string("error: ") + error.what());
    return 2;
  } catch (const std::exception& error) {
    PrintErrorLine(std::string("error: gaugehost: ") + error.what());
    return 2;
  }
}

}  // namespace

// A view of the constant table, which holds for the life of the process; nothing is copied.
std::span<const HostCommand> HostCommands() { return kCommands; }

// Returns the exit code 2 so that a command can report and leave in one return statement.
// `command` must be a name that help knows, since the line tells the user to type it.
int UsageError(const std::string& command, const std::string& problem) {
  PrintErrorLine("error: gaugehost: " + problem + "; see gaugehost help " + command);
  return 2;
}

int RunCommandLine(std::vector<std::string> given) {
  // `given` is kept whole beside the edited copy, because SuperviseCommand matches it word by word
  // with the system's own command line.
  std::vector<std::string> args = given;
  std::string timeout_problem;
  const auto time_limit = TakeTimeout(args, timeout_problem);
  if (!time_limit) return TopLevelUsage(timeout_problem);
  // Comes after the timeout, since the default deadline depends on whether there is a call limit.
  const auto deadline = TakeDeadline(args, *time_limit, timeout_problem);
  if (!deadline) return TopLevelUsage(timeout_problem);
  if (args.empty()) return TopLevelUsage("no command given");
  // Makes the option a plain help command, so "gaugehost --help run" works like "gaugehost help
  // run".
  if (args[0] == "--help" || args[0] == "-h") args[0] = "help";
  const HostCommand* command = FindCommand(args[0]);
  if (command == nullptr) return TopLevelUsage("unknown command " + QuotedWord(args[0]));
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  // `gaugehost COMMAND --help` is `gaugehost help COMMAND`.
  for (const std::string& arg : rest) {
    // Wins over whatever else is in the words, wherever it stands, so help is given even when the
    // rest would be a usage error.
    if (arg == "--help" || arg == "-h") return RunHelp({command->name});
  }
  // The time limits are checked for these commands too, but have no effect on them.
  if (command->process == CommandProcess::kSupervisor) return command->run(rest);
  return SuperviseCommand(*command, given, rest, *time_limit, *deadline);
}

// The whole life of a worker process. Each path ends in ExitHost and none hands a code back to the
// caller, so the exit code is settled here.
void RunWorker(const std::vector<std::string>& args) {
  // The size is tested before args[1] and args[2] are read; these two name the channel, and
  // nothing else can be received until it is open.
  if (args.size() < 3 || !OpenWorkerChannel(args[1], args[2])) {
    TopLevelUsage("a worker needs the channel its supervisor gives it");
    ExitHost(2);
  }
  // Done before the request is read, and so before a module can be loaded and fault.
  InstallFaultReport();
  // Its work is its first request; the words after the channel on its
  // command line are for the process list alone.
  std::string first;
  // The loop tries the channel before it looks at the clock, so a message already there is taken
  // without a sleep; otherwise it asks again about every millisecond for ten seconds.
  const ULONGLONG until = GetTickCount64() + kRequestWaitMilliseconds;
  while (!ChannelTakeMessage(&first) && GetTickCount64() < until) Sleep(1);
  const auto request = ReadWorkerRequest(first);
  if (!request) {
    TopLevelUsage("a worker needs the request its supervisor gives it");
    ExitHost(2);
  }
  // May not return: when a module was stopped, RunInWorker ends the process itself with code 1,
  // and the unloading below is skipped.
  int code = RunInWorker(*request);
  // Once a module stopped a call, its lines are out and it is left alone.
  if (!ModuleStoppedACall() && (!NoModuleThreadRunning() || !AddressSpaceLeft())) ExitHost(1);
  try {
    // Every module's entry point at unload runs under the guard, in a
    // session of its own: the command's own is closed.
    HostSession session;
    // Runs inside the try because a module can also be stopped while it unloads. `session` has to
    // stay alive across this call and is closed when the block ends.
    UnloadEveryModule();
    // The larger code is kept, so a module left loaded turns a 0 into 1 but does not hide a 2 from
    // the command.
    if (!NoModuleLeftLoaded()) code = std::max(code, 1);
  } catch (const ModuleStopped&) {
    // Set outright and not by max: a module stopped at unload gives 1 even if the command had
    // returned 2.
    code = 1;
  } catch (const HostError& error) {
    PrintErrorLine(std::string("error: ") + error.what());
    code = std::max(code, 2);
  }
  ExitHost(code);
}
