#include "host/render/render.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "host/core/call_log.h"
#include "host/core/file_kind.h"
#include "host/core/gauge_panel.h"
#include "host/core/gauge_walk.h"
#include "host/core/host_error.h"
#include "host/core/host_session.h"
#include "host/core/panel_file.h"
#include "host/core/panel_gauge.h"
#include "host/core/sound_control.h"
#include "host/core/value_text.h"
#include "host/picture/canvas.h"
#include "host/picture/gauge_picture.h"

namespace {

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
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return std::nullopt;
  const auto token = ParseDecimal(std::string_view(text).substr(0, equals));
  const auto value = ParseValue(std::string_view(text).substr(equals + 1), why);
  if (!token || !value) return std::nullopt;
  return std::pair{*token, *value};
}

std::optional<RenderClick> ParseClick(const std::string& text) {
  const auto parts = SplitAt(text, ',');
  if (parts.size() != 3) return std::nullopt;
  const auto x = ParseSigned(parts[0]);
  const auto y = ParseSigned(parts[1]);
  const auto flags = ParseUnsigned(parts[2]);
  if (!x || !y || !flags) return std::nullopt;
  return RenderClick{.point = {.x = *x, .y = *y}, .mouse_flags = *flags, .text = text};
}

}  // namespace

std::optional<RenderRequest> ParseRenderArguments(const std::vector<std::string>& args,
                                                  std::string& problem) {
  RenderRequest request;
  bool have_output = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takes_word = arg == "--set" || arg == "--click" || arg == "-o";
    if (takes_word && i + 1 == args.size()) {
      problem = "render: " + arg + " needs a value";
      return std::nullopt;
    }
    if (arg == "--set") {
      std::string why;
      const auto setting = ParseSetting(args[++i], &why);
      if (!setting) {
        problem = "render: bad --set " + QuotedWord(args[i]) +
                  (why.empty() ? ", expected TOKEN=VALUE" : ": the value is " + why);
        return std::nullopt;
      }
      request.values.push_back(*setting);
    } else if (arg == "--click") {
      const auto click = ParseClick(args[++i]);
      if (!click) {
        problem = "render: bad --click " + QuotedWord(args[i]) + ", expected X,Y,FLAGS";
        return std::nullopt;
      }
      request.clicks.push_back(*click);
    } else if (arg == "-o") {
      request.output_path = args[++i];
      have_output = true;
    } else if (arg.starts_with("-") || !request.module_path.empty()) {
      problem = "render: unexpected " + QuotedWord(arg);
      return std::nullopt;
    } else {
      request.module_path = arg;
    }
  }
  if (request.module_path.empty() || !have_output) {
    problem = "render needs FILE.gau and -o OUT.png";
    return std::nullopt;
  }
  return request;
}

int Render(const RenderRequest& request) {
  constexpr char kWhere[] = " while rendering";
  // Before anything is played: nothing the module does can make a
  // directory a file.
  if (const auto device = DeviceProblem(request.output_path)) {
    throw HostError(ShownPath(request.output_path), *device + ", not a file for the PNG");
  }
  const DWORD output = GetFileAttributesA(request.output_path.c_str());
  if (output != INVALID_FILE_ATTRIBUTES && (output & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw HostError(ShownPath(request.output_path), "is a directory, not a file for the PNG");
  }
  const bool is_panel = IsPanelFile(request.module_path);
  HostSession session;
  GaugePanel panel = is_panel ? GaugePanel::OfFile(session, ReadPanelFile(request.module_path))
                              : GaugePanel::OfModule(session, request.module_path);
  if (!is_panel && panel.modules().front()->walk().elements.empty()) {
    throw HostError(panel.path(), "the gauge has no face to draw");
  }
  for (const auto& [token, value] : request.values) session.variables().Set(token, value);

  SoundControl sound(session.state());
  sound.Choose(SoundLibrary::kAbsent, panel.path());
  panel.InitialiseModules(kWhere);
  panel.BeginAction();
  panel.Service(kServicePreInitialize, kEveryInstance, kWhere);
  for (const RenderClick& click : request.clicks) {
    // A click that changes nothing would make a picture that silently lies.
    panel.BeginAction();
    if (!panel.Click(click.point, click.mouse_flags, true, kWhere).result) {
      throw HostError(panel.path(),
                      "--click " + click.text +
                          (is_panel ? ": no gauge's click area with a handler answers that "
                                      "panel pixel and those flags"
                                    : ": no click area with a handler "
                                      "answers that point and those flags"));
    }
  }
  panel.BeginAction();
  panel.Update(kEveryInstance, kWhere);

  std::vector<std::string> summaries;
  PanelArt art(panel);
  const Picture picture = art.Draw(panel, summaries);
  panel.BeginAction();
  panel.Service(kServicePreKill, kEveryInstance, kWhere);
  panel.ReleaseModules(kWhere);

  WritePng(picture, request.output_path);
  const std::string shown = ShownPath(request.output_path);
  if (!is_panel) {
    PrintFormatted("%s: %s\n", shown.c_str(), summaries.front().c_str());
    return 0;
  }
  const size_t count = panel.instances().size();
  PrintFormatted("%s: %d x %d, %zu gauge%s\n", shown.c_str(), picture.width, picture.height, count,
                 count == 1 ? "" : "s");
  for (const PanelInstance& instance : panel.instances()) {
    PrintFormatted("  %s at (%d, %d) %d x %d, face %s\n", instance.tag.c_str(),
                   instance.placement.x, instance.placement.y, instance.placement.width,
                   instance.height, summaries[instance.number - 1].c_str());
  }
  return 0;
}
