#include "host/check/check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>

#include "host/check/bitmap_check.h"
#include "host/check/check_judge.h"
#include "host/check/file_check.h"
#include "host/check/record_check.h"
#include "host/core/loading/module_problem.h"
#include "host/core/panel/gauge_bitmaps.h"
#include "host/core/panel/gauge_walk.h"
#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_file.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/panel/panel_layout.h"
#include "host/core/session/call_guard.h"
#include "host/core/session/call_log.h"
#include "host/core/session/module.h"
#include "host/core/session/session_reports.h"
#include "host/core/text/host_error.h"
#include "host/core/text/packed_fields.h"
#include "host/core/text/record_words.h"
#include "host/core/text/value_text.h"

namespace {

// Every breach of the module's records and bitmaps, as loaded where it is.
// Throws HostError when not even one gauge could be walked.
std::vector<ModuleProblem> RecordProblems(const LoadedModule& loaded) {
  if (loaded.walk_failure()) throw HostError(loaded.path(), *loaded.walk_failure());
  static const std::string kRecords = "its records and bitmaps";
  const RecordAtWork at_work(loaded.path(), "checking", kRecords);
  auto problems = CheckRecords(loaded.module(), loaded.walk());
  for (std::string& bitmap_problem : CheckBitmaps(loaded.module(), loaded.walk())) {
    problems.push_back(ProblemOf(loaded.path(), "", std::move(bitmap_problem)));
  }
  return problems;
}

// The module loaded again with its first range reserved, so that the loader
// must move it: the breaches found there and not at the first load, each
// saying where it was.
std::vector<std::string> MovedProblems(HostSession& session, const std::string& path,
                                       AddressRange first,
                                       const std::vector<ModuleProblem>& first_problems) {
  const std::string moved_from = " instead of " + HexNumber(first.base) + ": ";
  std::vector<std::string> problems;
  try {
    LoadedModule& moved = session.LoadModuleAvoiding(path, first);
    const AddressRange at{.base = moved.module().image().base(),
                          .size = moved.module().image().size()};
    if (at.base != first.base) {
      std::vector<ModuleProblem> expected = first_problems;
      try {
        for (const ModuleProblem& problem : RecordProblems(moved)) {
          const auto same =
              std::find_if(expected.begin(), expected.end(), [&](const ModuleProblem& at_first) {
                return problem.SameAs(at_first, at.base, first.base, first.size);
              });
          if (same != expected.end()) {
            expected.erase(same);
          } else {
            problems.push_back("loaded at " + HexNumber(at.base) + moved_from + problem.Text());
          }
        }
      } catch (const HostError& error) {
        problems.push_back("loaded at " + HexNumber(at.base) + moved_from + error.problem());
      }
    }
    session.UnloadModule(moved);
  } catch (const HostError& error) {
    problems.push_back("loaded away from " + HexNumber(first.base) + ": " + error.problem());
  }
  return problems;
}

// Every breach of one module, in the order a reader meets them: the file,
// the records and bitmaps, imports, exports and version resource, then what
// a load at another base shows; each batch handed to `report` as soon as it
// is known, so that what the module does at its unload or its moved load
// cannot take the first load's findings with it. Throws HostError when it
// cannot be loaded as a gauge at all.
template <class Report>
void ModuleProblems(HostSession& session, const std::string& path, std::string& gauge_name,
                    Report report) {
  LoadedModule& loaded = session.LoadModule(path);
  gauge_name = loaded.GaugeName().value_or("");
  const Module& module = loaded.module();
  const auto file = ReadPeFile(module.file_path());
  if (!file) throw HostError(module.path(), "its file headers cannot be read again");
  std::vector<std::string> problems = CheckSections(*file);
  const auto relocation_problem = RelocationProblem(*file, module.file_path());
  if (relocation_problem) problems.push_back(*relocation_problem);

  const auto first_problems = RecordProblems(loaded);
  for (const ModuleProblem& problem : first_problems) problems.push_back(problem.Text());
  for (const auto& more :
       {CheckImports(module.image()), CheckExports(module.image()), CheckVersionResource(module)}) {
    problems.insert(problems.end(), more.begin(), more.end());
  }

  report(problems);
  // Out of the process, so that the loader must place it afresh: a second
  // check of the same file, or a run after this one, starts from the file.
  const AddressRange first{.base = module.image().base(), .size = module.image().size()};
  const bool gone = session.UnloadModule(loaded);
  if (!gone) {
    report(std::vector<std::string>{
        "stays in the process after FreeLibrary, so it was not loaded at another "
        "base to try its relocations"});
  } else if (!relocation_problem) {
    report(MovedProblems(session, path, first, first_problems));
  }
}

struct CheckOutcome {
  bool load_error = false;
  bool breach = false;
};

void PrintError(const HostError& error) { PrintErrorLine(std::string("error: ") + error.what()); }

// The file name without folder and extension, as the gauge name is held to.
std::string FileStemOf(const std::string& path) {
  const std::string name = path.substr(path.find_last_of("\\/:") + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Checks one module file and prints its lines (a warning first, when its
// gauge name differs from the file name only in letter case); its gauge
// name, "" when it could not be loaded.
std::string CheckModule(HostSession& session, const std::string& path, CheckOutcome& outcome,
                        bool answer = false) {
  std::string gauge_name;
  const std::string shown = ShownPath(path);
  bool found = false;
  size_t breaches = 0;
  try {
    ModuleProblems(session, path, gauge_name, [&](const std::vector<std::string>& problems) {
      for (const std::string& problem : problems) PrintLine(shown + ": " + problem);
      found = found || !problems.empty();
      breaches += problems.size();
    });
    if (const auto warning = NameCaseWarning(gauge_name, FileStemOf(ModuleFilePath(path)))) {
      PrintLine(shown + ": warning: " + *warning);
    }
    // A lone module's verdict is the supervisor's (check_judge.h).
    if (!answer || !ReportAnswer(PackedFields({"checked", std::to_string(breaches)}))) {
      if (!found) PrintLine(shown + ": ok");
    }
    outcome.breach = outcome.breach || found;
  } catch (const ModuleStopped&) {
    // Its entry point stopped the load; the line is out.
    outcome.breach = true;
  } catch (const HostError& error) {
    PrintError(error);
    outcome.load_error = true;
  }
  return gauge_name;
}

// What the panel needs of a module it places: its gauge name and face,
// from a load the module's own check then goes on from.
struct PlacedModule {
  std::string path;
  bool loaded = false;
  std::optional<std::string> gauge_name;
  std::optional<FaceSize> face;
};

PlacedModule LookAtModule(HostSession& session, const std::string& path, CheckOutcome& outcome) {
  PlacedModule placed{
      .path = path, .loaded = false, .gauge_name = std::nullopt, .face = std::nullopt};
  try {
    LoadedModule& loaded = session.LoadModule(path);
    placed.loaded = true;
    if (!loaded.walk_failure()) {
      placed.gauge_name = loaded.GaugeName();
      try {
        placed.face = GaugeFaceSize(loaded.module(), loaded.walk());
      } catch (const HostError&) {
        // Its check says why.
      }
    }
  } catch (const ModuleStopped&) {
    outcome.breach = true;  // its entry point stopped the load; the line is out
  } catch (const HostError& error) {
    PrintError(error);
    outcome.load_error = true;
  }
  return placed;
}

// The panel file; then, every module it places loaded once, whether each
// GAUGE is the name its module carries and how the gauges lie, before
// anything is said ok; then each module's check, once, in the order the
// panel first places it.
void CheckPanel(HostSession& session, const std::string& path, CheckOutcome& outcome) {
  PanelFile panel;
  try {
    panel = ReadPanelFile(path);
  } catch (const HostError& error) {
    PrintError(error);
    outcome.load_error = true;
    return;
  }
  std::map<std::string, size_t> by_key;  // ModuleKey -> index in `modules`
  std::vector<PlacedModule> modules;
  std::vector<size_t> module_of;
  for (const PanelPlacement& placement : panel.gauges) {
    const auto [known, added] = by_key.emplace(ModuleKey(placement.module_path), modules.size());
    if (added) modules.push_back(LookAtModule(session, placement.module_path, outcome));
    module_of.push_back(known->second);
  }
  // A module whose name cannot be read has said so, or its check will.
  std::vector<std::string> held;
  for (size_t i = 0; i < panel.gauges.size(); ++i) {
    held.push_back(modules[module_of[i]].gauge_name.value_or(panel.gauges[i].gauge_name));
  }
  bool names_hold = true;
  try {
    RequireGaugeNames(panel, held);
  } catch (const HostError& error) {
    PrintError(error);
    outcome.load_error = true;
    names_hold = false;
  }
  if (names_hold) {
    PrintFormatted("%s: panel file ok, %zu gauge%s of %zu module%s\n", panel.path.c_str(),
                   panel.gauges.size(), panel.gauges.size() == 1 ? "" : "s", modules.size(),
                   modules.size() == 1 ? "" : "s");
  }
  std::vector<LayoutGauge> layout;
  for (size_t i = 0; i < panel.gauges.size(); ++i) {
    const PanelPlacement& placement = panel.gauges[i];
    const auto& face = modules[module_of[i]].face;
    if (!face) continue;  // where it lies cannot be told
    layout.push_back({.line = placement.line,
                      .name = InstanceName(i + 1, placement.gauge_name),
                      .drawn = {.x = placement.x,
                                .y = placement.y,
                                .width = placement.width,
                                .height = DrawnHeight(placement, face->width, face->height)},
                      .face_width = face->width,
                      .face_height = face->height,
                      .height_given = placement.height.has_value()});
  }
  for (const LayoutWarning& warning : LayoutWarnings(panel.width, panel.height, layout)) {
    PrintLine(panel.path + ":" + std::to_string(warning.line) + ": warning: " + warning.text);
  }
  for (const PlacedModule& module : modules) {
    if (module.loaded) CheckModule(session, module.path, outcome);
  }
}

bool ChecksALoneModule(const std::vector<std::string>& paths) {
  return paths.size() == 1 && !IsPanelFile(paths[0]);
}

}  // namespace

int Check(const std::vector<std::string>& paths) {
  HostSession session;
  CheckOutcome outcome;
  for (const std::string& path : paths) {
    if (IsPanelFile(path)) {
      CheckPanel(session, path, outcome);
    } else {
      CheckModule(session, path, outcome, ChecksALoneModule(paths));
    }
  }
  return outcome.load_error ? 2 : outcome.breach ? 1 : 0;
}

std::unique_ptr<AnswerJudge> MakeCheckJudge(const std::vector<std::string>& args) {
  if (!ChecksALoneModule(args)) return nullptr;
  // What the file shows without being loaded; a file that cannot be read
  // shows nothing here, and the worker says why.
  size_t found_here = 0;
  try {
    const std::string path = ModuleFilePath(args[0]);
    if (const auto file = ReadPeFile(path)) {
      found_here = CheckSections(*file).size() + (RelocationProblem(*file, path) ? 1 : 0);
    }
  } catch (const HostError&) {
  }
  return std::make_unique<CheckJudge>(ShownPath(args[0]), found_here);
}
