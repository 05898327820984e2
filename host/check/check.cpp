#include "host/check/check.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "host/check/bitmap_check.h"
#include "host/check/file_check.h"
#include "host/check/record_check.h"
#include "host/core/call_guard.h"
#include "host/core/call_log.h"
#include "host/core/gauge_walk.h"
#include "host/core/host_error.h"
#include "host/core/host_session.h"
#include "host/core/module.h"
#include "host/core/module_problem.h"
#include "host/core/panel_file.h"
#include "host/core/panel_gauge.h"
#include "host/core/value_text.h"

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

// Checks one module file and prints its lines; its gauge name, "" when it
// could not be loaded.
std::string CheckModule(HostSession& session, const std::string& path, CheckOutcome& outcome) {
  std::string gauge_name;
  const std::string shown = ShownPath(path);
  bool found = false;
  try {
    ModuleProblems(session, path, gauge_name, [&](const std::vector<std::string>& problems) {
      for (const std::string& problem : problems) PrintLine(shown + ": " + problem);
      found = found || !problems.empty();
    });
    if (!found) PrintLine(shown + ": ok");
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

// The panel file, then each module it places, once, in the order it first
// places it; then whether each GAUGE is the name its module carries.
void CheckPanel(HostSession& session, const std::string& path, CheckOutcome& outcome) {
  PanelFile panel;
  try {
    panel = ReadPanelFile(path);
  } catch (const HostError& error) {
    PrintError(error);
    outcome.load_error = true;
    return;
  }
  const size_t modules = DistinctModules(panel).size();
  PrintFormatted("%s: panel file ok, %zu gauge%s of %zu module%s\n", panel.path.c_str(),
                 panel.gauges.size(), panel.gauges.size() == 1 ? "" : "s", modules,
                 modules == 1 ? "" : "s");
  std::map<std::string, std::string> names;  // by ModuleKey
  std::vector<std::string> held;
  for (const PanelPlacement& placement : panel.gauges) {
    const std::string key = ModuleKey(placement.module_path);
    auto known = names.find(key);
    if (known == names.end()) {
      known = names.emplace(key, CheckModule(session, placement.module_path, outcome)).first;
    }
    held.push_back(known->second);
  }
  // A module that could not be loaded has said so already.
  for (size_t i = 0; i < held.size(); ++i) {
    if (held[i].empty()) held[i] = panel.gauges[i].gauge_name;
  }
  try {
    RequireGaugeNames(panel, held);
  } catch (const HostError& error) {
    PrintError(error);
    outcome.load_error = true;
  }
}

}  // namespace

int Check(const std::vector<std::string>& paths) {
  HostSession session;
  CheckOutcome outcome;
  for (const std::string& path : paths) {
    if (IsPanelFile(path)) {
      CheckPanel(session, path, outcome);
    } else {
      CheckModule(session, path, outcome);
    }
  }
  return outcome.load_error ? 2 : outcome.breach ? 1 : 0;
}
