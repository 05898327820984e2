/*
 * Copies a needle's calibration points out of module memory, after checking that their count is
 * plausible and that the whole table lies in readable memory of the module's image.
 */
#include "host/core/panel/calibration.h"

#include <cstdint>

#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

namespace {

// More than any needle takes, fewer than a damaged count could ask for.
constexpr uint32_t kMaxCalibrationTable = 256;

}  // namespace

std::vector<NonlinearityPoint> ReadCalibration(const Module& module, const NeedleElement& needle,
                                               const std::string& owner) {
  const uint32_t count = needle.calibration_count;
  const auto table = reinterpret_cast<uintptr_t>(needle.calibration);
  // The count is bounded before it is multiplied, so the byte size stays small, and the pointer is
  // not followed until the image confirms the full range.
  if (count == 0 || count > kMaxCalibrationTable ||
      !module.image().Readable(table, count * sizeof(NonlinearityPoint))) {
    throw HostError(module.path(), owner + ": no calibration table the host can read (" +
                                       std::to_string(count) + " points at " + HexNumber(table) +
                                       ")");
  }
  const auto* first = reinterpret_cast<const NonlinearityPoint*>(table);
  return {first, first + count};
}
