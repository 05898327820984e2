/*
 * Expands the generated module list into one compile-time table, which callers get whole or search
 * by name.
 */
#include "tools/artwork/registry.h"

// Generated from gauges/modules.txt: every listed gauge's artwork.h, and
// GAUGE_FOR_EACH_SHIPPED_MODULE.
#include "gauges/shipped_artwork.h"

namespace artwork {
namespace {

// Each listed name must be a global scope holding kArtwork, or the table fails to compile.
#define GAUGE_ARTWORK_ROW(name) ::name::kArtwork,
constexpr GaugeArtwork kRegisteredGauges[] = {GAUGE_FOR_EACH_SHIPPED_MODULE(GAUGE_ARTWORK_ROW)};
#undef GAUGE_ARTWORK_ROW

}  // namespace

std::span<const GaugeArtwork> RegisteredGauges() { return kRegisteredGauges; }

const GaugeArtwork* FindGauge(std::string_view gauge_name) {
  for (const GaugeArtwork& gauge : kRegisteredGauges) {
    // Exact, case-sensitive match; the pointer refers to the static table, so callers never free
    // it.
    if (gauge_name == gauge.gauge_name) return &gauge;
  }
  return nullptr;
}

}  // namespace artwork
