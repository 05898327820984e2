/*
 * Asks a module's value callback what it would show for chosen source values, without disturbing
 * the panel's session. ScratchSession swaps in a session of its own for its lifetime; AskShown
 * writes a trial value into the module's source record, calls the callback and restores the
 * record. ReadNeedle and SourceShowing each open a ScratchSession and hand AskShown, wrapped in a
 * lambda, to the needle scale search, which picks the values to try.
 */
#include "host/core/panel/scratch_session.h"

#include <cstddef>
#include <stdexcept>

#include "host/core/panel/calibration.h"
#include "host/core/panel/gauge_bitmaps.h"
#include "host/core/panel/needle_scale.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

ScratchSession::ScratchSession() : previous_(ActiveSession()) {
  // Thrown before the active session is changed, which matters because a constructor that throws
  // gets no destructor call to put it back.
  if (previous_ == nullptr) throw std::logic_error("a scratch session needs an open session");
  state_.variables = previous_->variables;
  state_.sound = previous_->sound;
  state_.log.SetPrinting(false);
  SetActiveSession(&state_);
}

// Puts back the session found at construction, so nested scratch sessions must end in the reverse
// order of their opening.
ScratchSession::~ScratchSession() { SetActiveSession(previous_); }

FLOAT64 AskShown(PanelGauge& gauge, ScratchSession& scratch, size_t index, FLOAT64 source,
                 const std::string& where) {
  const WalkedElement& element = gauge.walk().elements.at(index);
  const std::string name = "element " + std::to_string(index);
  const uintptr_t callback = element.value_callback();
  if (callback == 0) throw HostError(gauge.path(), name + " has no value callback");
  Module& module = gauge.module();
  // The address of the source record in the module's own memory, where the trial value must go for
  // the callback to see it.
  const uintptr_t record = element.address + offsetof(ElementHeader, source);
  // Checked before the first read or write through the pointer, so a bad address ends in a
  // HostError that names the element.
  if (!module.image().Writable(record, sizeof(ModuleVariable))) {
    throw HostError(gauge.path(), name + "'s source record " + HexNumber(record) +
                                      " is not writable data of the module");
  }
  auto* const variable = reinterpret_cast<ModuleVariable*>(record);
  const FLOAT64 kept = variable->value;
  // The scratch variable gets the same value as the record, so a callback that refreshes its
  // source during the call still finds the trial value. Token 0 names no variable.
  if (element.header.source.token != 0)
    scratch.state().variables.Set(element.header.source.token, source);
  variable->value = source;
  FLOAT64 shown = 0;
  try {
    shown = module.CallValue(callback, element.address, "the value callback of " + name + where);
  } catch (...) {
    // Restored on this path too, or a failed call would leave the trial value in the gauge's live
    // record.
    variable->value = kept;
    throw;
  }
  variable->value = kept;
  scratch.state().log.BeginAction();
  return shown;
}

std::optional<NeedleReading> ReadNeedle(PanelGauge& gauge, size_t index, const std::string& where,
                                        std::string& problem) {
  const WalkedElement& element = gauge.walk().elements.at(index);
  if (!element.needle || element.value_callback() == 0) {
    problem = "it is no needle with a value callback";
    return std::nullopt;
  }
  std::vector<NonlinearityPoint> calibration;
  // Only the calibration read turns a HostError into `problem`; the later calls to the callback
  // lie outside this try.
  try {
    calibration =
        ReadCalibration(gauge.module(), *element.needle, "element " + std::to_string(index));
  } catch (const HostError& error) {
    problem = error.problem();
    return std::nullopt;
  }
  std::vector<double> values;
  for (const NonlinearityPoint& point : calibration) values.push_back(point.value);
  const VariableToken token = element.header.source.token;
  // Must outlive the search below, whose lambda holds it by reference.
  ScratchSession scratch;
  auto reading = ReadNeedleScale(
      [&](double source) { return AskShown(gauge, scratch, index, source, where); }, values,
      token == 0 ? "its source" : "variable " + std::to_string(token), problem);
  if (reading) reading->token = token;
  return reading;
}

std::optional<FLOAT64> SourceShowing(PanelGauge& gauge, size_t index, const NeedleReading& reading,
                                     FLOAT64 shown, const std::string& where) {
  ScratchSession scratch;
  return SourceShowingOn(
      [&](double source) { return AskShown(gauge, scratch, index, source, where); }, reading,
      shown);
}
