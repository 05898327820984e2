// Reading the gauges by asking them: each needle's slider range, the source
// values that take it across its whole calibration, and the source value
// that makes a needle show a given reading (drive by reading). Both ask the
// gauge's own value callback in a scratch session, so that what the module
// calls meanwhile (its events, its refreshes) reaches no panel.
#pragma once

#include <optional>
#include <string>

#include "host/core/panel/host_session.h"
#include "host/preview/panel_calls.h"
#include "host/preview/panel_state.h"

class GaugeReading {
 public:
  GaugeReading(HostSession& session, PanelState& state, PanelCalls& calls)
      : session_(session), state_(state), calls_(calls) {}

  // Every needle's and icon's source; a needle's slider over the source
  // values that take it across its whole calibration, found by asking the
  // gauge's own callback. The tokens an instance refreshes (its
  // module-variable list) join as their refreshes are seen (NoteRefresh).
  void FindScales(Instance& instance);

  // The source value in the variable's slider range whose needle value is
  // `shown`, found by halving where the callback's value is monotone over
  // the range (asked at 64 points first); none where it is not, or where
  // `shown` lies outside what the range gives.
  std::optional<double> SourceFor(Instance& instance, double shown, VariableToken& token,
                                  std::string& why);

 private:
  // What element `index`'s callback gives for source value `source`, its
  // source variable set to it for the call; NaN once a call faulted.
  // Called inside a ScratchSession: what the module calls meanwhile (its
  // events among them) goes to the scratch log, never the panel's.
  double AskCallback(Instance& instance, size_t index, ModuleVariable* variable, double source,
                     const std::string& action, const std::string& why, bool& faulted);
  // The source values over which element `index`'s value goes from `low` to
  // `high`, with a twentieth of the span either side.
  bool SourceRange(Instance& instance, size_t index, double low, double high, double& from,
                   double& to);

  HostSession& session_;
  PanelState& state_;
  PanelCalls& calls_;
};
