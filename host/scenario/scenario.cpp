/*
 * Turns a scenario's text into a list of commands and ties each mistake to its line. ReadScenario
 * strips a line's comment, splits it into words, takes out the instance word and hands the rest to
 * ReadLine, which finds the verb in kVerbs and calls its reader; ReadExpect repeats that step with
 * kExpectations. The readers fetch their words through ScenarioLine, whose checks throw HostError.
 * The loop collects those errors and reads on, so one pass can report several bad lines, while a
 * file unfit as a whole ends the reading at once.
 */
#include "host/scenario/scenario.h"

#include <array>
#include <fstream>
#include <sstream>

#include "host/core/loading/file_kind.h"
#include "host/core/panel/panel_file.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/session/module.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

namespace {

// Compared whole, outcome included: "GetModuleHandleA" without ":found" or ":null" is not a
// library call.
constexpr std::array<const char*, 8> kLibraryCallSpellings = {
    "GetModuleHandleA:found", "GetModuleHandleA:null", "LoadLibraryA:loaded", "LoadLibraryA:null",
    "GetProcAddress:found",   "GetProcAddress:null",   "TerminateSounds",     "FreeLibrary",
};

// Runs of blanks count as one separator, so no word is empty, and blank text gives no words.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

}  // namespace

// One line's words and the place they stand. Its checks return a good value or throw HostError
// naming that place, so the readers need no error path of their own.
class ScenarioLine {
 public:
  ScenarioLine(const std::string& where, std::vector<std::string> words)
      : where_(where), words_(std::move(words)) {}

  // The index is not checked: a reader must first call Count or AtLeast, or look at size().
  const std::string& word(size_t at) const { return words_[at]; }
  size_t size() const { return words_.size(); }

  [[noreturn]] void Fail(const std::string& problem) const { throw HostError(where_, problem); }

  // The command itself is counted, so "set TOKEN VALUE" is 3 words.
  void Count(size_t words, const std::string& usage) const {
    if (words_.size() != words) Fail("expected \"" + usage + "\"");
  }

  void AtLeast(size_t words, const std::string& usage) const {
    if (words_.size() < words) Fail("expected \"" + usage + "\"");
  }

  // T follows from the parser that was called. Fail does not return, so the value is taken out
  // only when there is one.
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

  SoundLibrary Library(const std::string& word) const {
    const auto library = ParseSoundLibrary(word);
    if (!library) {
      Fail("unknown sound library " + QuotedWord(word) +
           " (present, no-terminate, absent or system)");
    }
    return *library;
  }

  static bool IsLibraryCall(const std::string& word) {
    for (const char* spelling : kLibraryCallSpellings) {
      if (word == spelling) return true;
    }
    return false;
  }

  // One call as `expect calls` lists it, spelled again as the log spells it
  // so that "TriggerEvent:66064" and "TriggerEvent:0x10210:0" agree.
  std::string Call(const std::string& word) const {
    // Must come before the split at the colon: "GetProcAddress:found" has one too, and its name
    // alone would be refused below as unknown.
    if (IsLibraryCall(word)) return word;
    const size_t colon = word.find(':');
    const std::string name = word.substr(0, colon);
    // A word without a colon passes an empty argument on, and the parser decides about it.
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
    // An empty list has to be written out: "expect calls" alone is refused, "expect calls none"
    // wants no calls.
    AtLeast(3, usage);
    if (words_[2] == "none") {
      // "none" must stand alone, so "expect calls none FreeLibrary" is refused. A "none" further
      // along is handed over like any other word.
      Count(3, usage);
      return {};
    }
    return {words_.begin() + 2, words_.end()};
  }

  // Reads ID or ID:PARAMETER. A missing parameter is 0, so "66064" and "66064:0" give the same
  // event.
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

  // The count comes first, as it proves that words_[2] exists.
  int64_t Number(const std::string& usage) const {
    Count(3, usage);
    return Require(ParseSigned(words_[2]), "number", words_[2]);
  }

 private:
  // A reference, not a copy: the string given to the constructor must outlive this object. In
  // ReadScenario it lives until the line is done.
  const std::string& where_;
  std::vector<std::string> words_;
};

namespace {

// --- scenario lines -------------------------------------------------------------

void ReadSound(const ScenarioLine& line, ScenarioCommand& command) {
  line.Count(2, "sound present|no-terminate|absent|system");
  command.kind = CommandKind::kSound;
  command.sound = line.Library(line.word(1));
}

void ReadHostLoadSound(const ScenarioLine& line, ScenarioCommand& command) {
  line.Count(1, "host-load-sound");
  command.kind = CommandKind::kHostLoadSound;
}

void ReadHostFreeSound(const ScenarioLine& line, ScenarioCommand& command) {
  line.Count(1, "host-free-sound");
  command.kind = CommandKind::kHostFreeSound;
}

void ReadSet(const ScenarioLine& line, ScenarioCommand& command) {
  line.Count(3, "set TOKEN VALUE");
  command.kind = CommandKind::kSet;
  command.token = line.Require(ParseDecimal(line.word(1)), "token", line.word(1));
  line.ReadValue(line.word(2), command.value);
}

// Serves preinit, preupdate, predraw and prekill alike; the word itself picks the id. A verb given
// this reader needs an entry of the same name in kNamedServices, because its service_id comes from
// there.
void ReadNamedService(const ScenarioLine& line, ScenarioCommand& command) {
  line.Count(1, line.word(0));
  command.kind = CommandKind::kService;
  for (const auto& service : kNamedServices) {
    if (line.word(0) == service.name) command.service_id = service.id;
  }
}

void ReadService(const ScenarioLine& line, ScenarioCommand& command) {
  line.Count(2, "service ID");
  command.kind = CommandKind::kService;
  command.service_id = line.Require(ParseAny32(line.word(1)), "service id", line.word(1));
}

void ReadElements(const ScenarioLine& line, ScenarioCommand& command) {
  line.Count(1, "elements");
  command.kind = CommandKind::kElements;
}

void ReadUpdate(const ScenarioLine& line, ScenarioCommand& command) {
  line.Count(1, "update");
  command.kind = CommandKind::kUpdate;
}

// The part that click and handler share. The usage text is built from the word written, so each is
// named rightly in its own message; the callers set the kind.
void ReadPointAndFlags(const ScenarioLine& line, ScenarioCommand& command) {
  line.Count(4, line.word(0) + " X Y FLAGS");
  command.point.x = line.Require(ParseSigned(line.word(1)), "x", line.word(1));
  command.point.y = line.Require(ParseSigned(line.word(2)), "y", line.word(2));
  command.mouse_flags = line.Require(ParseUnsigned(line.word(3)), "mouse flags", line.word(3));
}

void ReadClick(const ScenarioLine& line, ScenarioCommand& command) {
  ReadPointAndFlags(line, command);
  command.kind = CommandKind::kClick;
}

void ReadHandler(const ScenarioLine& line, ScenarioCommand& command) {
  ReadPointAndFlags(line, command);
  command.kind = CommandKind::kHandler;
}

void ReadExpect(const ScenarioLine& line, ScenarioCommand& command) {
  line.AtLeast(2, "expect WHAT ...");
  command.kind = CommandKind::kExpect;
  // Goes through the accessor because kExpectations is defined further down, after the readers
  // whose addresses it holds.
  for (const ScenarioWord& expectation : ScenarioExpectations()) {
    if (line.word(1) == expectation.name) return expectation.read(line, command);
  }
  line.Fail("unknown expectation " + QuotedWord(line.word(1)) + " (see gaugehost help scenario)");
}

// --- expectations -----------------------------------------------------------------

void ReadCalls(const ScenarioLine& line, ScenarioCommand& command) {
  command.expect = ExpectKind::kCalls;
  for (const auto& word : line.ListAfterNone("expect calls C1 C2 ...|none")) {
    command.calls.push_back(line.Call(word));
  }
}

void ReadRefresh(const ScenarioLine& line, ScenarioCommand& command) {
  command.expect = ExpectKind::kRefresh;
  for (const auto& word : line.ListAfterNone("expect refresh T1 T2 ...|none")) {
    command.tokens.push_back(line.Require(ParseDecimal(word), "token", word));
  }
}

void ReadEvents(const ScenarioLine& line, ScenarioCommand& command) {
  command.expect = ExpectKind::kEvents;
  for (const auto& word : line.ListAfterNone("expect events E1 E2 ...|none")) {
    command.events.push_back(line.Event(word));
  }
}

// Narrower than ReadCalls: RefreshVariable and TriggerEvent are refused here. Both fill
// command.calls, and command.expect tells them apart.
void ReadLibrary(const ScenarioLine& line, ScenarioCommand& command) {
  command.expect = ExpectKind::kLibrary;
  for (const auto& word : line.ListAfterNone("expect library C1 C2 ...|none")) {
    if (!ScenarioLine::IsLibraryCall(word)) {
      line.Fail("unknown library call " + QuotedWord(word) +
                " (e.g. LoadLibraryA:loaded, GetModuleHandleA:null, TerminateSounds, "
                "FreeLibrary)");
    }
    command.calls.push_back(word);
  }
}

void ReadValue(const ScenarioLine& line, ScenarioCommand& command) {
  constexpr char kUsage[] = "expect value V [~TOLERANCE]";
  // Count is sure to throw here, since the size is not 3; it is called for its message.
  if (line.size() != 3 && line.size() != 4) line.Count(3, kUsage);
  command.expect = ExpectKind::kValue;
  line.ReadValue(line.word(2), command.value);
  // Without a tolerance the value is wanted bit for bit, so nan and inf are allowed and the checks
  // below do not apply.
  if (line.size() == 3) return;
  const std::string& word = line.word(3);
  if (!word.starts_with("~")) line.Fail("expected \"" + std::string(kUsage) + "\"");
  std::string why;
  // The "~" is cut off first: "~0.5" is parsed as "0.5".
  const auto tolerance = ParseValue(word.substr(1), &why);
  // inf - inf is NaN, and no NaN is within anything.
  const bool finite = tolerance && *tolerance - *tolerance == 0;
  // `finite` is tested first because it is also what shows that a tolerance was parsed at all. The
  // size test refuses a lone "~", whatever the parser made of the empty rest.
  if (!finite || *tolerance < 0 || word.size() == 1) {
    line.Fail("bad tolerance " + QuotedWord(word) + ", expected ~ and a decimal of 0 or more");
  }
  // One test for nan, inf and -inf: each less itself is NaN, which is unequal to 0, while a finite
  // value less itself is 0.
  if (command.value - command.value != 0) {
    line.Fail("a tolerance needs a finite value, not " + QuotedWord(line.word(2)) +
              " (write expect value " + line.word(2) + " to want it bit for bit)");
  }
  command.tolerance = *tolerance;
}

// The kind is a template argument so that each numeric expectation has a plain function of its own
// to put in the table, with no need to look its name up again.
template <ExpectKind kKind>
void ReadNumber(const ScenarioLine& line, ScenarioCommand& command) {
  command.expect = kKind;
  command.number = line.Number("expect " + line.word(1) + " N");
}

void ReadLoaded(const ScenarioLine& line, ScenarioCommand& command) {
  line.Count(3, "expect loaded yes|no");
  command.expect = ExpectKind::kLoaded;
  if (line.word(2) != "yes" && line.word(2) != "no") line.Fail("expected \"expect loaded yes|no\"");
  // Anything but "yes" and "no" was refused above, so false here means "no" was written.
  command.yes = line.word(2) == "yes";
}

void ReadNothing(const ScenarioLine& line, ScenarioCommand& command) {
  line.Count(2, "expect nothing");
  command.expect = ExpectKind::kNothing;
}

// A row holds the word, its usage, its meaning, an example and the reader. ReadLine takes the
// first row whose name equals the word, so a second row of the same name would never be reached.
// The tables stand below the readers because they hold their addresses.
constexpr ScenarioWord kVerbs[] = {
    {"sound", "sound present|no-terminate|absent|system",
     "which GaugeSound a module finds: the host's stand-in, the stand-in without TerminateSounds, "
     "none (the default), or whatever the system's own search finds",
     "sound present", ReadSound},
    {"host-load-sound", "host-load-sound",
     "the host itself takes a reference to GaugeSound, as another gauge would", "host-load-sound",
     ReadHostLoadSound},
    {"host-free-sound", "host-free-sound", "and gives it back", "host-free-sound",
     ReadHostFreeSound},
    {"set", "set TOKEN VALUE",
     "every refresh of variable TOKEN now gives VALUE: a decimal, nan, inf, -inf, or 0x and 16 hex "
     "digits for the exact bits",
     "set 390 1800", ReadSet},
    {"preinit", "preinit", "service 4, PreInitialize: a gauge instance begins", "preinit",
     ReadNamedService},
    {"preupdate", "preupdate",
     "service 6, PreUpdate: the module looks GaugeSound up and refreshes its variables",
     "preupdate", ReadNamedService},
    {"predraw", "predraw", "service 10, PreDraw, just before the gauge is drawn", "predraw",
     ReadNamedService},
    {"prekill", "prekill", "service 12, PreKill: the gauge instance ends", "prekill",
     ReadNamedService},
    {"service", "service ID", "any service id (decimal, 0x hex or negative)", "service -1",
     ReadService},
    {"elements", "elements",
     "each element's source variable refreshed and its callback called; an icon shows the frame "
     "its value rounds to",
     "elements", ReadElements},
    {"update", "update", "one full update: preupdate, elements, predraw", "update", ReadUpdate},
    {"click", "click X Y FLAGS",
     "a click at face pixel (X, Y) (panel pixel on a panel), to the first click area holding it "
     "whose mouse flags share a bit with FLAGS",
     "click 39 66 0x20000000", ReadClick},
    {"handler", "handler X Y FLAGS",
     "the handler of the first click area holding (X, Y), called with FLAGS whatever the area's "
     "flags",
     "handler 39 66 0", ReadHandler},
    {"expect", "expect WHAT ...", "an expectation about the most recent action (below)",
     "expect value 2800", ReadExpect},
};

// Rows as in kVerbs, searched by ReadExpect with the line's second word. The readers here still
// get the whole line, so their own arguments begin at word 2.
constexpr ScenarioWord kExpectations[] = {
    {"calls", "expect calls CALL ...|none", "every call the module made, in order",
     "expect calls GetModuleHandleA:found RefreshVariable:700 TriggerEvent:0x10210:0", ReadCalls},
    {"refresh", "expect refresh TOKEN ...|none", "the variables the module refreshed, in order",
     "expect refresh 700 390 60 0 2 73", ReadRefresh},
    {"events", "expect events EVENT[:PARAMETER] ...|none", "the events it sent, in order",
     "expect events 0x10210 66065:0", ReadEvents},
    {"value", "expect value V [~TOLERANCE]",
     "the value the last element's callback gave, bit for bit; with ~TOLERANCE, any value from "
     "V - TOLERANCE to V + TOLERANCE",
     "expect value 2800 ~0.5", ReadValue},
    {"frame", "expect frame N", "the frame the icon shows", "expect frame 1",
     ReadNumber<ExpectKind::kFrame>},
    {"result", "expect result N", "what the click handler returned", "expect result 0",
     ReadNumber<ExpectKind::kResult>},
    {"library", "expect library CALL ...|none", "its GaugeSound library calls, in order",
     "expect library GetModuleHandleA:found GetProcAddress:found TerminateSounds FreeLibrary",
     ReadLibrary},
    {"nothing", "expect nothing", "the action made the module do nothing at all", "expect nothing",
     ReadNothing},
    {"references", "expect references N", "GaugeSound references the module holds",
     "expect references 1", ReadNumber<ExpectKind::kReferences>},
    {"loaded", "expect loaded yes|no", "whether GaugeSound is in the process", "expect loaded yes",
     ReadLoaded},
    {"terminate-count", "expect terminate-count N", "TerminateSounds calls so far",
     "expect terminate-count 2", ReadNumber<ExpectKind::kTerminateCount>},
    {"violations", "expect violations N",
     "FreeLibrary calls of the module beyond the references it took", "expect violations 0",
     ReadNumber<ExpectKind::kViolations>},
};

// Needs at least one word, as word(0) is read unchecked. Fills in what the verb's reader knows;
// the instance, line number and text are added by ReadScenario.
ScenarioCommand ReadLine(const std::string& where, std::vector<std::string> words) {
  const ScenarioLine line(where, std::move(words));
  ScenarioCommand command;
  for (const ScenarioWord& verb : kVerbs) {
    if (line.word(0) == verb.name) {
      verb.read(line, command);
      return command;
    }
  }
  line.Fail("unknown command " + QuotedWord(line.word(0)) + " (see gaugehost help scenario)");
}

// A line, read no further than one byte past the longest a line may be:
// a longer one is refused, never dropped or held whole in memory.
bool GetLimitedLine(std::istream& file, std::string& line) {
  line.clear();
  // The true keeps leading blanks and newlines from being skipped. Skipping them would swallow
  // empty lines and put every later line number out.
  std::istream::sentry sentry(file, true);
  if (!sentry) return false;
  std::streambuf* const buffer = file.rdbuf();
  for (;;) {
    // Kept as an int so that the end of the file stays distinct from a byte of 0xFF.
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      file.setstate(std::ios::eofbit);
      // A last line without a newline still counts as a line; the nothing after a final newline
      // does not.
      return !line.empty();
    }
    // The newline is not stored, but a carriage return before it is, and the caller turns that
    // into a space.
    if (c == '\n') return true;
    line += static_cast<char>(c);
    // Returns with exactly one byte too many, which is how the caller tells a line that is too
    // long from one of the greatest length. The rest of the line stays unread.
    if (line.size() > kLongestScenarioLine) return true;
  }
}

// The text before the comment: a '#' that starts a word, followed by
// digits and then a space or the end, is an instance word, not a comment.
std::string WithoutComment(const std::string& raw) {
  // Goes on past each instance word to the next '#'. In "elements #2 # both" the first is kept and
  // the second cuts, leaving "elements #2 ".
  for (size_t at = raw.find('#'); at != std::string::npos; at = raw.find('#', at + 1)) {
    const bool word_start = at == 0 || raw[at - 1] == ' ' || raw[at - 1] == '\t';
    size_t end = at + 1;
    while (end < raw.size() && raw[end] >= '0' && raw[end] <= '9') ++end;
    // All three conditions matter: "update#2" fails the first, "# 2" the second and "#2nd" the
    // third, and in each the '#' begins a comment. The carriage return counts as an end because it
    // is still in the raw line.
    const bool instance =
        word_start && end > at + 1 &&
        (end == raw.size() || raw[end] == ' ' || raw[end] == '\t' || raw[end] == '\r');
    if (!instance) return raw.substr(0, at);
  }
  return raw;
}

// Takes the instance word ("#2") out of the words; 0 when there is none.
uint32_t TakeInstance(std::vector<std::string>& words, const std::string& where) {
  // 0 stands for no instance, which is why "#0" is refused below.
  uint32_t instance = 0;
  for (size_t i = 0; i < words.size();) {
    if (words[i].empty() || words[i][0] != '#') {
      ++i;
      continue;
    }
    const auto number = ParseDecimal(std::string_view(words[i]).substr(1));
    // The command must come first, so the caller can rely on words[0] being it. After that the
    // instance may stand anywhere: "expect #2 frame 1" gives 2 and leaves "expect frame 1".
    if (i == 0)
      throw HostError(where, "an instance " + QuotedWord(words[i]) + " before the command");
    if (instance != 0) throw HostError(where, "two instances on one line");
    if (!number || *number == 0) {
      throw HostError(where, "bad instance " + QuotedWord(words[i]) + ", expected #1, #2, ...");
    }
    instance = *number;
    // The next word moves into this place, so i is not advanced.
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

// The span refers to a table that lasts as long as the program, so callers may keep it.
std::span<const ScenarioWord> ScenarioVerbs() { return kVerbs; }
std::span<const ScenarioWord> ScenarioExpectations() { return kExpectations; }

// For callers that want all or nothing: the mistakes of all lines go into one HostError, and a
// scenario is returned only when there were none.
Scenario ReadScenario(const std::string& path) {
  std::vector<ScenarioMistake> mistakes;
  Scenario scenario = ReadScenario(path, mistakes);
  if (mistakes.empty()) return scenario;
  std::vector<std::string> lines;
  for (const ScenarioMistake& mistake : mistakes) lines.push_back(mistake.text);
  throw HostError(lines);
}

// Leaves a bad line out of the commands and adds its message to `mistakes`, which is not cleared
// first. The scenario is therefore whole only if nothing was added. What makes the file unusable
// as a whole is thrown instead.
Scenario ReadScenario(const std::string& path, std::vector<ScenarioMistake>& mistakes) {
  const std::string shown = ShownPath(path);
  if (const auto device = DeviceProblem(path))
    throw HostError(shown, *device + ", not a scenario file");
  // A panel's lines would otherwise be read as a scenario's unknown commands.
  if (IsPanelFile(path)) {
    throw HostError(shown,
                    "is a panel file, not a scenario: give the panel first, then the scenario "
                    "(gaugehost run PANEL SCENARIO)");
  }
  // Binary mode keeps the bytes as they are; text mode on Windows would change line ends and take
  // a Ctrl-Z byte for the end of the file.
  std::ifstream file(path, std::ios::binary);
  if (!file) throw HostError(shown, NoSuchFile(path));
  Scenario scenario{.path = shown, .commands = {}};
  bool action_seen = false;
  std::string raw;
  // Blank and comment lines are counted too, so the numbers agree with those an editor shows.
  for (size_t line = 1; GetLimitedLine(file, raw); ++line) {
    // Thrown out of the loop, not noted as a mistake: the unread rest of this line would otherwise
    // come back as a line of its own.
    if (raw.size() > kLongestScenarioLine) {
      throw HostError(shown + ":" + std::to_string(line),
                      "the line is longer than " + std::to_string(kLongestScenarioLine) +
                          " bytes, the longest a scenario line may be");
    }
    if (line == 1) {
      // Windows executables and libraries begin with these two letters.
      if (raw.starts_with("MZ")) {
        throw HostError(shown,
                        "is a module (a Windows library), not a scenario: give the module "
                        "first, then the scenario (gaugehost run FILE.gau SCENARIO)");
      }
      if (raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF")) {
        throw HostError(shown, "is UTF-16 text; a scenario is UTF-8 text (save it as UTF-8)");
      }
      // Some editors begin a UTF-8 file with a byte-order mark.
      if (raw.starts_with("\xEF\xBB\xBF")) raw.erase(0, 3);
    }
    std::string text = WithoutComment(raw);
    for (char& c : text) {
      if (c == '\t' || c == '\r') c = ' ';
    }
    auto words = Words(text);
    if (words.empty()) continue;
    const std::string where = shown + ":" + std::to_string(line);
    // Put together before the instance word is taken out, so the command's text keeps it, with
    // single spaces: "expect  #2   frame 1" becomes "expect #2 frame 1".
    std::string written = words[0];
    for (size_t i = 1; i < words.size(); ++i) written += " " + words[i];
    // Holds the work of one line, so that a HostError costs that line only and the loop goes on to
    // the next.
    try {
      const uint32_t instance = TakeInstance(words, where);
      if (words.empty()) continue;
      // The words are passed as a copy, because the message below still needs words[0].
      ScenarioCommand command = ReadLine(where, words);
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
      // Reached only by a line that was read without a mistake, so a refused action does not count
      // as one for the expectations after it.
      action_seen = action_seen || command.IsAction();
      scenario.commands.push_back(std::move(command));
    } catch (const HostError& mistake) {
      mistakes.push_back({.line = line, .text = mistake.what()});
    }
  }
  return scenario;
}
