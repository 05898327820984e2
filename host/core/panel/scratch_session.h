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

#include "host/core/panel/needle_scale.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/session/session_state.h"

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

// The reading of needle element `index` (ReadNeedleScale), its callback
// asked (AskShown) in a scratch session of its own. nullopt with `problem`
// set when the element has no callback or calibration to read by, or what
// it shows is not monotone in its source.
std::optional<NeedleReading> ReadNeedle(PanelGauge& gauge, size_t index, const std::string& where,
                                        std::string& problem);

// The source value within [from, to] of `reading` that shows `shown`
// (SourceShowingOn), asked in a scratch session of its own; nullopt when
// the needle does not reach it.
std::optional<FLOAT64> SourceShowing(PanelGauge& gauge, size_t index, const NeedleReading& reading,
                                     FLOAT64 shown, const std::string& where);
