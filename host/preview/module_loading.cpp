/*
 * Loads a panel's module files, then starts, draws, releases and reloads their instances. LoadFile
 * is the main path: it loads the module once for the file, stores the face size in each instance,
 * then goes through initialise, PreInitialize, slider ranges and first pictures in that order.
 * LookAtModules leads to Reload, then LoadAgain, which runs ReleaseFile before LoadFile. The files
 * and instances in state_ are shared by these steps; `playable` and `initialised` on a file tell a
 * later release whether the module can be called.
 */
#include "host/preview/module_loading.h"

#include <memory>

#include "host/core/panel/gauge_bitmaps.h"
#include "host/core/session/call_guard.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/picture/gauge_picture.h"

namespace {

// Takes what follows the last slash of either kind, then cuts at the last dot: "gauges/alt.v2.gau"
// gives "alt.v2". A name whose only dot comes first, such as ".gau", is kept whole rather than cut
// to nothing.
std::string StemOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.rfind('.');
  return EscapedText(dot == std::string::npos || dot == 0 ? name : name.substr(0, dot));
}

}  // namespace

void ModuleLoading::LoadFile(size_t index, const std::string& when) {
  if (!state_.Placed(index)) return;
  ModuleFile& file = state_.files[index];
  // Stamped before the load, so a write that lands while the file is loading shows up as a change
  // at a later look.
  file.stamp = file.seen = StampOf(file.path);
  file.gauge_name = StemOf(file.path);
  file.art.reset();
  file.playable = false;
  std::string problem;
  try {
    if (file.loaded == nullptr) {
      // The session keeps a module it loaded even when an instance of it
      // was refused; that load is stale now.
      for (const auto& held : session_.modules()) {
        if (held->path() == ShownPath(file.path)) held->Reload();
      }
      for (Instance& instance : state_.instances) {
        if (!PanelState::Of(instance, index)) continue;
        instance.gauge = &session_.AddInstance(file.path, instance.placement.gauge_name);
        file.loaded = &instance.gauge->loaded();
      }
    } else {
      file.loaded->Reload();
    }
    // The module's own name, when it has one, replaces the file stem set above.
    if (const auto name = file.loaded->GaugeName()) file.gauge_name = EscapedText(*name);
    const FaceSize face = GaugeFaceSize(file.loaded->module(), file.loaded->walk());
    for (Instance& instance : state_.instances) {
      if (!PanelState::Of(instance, index)) continue;
      instance.face_width = face.width;
      instance.face_height = face.height;
    }
    file.art = std::make_unique<GaugeArt>(file.loaded->module(), file.loaded->walk());
    // Set last: a throw from any step before it leaves the file unplayable, and ReleaseFile then
    // makes no call into it.
    file.playable = true;
  } catch (const ModuleStopped& stopped) {
    problem = stopped.lines();
  } catch (const HostError& error) {
    problem = error.what();
  }
  if (!problem.empty()) {
    for (Instance& instance : state_.instances) {
      if (!PanelState::Of(instance, index)) continue;
      instance.state = InstanceState::kNotLoaded;
      instance.problem = problem;
    }
    state_.Notice("not loaded " + when + ": " + problem);
    return;
  }
  // Drops the pictures and values drawn from the previous image, so that nothing of it is carried
  // into the new one.
  for (Instance& instance : state_.instances) {
    if (!PanelState::Of(instance, index)) continue;
    instance.state = InstanceState::kRunning;
    instance.problem.clear();
    instance.picture = Picture();
    instance.face = Picture();
    instance.resampler.reset();
    instance.drawn_values.clear();
  }
  state_.Layout();
  // Initialise runs once for the module, under its first instance. When it is stopped,
  // `initialised` stays false and no release follows.
  Instance& first = state_.FirstOf(index);
  if (!calls_.Guarded(first, "initialise", [&] { file.loaded->Initialise(state_.Where(first)); }))
    return;
  file.initialised = true;
  for (Instance& instance : state_.instances) {
    if (instance.file != index || instance.state != InstanceState::kRunning) continue;
    if (!calls_.Step(instance, "preinit", kServicePreInitialize)) return;
  }
  // The state is tested again for each instance, because a stopped call while drawing one freezes
  // the others of the file too.
  for (Instance& instance : state_.instances) {
    if (instance.file == index && instance.state == InstanceState::kRunning) {
      reading_.FindScales(instance);
      FirstPicture(instance);
    }
  }
  state_.FlushLog();
}

void ModuleLoading::ReleaseFile(size_t index, const std::string& when) {
  ModuleFile& file = state_.files[index];
  if (file.loaded == nullptr || !file.playable || !file.initialised || !state_.Placed(index))
    return;
  bool healthy = true;
  for (const Instance& instance : state_.instances) {
    if (PanelState::Of(instance, index) && instance.state != InstanceState::kRunning)
      healthy = false;
  }
  // Cleared even when no release is called, so one initialise never gets two releases; LoadFile
  // sets it again.
  file.initialised = false;
  if (!healthy) return;
  Instance& first = state_.FirstOf(index);
  calls_.Guarded(first, "release", [&] { file.loaded->Release(" " + when); });
}

void ModuleLoading::LoadAgain(size_t index, const std::string& before, const std::string& after) {
  // The result of Step is not needed: a stop freezes the file's instances, so the loop passes over
  // the rest and ReleaseFile finds the module unhealthy.
  for (Instance& instance : state_.instances) {
    if (instance.file == index && instance.state == InstanceState::kRunning) {
      calls_.Step(instance, "prekill", kServicePreKill);
    }
  }
  ReleaseFile(index, before);
  LoadFile(index, after);
}

void ModuleLoading::Reload(size_t index) {
  if (!state_.Placed(index)) return;
  ModuleFile& file = state_.files[index];
  LoadAgain(index, "before reloading", "after a change");
  state_.Layout();
  // A failed load was already told by LoadFile's own notice.
  if (file.playable) state_.Notice("reloaded " + file.path + " (" + file.gauge_name + ")");
}

void ModuleLoading::LookAtModules() {
  for (size_t i = 0; i < state_.files.size(); ++i) {
    ModuleFile& file = state_.files[i];
    const FileStamp stamp = StampOf(file.path);
    // With A loaded, a look that finds B only records it; the next look that finds B again
    // reloads. A file still being written keeps changing its stamp and so waits.
    const bool settled = stamp == file.seen;
    file.seen = stamp;
    if (!settled || stamp == file.stamp) continue;
    if (!stamp.exists) {
      // Gone: a build about to write it again. The old image keeps running.
      file.stamp = stamp;
      state_.Notice(file.path + ": the file is gone; the loaded module keeps running");
      continue;
    }
    Reload(i);
  }
}

void ModuleLoading::LoadInstance(Instance& added) {
  const size_t index = added.file;
  ModuleFile& file = state_.files[index];
  try {
    added.gauge = &session_.AddInstance(file.path, "");
    added.face_width = state_.FirstOf(index).face_width;
    added.face_height = state_.FirstOf(index).face_height;
    // Set before the PreInitialize call, so that a freeze during that call is not overwritten.
    added.state = InstanceState::kRunning;
    if (calls_.Step(added, "preinit", kServicePreInitialize)) {
      reading_.FindScales(added);
      FirstPicture(added);
    }
  } catch (const HostError& error) {
    added.state = InstanceState::kNotLoaded;
    added.problem = error.what();
  }
  state_.FlushLog();
}

void ModuleLoading::FirstPicture(Instance& instance) {
  std::vector<ElementUpdate> updates;
  if (calls_.Guarded(instance, "elements",
                     [&] { updates = instance.gauge->UpdateElements(state_.Where(instance)); })) {
    views_.Draw(instance, updates);
  }
}
