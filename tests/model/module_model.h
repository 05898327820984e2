// A loaded module as the host sees it from outside, through every call it
// makes: the GaugeSound binding its live instances share, the module-wide
// first-draw flag and switch position, and the list values as of its last
// PreUpdate. Written from the documented behaviour of the service handler
// and of the gauges (gauge_model.h), apart from their code.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/core/session/sound_library.h"
#include "tests/model/gauge_model.h"

namespace model {

// The value every refresh of a token hands over, kept as bits so that no
// copy through the x87 stack can quiet a signalling NaN; 0.0 until set.
class PanelValues {
 public:
  void Set(uint32_t token, uint64_t bits) { bits_[token] = bits; }
  uint64_t Bits(uint32_t token) const;

 private:
  std::map<uint32_t, uint64_t> bits_;
};

// GaugeSound as the process's loader holds it. What a LoadLibraryA brings
// in while no copy is in the process is the library on disk: the test
// library, the one without TerminateSounds, or nothing (the model knows no
// system library: kSystem counts as nothing). The library is in the process
// while anyone holds a reference. A LoadLibraryA while it is in the process
// takes a reference to that copy, whatever is on disk by now; the copy goes
// when the last reference is given back.
class SoundLoader {
 public:
  void SetOnDisk(SoundLibrary on_disk) { on_disk_ = on_disk; }
  SoundLibrary on_disk() const { return on_disk_; }
  bool loaded() const { return references_ > 0; }
  // Of the copy in the process.
  bool has_terminate() const { return loaded_has_terminate_; }
  int32_t references() const { return references_; }
  int32_t terminate_calls() const { return terminate_calls_; }

  // LoadLibraryA: true, with a reference, when the library could be had.
  bool Load();
  void Free();
  void CallTerminate() { ++terminate_calls_; }

 private:
  SoundLibrary on_disk_ = SoundLibrary::kAbsent;
  int32_t references_ = 0;
  bool loaded_has_terminate_ = false;
  int32_t terminate_calls_ = 0;
};

// What one host action made a module do, as the host records it: every
// call the module made, in order, spelled as `expect calls` spells them
// ("LoadLibraryA:loaded", "GetModuleHandleA:null", "TerminateSounds",
// "FreeLibrary", "RefreshVariable:700", "TriggerEvent:0x10210:0").
struct Outcome {
  std::vector<std::string> calls;
  std::optional<uint64_t> value_bits;  // as the host received it
  std::optional<uint32_t> frame;
  std::optional<int32_t> click_result;

  bool Empty() const;
  // The calls of `later` after these ones; its value, frame and result win.
  void Append(const Outcome& later);
};

class ModuleModel;

// One way a module may answer a service call: what it does, and where that
// leaves the module and the process's GaugeSound.
struct ServiceAnswer;

class ModuleModel {
 public:
  explicit ModuleModel(const GaugeModel& gauge) : gauge_(&gauge) {}
  const GaugeModel& gauge() const { return *gauge_; }

  // A fresh load: nothing of the previous one is kept.
  void Reload() { *this = ModuleModel(*gauge_); }

  // ServiceHandler with any id: every answer the gauges' documented
  // behaviour allows, the one our modules give first. PreInitialize binds
  // GaugeSound while the module keeps no handle, PreUpdate finds it again
  // (loading it when it is gone) and refreshes the list, PreDraw runs the
  // first-draw step once per load, PreKill finds it the same way, stops the
  // library's sounds when it has TerminateSounds and then releases the
  // module's reference.
  //
  // Where the text fixes a sequence, there is one answer. It leaves two
  // things to the module: whether PreKill forgets the handle (so that a
  // PreInitialize after a PreKill loads the library again, or not), and,
  // while other instances of the gauge live on, whether a PreKill already
  // gives the module's reference back. Every answer keeps the rules the
  // text does set: a PreKill that finds the library calls TerminateSounds
  // before any release; the module releases no reference it did not take;
  // once every instance is killed it holds none of its own; it calls only
  // the four library services.
  std::vector<ServiceAnswer> Service(uint32_t service_id, const PanelValues& values,
                                     const SoundLoader& sound) const;
  // The host refreshes the child element's source (token 0: none), then
  // calls its value callback.
  Outcome Elements(const PanelValues& values) const;
  // A click at (x, y): with `match_flags` the click area must also answer
  // one of the flags; without, any click inside reaches its handler.
  Outcome Click(int32_t x, int32_t y, uint32_t mouse_flags, bool match_flags);

  // References to GaugeSound the module took and has not given back.
  int32_t own_references() const { return sound_.own_references; }
  // Instances begun (PreInitialize) and not yet killed (PreKill).
  int32_t live_instances() const { return live_instances_; }
  int32_t switch_position() const { return switch_.position; }

 private:
  // What the module's handle is known to be. After a PreKill it is either
  // null (the module forgot it) or the old handle: the text does not say.
  enum class Handle { kNull, kKept, kNullOrKept };
  struct SoundBinding {
    Handle handle = Handle::kNull;
    int32_t own_references = 0;
  };
  struct Answering;  // one answer being built

  const GaugeModel* gauge_;
  SoundBinding sound_;
  int32_t live_instances_ = 0;
  SwitchModel switch_;
  std::vector<uint64_t> listed_bits_ = std::vector<uint64_t>(gauge_->listed_tokens().size(), 0);
};

struct ServiceAnswer {
  Outcome outcome;
  ModuleModel module;  // the module afterwards
  SoundLoader sound;   // GaugeSound in the process afterwards
};

}  // namespace model
