#include "host/scenario/scenario_run.h"

#include <cstdio>

#include "host/core/call_guard.h"
#include "host/core/call_log.h"
#include "host/core/host_error.h"
#include "host/core/host_session.h"
#include "host/core/panel_gauge.h"
#include "host/core/sound_control.h"
#include "host/core/value_text.h"
#include "host/scenario/scenario.h"

namespace {

std::string ValueText(FLOAT64 value) {
  return ShortestDecimal(value) + " (" + BitPattern(value) + ")";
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

class Player {
 public:
  Player(HostSession& session, PanelGauge& gauge, const Scenario& scenario)
      : session_(session), gauge_(gauge), scenario_(scenario), sound_(session.state()) {}

  int Play() {
    try {
      return PlayToTheEnd();
    } catch (const ModuleStopped& stop) {
      const std::string failed = failed_ == 0 ? "none" : std::to_string(failed_);
      std::printf("%s: stopped %s: %s; %d of %d expectations checked, %s failed\n",
                  scenario_.path.c_str(), Position().c_str(), stop.reason(), checked_,
                  ExpectationCount(), failed.c_str());
      std::fflush(stdout);
      throw;
    }
  }

 private:
  int PlayToTheEnd() {
    sound_.Choose(SoundLibrary::kAbsent, scenario_.path);
    std::printf("load %s\n", gauge_.path().c_str());
    gauge_.Initialise("");
    for (const ScenarioCommand& command : scenario_.commands) {
      PrintLine(scenario_.path + ":" + std::to_string(command.line) + ": " + command.text);
      playing_ = &command;
      Perform(command);
    }
    played_all_ = true;
    std::printf("end %s\n", gauge_.path().c_str());
    gauge_.Release("");
    if (failed_ == 0) {
      std::printf("%s: all %d expectations met\n", scenario_.path.c_str(), checked_);
    } else {
      std::printf("%s: %d of %d expectations failed\n", scenario_.path.c_str(), failed_, checked_);
    }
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
    if (command.IsAction()) session_.log().BeginAction();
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
        session_.variables().Set(command.token, command.value);
        break;
      case CommandKind::kService:
        gauge_.Service(command.service_id, at);
        break;
      case CommandKind::kElements:
        gauge_.UpdateElements(at);
        break;
      case CommandKind::kUpdate:
        gauge_.Update(at);
        break;
      case CommandKind::kClick:
      case CommandKind::kHandler:
        gauge_.Click(command.point, command.mouse_flags, command.kind == CommandKind::kClick, at);
        break;
      case CommandKind::kExpect:
        Expect(command);
        break;
    }
  }

  void Expect(const ScenarioCommand& command) {
    const ActionRecord& record = session_.log().current();
    std::string expected;
    std::string got;
    switch (command.expect) {
      case ExpectKind::kCalls:
        expected = "calls " + ListText(command.calls, Same);
        got = "calls " + ListText(record.calls, Spelled);
        break;
      case ExpectKind::kRefresh:
        expected = "refresh " + ListText(command.tokens, Decimal);
        got = "refresh " + ListText(record.Refreshes(), Decimal);
        break;
      case ExpectKind::kEvents:
        expected = "events " + ListText(command.events, EventText);
        got = "events " + ListText(record.Events(), EventText);
        break;
      case ExpectKind::kLibrary:
        expected = "library " + ListText(command.calls, Same);
        got = "library " + ListText(record.LibraryCalls(), Spelled);
        break;
      case ExpectKind::kValue:
        // Bit patterns, so that NaN equals its own pattern and -0 is not 0.
        expected = "value " + ValueText(command.value);
        got = record.value ? "value " + ValueText(*record.value) : "no value";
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
        got = "references " + std::to_string(gauge_.module().sound().held());
        break;
      case ExpectKind::kLoaded:
        expected = std::string("loaded ") + (command.yes ? "yes" : "no");
        got = std::string("loaded ") + (SoundLibraryFoundByName() ? "yes" : "no");
        break;
      case ExpectKind::kTerminateCount:
        expected = "terminate-count " + std::to_string(command.number);
        got = "terminate-count " + std::to_string(session_.terminate_sounds_calls());
        break;
      case ExpectKind::kViolations:
        expected = "violations " + std::to_string(command.number);
        got = "violations " + std::to_string(gauge_.module().sound().violations);
        break;
    }
    ++checked_;
    if (expected == got) return;
    ++failed_;
    PrintLine(Where(command) + ": expected " + expected + " but got " + got);
  }

  HostSession& session_;
  PanelGauge& gauge_;
  const Scenario& scenario_;
  SoundControl sound_;
  int checked_ = 0;
  int failed_ = 0;
  const ScenarioCommand* playing_ = nullptr;
  bool played_all_ = false;
};

}  // namespace

int Run(const std::string& module_path, const std::string& scenario_path) {
  const Scenario scenario = ReadScenario(scenario_path);
  HostSession session;
  PanelGauge& gauge = session.AddInstance(module_path);
  return Player(session, gauge, scenario).Play();
}
