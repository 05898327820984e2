/*
 * Turns the text that lays out gauges on a panel into a PanelFile, or into a list of what is wrong
 * with it. ReadPanelFile loads the bytes and ParsePanelText cuts them into lines for a
 * PanelParser, which checks a line's bytes, splits it into words and stores what the panel or
 * gauge line says. Problems gather in one list shared by reference, so a bad line does not hide
 * the next. Finish must come last: it judges what only the whole text shows and moves the result
 * out. The later functions work on a finished PanelFile, grouping placements by module, comparing
 * gauge names and working out heights.
 */
#include "host/core/panel/panel_file.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <set>

#include "host/core/session/module.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kPanelUsage[] = "expected \"panel WIDTH HEIGHT [#RRGGBB]\"";
constexpr char kGaugeUsage[] = "expected \"gauge FILE GAUGE X Y WIDTH [HEIGHT]\"";

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// What is wrong with the bytes of a line as UTF-8 text, or "".
std::string TextProblem(std::string_view line) {
  // Moves on by whole sequences, so `at` stands on a first byte at each turn. Columns in the
  // messages count bytes from 1, not characters.
  for (size_t at = 0; at < line.size();) {
    const auto byte = static_cast<unsigned char>(line[at]);
    const size_t length = Utf8SequenceAt(line, at);
    if (length == 0) {
      return "not UTF-8 text (byte " + HexNumber(byte) + " at column " + std::to_string(at + 1) +
             ")";
    }
    // Tab passes because IsSpace takes it as a separator between words. The carriage return that
    // ends a line has been cut off by Line before this runs.
    if (byte < 0x20 && byte != '\t') {
      return "a control character (" + HexNumber(byte) + ") at column " + std::to_string(at + 1);
    }
    at += length;
  }
  return "";
}

// `quoted` outlives the splitting because the same text means different things with and without
// quotes: a quoted "panel" is no verb, a quoted number is refused, and a quoted FILE is not joined
// with the words after it.
struct Word {
  std::string text;
  bool quoted = false;
};

// The words of a line up to its comment. A '#' outside quotes starts the
// comment, except where a panel line's colour stands: the fourth word of a
// line whose first is "panel", when the '#' is followed by more than
// spaces. Says what is wrong in `problem`.
std::vector<Word> SplitWords(std::string_view line, std::string& problem) {
  std::vector<Word> words;
  size_t at = 0;
  while (at < line.size()) {
    if (IsSpace(line[at])) {
      ++at;
      continue;
    }
    Word word;
    if (line[at] == '#') {
      // "panel 640 480 #102030 # night" has three words when the first '#' comes, so "#102030"
      // becomes the fourth word; at the second '#' there are four, so the comment starts there. In
      // "panel 640 480 # night" the space after '#' makes it a comment at once, and "##" does the
      // same.
      const bool colour_place = words.size() == 3 && words[0].text == "panel" && !words[0].quoted &&
                                at + 1 < line.size() && !IsSpace(line[at + 1]) &&
                                line[at + 1] != '#';
      if (!colour_place) break;
    }
    if (line[at] == '"') {
      const size_t close = line.find('"', at + 1);
      if (close == std::string_view::npos) {
        problem = "a quote at column " + std::to_string(at + 1) + " that is not closed";
        return {};
      }
      // For "a b" in quotes at column 1, `at` is 0 and `close` is 4, so 3 characters are taken. An
      // empty pair of quotes still yields a word, which lets GaugeLine report an empty FILE or
      // GAUGE instead of a wrong count of words.
      word.text = std::string(line.substr(at + 1, close - at - 1));
      word.quoted = true;
      at = close + 1;
      if (at < line.size() && !IsSpace(line[at]) && line[at] != '#') {
        problem = "text right after a closing quote, at column " + std::to_string(at + 1);
        return {};
      }
    } else {
      const size_t start = at;
      // A '#' ends the word unless it is its first character, which happens only for a colour. So
      // "300#wide" gives the word "300", and the outer loop then decides what the '#' means.
      while (at < line.size() && !IsSpace(line[at]) && (line[at] != '#' || at == start)) {
        if (line[at] == '"') {
          problem = "a quote inside a word at column " + std::to_string(at + 1) +
                    " (quote the whole word)";
          return {};
        }
        ++at;
      }
      word.text = std::string(line.substr(start, at - start));
    }
    words.push_back(std::move(word));
  }
  return words;
}

// "C:x.gau" counts too, although it has no slash: a folder put before a drive letter would not
// make a path.
bool IsAbsolute(const std::string& file) {
  if (!file.empty() && (file[0] == '/' || file[0] == '\\')) return true;
  return file.size() >= 2 && file[1] == ':' &&
         ((file[0] >= 'A' && file[0] <= 'Z') || (file[0] >= 'a' && file[0] <= 'z'));
}

bool EndsWithGau(const std::string& word) {
  // Without this a shorter word would make the start position of substr wrap around, and substr
  // would throw.
  if (word.size() < 4) return false;
  std::string end = word.substr(word.size() - 4);
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".gau";
}

// A gauge line whose FILE holds spaces but was not quoted: the words from
// the second up to the first later one that ends in ".gau", which the
// second does not; nullopt when the line does not read so.
std::optional<std::string> UnquotedSpacedFile(const std::vector<Word>& words) {
  // A second word that ends in ".gau" is a complete FILE, so the line is left to the ordinary
  // count of words.
  if (words.size() < 3 || words[1].quoted || EndsWithGau(words[1].text)) return std::nullopt;
  std::string file = words[1].text;
  for (size_t i = 2; i < words.size(); ++i) {
    if (words[i].quoted) return std::nullopt;
    // "gauge My Gauges/a.gau Alt 0 0 90" gives "My Gauges/a.gau". The words are joined by one
    // space each, whatever stood between them, so the result serves a message and is not used to
    // open a file.
    file += " " + words[i].text;
    if (EndsWithGau(words[i].text)) return file;
  }
  return std::nullopt;
}

class PanelParser {
 public:
  PanelParser(const std::string& shown_path, const std::string& folder,
              std::vector<std::string>& problems)
      : shown_(shown_path), folder_(folder), problems_(problems) {
    panel_.path = shown_path;
  }

  // Takes one line without its newline. The checks run from cheap to costly and the first that
  // fails ends the line: length, then bytes, then words. The length is measured after the byte
  // order mark and the carriage return are cut off, so neither counts towards the bound.
  void Line(size_t number, std::string_view line) {
    line_ = number;
    if (number == 1 && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxPanelLineBytes) {
      return Problem("a line longer than " + std::to_string(kMaxPanelLineBytes) + " bytes (" +
                     std::to_string(line.size()) + ")");
    }
    if (const std::string problem = TextProblem(line); !problem.empty()) return Problem(problem);
    std::string problem;
    const std::vector<Word> words = SplitWords(line, problem);
    if (!problem.empty()) return Problem(problem);
    if (words.empty()) return;
    const Word& verb = words[0];
    if (verb.text == "panel" && !verb.quoted) return PanelLine(words);
    if (verb.text == "gauge" && !verb.quoted) return GaugeLine(words);
    Problem("unknown word " + QuotedWord(verb.text) + ", expected \"panel\" or \"gauge\"");
  }

  PanelFile Finish(size_t last_line) {
    line_ = panel_line_ == 0 ? 1 : panel_line_;
    if (panel_line_ == 0) {
      Problem("no panel line: the file must start with \"panel WIDTH HEIGHT [#RRGGBB]\"");
    } else if (gauge_lines_ == 0) {
      Problem("the panel places no gauge (\"gauge FILE GAUGE X Y WIDTH [HEIGHT]\")");
    }
    // gauge_lines_ counts faulty gauge lines too, so a panel whose gauges all failed is not also
    // told that it places none. The excess is reported once, at the end of the file, not for each
    // line over the bound.
    if (gauge_lines_ > kMaxPanelGauges) {
      line_ = last_line;
      Problem(std::to_string(gauge_lines_) + " gauges, more than the " +
              std::to_string(kMaxPanelGauges) + " a panel may place");
    }
    // Looks at the whole list, including entries that were in it before parsing began, so callers
    // should pass an empty one.
    if (!problems_.empty()) panel_.gauges.clear();
    return std::move(panel_);
  }

  // The "FILE:LINE: what" shape matters to RefuseWithLines, which splits the first line at its
  // first ": ".
  void Problem(const std::string& what) {
    problems_.push_back(shown_ + ":" + std::to_string(line_) + ": " + what);
  }
  void SetLine(size_t number) { line_ = number; }

 private:
  void PanelLine(const std::vector<Word>& words) {
    if (panel_line_ != 0) {
      return Problem("a second panel line (the first is line " + std::to_string(panel_line_) + ")");
    }
    // Set before the line is judged, so a faulty panel line still counts as the panel line and the
    // gauges after it are not each reported as coming too early.
    panel_line_ = line_;
    if (words.size() != 3 && words.size() != 4) return Problem(kPanelUsage);
    // Both sizes are read before either is looked at, so a line with two bad numbers gives two
    // problems.
    const auto width = Number(words[1], "WIDTH", 1, kMaxPanelSide);
    const auto height = Number(words[2], "HEIGHT", 1, kMaxPanelSide);
    if (width) panel_.width = *width;
    if (height) panel_.height = *height;
    if (words.size() == 4) Colour(words[3].text);
  }

  void GaugeLine(const std::vector<Word>& words) {
    // Counted before any check can return, because Finish needs the number of gauge lines written,
    // not of those accepted.
    ++gauge_lines_;
    if (panel_line_ == 0) return Problem("a gauge before the panel line");
    // Comes before the count of words, as an unquoted space adds a word and would otherwise yield
    // the general usage message.
    if (const auto file = UnquotedSpacedFile(words)) {
      return Problem("the FILE " + *file + " holds spaces, so write it in double quotes: gauge \"" +
                     *file + "\" GAUGE X Y WIDTH [HEIGHT]");
    }
    if (words.size() != 6 && words.size() != 7) return Problem(kGaugeUsage);
    PanelPlacement placement;
    placement.line = line_;
    placement.file = words[1].text;
    placement.gauge_name = words[2].text;
    bool good = true;
    if (placement.file.empty()) {
      Problem("an empty FILE");
      good = false;
    }
    if (placement.gauge_name.empty()) {
      Problem("an empty GAUGE name");
      good = false;
    }
    const auto x = Number(words[3], "X", -kMaxPanelCoordinate, kMaxPanelCoordinate);
    const auto y = Number(words[4], "Y", -kMaxPanelCoordinate, kMaxPanelCoordinate);
    const auto width = Number(words[5], "WIDTH", 1, kMaxPanelSide);
    std::optional<int32_t> height;
    if (words.size() == 7) {
      height = Number(words[6], "HEIGHT", 1, kMaxPanelSide);
      if (!height) good = false;
    }
    // Only now does a bad field end the line, after each has had its own message. A height left
    // out keeps `good` true and stays nullopt, which DrawnHeight later reads as "from the face's
    // proportions".
    if (!x || !y || !width || !good) return;
    placement.x = *x;
    placement.y = *y;
    placement.width = *width;
    placement.height = height;
    placement.module_path = IsAbsolute(placement.file) ? placement.file : folder_ + placement.file;
    if (!FileExists(placement)) return;
    // Bounds the memory a long file can claim. Further lines are still checked and counted, and
    // Finish then reports the total.
    if (panel_.gauges.size() < kMaxPanelGauges) panel_.gauges.push_back(std::move(placement));
  }

  bool FileExists(const PanelPlacement& placement) {
    // The backslashes go into a copy, so module_path keeps the slashes as written.
    std::string system_path = placement.module_path;
    for (char& c : system_path) {
      if (c == '/') c = '\\';
    }
    const DWORD attributes = GetFileAttributesA(system_path.c_str());
    // Must come before the directory test: the failure value has all bits set, so it would pass
    // for a directory.
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      Problem("no such file " + QuotedWord(placement.file) +
              (IsAbsolute(placement.file) ? "" : " (relative to the panel file's folder)"));
      return false;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Problem(QuotedWord(placement.file) + " is a directory, not a gauge module");
      return false;
    }
    return true;
  }

  // `low` and `high` are both allowed: a WIDTH of 1 or 8192 passes, 0 or 8193 does not. On failure
  // the problem is already recorded, so callers only need to note that the value is missing.
  std::optional<int32_t> Number(const Word& word, const char* what, int32_t low, int32_t high) {
    const auto value = word.quoted ? std::nullopt : ParseSigned(word.text);
    if (value && *value >= low && *value <= high) return value;
    Problem(std::string("bad ") + what + " " + QuotedWord(word.text) +
            ", expected a whole number from " + std::to_string(low) + " to " +
            std::to_string(high));
    return std::nullopt;
  }

  void Colour(const std::string& text) {
    bool good = text.size() == 7 && text[0] == '#';
    // Checking each digit first means std::stoul below cannot throw, nor accept a sign or a space.
    for (size_t i = 1; good && i < text.size(); ++i) good = IsHexDigit(text[i]);
    if (!good) {
      return Problem("bad colour " + QuotedWord(text) + ", expected #RRGGBB (six hex digits)");
    }
    // Takes two digits at `at`: "#0A1B2C" gives 10 at 1, 27 at 3 and 44 at 5.
    const auto channel = [&text](size_t at) {
      return static_cast<uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16));
    };
    panel_.background = {.red = channel(1), .green = channel(3), .blue = channel(5)};
  }

  // These three refer to the caller's objects, so the parser must not outlive them.
  const std::string& shown_;
  const std::string& folder_;
  std::vector<std::string>& problems_;
  PanelFile panel_;
  size_t line_ = 0;
  // 0 means no panel line yet, which works because lines are numbered from 1.
  size_t panel_line_ = 0;
  size_t gauge_lines_ = 0;
};

// The folder part of `path` with its separator, or "".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) return path.substr(0, slash + 1);
  // "C:panel.txt" is in C:'s current folder.
  return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : "";
}

}  // namespace

// HostError takes the place and the problem apart, so the first line is split: "C:\p.txt:3: an
// empty FILE" becomes "C:\p.txt:3" and "an empty FILE", the drive's colon having no space after
// it. The other lines follow whole, each behind its own "error: ".
void RefuseWithLines(const std::vector<std::string>& lines) {
  const std::string& first = lines.front();
  const size_t colon = first.find(": ");
  std::string rest = colon == std::string::npos ? first : first.substr(colon + 2);
  for (size_t i = 1; i < lines.size(); ++i) rest += "\nerror: " + lines[i];
  throw HostError(colon == std::string::npos ? "" : first.substr(0, colon), rest);
}

bool IsPanelFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  char magic[2] = {};
  file.read(magic, sizeof magic);
  if (file.gcount() == 2 && magic[0] == 'M' && magic[1] == 'Z') return false;
  // Comments may come first: as far as a panel file may go.
  file.seekg(0);
  std::string head(kMaxPanelFileBytes, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(file.gcount()));
  std::string_view text = head;
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  for (size_t at = 0; at < text.size();) {
    while (at < text.size() && (IsSpace(text[at]) || text[at] == '\r' || text[at] == '\n')) ++at;
    if (at < text.size() && text[at] == '#') {
      const size_t end = text.find('\n', at);
      // A comment that runs to the end of what was read leaves no first word to judge.
      if (end == std::string_view::npos) return false;
      at = end + 1;
      continue;
    }
    for (const std::string_view word : {"panel", "gauge"}) {
      if (text.substr(at).starts_with(word)) {
        const size_t after = at + word.size();
        // The word must end here, so "panels" or "gauge_1" does not make a panel file.
        if (after == text.size() || IsSpace(text[after]) || text[after] == '\r' ||
            text[after] == '\n' || text[after] == '#') {
          return true;
        }
      }
    }
    return false;
  }
  return false;
}

PanelFile ParsePanelText(const std::string& shown_path, const std::string& folder,
                         std::string_view text, std::vector<std::string>& problems) {
  PanelParser parser(shown_path, folder, problems);
  size_t number = 0;
  for (size_t at = 0; at < text.size() || (at == 0 && text.empty());) {
    const size_t end = text.find('\n', at);
    const std::string_view line =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    parser.Line(++number, line);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return parser.Finish(number);
}

PanelFile ReadPanelFile(const std::string& path) {
  const std::string shown = ShownPath(path);
  std::ifstream file(path, std::ios::binary);
  if (!file) throw HostError(shown, "cannot be read");
  // One byte past the bound tells a file of exactly the bound from a longer one.
  std::string text(kMaxPanelFileBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > kMaxPanelFileBytes) {
    size_t lines = 1;
    // Counts the newlines within the bound, so the message names the line on which the file passes
    // it.
    for (size_t i = 0; i < kMaxPanelFileBytes; ++i) lines += text[i] == '\n';
    throw HostError(shown + ":" + std::to_string(lines),
                    "the file goes on past " + std::to_string(kMaxPanelFileBytes) +
                        " bytes, more than a panel file may hold");
  }
  std::vector<std::string> problems;
  PanelFile panel = ParsePanelText(shown, FolderOf(path), text, problems);
  if (!problems.empty()) RefuseWithLines(problems);
  return panel;
}

std::string ModuleKey(const std::string& module_path) {
  std::string key;
  try {
    key = ModuleFilePath(module_path);
  } catch (const HostError&) {
    key = module_path;  // its load will say why the system does not take it
  }
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

std::vector<size_t> DistinctModules(const PanelFile& panel) {
  std::vector<size_t> first;
  std::set<std::string> seen;
  for (size_t i = 0; i < panel.gauges.size(); ++i) {
    // insert says whether the key is new, so placements of modules A, B, A give the indexes 0 and
    // 1.
    if (seen.insert(ModuleKey(panel.gauges[i].module_path)).second) first.push_back(i);
  }
  return first;
}

// `held` runs parallel to panel.gauges, and placements past its end are not compared. All
// mismatches are gathered before throwing, so one run shows them all.
void RequireGaugeNames(const PanelFile& panel, const std::vector<std::string>& held) {
  std::vector<std::string> problems;
  for (size_t i = 0; i < panel.gauges.size() && i < held.size(); ++i) {
    const PanelPlacement& placement = panel.gauges[i];
    if (held[i] == placement.gauge_name) continue;
    problems.push_back(panel.path + ":" + std::to_string(placement.line) + ": " +
                       QuotedWord(placement.file) + " holds gauge " + QuotedWord(held[i]) +
                       ", not " + QuotedWord(placement.gauge_name));
  }
  if (!problems.empty()) RefuseWithLines(problems);
}

// A written height wins whatever the face's size. Otherwise a WIDTH of 50 on a face 4 wide and 3
// high gives 37.5, plus 0.5, floored to 38. A face without width gives 0 instead of a division by
// zero.
int32_t DrawnHeight(const PanelPlacement& placement, int32_t face_width, int32_t face_height) {
  if (placement.height) return *placement.height;
  if (face_width <= 0) return 0;
  // Exact in double: both factors stay far below 2^26.
  const double height = std::floor(double(placement.width) * face_height / face_width + 0.5);
  return static_cast<int32_t>(height);
}

// PanelGauge's constructor builds its tag in the same form on its own, so a change here has to be
// made there too.
std::string InstanceName(size_t number, const std::string& gauge_name) {
  return "#" + std::to_string(number) + " " + gauge_name;
}
