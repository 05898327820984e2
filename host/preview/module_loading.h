// The panel's module files loaded into the session, each once however many
// instances it has: loaded at start, again after a change on disk or a
// restart, released and unloaded at the end. A file that does not load
// leaves its instances "not loaded", saying why; the rest plays on.
#pragma once

#include <cstddef>
#include <string>

#include "host/core/panel/host_session.h"
#include "host/preview/engine_reading.h"
#include "host/preview/engine_views.h"
#include "host/preview/panel_calls.h"
#include "host/preview/panel_state.h"

class ModuleLoading {
 public:
  ModuleLoading(HostSession& session, PanelState& state, PanelCalls& calls, GaugeReading& reading,
                EngineViews& views)
      : session_(session), state_(state), calls_(calls), reading_(reading), views_(views) {}

  // Loads the file (again, when the session holds it already: a change on
  // disk, a restart), plays the Linkage's initialise and PreInitialize on
  // each of its instances, finds their sliders' ranges and draws their
  // first pictures. `when` says it in a notice ("at start").
  void LoadFile(size_t index, const std::string& when);
  // The Linkage's release routine, when the module is fit to call.
  void ReleaseFile(size_t index, const std::string& when);
  // PreKill on each running instance of the file, its release (`before`
  // says when), then LoadFile (`after`).
  void LoadAgain(size_t index, const std::string& before, const std::string& after);
  // A module file that changed on disk loaded again, and said.
  void Reload(size_t index);
  // Every module file looked at: one whose stamp changed and stayed so
  // since the last look is loaded again; one gone is said, its image kept.
  void LookAtModules();

  // One more instance of a file loaded already: added to the session,
  // PreInitialize, its slider ranges and first picture as for the others.
  void LoadInstance(Instance& added);

  // The picture before the first update: as the face alone would not do for
  // needles, the same drawing as an update gives, from one value pass.
  void FirstPicture(Instance& instance);

 private:
  HostSession& session_;
  PanelState& state_;
  PanelCalls& calls_;
  GaugeReading& reading_;
  EngineViews& views_;
};
