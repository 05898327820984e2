#include "host/scenario/scenario.h"

#include <array>
#include <fstream>
#include <sstream>

#include "host/core/file_kind.h"
#include "host/core/host_error.h"
#include "host/core/panel_gauge.h"
#include "host/core/value_text.h"

namespace {

constexpr std::array<const char*, 8> kLibraryCallSpellings = {
    "GetModuleHandleA:found", "GetModuleHandleA:null", "LoadLibraryA:loaded", "LoadLibraryA:null",
    "GetProcAddress:found",   "GetProcAddress:null",   "TerminateSounds",     "FreeLibrary",
};

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

class LineParser {
 public:
  LineParser(const std::string& where, std::vector<std::string> words)
      : where_(where), words_(std::move(words)) {}

  ScenarioCommand Parse() {
    const std::string& verb = words_[0];
    ScenarioCommand command;
    if (verb == "sound") {
      Count(2, "sound present|no-terminate|absent|system");
      command.kind = CommandKind::kSound;
      command.sound = Library(words_[1]);
    } else if (verb == "host-load-sound" || verb == "host-free-sound") {
      Count(1, verb);
      command.kind =
          verb == "host-load-sound" ? CommandKind::kHostLoadSound : CommandKind::kHostFreeSound;
    } else if (verb == "set") {
      Count(3, "set TOKEN VALUE");
      command.kind = CommandKind::kSet;
      command.token = Require(ParseDecimal(words_[1]), "token", words_[1]);
      ReadValue(words_[2], command.value);
    } else if (const auto* named = NamedServiceOf(verb)) {
      Count(1, verb);
      command.kind = CommandKind::kService;
      command.service_id = named->id;
    } else if (verb == "service") {
      Count(2, "service ID");
      command.kind = CommandKind::kService;
      command.service_id = Require(ParseAny32(words_[1]), "service id", words_[1]);
    } else if (verb == "elements" || verb == "update") {
      Count(1, verb);
      command.kind = verb == "elements" ? CommandKind::kElements : CommandKind::kUpdate;
    } else if (verb == "click" || verb == "handler") {
      Count(4, verb + " X Y FLAGS");
      command.kind = verb == "click" ? CommandKind::kClick : CommandKind::kHandler;
      command.point.x = Require(ParseSigned(words_[1]), "x", words_[1]);
      command.point.y = Require(ParseSigned(words_[2]), "y", words_[2]);
      command.mouse_flags = Require(ParseUnsigned(words_[3]), "mouse flags", words_[3]);
    } else if (verb == "expect") {
      command.kind = CommandKind::kExpect;
      Expectation(command);
    } else {
      Fail("unknown command " + QuotedWord(verb));
    }
    return command;
  }

 private:
  [[noreturn]] void Fail(const std::string& problem) const { throw HostError(where_, problem); }

  void Count(size_t words, const std::string& usage) const {
    if (words_.size() != words) Fail("expected \"" + usage + "\"");
  }

  void AtLeast(size_t words, const std::string& usage) const {
    if (words_.size() < words) Fail("expected \"" + usage + "\"");
  }

  template <class T>
  T Require(std::optional<T> parsed, const std::string& what, const std::string& word) const {
    if (!parsed) Fail("bad " + what + " " + QuotedWord(word));
    return *parsed;
  }

  // A value as `set` and `expect value` take it; one out of range says so.
  // Stored through memory, not returned: the 32-bit calling convention
  // returns a double on the x87 stack, which would quiet a signalling NaN.
  void ReadValue(const std::string& word, FLOAT64& value) const {
    std::string why;
    const auto parsed = ParseValue(word, &why);
    if (!parsed) Fail("bad value " + QuotedWord(word) + (why.empty() ? "" : ": " + why));
    value = *parsed;
  }

  static const NamedService* NamedServiceOf(const std::string& verb) {
    for (const auto& service : kNamedServices) {
      if (verb == service.name) return &service;
    }
    return nullptr;
  }

  SoundLibrary Library(const std::string& word) const {
    const auto library = ParseSoundLibrary(word);
    if (!library) {
      Fail("unknown sound library " + QuotedWord(word) +
           " (present, no-terminate, absent or system)");
    }
    return *library;
  }

  bool IsLibraryCall(const std::string& word) const {
    for (const char* spelling : kLibraryCallSpellings) {
      if (word == spelling) return true;
    }
    return false;
  }

  // One call as `expect calls` lists it, spelled again as the log spells it
  // so that "TriggerEvent:66064" and "TriggerEvent:0x10210:0" agree.
  std::string Call(const std::string& word) const {
    if (IsLibraryCall(word)) return word;
    const size_t colon = word.find(':');
    const std::string name = word.substr(0, colon);
    const std::string argument = colon == std::string::npos ? "" : word.substr(colon + 1);
    if (name == "RefreshVariable") {
      return ModuleCall::Refresh(Require(ParseDecimal(argument), "token", argument)).Spelled();
    }
    if (name == "TriggerEvent") {
      const SentEvent event = Event(argument);
      return ModuleCall::Event(event.id, event.parameter).Spelled();
    }
    Fail("unknown call " + QuotedWord(word) +
         " (e.g. GetModuleHandleA:found, RefreshVariable:700, TriggerEvent:0x10210:0, "
         "TerminateSounds, FreeLibrary)");
  }

  // The words after "expect WHAT", or none for a lone "none".
  std::vector<std::string> ListAfterNone(const std::string& usage) const {
    AtLeast(3, usage);
    if (words_[2] == "none") {
      Count(3, usage);
      return {};
    }
    return {words_.begin() + 2, words_.end()};
  }

  SentEvent Event(const std::string& word) const {
    const size_t colon = word.find(':');
    const std::string id = word.substr(0, colon);
    SentEvent event{.id = Require(ParseUnsigned(id), "event id", id), .parameter = 0};
    if (colon != std::string::npos) {
      const std::string parameter = word.substr(colon + 1);
      event.parameter = Require(ParseUnsigned(parameter), "event parameter", parameter);
    }
    return event;
  }

  int64_t Number(const std::string& usage) const {
    Count(3, usage);
    return Require(ParseSigned(words_[2]), "number", words_[2]);
  }

  void Expectation(ScenarioCommand& command) const {
    AtLeast(2, "expect WHAT ...");
    const std::string& what = words_[1];
    if (what == "calls") {
      command.expect = ExpectKind::kCalls;
      for (const auto& word : ListAfterNone("expect calls C1 C2 ...|none")) {
        command.calls.push_back(Call(word));
      }
    } else if (what == "refresh") {
      command.expect = ExpectKind::kRefresh;
      for (const auto& word : ListAfterNone("expect refresh T1 T2 ...|none")) {
        command.tokens.push_back(Require(ParseDecimal(word), "token", word));
      }
    } else if (what == "events") {
      command.expect = ExpectKind::kEvents;
      for (const auto& word : ListAfterNone("expect events E1 E2 ...|none")) {
        command.events.push_back(Event(word));
      }
    } else if (what == "library") {
      command.expect = ExpectKind::kLibrary;
      for (const auto& word : ListAfterNone("expect library C1 C2 ...|none")) {
        if (!IsLibraryCall(word)) {
          Fail("unknown library call " + QuotedWord(word) +
               " (e.g. LoadLibraryA:loaded, GetModuleHandleA:null, TerminateSounds, "
               "FreeLibrary)");
        }
        command.calls.push_back(word);
      }
    } else if (what == "value") {
      Count(3, "expect value V");
      command.expect = ExpectKind::kValue;
      ReadValue(words_[2], command.value);
    } else if (what == "frame") {
      command.expect = ExpectKind::kFrame;
      command.number = Number("expect frame N");
    } else if (what == "result") {
      command.expect = ExpectKind::kResult;
      command.number = Number("expect result N");
    } else if (what == "references") {
      command.expect = ExpectKind::kReferences;
      command.number = Number("expect references N");
    } else if (what == "terminate-count") {
      command.expect = ExpectKind::kTerminateCount;
      command.number = Number("expect terminate-count N");
    } else if (what == "violations") {
      command.expect = ExpectKind::kViolations;
      command.number = Number("expect violations N");
    } else if (what == "loaded") {
      Count(3, "expect loaded yes|no");
      command.expect = ExpectKind::kLoaded;
      if (words_[2] != "yes" && words_[2] != "no") Fail("expected \"expect loaded yes|no\"");
      command.yes = words_[2] == "yes";
    } else if (what == "nothing") {
      Count(2, "expect nothing");
      command.expect = ExpectKind::kNothing;
    } else {
      Fail("unknown expectation " + QuotedWord(what));
    }
  }

  const std::string& where_;
  std::vector<std::string> words_;
};

// A line, read no further than one byte past the longest a line may be:
// a longer one is refused, never dropped or held whole in memory.
bool GetLimitedLine(std::istream& file, std::string& line) {
  line.clear();
  std::istream::sentry sentry(file, true);
  if (!sentry) return false;
  std::streambuf* const buffer = file.rdbuf();
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      file.setstate(std::ios::eofbit);
      return !line.empty();
    }
    if (c == '\n') return true;
    line += static_cast<char>(c);
    if (line.size() > kLongestScenarioLine) return true;
  }
}

// The text before the comment: a '#' that starts a word, followed by
// digits and then a space or the end, is an instance word, not a comment.
std::string WithoutComment(const std::string& raw) {
  for (size_t at = raw.find('#'); at != std::string::npos; at = raw.find('#', at + 1)) {
    const bool word_start = at == 0 || raw[at - 1] == ' ' || raw[at - 1] == '\t';
    size_t end = at + 1;
    while (end < raw.size() && raw[end] >= '0' && raw[end] <= '9') ++end;
    const bool instance =
        word_start && end > at + 1 &&
        (end == raw.size() || raw[end] == ' ' || raw[end] == '\t' || raw[end] == '\r');
    if (!instance) return raw.substr(0, at);
  }
  return raw;
}

// Takes the instance word ("#2") out of the words; 0 when there is none.
uint32_t TakeInstance(std::vector<std::string>& words, const std::string& where) {
  uint32_t instance = 0;
  for (size_t i = 0; i < words.size();) {
    if (words[i].empty() || words[i][0] != '#') {
      ++i;
      continue;
    }
    const auto number = ParseDecimal(std::string_view(words[i]).substr(1));
    if (i == 0)
      throw HostError(where, "an instance " + QuotedWord(words[i]) + " before the command");
    if (instance != 0) throw HostError(where, "two instances on one line");
    if (!number || *number == 0) {
      throw HostError(where, "bad instance " + QuotedWord(words[i]) + ", expected #1, #2, ...");
    }
    instance = *number;
    words.erase(words.begin() + static_cast<ptrdiff_t>(i));
  }
  return instance;
}

// The commands that take "#N": a panel's services, elements and updates,
// and every expectation.
bool TakesInstance(const ScenarioCommand& command) {
  return command.kind == CommandKind::kService || command.kind == CommandKind::kElements ||
         command.kind == CommandKind::kUpdate || command.kind == CommandKind::kExpect;
}

}  // namespace

Scenario ReadScenario(const std::string& path) {
  const std::string shown = ShownPath(path);
  if (const auto device = DeviceProblem(path))
    throw HostError(shown, *device + ", not a scenario file");
  std::ifstream file(path, std::ios::binary);
  if (!file) throw HostError(shown, "no such file (or it cannot be read)");
  Scenario scenario{.path = shown, .commands = {}};
  bool action_seen = false;
  std::string raw;
  for (size_t line = 1; GetLimitedLine(file, raw); ++line) {
    if (raw.size() > kLongestScenarioLine) {
      throw HostError(shown + ":" + std::to_string(line),
                      "the line is longer than " + std::to_string(kLongestScenarioLine) +
                          " bytes, the longest a scenario line may be");
    }
    std::string text = WithoutComment(raw);
    for (char& c : text) {
      if (c == '\t' || c == '\r') c = ' ';
    }
    auto words = Words(text);
    if (words.empty()) continue;
    const std::string where = shown + ":" + std::to_string(line);
    std::string written = words[0];
    for (size_t i = 1; i < words.size(); ++i) written += " " + words[i];
    const uint32_t instance = TakeInstance(words, where);
    if (words.empty()) continue;
    ScenarioCommand command = LineParser(where, words).Parse();
    if (instance != 0 && !TakesInstance(command)) {
      throw HostError(where, words[0] + " takes no instance (" +
                                 QuotedWord("#" + std::to_string(instance)) +
                                 "): it acts on the whole panel");
    }
    command.instance = instance;
    command.line = line;
    command.text = written;
    if (command.kind == CommandKind::kExpect && !action_seen) {
      throw HostError(where, "expect before any action: nothing has happened to expect of");
    }
    action_seen = action_seen || command.IsAction();
    scenario.commands.push_back(std::move(command));
  }
  return scenario;
}
