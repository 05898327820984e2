#include "host/check/check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "host/check/bitmap_check.h"
#include "host/check/file_check.h"
#include "host/check/record_check.h"
#include "host/core/call_guard.h"
#include "host/core/call_log.h"
#include "host/core/gauge_walk.h"
#include "host/core/host_error.h"
#include "host/core/module.h"
#include "host/core/value_text.h"

namespace {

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

// Every breach of one module, in the order a reader meets them: the file,
// the records and bitmaps, imports, exports and version resource, then what
// a load at another base shows; each batch handed to `report` as soon as it
// is known, so that what the module does at its unload or its moved load
// cannot take the first load's findings with it. Throws HostError when it
// cannot be loaded as a gauge at all.
template <class Report>
void ModuleProblems(const std::string& path, Report report) {
  auto module = Module::Load(path);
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

  report(problems);
  // Out of the process, so that the loader must place it afresh: a second
  // check of the same file, or a run after this one, starts from the file.
  const AddressRange first{.base = module->image().base(), .size = module->image().size()};
  const bool gone = module->Unload();
  module.reset();
  if (!gone) {
    report(std::vector<std::string>{
        "stays in the process after FreeLibrary, so it was not loaded at another "
        "base to try its relocations"});
  } else if (!relocation_problem) {
    report(MovedProblems(path, first, first_problems));
  }
}

}  // namespace

int Check(const std::vector<std::string>& paths) {
  bool load_error = false;
  bool breach = false;
  for (const std::string& path : paths) {
    const std::string shown = ShownPath(path);
    bool found = false;
    try {
      ModuleProblems(path, [&](const std::vector<std::string>& problems) {
        for (const std::string& problem : problems) PrintLine(shown + ": " + problem);
        found = found || !problems.empty();
      });
      if (!found) PrintLine(shown + ": ok");
      breach = breach || found;
    } catch (const ModuleStopped&) {
      // Its entry point stopped the load; the line is out.
      breach = true;
    } catch (const HostError& error) {
      PrintErrorLine(std::string("error: ") + error.what());
      load_error = true;
    }
    std::fflush(stdout);
  }
  return load_error ? 2 : breach ? 1 : 0;
}
