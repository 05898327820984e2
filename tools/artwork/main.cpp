// gauge-artwork [--png] GAUGE_NAME OUTDIR
//
// Draws every bitmap of one module into OUTDIR as .bmp files plus the
// bitmaps.rc that embeds them; --png also writes a .png copy of each bitmap
// for looking at.
#include <cstdio>
#include <exception>
#include <string_view>

#include "artwork/render.h"
#include "tools/artwork/registry.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Usage() {
  std::fprintf(stderr, "usage: gauge-artwork [--png] GAUGE_NAME OUTDIR\n");
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  bool png = false;
  if (argc > 1 && std::string_view(argv[1]) == "--png") {
    png = true;
    ++first;
  }
  if (argc - first != 2) return Usage();
  const char* gauge_name = argv[first];
  const char* directory = argv[first + 1];

  const GaugeArtwork* gauge = artwork::FindGauge(gauge_name);
  if (gauge == nullptr) {
    std::fprintf(stderr, "gauge-artwork: no artwork for gauge \"%s\"\n", gauge_name);
    return kExitUsage;
  }
  try {
    artwork::WriteModuleBitmaps(gauge->bitmaps, directory, png);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "gauge-artwork: %s: %s\n", gauge_name, error.what());
    return kExitFailure;
  }
  return 0;
}
