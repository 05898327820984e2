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

#include "host/core/sound_library.h"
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

class ModuleModel {
 public:
  explicit ModuleModel(const GaugeModel& gauge) : gauge_(&gauge) {}
  const GaugeModel& gauge() const { return *gauge_; }

  // A fresh load: nothing of the previous one is kept.
  void Reload() { *this = ModuleModel(*gauge_); }

  // ServiceHandler with any id. PreInitialize binds GaugeSound unless a
  // handle is kept, PreUpdate finds it again and refreshes the list,
  // PreDraw runs the first-draw step once per load, PreKill stops the
  // library's sounds and gives back the module's own reference only.
  Outcome Service(uint32_t service_id, const PanelValues& values, SoundLoader* sound);
  // The host refreshes the child element's source (token 0: none), then
  // calls its value callback.
  Outcome Elements(const PanelValues& values) const;
  // A click at (x, y): with `match_flags` the click area must also answer
  // one of the flags; without, any click inside reaches its handler.
  Outcome Click(int32_t x, int32_t y, uint32_t mouse_flags, bool match_flags);

  bool holds_reference() const { return sound_.holds_reference; }
  int32_t switch_position() const { return switch_.position; }

 private:
  struct SoundBinding {
    bool handle = false;  // a handle is kept (perhaps of a copy long gone)
    bool holds_reference = false;
  };
  void LoadSound(SoundLoader* sound, Outcome* out);
  void FindOrLoadSound(SoundLoader* sound, Outcome* out);

  const GaugeModel* gauge_;
  SoundBinding sound_;
  SwitchModel switch_;
  std::vector<uint64_t> listed_bits_ = std::vector<uint64_t>(gauge_->listed_tokens().size(), 0);
};

}  // namespace model
