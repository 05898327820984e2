// The fuzzer's and the bench's hands on a module: loads it as `run` does,
// walks its records once per load, and plays the host's actions on it
// through Module and the host's panel table, so that the run's trace
// records what the module did.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/gauge_walk.h"
#include "host/module.h"
#include "tests/model/module_model.h"

class DrivenGauge {
 public:
  // Loads the module and walks it; throws HostError when it cannot be
  // loaded or its records cannot be played on.
  explicit DrivenGauge(std::string path);

  const std::string& path() const { return path_; }
  // As the gauge definition names it.
  const std::string& gauge_name() const { return gauge_name_; }
  Module& module() { return *module_; }
  const GaugeWalk& walk() const { return walk_; }

  // FreeLibrary by the host (after the Linkage's release routine), then a
  // fresh Module::Load. False when the image was still in the process
  // after FreeLibrary, i.e. its state could have survived.
  bool Reload();

  void Service(uint32_t service_id, const std::string& activity);
  // Writes each callback element's source from `values`, bit for bit, then
  // calls its value callback; the last result and frame go into `seen`.
  void Elements(const model::PanelValues& values, const std::string& activity,
                model::Outcome* seen);
  // The first click area holding the point (whose flags share a bit with
  // `mouse_flags` when `match_flags`), as `click` and `handler` route it.
  void Click(PixelPoint point, uint32_t mouse_flags, bool match_flags, const std::string& activity,
             model::Outcome* seen);

 private:
  void Load();

  std::string path_;
  std::string load_path_;
  std::string gauge_name_;
  std::unique_ptr<Module> module_;
  GaugeWalk walk_{};
};

// What the run's trace recorded since its last BeginAction, in the model's
// terms (value, frame and click result are the caller's to fill in).
model::Outcome TracedOutcome();

// Whether GaugeSound is in the loader's own list of the process's modules.
// Unlike GetModuleHandleA this costs no search of the disk when it is not.
bool SoundLibraryListed();

// Gives back references until the loader drops GaugeSound, so a replay
// starts with none, whoever held them.
void UnloadSoundLibrary();

// Sends the C runtime's standard output nowhere while it lives: the trace
// prints every call, and millions of them would cost more than the calls.
// Print() still reaches the real standard output.
class QuietStdout {
 public:
  QuietStdout();
  ~QuietStdout();
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

  // Suspends the silence for one line of our own.
  static void Print(const std::string& line);

 private:
  int saved_ = -1;
};
