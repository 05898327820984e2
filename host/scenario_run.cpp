/*
 * Plays a scenario on one loaded module, using the records a GaugeWalk holds of it. Player calls
 * the initialise routine, performs the commands in file order, then calls the release routine.
 * What an action causes is gathered in the record behind RunTrace(), and variables are set and
 * copied through RunVariables(); an expect line turns the current record into text and compares it
 * with the wanted text. UpdateElement stands outside the class, so that an element can be updated
 * without a Player.
 */
#include "host/scenario_run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/host_error.h"
#include "host/host_panel.h"
#include "host/library_intercept.h"
#include "host/sound_control.h"
#include "host/trace.h"
#include "host/value_text.h"

namespace {

// The text ends up in the description of the call. An id without a name is shown signed:
// 0xFFFFFFFF reads "service -1".
std::string ServiceName(uint32_t id) {
  switch (id) {
    case kServicePreInitialize:
      return "service 4 (preinit)";
    case kServicePreUpdate:
      return "service 6 (preupdate)";
    case kServicePreDraw:
      return "service 10 (predraw)";
    case kServicePreKill:
      return "service 12 (prekill)";
    default:
      return "service " + std::to_string(static_cast<int32_t>(id));
  }
}

std::string ValueText(FLOAT64 value) {
  return ShortestDecimal(value) + " (" + BitPattern(value) + ")";
}

template <class T, class Show>
std::string ListText(const std::vector<T>& items, Show show) {
  // An empty list gets a word, so that expecting no events is a comparison like any other. Order
  // and duplicates count: tokens 12 and 40 read "12 40", which does not match "40 12".
  if (items.empty()) return "none";
  std::string text;
  for (const T& item : items) text += (text.empty() ? "" : " ") + show(item);
  return text;
}

std::string EventText(const SentEvent& event) {
  return HexNumber(event.id) + ":" + std::to_string(event.parameter);
}

// Everything an action made happen, for "expect nothing" to show.
std::string EverythingText(const ActionRecord& record) {
  std::vector<std::string> parts;
  if (!record.refreshes.empty()) {
    parts.push_back("refresh " +
                    ListText(record.refreshes, [](VariableToken t) { return std::to_string(t); }));
  }
  if (!record.events.empty()) parts.push_back("events " + ListText(record.events, EventText));
  if (!record.library_calls.empty()) {
    parts.push_back("library " + ListText(record.library_calls,
                                          [](const LibraryCall& c) { return c.Spelled(); }));
  }
  if (record.value) parts.push_back("value " + ValueText(*record.value));
  if (record.click_result) parts.push_back("result " + std::to_string(*record.click_result));
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
  return parts.empty() ? "nothing" : text;
}

// A non-NaN value past either end shows the nearest frame; NaN shows frame 0.
uint32_t FrameOf(FLOAT64 value, uint32_t frame_count) {
  // frame_count is unsigned, so with no frames the subtraction would wrap to 4294967295; the last
  // frame is taken as 0 instead.
  const double last = frame_count == 0 ? 0.0 : static_cast<double>(frame_count - 1);
  // Negated so that NaN, for which the comparison is false, returns here along with zero and
  // negative values. NaN must not reach the cast below, where its conversion is undefined.
  if (!(value > 0.0)) return 0;
  // Compared before the cast, so infinity and huge values stop here. With 4 frames last is 3: 7.5
  // gives 3, while 2.9 goes on and is cut to 2.
  if (value >= last) return static_cast<uint32_t>(last);
  return static_cast<uint32_t>(value);
}

class Player {
 public:
  Player(Module& module, const GaugeWalk& walk, const Scenario& scenario)
      : module_(module), walk_(walk), scenario_(scenario) {}

  int Play() {
    // Chosen before the initialise routine is called, so that the routine already runs under this
    // setting.
    sound_.Choose(SoundVariant::kAbsent, scenario_.path);
    std::printf("load %s\n", module_.path().c_str());
    module_.CallRoutine(reinterpret_cast<uintptr_t>(walk_.linkage.initialise),
                        "the Linkage's initialise routine");
    for (const ScenarioCommand& command : scenario_.commands) {
      std::printf("%s:%zu: %s\n", scenario_.path.c_str(), command.line, command.text.c_str());
      // Flushed before the command runs, so the line that caused a call is already out should the
      // call not come back.
      std::fflush(stdout);
      Perform(command);
    }
    std::printf("end %s\n", module_.path().c_str());
    // Reached only when every command has returned: an exception from one leaves Play at once,
    // without this call or a summary.
    module_.CallRoutine(reinterpret_cast<uintptr_t>(walk_.linkage.release),
                        "the Linkage's release routine");
    if (failed_ == 0) {
      std::printf("%s: all %d expectations met\n", scenario_.path.c_str(), checked_);
    } else {
      std::printf("%s: %d of %d expectations failed\n", scenario_.path.c_str(), failed_, checked_);
    }
    return failed_ == 0 ? 0 : 1;
  }

 private:
  std::string Where(const ScenarioCommand& command) const {
    return scenario_.path + ":" + std::to_string(command.line);
  }

  void Perform(const ScenarioCommand& command) {
    // Other lines keep the current record: after one update, "expect refresh" and "expect events"
    // both judge that update.
    if (command.IsAction()) RunTrace().BeginAction();
    activity_line_ = " at scenario line " + std::to_string(command.line);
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
        RunVariables().Set(command.token, command.value);
        break;
      case CommandKind::kService:
        Service(command.service_id);
        break;
      case CommandKind::kElements:
        Elements();
        break;
      case CommandKind::kUpdate:
        // An update is these three steps in this order; the elements command plays the middle one
        // alone. A gauge without a service handler cannot play an update, since Service throws.
        Service(kServicePreUpdate);
        Elements();
        Service(kServicePreDraw);
        break;
      case CommandKind::kClick:
      case CommandKind::kHandler:
        Click(command);
        break;
      case CommandKind::kExpect:
        Expect(command);
        break;
    }
  }

  void Service(uint32_t id) {
    const auto handler = reinterpret_cast<uintptr_t>(walk_.definition.service_handler);
    if (handler == 0) throw HostError(module_.path(), "the gauge has no service handler");
    module_.CallService(handler, walk_.definition_address, id, ServiceName(id) + activity_line_);
  }

  void Elements() {
    for (size_t i = 0; i < walk_.elements.size(); ++i) {
      const WalkedElement& element = walk_.elements[i];
      // Without a value callback the element is passed over whole, its source not refreshed
      // either. i still counts it, so element numbers in messages match positions in the walk.
      if (element.value_callback() == 0) continue;
      const FLOAT64 value = UpdateElement(module_, element, i, activity_line_);
      if (element.icon) {
        RunTrace().Frame(FrameOf(value, element.icon->frame_count), value);
      } else {
        RunTrace().Value(value);
      }
    }
  }

  void Click(const ScenarioCommand& command) {
    // A handler command ignores the flags when picking an area, but still passes them to the
    // handler.
    const bool match_flags = command.kind == CommandKind::kClick;
    const PixelPoint point = command.point;
    for (size_t i = 0; i < walk_.mouse_entries.size(); ++i) {
      const MouseEntry& entry = walk_.mouse_entries[i].entry;
      if (entry.kind != kMouseClickArea) continue;
      // The box is half open: left 10 and width 20 take x from 10 to 29, not 30. A width or height
      // of 0 holds no point.
      const PixelBox& box = entry.box;
      // 64-bit sums: a box at the edge of the int32 range must not wrap.
      const bool inside = box.left <= point.x && int64_t{point.x} < int64_t{box.left} + box.width &&
                          box.top <= point.y && int64_t{point.y} < int64_t{box.top} + box.height;
      // One shared bit is enough: an entry with flags 0x6 answers a click with 0x2 but not one
      // with 0x1. A click with flags 0 matches no area.
      if (!inside || (match_flags && (entry.mouse_flags & command.mouse_flags) == 0)) continue;
      const auto handler = reinterpret_cast<uintptr_t>(entry.handler.click);
      const std::string area = "the click area at mouse entry " + std::to_string(i);
      // The first area that answers ends the search, even one without a handler, so later areas
      // that overlap it are not tried.
      if (handler == 0) {
        RunTrace().Note(area + " answers but has no handler");
        return;
      }
      RunTrace().Note(area + " answers");
      const int32_t result = module_.CallClick(
          handler, point, command.mouse_flags,
          "the click handler of mouse entry " + std::to_string(i) + activity_line_);
      RunTrace().ClickResult(result);
      return;
    }
    RunTrace().Note("no click area answers (" + std::to_string(point.x) + ", " +
                    std::to_string(point.y) + ") flags " + HexNumber(command.mouse_flags));
  }

  void Expect(const ScenarioCommand& command) {
    const ActionRecord& record = RunTrace().current();
    std::string expected;
    std::string got;
    // Each case fills both texts, and the one comparison after the switch decides. A missing
    // value, frame or result gives a text that the expected one cannot equal.
    switch (command.expect) {
      case ExpectKind::kRefresh: {
        const auto show = [](VariableToken t) { return std::to_string(t); };
        expected = "refresh " + ListText(command.tokens, show);
        got = "refresh " + ListText(record.refreshes, show);
        break;
      }
      case ExpectKind::kEvents:
        expected = "events " + ListText(command.events, EventText);
        got = "events " + ListText(record.events, EventText);
        break;
      case ExpectKind::kLibrary:
        expected =
            "library " + ListText(command.library_calls, [](const std::string& s) { return s; });
        got = "library " +
              ListText(record.library_calls, [](const LibraryCall& c) { return c.Spelled(); });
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
        got = "references " + std::to_string(module_.sound().held());
        break;
      case ExpectKind::kLoaded:
        expected = std::string("loaded ") + (command.yes ? "yes" : "no");
        got = std::string("loaded ") + (SoundControl::Loaded() ? "yes" : "no");
        break;
      case ExpectKind::kTerminateCount:
        expected = "terminate-count " + std::to_string(command.number);
        got = "terminate-count " + std::to_string(TerminateSoundsCalls());
        break;
      case ExpectKind::kViolations:
        expected = "violations " + std::to_string(command.number);
        got = "violations " + std::to_string(module_.sound().violations);
        break;
    }
    ++checked_;
    if (expected == got) return;
    ++failed_;
    std::printf("%s: expected %s but got %s\n", Where(command).c_str(), expected.c_str(),
                got.c_str());
    std::fflush(stdout);
  }

  Module& module_;
  const GaugeWalk& walk_;
  const Scenario& scenario_;
  SoundControl sound_;
  std::string activity_line_;
  int checked_ = 0;
  int failed_ = 0;
};

}  // namespace

int RunScenario(Module& module, const GaugeWalk& walk, const Scenario& scenario) {
  return Player(module, walk, scenario).Play();
}

// The refresh must come before the call, so that the callback finds the new value in the source
// record. The callback's address is not tested here: callers must pass over elements where it is
// 0, as Elements does.
FLOAT64 UpdateElement(Module& module, const WalkedElement& element, size_t index,
                      const std::string& activity) {
  const std::string name = "element " + std::to_string(index);
  const VariableToken token = element.header.source.token;
  if (token != 0) {
    // Worked out from element.address, so that the value is written into the record at the address
    // the callback is given.
    const uintptr_t source = element.address + offsetof(ElementHeader, source);
    // The whole ModuleVariable is checked before the write, so a record in read-only memory gives
    // an error naming the element and not a fault in the host.
    if (!module.image().Writable(source, sizeof(ModuleVariable))) {
      throw HostError(module.path(), name + "'s source record " + HexNumber(source) +
                                         " is not writable data of the module");
    }
    FLOAT64* const value = &reinterpret_cast<ModuleVariable*>(source)->value;
    RunVariables().CopyTo(token, value);
    RunTrace().Note(name + " source " + std::to_string(token) + " = " + ValueText(*value));
  }
  return module.CallValue(element.value_callback(), element.address,
                          "the value callback of " + name + activity);
}
