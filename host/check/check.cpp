#include "host/check/check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "host/check/bitmap_check.h"
#include "host/check/file_check.h"
#include "host/check/record_check.h"
#include "host/core/call_guard.h"
#include "host/core/gauge_walk.h"
#include "host/core/host_error.h"
#include "host/core/module.h"
#include "host/core/panel_file.h"
#include "host/core/value_text.h"

namespace {

constexpr size_t kMaxGaugeNameLength = 256;

// Every breach of the module's records and bitmaps, as loaded where it is.
std::vector<std::string> RecordProblems(const Module& module) {
  const GaugeWalk walk = WalkGauge(module);
  auto problems = CheckRecords(module, walk);
  const auto bitmap_problems = CheckBitmaps(module, walk);
  problems.insert(problems.end(), bitmap_problems.begin(), bitmap_problems.end());
  return problems;
}

// The line as it would read had the image been at `first`: addresses inside
// the moved image are put back where the first load had them, so that the
// two loads' lines compare equal when the relocations did their work.
std::string AtFirstBase(const std::string& line, AddressRange moved, AddressRange first) {
  std::string result;
  size_t at = 0;
  while (at < line.size()) {
    const size_t hex = line.find("0x", at);
    if (hex == std::string::npos) break;
    size_t end = hex + 2;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
    result += line.substr(at, hex - at);
    const std::string digits = line.substr(hex + 2, end - hex - 2);
    const uint64_t value =
        digits.empty() || digits.size() > 8 ? 0 : std::stoull(digits, nullptr, 16);
    const bool inside = value >= moved.base && value - moved.base < moved.size;
    result += inside ? HexNumber(static_cast<uint32_t>(value - moved.base + first.base))
                     : line.substr(hex, end - hex);
    at = end;
  }
  return result + line.substr(std::min(at, line.size()));
}

// The module loaded again with its first range reserved, so that the loader
// must move it: the breaches found there and not at the first load, each
// saying where it was.
std::vector<std::string> MovedProblems(const std::string& path, AddressRange first,
                                       const std::vector<std::string>& first_problems) {
  const std::string moved_from = " instead of " + HexNumber(first.base) + ": ";
  std::vector<std::string> problems;
  try {
    const auto moved = Module::LoadAvoiding(path, first);
    const AddressRange at{.base = moved->image().base(), .size = moved->image().size()};
    if (at.base != first.base) {
      std::vector<std::string> expected = first_problems;
      try {
        for (const std::string& problem : RecordProblems(*moved)) {
          const auto same =
              std::find(expected.begin(), expected.end(), AtFirstBase(problem, at, first));
          if (same != expected.end()) {
            expected.erase(same);
          } else {
            problems.push_back("loaded at " + HexNumber(at.base) + moved_from + problem);
          }
        }
      } catch (const HostError& error) {
        problems.push_back("loaded at " + HexNumber(at.base) + moved_from + error.problem());
      }
    }
    moved->Unload();
  } catch (const HostError& error) {
    problems.push_back("loaded away from " + HexNumber(first.base) + ": " + error.problem());
  }
  return problems;
}

// As its first gauge definition names it; "" when it cannot be read.
std::string GaugeNameOf(const Module& module) {
  try {
    const GaugeWalk walk = WalkGauge(module);
    return module.image()
        .ReadString(reinterpret_cast<uintptr_t>(walk.definition.gauge_name), kMaxGaugeNameLength)
        .value_or("");
  } catch (const HostError&) {
    return "";
  }
}

// Every breach of one module, in the order a reader meets them: the file,
// the records and bitmaps, imports, exports and version resource, then what
// a load at another base shows. Throws HostError when it cannot be loaded
// as a gauge at all.
std::vector<std::string> ModuleProblems(const std::string& path, std::string& gauge_name) {
  auto module = Module::Load(path);
  gauge_name = GaugeNameOf(*module);
  const auto file = ReadPeFile(module->file_path());
  if (!file) throw HostError(module->path(), "its file headers cannot be read again");
  std::vector<std::string> problems = CheckSections(*file);
  const auto relocation_problem = RelocationProblem(*file, module->file_path());
  if (relocation_problem) problems.push_back(*relocation_problem);

  const auto first_problems = RecordProblems(*module);
  problems.insert(problems.end(), first_problems.begin(), first_problems.end());
  for (const auto& more : {CheckImports(module->image()), CheckExports(module->image()),
                           CheckVersionResource(*module)}) {
    problems.insert(problems.end(), more.begin(), more.end());
  }

  // Out of the process, so that the loader must place it afresh: a second
  // check of the same file, or a run after this one, starts from the file.
  const AddressRange first{.base = module->image().base(), .size = module->image().size()};
  const bool gone = module->Unload();
  module.reset();
  if (!gone) {
    problems.push_back(
        "stays in the process after FreeLibrary, so it was not loaded at another "
        "base to try its relocations");
  } else if (!relocation_problem) {
    const auto moved = MovedProblems(path, first, first_problems);
    problems.insert(problems.end(), moved.begin(), moved.end());
  }
  return problems;
}

struct CheckOutcome {
  bool load_error = false;
  bool breach = false;
};

// Checks one module file and prints its lines; its gauge name, "" when it
// could not be loaded.
std::string CheckModule(const std::string& path, CheckOutcome& outcome) {
  bool& load_error = outcome.load_error;
  bool& breach = outcome.breach;
  std::string gauge_name;
  try {
    const auto problems = ModuleProblems(path, gauge_name);
    const std::string shown = ShownPath(path);
    for (const std::string& problem : problems) {
      std::printf("%s: %s\n", shown.c_str(), problem.c_str());
    }
    if (problems.empty()) std::printf("%s: ok\n", shown.c_str());
    breach = breach || !problems.empty();
  } catch (const ModuleStopped&) {
    // Its entry point stopped the load; the line is out.
    breach = true;
  } catch (const HostError& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "error: %s\n", error.what());
    load_error = true;
  }
  std::fflush(stdout);
  return gauge_name;
}

void PrintError(const HostError& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "error: %s\n", error.what());
}

// The panel file, then each module it places, once, in the order it first
// places it; then whether each GAUGE is the name its module carries.
void CheckPanel(const std::string& path, CheckOutcome& outcome) {
  PanelFile panel;
  try {
    panel = ReadPanelFile(path);
  } catch (const HostError& error) {
    PrintError(error);
    outcome.load_error = true;
    return;
  }
  const size_t modules = DistinctModules(panel).size();
  std::printf("%s: panel file ok, %zu gauge%s of %zu module%s\n", panel.path.c_str(),
              panel.gauges.size(), panel.gauges.size() == 1 ? "" : "s", modules,
              modules == 1 ? "" : "s");
  std::fflush(stdout);
  std::map<std::string, std::string> names;  // by ModuleKey
  std::vector<std::string> held;
  for (const PanelPlacement& placement : panel.gauges) {
    const std::string key = ModuleKey(placement.module_path);
    auto known = names.find(key);
    if (known == names.end()) {
      known = names.emplace(key, CheckModule(placement.module_path, outcome)).first;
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
  CheckOutcome outcome;
  for (const std::string& path : paths) {
    if (IsPanelFile(path)) {
      CheckPanel(path, outcome);
    } else {
      CheckModule(path, outcome);
    }
  }
  return outcome.load_error ? 2 : outcome.breach ? 1 : 0;
}
