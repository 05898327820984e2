#include "host/scenario/scenario_run.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/core/panel/gauge_panel.h"
#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_file.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/session/call_guard.h"
#include "host/core/session/call_log.h"
#include "host/core/session/sound_control.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/scenario/scenario.h"

namespace {

std::string ValueText(FLOAT64 value) {
  return ShortestDecimal(value) + " (" + BitPattern(value) + ")";
}

// Whether `got` lies within `tolerance` of `want` (both ends in); a NaN
// lies within nothing.
bool WithinTolerance(FLOAT64 got, FLOAT64 want, double tolerance) {
  return got >= want - tolerance && got <= want + tolerance;
}

std::string Spelled(const ModuleCall& call) { return call.Spelled(); }
std::string Same(const std::string& text) { return text; }
std::string Decimal(VariableToken token) { return std::to_string(token); }

// Everything an action made happen, for "expect nothing" to show.
std::string EverythingText(const ActionRecord& record) {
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
  if (!panel.is_panel() || only != kEveryInstance) return items(panel.Record(only));
  std::string text;
  for (const PanelInstance& instance : panel.instances()) {
    const std::string list = items(panel.Record(instance.number));
    if (list == "none") continue;
    text += (text.empty() ? "" : ", ") + instance.tag + " " + list;
  }
  return text.empty() ? "none" : text;
}

class Player {
 public:
  Player(GaugePanel& panel, const Scenario& scenario)
      : panel_(panel), scenario_(scenario), sound_(panel.session().state()) {}

  int Play() {
    try {
      return PlayToTheEnd();
    } catch (const ModuleStopped& stop) {
      const std::string failed = failed_ == 0 ? "none" : std::to_string(failed_);
      PrintFormatted("%s: stopped %s: %s; %d of %d expectations checked, %s failed\n",
                     scenario_.path.c_str(), Position().c_str(), stop.reason(), checked_,
                     ExpectationCount(), failed.c_str());
      throw;
    }
  }

 private:
  int PlayToTheEnd() {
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
    panel_.InitialiseModules("");
    for (const ScenarioCommand& command : scenario_.commands) {
      PrintLine(scenario_.path + ":" + std::to_string(command.line) + ": " + command.text);
      playing_ = &command;
      Perform(command);
    }
    played_all_ = true;
    PrintFormatted("end %s\n", panel_.path().c_str());
    panel_.ReleaseModules("");
    if (failed_ == 0) {
      PrintFormatted("%s: all %d expectations met\n", scenario_.path.c_str(), checked_);
    } else {
      PrintFormatted("%s: %d of %d expectations failed\n", scenario_.path.c_str(), failed_,
                     checked_);
    }
    // The trace may be long: what failed comes last, on its own stream.
    for (const std::string& failure : failures_) PrintErrorLine("failed: " + failure);
    const std::string note = panel_.session().variables().UnrefreshedNote();
    if (!note.empty()) PrintErrorLine(note);
    return failed_ == 0 ? 0 : 1;
  }

  std::string Position() const {
    if (played_all_) return "after the last line";
    if (playing_ == nullptr) return "before the first line";
    return "at line " + std::to_string(playing_->line);
  }

  int ExpectationCount() const {
    int count = 0;
    for (const ScenarioCommand& command : scenario_.commands) {
      if (command.kind == CommandKind::kExpect) ++count;
    }
    return count;
  }

  std::string Where(const ScenarioCommand& command) const {
    return scenario_.path + ":" + std::to_string(command.line);
  }

  void Perform(const ScenarioCommand& command) {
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
      case CommandKind::kClick:
      case CommandKind::kHandler:
        panel_.Click(command.point, command.mouse_flags, command.kind == CommandKind::kClick, at);
        break;
      case CommandKind::kExpect:
        Expect(command);
        break;
    }
  }

  void Expect(const ScenarioCommand& command) {
    const uint32_t only = command.instance;
    const ActionRecord record = panel_.Record(only);
    std::string expected;
    std::string got;
    // Lists compare flat; on a panel the one shown is told instance by instance.
    bool same = false;
    const auto list = [&](const std::string& word, const std::string& want, auto items) {
      expected = word + " " + want;
      same = items(record) == want;
      got = word + " " + GotList(panel_, only, items);
    };
    switch (command.expect) {
      case ExpectKind::kCalls:
        list("calls", ListText(command.calls, Same),
             [](const ActionRecord& r) { return ListText(r.calls, Spelled); });
        break;
      case ExpectKind::kRefresh:
        list("refresh", ListText(command.tokens, Decimal),
             [](const ActionRecord& r) { return ListText(r.Refreshes(), Decimal); });
        break;
      case ExpectKind::kEvents:
        list("events", ListText(command.events, EventText),
             [](const ActionRecord& r) { return ListText(r.Events(), EventText); });
        break;
      case ExpectKind::kLibrary:
        list("library", ListText(command.calls, Same),
             [](const ActionRecord& r) { return ListText(r.LibraryCalls(), Spelled); });
        break;
      case ExpectKind::kValue:
        got = record.value ? "value " + ValueText(*record.value) : "no value";
        if (command.tolerance) {
          expected = "value " + ShortestDecimal(command.value) + " ~" +
                     ShortestDecimal(*command.tolerance);
          same = record.value && WithinTolerance(*record.value, command.value, *command.tolerance);
          break;
        }
        // Bit patterns, so that NaN equals its own pattern and -0 is not 0.
        expected = "value " + ValueText(command.value);
        break;
      case ExpectKind::kFrame:
        expected = "frame " + std::to_string(command.number);
        got = record.frame ? "frame " + std::to_string(*record.frame) : "no frame";
        break;
      case ExpectKind::kResult:
        expected = "result " + std::to_string(command.number);
        got = record.click_result ? "result " + std::to_string(*record.click_result)
                                  : "no click handler call";
        break;
      case ExpectKind::kNothing:
        expected = "nothing";
        got = EverythingText(record);
        break;
      case ExpectKind::kReferences:
        expected = "references " + std::to_string(command.number);
        got = "references " + std::to_string(SoundCount(
                                  only, [](const SoundReferences& sound) { return sound.held(); }));
        break;
      case ExpectKind::kLoaded:
        expected = std::string("loaded ") + (command.yes ? "yes" : "no");
        got = std::string("loaded ") +
              (SoundLibraryFoundByName(panel_.session().state().sound) ? "yes" : "no");
        break;
      case ExpectKind::kTerminateCount:
        expected = "terminate-count " + std::to_string(command.number);
        got = "terminate-count " + std::to_string(panel_.session().terminate_sounds_calls());
        break;
      case ExpectKind::kViolations:
        expected = "violations " + std::to_string(command.number);
        got = "violations " + std::to_string(SoundCount(only, [](const SoundReferences& sound) {
                return sound.violations;
              }));
        break;
    }
    ++checked_;
    if (same || expected == got) return;
    ++failed_;
    const std::string of =
        panel_.is_panel() ? " of " + (only == kEveryInstance ? std::string("the panel")
                                                             : panel_.instances()[only - 1].tag)
                          : "";
    const std::string failure = Where(command) + ": expected " + expected + of + " but got " + got;
    PrintLine(failure);
    failures_.push_back(failure);
  }

  // GaugeSound counts of the instance's module, or summed over every module
  // of the panel.
  template <class Count>
  int32_t SoundCount(uint32_t only, Count count) const {
    int32_t sum = 0;
    for (size_t i = 0; i < panel_.modules().size(); ++i) {
      if (only != kEveryInstance && panel_.instances()[only - 1].module != i) continue;
      sum += count(panel_.modules()[i]->module().sound());
    }
    return sum;
  }

  GaugePanel& panel_;
  const Scenario& scenario_;
  SoundControl sound_;
  int checked_ = 0;
  int failed_ = 0;
  std::vector<std::string> failures_;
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
  std::optional<std::string> panel_problems;
  if (is_panel) {
    try {
      file = ReadPanelFile(module_path);
    } catch (const HostError& error) {
      panel_problems = error.what();
    }
  }
  for (const ScenarioCommand& command : scenario.commands) {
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
  std::stable_sort(
      mistakes.begin(), mistakes.end(),
      [](const ScenarioMistake& a, const ScenarioMistake& b) { return a.line < b.line; });
  std::vector<std::string> lines;
  for (const ScenarioMistake& mistake : mistakes) lines.push_back(mistake.text);
  if (panel_problems) lines.push_back(*panel_problems);
  if (!lines.empty()) throw HostError(lines);
  HostSession session;
  GaugePanel panel =
      is_panel ? GaugePanel::OfFile(session, file) : GaugePanel::OfModule(session, module_path);
  return Player(panel, scenario).Play();
}
