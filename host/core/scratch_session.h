// The host's own questions to a module, kept apart from what the module
// shows a panel: while a ScratchSession lives, every call the module makes
// into the host (RefreshVariable, TriggerEvent, GaugeSound) is logged to
// the scratch session's own log and answered from its own copy of the
// variables, so that no event, refresh or value of the asking reaches the
// panel's session. And the asking itself: what a needle shows for a value
// of its source, found only by calling the module's own value callback,
// over the source range in which what it shows is monotone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "host/core/panel_gauge.h"
#include "host/core/session_state.h"

class ScratchSession {
 public:
  // Opens a scratch state over the session open now (which must be one):
  // the same GaugeSound choice and variable values, a log of its own that
  // prints nothing. The open session is put back when it is destroyed.
  ScratchSession();
  ~ScratchSession();
  ScratchSession(const ScratchSession&) = delete;
  ScratchSession& operator=(const ScratchSession&) = delete;

  SessionState& state() { return state_; }

 private:
  SessionState state_;
  SessionState* previous_;
};

// What element `index` of the gauge (one with a value callback) gives when
// its source holds `source`: the source record (and the scratch session's
// variable of its token) set to it, the callback called, the record put
// back as it was. Call it inside a ScratchSession. Throws HostError when
// the source record is not writable data of the module; a fault of the
// callback stops the call as any other does.
FLOAT64 AskShown(PanelGauge& gauge, ScratchSession& scratch, size_t index, FLOAT64 source,
                 const std::string& where);

// One row of a needle's reading: a source value and what the callback
// shows for it (where the needle then points is needle_placement's).
struct NeedleRow {
  FLOAT64 source;
  FLOAT64 shown;
};

struct NeedleReading {
  VariableToken token = 0;
  // The source values over which what the needle shows goes, monotone,
  // from one end of its reach to the other (from < to).
  FLOAT64 from = 0;
  FLOAT64 to = 0;
  bool rising = true;  // what it shows grows with its source
  // The rows at `from`, at each calibration point the needle reaches
  // between, and at `to`, in source order.
  std::vector<NeedleRow> rows;
};

// The reading of needle element `index`, its rows found by asking its
// callback (AskShown) at a spread of source values from -5e6 to 5e6, the
// ends narrowed by halving, then checked monotone at evenly spread values
// between them; each source is the shortest decimal that shows what the
// row shows. nullopt with `problem` set when the element has no source or
// calibration to read by, or what it shows is not monotone in its source.
std::optional<NeedleReading> ReadNeedle(PanelGauge& gauge, size_t index, const std::string& where,
                                        std::string& problem);

// The source value within [from, to] of `reading` that shows `shown`,
// found as ReadNeedle finds its rows; nullopt when the needle does not
// reach it.
std::optional<FLOAT64> SourceShowing(PanelGauge& gauge, size_t index, const NeedleReading& reading,
                                     FLOAT64 shown, const std::string& where);
