/*
 * Plays a scenario's commands in order on one module or panel and answers each expectation with
 * what was seen. Run gathers the mistakes of both input files before a session exists, then a
 * Player performs the commands and sends its answers to the supervisor, or to its own RunJudge
 * when no supervisor takes them. WantedOf turns the same scenario into what each expectation
 * wants, for the Player's judge and for the one MakeRunJudge builds. The words WantedOf and
 * Player::Expect write for a kind of expectation therefore have to change together.
 */
#include "host/scenario/scenario_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "host/core/panel/gauge_panel.h"
#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_file.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/session/call_guard.h"
#include "host/core/session/call_log.h"
#include "host/core/session/session_reports.h"
#include "host/core/session/sound_control.h"
#include "host/core/text/host_error.h"
#include "host/core/text/packed_fields.h"
#include "host/core/text/value_text.h"
#include "host/scenario/run_judge.h"
#include "host/scenario/scenario.h"

namespace {

// The bit pattern stands beside the decimal because an expectation without a tolerance is met bit
// for bit.
std::string ValueText(FLOAT64 value) {
  return ShortestDecimal(value) + " (" + BitPattern(value) + ")";
}

// The buffer holds 16 hexadecimal digits and the terminating null; 1.0 becomes "3FF0000000000000".
// The memcpy reads the double's representation without breaking the aliasing rules.
std::string BitsText(double value) {
  uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(bits));
  return text;
}

// Spelled, Same and Decimal are handed to ListText as the way to spell one item; Same serves lists
// whose items are text already.
std::string Spelled(const ModuleCall& call) { return call.Spelled(); }
std::string Same(const std::string& text) { return text; }
std::string Decimal(VariableToken token) { return std::to_string(token); }

// Everything an action made happen, for "expect nothing" to show.
std::string EverythingText(const ActionRecord& record) {
  // Parts are added just for what the record holds. With no part the result is "nothing", the very
  // text WantedOf expects for kNothing.
  std::vector<std::string> parts;
  if (!record.calls.empty()) parts.push_back("calls " + ListText(record.calls, Spelled));
  if (record.value) parts.push_back("value " + ValueText(*record.value));
  if (record.click_result) parts.push_back("result " + std::to_string(*record.click_result));
  return parts.empty() ? "nothing" : ListText(parts, Same);
}

// How an expectation's "got" shows a list: on a panel, the whole panel's
// list is shown instance by instance.
template <class Items>
std::string GotList(const GaugePanel& panel, uint32_t only, Items items) {
  // A lone module, or one chosen instance, has a single record and needs no tags.
  if (!panel.is_panel() || only != kEveryInstance) return items(panel.Record(only));
  std::string text;
  for (const PanelInstance& instance : panel.instances()) {
    const std::string list = items(panel.Record(instance.number));
    // Instances with an empty list are left out, so if "#1 A" gives "none" and "#2 B" gives "7",
    // the text is "#2 B 7". When no instance adds anything, the result is "none" again, as for a
    // single record.
    if (list == "none") continue;
    text += (text.empty() ? "" : ", ") + instance.tag + " " + list;
  }
  return text.empty() ? "none" : text;
}

// What each expectation of `scenario` wants; `tags` are a panel's
// instances' ("#2 KD_71_RPM_1"), none for a lone module.
std::vector<ExpectationWanted> WantedOf(const Scenario& scenario,
                                        const std::vector<std::string>& tags) {
  using Compare = ExpectationWanted::Compare;
  // Entries follow the order of the scenario's expectations, and each carries its line number,
  // which Expect sends with its answer too.
  std::vector<ExpectationWanted> wanted;
  for (const ScenarioCommand& command : scenario.commands) {
    if (command.kind != CommandKind::kExpect) continue;
    ExpectationWanted want;
    want.line = command.line;
    // Fills in a list expectation: the bare items for comparing and the items behind their word
    // for showing. One refresh token 5 gives the list "5" and the text "refresh 5".
    const auto list = [&](const std::string& word, const std::string& items) {
      want.compare = Compare::kList;
      want.list = items;
      want.expected = word + " " + items;
    };
    switch (command.expect) {
      case ExpectKind::kCalls:
        list("calls", ListText(command.calls, Same));
        break;
      case ExpectKind::kRefresh:
        list("refresh", ListText(command.tokens, Decimal));
        break;
      case ExpectKind::kEvents:
        list("events", ListText(command.events, EventText));
        break;
      case ExpectKind::kLibrary:
        list("library", ListText(command.calls, Same));
        break;
      case ExpectKind::kValue:
        want.value = command.value;
        // A tolerance selects the comparison within a range and is shown after "~"; without one
        // the text shows the bits that have to match.
        if (command.tolerance) {
          want.compare = Compare::kValueWithin;
          want.tolerance = *command.tolerance;
          want.expected = "value " + ShortestDecimal(command.value) + " ~" +
                          ShortestDecimal(*command.tolerance);
        } else {
          want.compare = Compare::kValue;
          want.expected = "value " + ValueText(command.value);
        }
        break;
      case ExpectKind::kFrame:
        // The remaining kinds set just the expected text and leave `compare` at its default.
        // Expect spells its answers in the same form, "frame 3" for the number 3.
        want.expected = "frame " + std::to_string(command.number);
        break;
      case ExpectKind::kResult:
        want.expected = "result " + std::to_string(command.number);
        break;
      case ExpectKind::kNothing:
        want.expected = "nothing";
        break;
      case ExpectKind::kReferences:
        want.expected = "references " + std::to_string(command.number);
        break;
      case ExpectKind::kLoaded:
        want.expected = std::string("loaded ") + (command.yes ? "yes" : "no");
        break;
      case ExpectKind::kTerminateCount:
        want.expected = "terminate-count " + std::to_string(command.number);
        break;
      case ExpectKind::kViolations:
        want.expected = "violations " + std::to_string(command.number);
        break;
    }
    // Instance numbers start at 1, so instance 2 takes tags[1]. A number beyond the tags is shown
    // as "#7" instead of indexing past the end; MakeRunJudge gets here without the instance check
    // that Run makes.
    if (!tags.empty()) {
      want.of =
          " of " + (command.instance == kEveryInstance ? std::string("the panel")
                    : command.instance <= tags.size()  ? tags[command.instance - 1]
                                                       : "#" + std::to_string(command.instance));
    }
    wanted.push_back(std::move(want));
  }
  return wanted;
}

// Plays one scenario and keeps track of where it is, so that a stop can be placed. It holds
// references to the panel and the scenario, and playing_ points into the scenario's commands, so
// both must outlive it.
class Player {
 public:
  Player(GaugePanel& panel, const Scenario& scenario, std::vector<std::string> tags)
      : panel_(panel),
        scenario_(scenario),
        sound_(panel.session().state()),
        judge_(scenario.path, WantedOf(scenario, tags)) {}

  // A stopped module is answered with its position and reason before the exception goes on,
  // because the caller that catches it no longer has the Player to ask.
  int Play() {
    try {
      return PlayToTheEnd();
    } catch (const ModuleStopped& stop) {
      Answer({"stopped", Position(), stop.reason()});
      throw;
    }
  }

 private:
  int PlayToTheEnd() {
    // The sound choice starts at kAbsent before the modules are initialised, and stays so until a
    // sound command changes it. No line has asked for it, so the path alone is given as its place.
    sound_.Choose(SoundLibrary::kAbsent, scenario_.path);
    PrintFormatted("load %s\n", panel_.path().c_str());
    if (panel_.is_panel()) {
      for (const PanelInstance& instance : panel_.instances()) {
        PrintLine("    " + instance.tag + ": " + panel_.GaugeOf(instance).path() + " at (" +
                  std::to_string(instance.placement.x) + ", " +
                  std::to_string(instance.placement.y) + "), " +
                  std::to_string(instance.placement.width) + " x " +
                  std::to_string(instance.height));
      }
    }
    // playing_ is still null here, so a module that stops while initialising is reported as
    // "before the first line".
    panel_.InitialiseModules("");
    for (const ScenarioCommand& command : scenario_.commands) {
      // The line is printed before it is performed, so the calls it causes appear beneath it.
      // Setting playing_ before Perform makes a stop name this line and not the one before.
      PrintLine(scenario_.path + ":" + std::to_string(command.line) + ": " + command.text);
      playing_ = &command;
      Perform(command);
    }
    // Set before the release, so that a module stopping in it is reported "after the last line"
    // and not at the last command.
    played_all_ = true;
    PrintFormatted("end %s\n", panel_.path().c_str());
    panel_.ReleaseModules("");
    // Sent once the release has come back, so a stop during it is answered as "stopped" instead.
    // It also settles judged_elsewhere_ for the return below when the scenario has no expectation.
    Answer({"played"});
    const std::string note = panel_.session().variables().UnrefreshedNote();
    if (!note.empty()) PrintErrorLine(note);
    // In a worker the supervisor judges; else the judge is this one.
    return judged_elsewhere_ ? 0 : PlanVerdict({0, ""}, judge_.progress(), "").code;
  }

  // played_all_ is tested first because playing_ still points at the last command once the loop is
  // done.
  std::string Position() const {
    if (played_all_) return "after the last line";
    if (playing_ == nullptr) return "before the first line";
    return "at line " + std::to_string(playing_->line);
  }

  std::string Where(const ScenarioCommand& command) const {
    return scenario_.path + ":" + std::to_string(command.line);
  }

  void Perform(const ScenarioCommand& command) {
    // Sound choices, sets and expectations begin no action, so several expect lines in a row all
    // look at what the same action did.
    if (command.IsAction()) panel_.BeginAction();
    const std::string at = " at scenario line " + std::to_string(command.line);
    switch (command.kind) {
      case CommandKind::kSound:
        sound_.Choose(command.sound, Where(command));
        break;
      case CommandKind::kHostLoadSound:
        sound_.HostLoad();
        break;
      case CommandKind::kHostFreeSound:
        sound_.HostFree();
        break;
      case CommandKind::kSet:
        panel_.session().variables().Set(command.token, command.value);
        break;
      case CommandKind::kService:
        panel_.Service(command.service_id, command.instance, at);
        break;
      case CommandKind::kElements:
        panel_.UpdateElements(command.instance, at);
        break;
      case CommandKind::kUpdate:
        panel_.Update(command.instance, at);
        break;
      // Both kinds take the same path; the flag is true for a click and false for a handler
      // command.
      case CommandKind::kClick:
      case CommandKind::kHandler:
        panel_.Click(command.point, command.mouse_flags, command.kind == CommandKind::kClick, at);
        break;
      case CommandKind::kExpect:
        Expect(command);
        break;
    }
  }

  // What the expectation's line sees, answered for the supervisor to judge
  // (run_judge.h): the worker holds no verdict of its own.
  void Expect(const ScenarioCommand& command) {
    // Instance 0 asks for the record of the whole panel, any other number for that instance's own.
    const uint32_t only = command.instance;
    const ActionRecord record = panel_.Record(only);
    std::string got;
    std::string flat;
    std::optional<double> value;
    // Lists compare flat; on a panel the one shown is told instance by instance.
    const auto list = [&](const std::string& word, auto items) {
      flat = items(record);
      got = word + " " + GotList(panel_, only, items);
    };
    switch (command.expect) {
      case ExpectKind::kCalls:
        list("calls", [](const ActionRecord& r) { return ListText(r.calls, Spelled); });
        break;
      case ExpectKind::kRefresh:
        list("refresh", [](const ActionRecord& r) { return ListText(r.Refreshes(), Decimal); });
        break;
      case ExpectKind::kEvents:
        list("events", [](const ActionRecord& r) { return ListText(r.Events(), EventText); });
        break;
      case ExpectKind::kLibrary:
        list("library", [](const ActionRecord& r) { return ListText(r.LibraryCalls(), Spelled); });
        break;
      case ExpectKind::kValue:
        value = record.value;
        got = ValueSeenText(value);
        break;
      case ExpectKind::kFrame:
        // When there is no frame, or below no click result, the wording has no number and so
        // cannot equal an expected "frame 3" or "result 1".
        got = record.frame ? "frame " + std::to_string(*record.frame) : "no frame";
        break;
      case ExpectKind::kResult:
        got = record.click_result ? "result " + std::to_string(*record.click_result)
                                  : "no click handler call";
        break;
      case ExpectKind::kNothing:
        got = EverythingText(record);
        break;
      case ExpectKind::kReferences:
        got = "references " + std::to_string(SoundCount(
                                  only, [](const SoundReferences& sound) { return sound.held(); }));
        break;
      case ExpectKind::kLoaded:
        // This and the terminate count are asked of the session, so an instance number makes no
        // difference to them.
        got = std::string("loaded ") +
              (SoundLibraryFoundByName(panel_.session().state().sound) ? "yes" : "no");
        break;
      case ExpectKind::kTerminateCount:
        got = "terminate-count " + std::to_string(panel_.session().terminate_sounds_calls());
        break;
      case ExpectKind::kViolations:
        got = "violations " + std::to_string(SoundCount(only, [](const SoundReferences& sound) {
                return sound.violations;
              }));
        break;
    }
    // The five fields keep their places whatever the kind: `flat` is empty except for lists, and
    // the last is empty when no value was seen. That keeps a missing value apart from 0.0, which
    // is sent as sixteen zeros.
    Answer({"expect", std::to_string(command.line), got, flat, value ? BitsText(*value) : ""});
  }

  // To the supervisor; outside a worker, to the judge here.
  void Answer(std::initializer_list<std::string_view> fields) {
    // A true result means the answer was handed over, and the judge here must not take it as well.
    if (ReportAnswer(PackedFields(fields))) {
      judged_elsewhere_ = true;
      return;
    }
    // The fields are views of strings that live until the calling statement ends, so they are
    // copied into strings for the judge.
    const std::vector<std::string> unpacked(fields.begin(), fields.end());
    judge_.Take(unpacked, [](OutputStream stream, std::string_view text) {
      // Buffered standard output is flushed before anything goes to standard error, so the two
      // keep their order when they share a terminal.
      if (stream != OutputStream::kOut) std::fflush(stdout);
      std::fwrite(text.data(), 1, text.size(), stream == OutputStream::kOut ? stdout : stderr);
    });
  }

  // GaugeSound counts of the instance's module, or summed over every module
  // of the panel.
  template <class Count>
  int32_t SoundCount(uint32_t only, Count count) const {
    int32_t sum = 0;
    for (size_t i = 0; i < panel_.modules().size(); ++i) {
      // Modules are matched by index, so instances that share a module get the same count, and the
      // whole-panel sum visits each module once. `only` must be 0 or a placed instance; Run has
      // refused other numbers before play.
      if (only != kEveryInstance && panel_.instances()[only - 1].module != i) continue;
      sum += count(panel_.modules()[i]->module().sound());
    }
    return sum;
  }

  GaugePanel& panel_;
  const Scenario& scenario_;
  SoundControl sound_;
  RunJudge judge_;
  // Becomes true with the first answer the supervisor takes; from then on Play leaves the verdict
  // to it.
  bool judged_elsewhere_ = false;
  const ScenarioCommand* playing_ = nullptr;
  bool played_all_ = false;
};

}  // namespace

int Run(const std::string& module_path, const std::string& scenario_path) {
  std::vector<ScenarioMistake> mistakes;
  const Scenario scenario = ReadScenario(scenario_path, mistakes);
  const bool is_panel = IsPanelFile(module_path);
  // A panel file's mistakes before any module is loaded; the scenario's
  // with them, in one round.
  PanelFile file;
  // Holds a value when the panel file could not be read. The gauge count is then unknown, so the
  // check against it below is skipped and not every instance is called missing.
  std::optional<std::string> panel_problems;
  if (is_panel) {
    try {
      file = ReadPanelFile(module_path);
    } catch (const HostError& error) {
      panel_problems = error.what();
    }
  }
  for (const ScenarioCommand& command : scenario.commands) {
    // 0 stands for every instance and names none, so it fits a lone module as well.
    if (command.instance == 0) continue;
    const std::string where = scenario.path + ":" + std::to_string(command.line) + ": ";
    const std::string word = QuotedWord("#" + std::to_string(command.instance));
    if (!is_panel) {
      mistakes.push_back({command.line, where + word + " names an instance of a panel; " +
                                            ShownPath(module_path) + " is one module"});
    } else if (!panel_problems && command.instance > file.gauges.size()) {
      mistakes.push_back({command.line, where + "no instance " + word + ": the panel places " +
                                            std::to_string(file.gauges.size()) +
                                            (file.gauges.size() == 1 ? " gauge" : " gauges")});
    }
  }
  // The instance mistakes were added after the reader's own, so sorting puts them back in line
  // order; a stable sort keeps those of one line in the order found.
  std::stable_sort(
      mistakes.begin(), mistakes.end(),
      [](const ScenarioMistake& a, const ScenarioMistake& b) { return a.line < b.line; });
  std::vector<std::string> lines;
  for (const ScenarioMistake& mistake : mistakes) lines.push_back(mistake.text);
  if (panel_problems) lines.push_back(*panel_problems);
  // Thrown before the session is made, with the panel's problems after the scenario's.
  if (!lines.empty()) throw HostError(lines);
  // Declared before the panel that is built on it, so it is destroyed after the panel.
  HostSession session;
  GaugePanel panel =
      is_panel ? GaugePanel::OfFile(session, file) : GaugePanel::OfModule(session, module_path);
  // Stays empty for a lone module, which makes WantedOf leave out the " of ..." part.
  std::vector<std::string> tags;
  if (is_panel) {
    for (const PanelInstance& instance : panel.instances()) tags.push_back(instance.tag);
  }
  return Player(panel, scenario, std::move(tags)).Play();
}

std::unique_ptr<AnswerJudge> MakeRunJudge(const std::vector<std::string>& args) {
  if (args.size() != 2) return nullptr;
  try {
    std::vector<ScenarioMistake> mistakes;
    // The expectations are read from the files again, not asked of the worker, so the worker's
    // answers meet a list it had no part in.
    const Scenario scenario = ReadScenario(args[1], mistakes);
    // A scenario the worker will refuse is judged by the worker's end.
    if (!mistakes.empty()) return nullptr;
    std::vector<std::string> tags;
    if (IsPanelFile(args[0])) {
      // As the instances are tagged: their number, and the gauge's name the
      // panel file gives (a module whose records name it otherwise is refused).
      const PanelFile panel = ReadPanelFile(args[0]);
      for (size_t i = 0; i < panel.gauges.size(); ++i) {
        tags.push_back("#" + std::to_string(i + 1) + " " + panel.gauges[i].gauge_name);
      }
    }
    return std::make_unique<RunJudge>(scenario.path, WantedOf(scenario, tags));
  } catch (const std::exception&) {
    return nullptr;
  }
}
