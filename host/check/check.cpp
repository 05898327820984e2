#include "host/check/check.h"

#include <cstdio>

#include "host/check/bitmap_check.h"
#include "host/check/record_check.h"
#include "host/core/call_guard.h"
#include "host/core/gauge_walk.h"
#include "host/core/host_error.h"
#include "host/core/module.h"

int Check(const std::vector<std::string>& paths) {
  bool load_error = false;
  bool breach = false;
  for (const std::string& path : paths) {
    try {
      const auto module = Module::Load(path);
      const GaugeWalk walk = WalkGauge(*module);
      auto problems = CheckRecords(*module, walk);
      const auto bitmap_problems = CheckBitmaps(*module, walk);
      problems.insert(problems.end(), bitmap_problems.begin(), bitmap_problems.end());
      for (const std::string& problem : problems) {
        std::printf("%s: %s\n", path.c_str(), problem.c_str());
      }
      if (problems.empty()) std::printf("%s: ok\n", path.c_str());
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
  }
  return load_error ? 2 : breach ? 1 : 0;
}
