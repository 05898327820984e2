/*
 * Draws a gauge or panel file to a PNG from the command line's words. ParseRenderArguments turns
 * the words into a RenderRequest, and Render checks the output path, then has DrawOneUpdate play
 * one full life of the modules for each picture. Without a sweep that is one picture; with one,
 * the pictures are joined by ContactSheet into a single labelled sheet. One HostSession is shared
 * by all the lives, so each must unload its modules before the next begins. MakeRenderJudge parses
 * the same words again to learn which output file to look at.
 */
#include "host/render/render.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "host/core/loading/file_kind.h"
#include "host/core/panel/gauge_panel.h"
#include "host/core/panel/gauge_walk.h"
#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_file.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/session/call_log.h"
#include "host/core/session/sound_control.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/picture/canvas.h"
#include "host/picture/gauge_picture.h"
#include "host/render/render_judge.h"

namespace {

// Empty parts are kept, so "1,,2" gives three parts and an empty text gives one. Callers can
// therefore check the count first and leave an empty part to the number parser.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
    parts.push_back(text.substr(start, at - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Says in `why` when the value is well formed but out of range.
std::optional<std::pair<VariableToken, FLOAT64>> ParseSetting(const std::string& text,
                                                              std::string* why) {
  // Splits at the first '='. `why` is for the value alone; a missing '=' or a bad token leaves it
  // to the caller to state the expected form.
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const auto token = ParseDecimal(std::string_view(text).substr(0, equals));
  const auto value = ParseValue(std::string_view(text).substr(equals + 1), why);
  if (!token || !value) return std::nullopt;
  return std::pair{*token, *value};
}

// `match_flags` tells --click (true) from --handler (false), which share this syntax. The text is
// kept so that a click nothing answers can be quoted later.
std::optional<RenderClick> ParseClick(const std::string& text, bool match_flags) {
  const auto parts = SplitAt(text, ',');
  if (parts.size() != 3) return std::nullopt;
  const auto x = ParseSigned(parts[0]);
  const auto y = ParseSigned(parts[1]);
  const auto flags = ParseUnsigned(parts[2]);
  if (!x || !y || !flags) return std::nullopt;
  return RenderClick{
      .point = {.x = *x, .y = *y}, .mouse_flags = *flags, .match_flags = match_flags, .text = text};
}

// TOKEN=FROM:TO:STEP (or clicks=FROM:TO:STEP); says what is wrong in `why`.
std::optional<RenderSweep> ParseSweep(const std::string& text, std::string& why) {
  const size_t equals = text.find('=');
  // Without an '=' the split gets an empty text, and the test below refuses both mistakes with one
  // message.
  const auto bounds = SplitAt(equals == std::string::npos ? "" : text.substr(equals + 1), ':');
  if (equals == std::string::npos || bounds.size() != 3) {
    why = "expected TOKEN=FROM:TO:STEP";
    return std::nullopt;
  }
  RenderSweep sweep;
  sweep.text = text;
  const std::string name = text.substr(0, equals);
  sweep.counts_clicks = name == "clicks";
  if (!sweep.counts_clicks) {
    const auto token = ParseDecimal(name);
    if (!token) {
      why = "bad token " + QuotedWord(name) + " (a decimal token, or the word clicks)";
      return std::nullopt;
    }
    sweep.token = *token;
  }
  std::optional<double> numbers[3];
  for (size_t i = 0; i < 3; ++i) {
    numbers[i] = ParseValue(bounds[i]);
    // An infinite or NaN bound would make the count of pictures below meaningless.
    if (!numbers[i] || !std::isfinite(*numbers[i])) {
      why = "bad number " + QuotedWord(bounds[i]);
      return std::nullopt;
    }
  }
  const double from = *numbers[0], to = *numbers[1], step = *numbers[2];
  // FROM equal to TO is allowed and gives one picture, so an accepted sweep has at least one
  // value. ContactSheet and Render rely on that.
  if (!(step > 0) || !(from <= to)) {
    why = "FROM must not exceed TO, and STEP must be above 0";
    return std::nullopt;
  }
  // The factor makes up for rounding in the division: 0:0.3:0.1 divides to 2.9999999999999996,
  // which would floor to 2 and lose the last picture; with it the floor is 3 and the count 4.
  const double count = std::floor((to - from) / step * (1 + 1e-12)) + 1;
  // Tested while the count is still a double, so an enormous one is refused before the cast to
  // size_t and before any value is stored.
  if (count > double(kMostSweepPictures)) {
    why = "that is " + ShortestDecimal(count) + " pictures, at most " +
          std::to_string(kMostSweepPictures) + " fit one sheet";
    return std::nullopt;
  }
  // Each value is worked out from FROM rather than by adding STEP repeatedly, so rounding errors
  // do not pile up along the sweep.
  for (size_t i = 0; i < size_t(count); ++i) sweep.values.push_back(from + double(i) * step);
  if (sweep.counts_clicks) {
    // Every value must be whole and not negative, because Render casts it to the number of click
    // rounds.
    for (const double clicks : sweep.values) {
      if (clicks != std::floor(clicks) || clicks < 0) {
        why = "clicks counts whole numbers of clicks, 0 or more";
        return std::nullopt;
      }
    }
  }
  return sweep;
}

bool EndsInPng(const std::string& path) {
  if (path.size() < 4) return false;
  std::string end = path.substr(path.size() - 4);
  // The cast to unsigned char is needed: std::tolower is undefined for negative values other than
  // EOF, which a plain char above 127 may be.
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

}  // namespace

// Reads the words from left to right and gives up at the first bad one, with the reason in
// `problem`. Options and the file may come in any order, so what depends on several of them is
// checked after the loop.
std::optional<RenderRequest> ParseRenderArguments(const std::vector<std::string>& args,
                                                  std::string& problem) {
  RenderRequest request;
  bool have_output = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Checking here that a word follows lets the branches below use args[++i] and args[i + 1]
    // without a bounds test of their own.
    const bool takes_word =
        arg == "--set" || arg == "--click" || arg == "--handler" || arg == "--sweep" || arg == "-o";
    if (takes_word && i + 1 == args.size()) {
      problem = "render: " + arg + " needs a value";
      return std::nullopt;
    }
    if (arg == "--set") {
      std::string why;
      // `i` now stands on the option's value, so the messages that follow quote args[i], and the
      // loop goes on after it.
      const auto setting = ParseSetting(args[++i], &why);
      if (!setting) {
        problem = "render: bad --set " + QuotedWord(args[i]) +
                  (why.empty() ? ", expected TOKEN=VALUE" : ": the value is " + why);
        return std::nullopt;
      }
      request.values.push_back(*setting);
    } else if (arg == "--click" || arg == "--handler") {
      const auto click = ParseClick(args[++i], arg == "--click");
      if (!click) {
        problem = "render: bad " + arg + " " + QuotedWord(args[i]) + ", expected X,Y,FLAGS";
        return std::nullopt;
      }
      request.clicks.push_back(*click);
    } else if (arg == "--sweep") {
      std::string why;
      auto sweep = ParseSweep(args[++i], why);
      if (!sweep) {
        problem = "render: bad --sweep " + QuotedWord(args[i]) + ": " + why;
        return std::nullopt;
      }
      if (request.sweep) {
        problem = "render: --sweep given twice (one sheet sweeps one token)";
        return std::nullopt;
      }
      request.sweep = std::move(*sweep);
    } else if (arg == "--trace") {
      request.trace = true;
    } else if (arg == "-o") {
      // `i` still stands on the second -o here, so its path is args[i + 1].
      if (have_output) {
        problem = "render: -o given twice (" + QuotedWord(request.output_path) + " and " +
                  QuotedWord(args[i + 1]) + "); one picture, one -o";
        return std::nullopt;
      }
      request.output_path = args[++i];
      have_output = true;
    } else if (arg.starts_with("-") && arg.size() > 1) {
      // A lone "-" does not come here; it is taken as the file's name.
      problem = "render: unknown option " + QuotedWord(arg);
      return std::nullopt;
    } else if (!request.module_path.empty()) {
      problem = "render: one FILE.gau at a time, but " + QuotedWord(arg) + " follows " +
                QuotedWord(request.module_path);
      return std::nullopt;
    } else {
      request.module_path = arg;
    }
  }
  // `have_output` rather than an empty path decides, so an -o with an empty word counts as given.
  if (request.module_path.empty() || !have_output) {
    problem = "render needs FILE.gau and -o OUT.png";
    return std::nullopt;
  }
  // With no clicks to repeat, every picture of a clicks sweep would have been played the same way.
  if (request.sweep && request.sweep->counts_clicks && request.clicks.empty()) {
    problem = "render: --sweep clicks=... needs a --click or --handler to repeat";
    return std::nullopt;
  }
  return request;
}

namespace {

// What one life leaves behind once its modules are unloaded. For a panel, `summaries` has the
// panel's own line in front of the instances' lines. `value` stays 0 when the first instance has
// no updates.
struct DrawnGauge {
  Picture picture;
  std::vector<std::string> summaries;  // one per instance
  FLOAT64 value = 0;                   // the first instance's last element's, as drawn
};

// One life of the gauge or panel from a fresh load of its modules (what a
// module keeps starts afresh), PreInitialize to PreKill: `values` answer the
// refreshes, the clicks are played `click_rounds` times after
// PreInitialize, then one update is drawn; the modules are unloaded after.
DrawnGauge DrawOneUpdate(HostSession& session, const RenderRequest& request,
                         const std::vector<std::pair<VariableToken, FLOAT64>>& values,
                         size_t click_rounds) {
  constexpr char kWhere[] = " while rendering";
  const bool is_panel = IsPanelFile(request.module_path);
  DrawnGauge drawn;
  // Declared outside the block because the modules are unloaded after the panel, and what was
  // built on it, has been destroyed at the block's end.
  std::vector<LoadedModule*> modules;
  {
    GaugePanel panel = is_panel ? GaugePanel::OfFile(session, ReadPanelFile(request.module_path))
                                : GaugePanel::OfModule(session, request.module_path);
    modules = panel.modules();
    // Only a lone gauge is refused for having no elements; a panel is not held to this.
    if (!is_panel && panel.modules().front()->walk().elements.empty()) {
      throw HostError(panel.path(), "the gauge has no face to draw");
    }
    // Before anything is played: a record placed far outside the face is
    // refused, not looped over.
    for (const LoadedModule* module : modules) RequireDrawable(module->module(), module->walk());
    // Set before the modules are initialised, so that PreInitialize already finds these values.
    // They are set in order, and Render puts the swept value last, after a --set of the same
    // token.
    for (const auto& [token, value] : values) session.variables().Set(token, value);

    SoundControl sound(session.state());
    sound.Choose(SoundLibrary::kAbsent, panel.path());
    panel.InitialiseModules(kWhere);
    panel.BeginAction();
    panel.Service(kServicePreInitialize, kEveryInstance, kWhere);
    // A round plays the whole list in order: clicks A and B in two rounds run A, B, A, B. Zero
    // rounds play none, which is how a sweep can show the gauge untouched.
    for (size_t round = 0; round < click_rounds; ++round) {
      for (const RenderClick& click : request.clicks) {
        // A click that changes nothing would make a picture that silently lies.
        panel.BeginAction();
        // A click without a result ends the whole render by exception, so no PNG is written, even
        // if earlier pictures of a sweep succeeded.
        if (!panel.Click(click.point, click.mouse_flags, click.match_flags, kWhere).result) {
          const std::string option = click.match_flags ? "--click " : "--handler ";
          // A lone gauge's area that ignores the flags: say how to reach it anyway.
          const std::string why =
              click.match_flags
                  ? (is_panel ? "no gauge's click area with a handler answers that panel pixel "
                                "and those flags"
                              : "no click area with a handler answers that point and those flags "
                                "(a click area answers only flags that share a bit with its own; "
                                "--handler X,Y,FLAGS reaches the handler with any flags)")
                  : (is_panel ? "no gauge's click area with a handler holds that panel pixel"
                              : "no click area with a handler holds that point");
          throw HostError(panel.path(), option + click.text + ": " + why);
        }
      }
    }
    panel.BeginAction();
    panel.Update(kEveryInstance, kWhere);

    // The picture and the value are taken while the instances are still alive, before PreKill ends
    // them.
    PanelArt art(panel);
    drawn.picture = art.Draw(panel, drawn.summaries);
    const auto& updates = panel.LastUpdates(panel.instances().front());
    if (!updates.empty()) drawn.value = updates.back().value;
    panel.BeginAction();
    panel.Service(kServicePreKill, kEveryInstance, kWhere);
    panel.ReleaseModules(kWhere);
    if (is_panel) {
      // The panel's own line first, then one line per instance.
      const size_t count = panel.instances().size();
      // Art's summaries are indexed by instance number less one, so they are read into the new
      // lines before these replace them.
      std::vector<std::string> lines = {
          std::to_string(drawn.picture.width) + " x " + std::to_string(drawn.picture.height) +
          ", " + std::to_string(count) + (count == 1 ? " gauge" : " gauges")};
      for (const PanelInstance& instance : panel.instances()) {
        lines.push_back(instance.tag + " at (" + std::to_string(instance.placement.x) + ", " +
                        std::to_string(instance.placement.y) + ") " +
                        std::to_string(instance.placement.width) + " x " +
                        std::to_string(instance.height) + ", face " +
                        drawn.summaries[instance.number - 1]);
      }
      drawn.summaries = lines;
    }
  }
  // The session lets go of its instances before the modules they came from are unloaded. Unloading
  // here is what gives the next picture of a sweep a fresh load.
  session.ForgetInstances();
  for (LoadedModule* module : modules) session.UnloadModule(*module);
  return drawn;
}

// The pictures side by side in rows, each with its label written under it.
Picture ContactSheet(const std::vector<Picture>& pictures, const std::vector<std::string>& labels) {
  // Every cell has the size of the largest picture, widened if a label needs more. The list must
  // not be empty, since the column count divides, and there must be a label for each picture.
  int32_t cell_width = 0, cell_height = 0;
  for (const Picture& picture : pictures) {
    cell_width = std::max(cell_width, picture.width);
    cell_height = std::max(cell_height, picture.height);
  }
  // Kept before the labels widen the cell, so the font's scale depends on the pictures alone and
  // not on the labels it will size.
  const int32_t picture_width = cell_width;
  const auto count = static_cast<int32_t>(pictures.size());
  // As near to a square as the count allows: 7 pictures make ceil(2.65) = 3 columns and (7 + 2) /
  // 3 = 3 rows.
  const auto columns = static_cast<int32_t>(std::ceil(std::sqrt(double(count))));
  const int32_t rows = (count + columns - 1) / columns;
  // Legible under a picture of any size: three pixels a font pixel from 300
  // pixels wide up.
  const int32_t scale = std::clamp(picture_width / 100, 2, 4);
  const int32_t gap = 4 * scale;
  for (const std::string& label : labels) {
    cell_width = std::max(cell_width, LabelWidth(label, scale) + gap);
  }
  // Seven font pixels of text with a gap above and below: at scale 3 that is 21 + 2 * 12 = 45
  // pixels.
  const int32_t label_height = 7 * scale + 2 * gap;
  Picture sheet(columns * (cell_width + gap) + gap, rows * (cell_height + label_height) + gap);
  constexpr uint8_t kBackground[3] = {48, 48, 48};
  constexpr uint8_t kText[3] = {240, 240, 232};
  for (size_t at = 0; at < sheet.rgb.size(); at += 3) std::copy_n(kBackground, 3, &sheet.rgb[at]);
  for (int32_t i = 0; i < count; ++i) {
    // Cells fill row by row. With cells 300 wide and a gap of 12, the third column starts at 12 +
    // 2 * 312 = 636.
    const int32_t left = gap + (i % columns) * (cell_width + gap);
    const int32_t top = gap + (i / columns) * (cell_height + label_height);
    const Picture& picture = pictures[size_t(i)];
    // A picture smaller than the cell is centred in it.
    DrawUnrotated(sheet, picture,
                  {.x = left + (cell_width - picture.width) / 2,
                   .y = top + (cell_height - picture.height) / 2},
                  false);
    const std::string& label = labels[size_t(i)];
    DrawLabel(sheet, left + (cell_width - LabelWidth(label, scale)) / 2, top + cell_height + gap,
              label, scale, kText);
  }
  return sheet;
}

}  // namespace

// Checks the output path, plays and draws, writes the file, then reports. Problems are thrown as
// HostError, so a return is always 0. The file is written only after all the pictures are drawn.
int Render(const RenderRequest& request) {
  // Before anything is played: nothing the module does can make a
  // directory a file.
  if (const auto device = DeviceProblem(request.output_path)) {
    throw HostError(ShownPath(request.output_path), *device + ", not a file for the PNG");
  }
  // A path with no attributes to read, such as a file not there yet, passes; only an existing
  // directory is refused.
  const DWORD output = GetFileAttributesA(request.output_path.c_str());
  if (output != INVALID_FILE_ATTRIBUTES && (output & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw HostError(ShownPath(request.output_path), "is a directory, not a file for the PNG");
  }
  if (!EndsInPng(request.output_path)) {
    throw HostError(ShownPath(request.output_path),
                    "the output's name must end in .png (render writes PNG pictures only)");
  }
  HostSession session;
  session.log().SetPrinting(request.trace);
  const std::string shown = ShownPath(request.output_path);
  if (!request.sweep) {
    // The clicks are played once, as they also are for each picture of a token sweep.
    const DrawnGauge drawn = DrawOneUpdate(session, request, request.values, 1);
    WritePng(drawn.picture, request.output_path);
    PrintLine(shown + ": " + drawn.summaries.front());
    for (size_t line = 1; line < drawn.summaries.size(); ++line) {
      PrintLine("  " + drawn.summaries[line]);
    }
  } else {
    const RenderSweep& sweep = *request.sweep;
    std::vector<Picture> pictures;
    std::vector<std::string> labels;
    for (const FLOAT64 value : sweep.values) {
      // A copy for each picture, so the swept value does not stay in the request.
      auto values = request.values;
      std::string label;
      if (sweep.counts_clicks) {
        label = "clicks=" + ShortestDecimal(value);
      } else {
        values.emplace_back(sweep.token, value);
        label = std::to_string(sweep.token) + "=" + ShortestDecimal(value);
      }
      // In a clicks sweep the value is the number of rounds: clicks=0:3:1 draws four pictures,
      // after 0, 1, 2 and 3 rounds, each from a fresh load. ParseSweep has made sure the cast is
      // exact.
      DrawnGauge drawn = DrawOneUpdate(session, request, values,
                                       sweep.counts_clicks ? static_cast<size_t>(value) : 1);
      // The face's size first, then what was drawn.
      const std::string& summary = drawn.summaries.front();
      // A panel's "640 x 480, 2 gauges" is printed as "2 gauges"; a summary without a comma is
      // printed whole.
      const size_t drawn_at = summary.find(", ");
      PrintLine("  " + label + ": " +
                (drawn_at == std::string::npos ? summary : summary.substr(drawn_at + 2)));
      // What the element showed, to four figures, after the value set.
      char shown_value[32];
      std::snprintf(shown_value, sizeof shown_value, " > %.4g", drawn.value);
      pictures.push_back(std::move(drawn.picture));
      // Token 12 set to 0.5 and drawn as 0.123456 is labelled "12=0.5 > 0.1235".
      labels.push_back(label + shown_value);
    }
    const Picture sheet = ContactSheet(pictures, labels);
    WritePng(sheet, request.output_path);
    PrintFormatted("%s: %d x %d, %zu pictures of %d x %d, %s\n", shown.c_str(), sheet.width,
                   sheet.height, pictures.size(), pictures.front().width, pictures.front().height,
                   EscapedText(sweep.text).c_str());
  }
  // Asked once, after every picture. The note goes out as an error line but does not change the
  // exit code.
  const std::string note = session.variables().UnrefreshedNote();
  if (!note.empty()) PrintErrorLine(note);
  return 0;
}

namespace {

// Past this a file is no picture render wrote (a sheet of the most
// pictures is a few MiB).
constexpr uint64_t kLargestPicture = uint64_t{256} << 20;

// Gives the file's stamp, and in `whole` its size as a picture when the bytes form a whole PNG.
// Any failure to open or read leaves `whole` empty and still returns the stamp.
FileStamp LookAtOutput(const std::string& path, std::optional<PngSize>* whole) {
  *whole = std::nullopt;
  const FileStamp stamp = StampOf(path);
  // The limit also keeps the size within the DWORD that ReadFile takes.
  if (!stamp.exists || stamp.size > kLargestPicture) return stamp;
  // Sharing for writing lets the open succeed while another handle is writing the file.
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return stamp;
  std::string bytes(static_cast<size_t>(stamp.size), '\0');
  DWORD got = 0;
  const bool read = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  // A file that has shrunk since it was stamped gives fewer bytes than asked for and is not
  // examined.
  if (read && got == bytes.size()) *whole = WholePngSize(bytes);
  return stamp;
}

}  // namespace

// Null when the arguments do not parse, since there is then no output path to look at; the
// parser's message is dropped here. The judge receives LookAtOutput as its way of examining the
// file.
std::unique_ptr<AnswerJudge> MakeRenderJudge(const std::vector<std::string>& args) {
  std::string problem;
  const auto request = ParseRenderArguments(args, problem);
  if (!request) return nullptr;
  return std::make_unique<RenderJudge>(request->output_path, ShownPath(request->output_path),
                                       LookAtOutput);
}
