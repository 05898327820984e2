/*
 * Predicts what a loaded module does at each host call, as text lines for the calls it makes plus
 * the values it returns. Service works on copies of the module and the loader and returns one or
 * two acceptable answers, each carrying the state that follows from it; Click changes the model in
 * place and Elements changes nothing. PreUpdate stores the listed variables' bits and Elements
 * decodes them later, so a changed listed variable counts only after the next PreUpdate, while the
 * source value is read at once.
 */
#include "tests/model/module_model.h"

#include <bit>
#include <cstdio>

namespace model {

namespace {

std::string RefreshCall(uint32_t token) { return "RefreshVariable:" + std::to_string(token); }

std::string EventCall(const Event& event) {
  // The longest text, eight hex digits and ten decimal ones, takes 35 bytes with its terminator,
  // so nothing is cut off.
  char text[48];
  std::snprintf(text, sizeof text, "TriggerEvent:0x%X:%u", static_cast<unsigned>(event.id),
                static_cast<unsigned>(event.parameter));
  return text;
}

}  // namespace

uint64_t PanelValues::Bits(uint32_t token) const {
  const auto found = bits_.find(token);
  return found == bits_.end() ? 0 : found->second;
}

// Only the first reference looks at on_disk_. Later loads just count up, so a change on disk goes
// unnoticed until the count is back at zero.
bool SoundLoader::Load() {
  if (references_ == 0) {
    if (on_disk_ != SoundLibrary::kPresent && on_disk_ != SoundLibrary::kNoTerminate) return false;
    loaded_has_terminate_ = on_disk_ == SoundLibrary::kPresent;
  }
  ++references_;
  return true;
}

void SoundLoader::Free() {
  if (references_ > 0) --references_;
}

bool Outcome::Empty() const { return calls.empty() && !value_bits && !frame && !click_result; }

// Calls join in order; for the other fields the later outcome wins only where it has a value.
void Outcome::Append(const Outcome& later) {
  calls.insert(calls.end(), later.calls.begin(), later.calls.end());
  if (later.value_bits) value_bits = later.value_bits;
  if (later.frame) frame = later.frame;
  if (later.click_result) click_result = later.click_result;
}

// One answer as it is built: the module and the loader as they stand after
// the calls so far.
struct ModuleModel::Answering {
  ServiceAnswer answer;

  SoundBinding& binding() { return answer.module.sound_; }

  void Load() {
    const bool loaded = answer.sound.Load();
    answer.outcome.calls.push_back(loaded ? "LoadLibraryA:loaded" : "LoadLibraryA:null");
    binding().handle = loaded ? Handle::kKept : Handle::kNull;
    if (loaded) ++binding().own_references;
  }

  // By name first; loaded again when it is gone. A handle found in the
  // process is someone's reference, perhaps ours, never a new one; when the
  // library is gone, so is any reference the module held.
  void FindOrLoad() {
    if (answer.sound.loaded()) {
      answer.outcome.calls.push_back("GetModuleHandleA:found");
      binding().handle = Handle::kKept;
      return;
    }
    answer.outcome.calls.push_back("GetModuleHandleA:null");
    binding().own_references = 0;
    Load();
  }

  // The caller checks that own_references is above zero; nothing here stops it going negative.
  void Release() {
    answer.outcome.calls.push_back("FreeLibrary");
    answer.sound.Free();
    --binding().own_references;
  }
};

std::vector<ServiceAnswer> ModuleModel::Service(uint32_t service_id, const PanelValues& values,
                                                const SoundLoader& sound) const {
  Answering first{.answer = {.outcome = {}, .module = *this, .sound = sound}};
  ModuleModel& module = first.answer.module;
  switch (service_id) {
    case 4: {  // PreInitialize
      ++module.live_instances_;
      const Handle handle = sound_.handle;
      if (handle == Handle::kKept) break;
      // Copied before Load, so this alternative has the new instance counted but no call and no
      // added reference.
      Answering kept = first;
      first.Load();
      if (handle == Handle::kNull) break;
      // The module kept its handle through PreKill: nothing to load.
      kept.binding().handle = Handle::kKept;
      return {first.answer, kept.answer};
    }
    case 6:  // PreUpdate
      first.FindOrLoad();
      for (size_t i = 0; i < listed_bits_.size(); ++i) {
        const uint32_t token = gauge_->listed_tokens()[i];
        first.answer.outcome.calls.push_back(RefreshCall(token));
        module.listed_bits_[i] = values.Bits(token);
      }
      break;
    case 10:  // PreDraw
      if (gauge_->resets_at_first_draw()) module.switch_.PreDraw();
      break;
    case 12: {  // PreKill
      --module.live_instances_;
      first.FindOrLoad();
      if (first.binding().handle == Handle::kKept) {
        const bool terminate = first.answer.sound.has_terminate();
        first.answer.outcome.calls.push_back(terminate ? "GetProcAddress:found"
                                                       : "GetProcAddress:null");
        if (terminate) {
          first.answer.outcome.calls.push_back("TerminateSounds");
          first.answer.sound.CallTerminate();
        }
      }
      // Either state is accepted after PreKill, which is why the next PreInitialize may give two
      // answers.
      first.binding().handle = Handle::kNullOrKept;
      if (first.binding().own_references == 0) break;
      // While other instances live on, the reference may wait for the last
      // PreKill; the last one must give it back.
      Answering keeps = first;
      first.Release();
      // With a reference held and two instances alive, the first PreKill leaves one and both
      // answers stand; the second leaves none, so only the releasing answer does.
      if (module.live_instances_ == 0) break;
      return {first.answer, keeps.answer};
    }
    default:
      break;
  }
  return {first.answer};
}

Outcome ModuleModel::Elements(const PanelValues& values) const {
  const uint32_t token = gauge_->source_token();
  const double source = token == 0 ? 0.0 : std::bit_cast<double>(values.Bits(token));
  std::vector<double> listed;
  for (uint64_t bits : listed_bits_) listed.push_back(std::bit_cast<double>(bits));
  const Update update = gauge_->Evaluate(source, listed, switch_.position);
  Outcome out;
  for (const Event& event : update.events) out.calls.push_back(EventCall(event));
  const double received = ReceivedByHost(update.value);
  // Kept as bits because a NaN never equals itself as a double.
  out.value_bits = std::bit_cast<uint64_t>(received);
  if (gauge_->icon_frame_count() != 0) out.frame = FrameShown(received, gauge_->icon_frame_count());
  return out;
}

Outcome ModuleModel::Click(int32_t x, int32_t y, uint32_t mouse_flags, bool match_flags) {
  Outcome out;
  const auto& area = gauge_->click_area();
  if (!area || !area->Holds(x, y)) return out;
  // Flags of zero never pass this test, but do reach the switch when match_flags is false.
  if (match_flags && (area->mouse_flags & mouse_flags) == 0) return out;
  for (const Event& event : gauge_->Click(&switch_.position, mouse_flags).events) {
    out.calls.push_back(EventCall(event));
  }
  // Marks a click that was handled; a missed one leaves the outcome empty and the switch
  // untouched.
  out.click_result = 0;
  return out;
}

}  // namespace model
