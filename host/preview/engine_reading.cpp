#include "host/preview/engine_reading.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "host/core/panel/calibration.h"
#include "host/core/panel/needle_scale.h"
#include "host/core/panel/scratch_session.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/preview/source_search.h"

// The value range of a needle's calibration table, lowest first; false when
// the module holds no table the host can read.
namespace {

bool CalibrationRange(const Module& module, const NeedleElement& needle, double& lowest,
                      double& highest) {
  try {
    const auto calibration = ReadCalibration(module, needle, "needle");
    if (calibration.empty()) return false;
    lowest = highest = calibration.front().value;
    for (const NonlinearityPoint& point : calibration) {
      lowest = std::min(lowest, point.value);
      highest = std::max(highest, point.value);
    }
    return std::isfinite(lowest) && std::isfinite(highest);
  } catch (const HostError&) {
    return false;
  }
}

}  // namespace

void GaugeReading::FindScales(Instance& instance) {
  const GaugeWalk& walk = instance.gauge->walk();
  for (size_t i = 0; i < walk.elements.size(); ++i) {
    const WalkedElement& element = walk.elements[i];
    const VariableToken token = element.header.source.token;
    if (token == 0 || element.value_callback() == 0) continue;
    Variable& variable = state_.VariableOf(token);
    variable.readers.insert(instance.number);
    // Icons are not asked: a frame's value says nothing of its source's
    // range, and a callback is asked only what a needle's scale needs.
    double low = 0, high = 0;
    if (!element.needle ||
        !CalibrationRange(instance.gauge->module(), *element.needle, low, high)) {
      continue;
    }
    double from = 0, to = 0;
    if (!SourceRange(instance, i, low, high, from, to)) continue;
    if (!variable.scaled) {
      variable.low = from;
      variable.high = to;
      variable.scaled = true;
    } else {
      variable.low = std::min(variable.low, from);
      variable.high = std::max(variable.high, to);
    }
  }
}

double GaugeReading::AskCallback(Instance& instance, size_t index, ModuleVariable* variable,
                                 double source, const std::string& action, const std::string& why,
                                 bool& faulted) {
  if (faulted) return std::nan("");
  Module& module = instance.gauge->module();
  const WalkedElement& element = instance.gauge->walk().elements[index];
  variable->value = source;
  double value = std::nan("");
  faulted = !calls_.Guarded(instance, action, [&] {
    value = module.CallValue(element.value_callback(), element.address,
                             "the value callback of element " + std::to_string(index) + " " + why);
  });
  return value;
}

std::optional<double> GaugeReading::SourceFor(Instance& instance, double shown,
                                              VariableToken& token, std::string& why) {
  const GaugeWalk& walk = instance.gauge->walk();
  for (size_t i = 0; i < walk.elements.size(); ++i) {
    const WalkedElement& element = walk.elements[i];
    if (!element.needle || element.header.source.token == 0 || element.value_callback() == 0)
      continue;
    token = element.header.source.token;
    const Variable& range = state_.VariableOf(token);
    const uintptr_t address = element.address + offsetof(ElementHeader, source);
    if (!instance.gauge->module().image().Writable(address, sizeof(ModuleVariable))) {
      why = "its needle's source variable cannot be written";
      return std::nullopt;
    }
    auto* variable = reinterpret_cast<ModuleVariable*>(address);
    const double kept = variable->value;
    bool faulted = false;
    // Asked in a scratch session: what the module calls meanwhile (its
    // events, its refreshes) reaches no panel, nor the page's log.
    ScratchSession scratch;
    const auto at = [&](double s) {
      return AskCallback(instance, i, variable, s, "drive", "while finding a source value",
                         faulted);
    };
    // A call that faulted gives NaN from then on, which is monotone nowhere.
    const std::optional<double> found = SourceShowing(at, range.low, range.high, shown, why);
    variable->value = kept;
    session_.log().BeginAction();
    if (faulted) {
      why = "its callback faulted";
      return std::nullopt;
    }
    return found;
  }
  why = "it has no needle with a source variable";
  return std::nullopt;
}

bool GaugeReading::SourceRange(Instance& instance, size_t index, double low, double high,
                               double& from, double& to) {
  Module& module = instance.gauge->module();
  const WalkedElement& element = instance.gauge->walk().elements[index];
  const uintptr_t source = element.address + offsetof(ElementHeader, source);
  if (!module.image().Writable(source, sizeof(ModuleVariable))) return false;
  auto* variable = reinterpret_cast<ModuleVariable*>(source);
  bool faulted = false;
  ScratchSession scratch;  // what the asking makes the module call reaches no panel
  const auto value_at = [&](double s) {
    return AskCallback(instance, index, variable, s, "scale", "while finding its scale", faulted);
  };
  // The reading `info` finds, from the same asking of the callback.
  std::string problem;
  const auto reading = ReadNeedleScale(value_at, {low, high}, "its source", problem);
  session_.log().BeginAction();
  if (faulted || !reading || !(reading->to > reading->from)) return false;
  from = reading->from;
  to = reading->to;
  SliderMargin(from, to);
  return true;
}
