/*
 * Loads a gauge module, walks its records and makes the calls that play one instance of it. A
 * LoadedModule owns the image and the walk; each PanelGauge points to one that others may share,
 * so a Reload reaches them all. An update goes through the pre-update service, the value callbacks
 * and the pre-draw service, with element sources filled from the session's variables just before
 * each callback. Services, element updates and clicks run under an ActingFor, which tells the
 * shared call log whose calls these are.
 */
#include "host/core/panel/panel_gauge.h"

#include <cmath>
#include <cstddef>

#include "host/core/session/call_log.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

namespace {

constexpr size_t kMaxGaugeName = 256;

// For as long as an instance acts: the calls its module makes are its own.
class ActingFor {
 public:
  // Reads who was acting before setting the new one, so scopes can nest. Tags are held as
  // pointers, not copied: both strings must live until this scope ends.
  ActingFor(CallLog& log, uint32_t instance, const std::string* tag)
      : log_(log), previous_(log.acting_instance()), previous_tag_(log.acting_tag()) {
    log.ActFor(instance, tag);
  }
  // Runs as well when a call throws, so the log does not go on naming an instance that has stopped
  // acting.
  ~ActingFor() { log_.ActFor(previous_, previous_tag_); }
  ActingFor(const ActingFor&) = delete;
  ActingFor& operator=(const ActingFor&) = delete;

 private:
  CallLog& log_;
  uint32_t previous_;
  const std::string* previous_tag_;
};

}  // namespace

const char* ServiceWord(uint32_t id) {
  for (const NamedService& service : kNamedServices) {
    if (service.id == id) return service.name;
  }
  return nullptr;
}

std::string ServiceName(uint32_t id) {
  // The cast shows ids as signed: 0xFFFFFFFF reads "service -1".
  const std::string number = "service " + std::to_string(static_cast<int32_t>(id));
  const char* word = ServiceWord(id);
  return word == nullptr ? number : number + " (" + word + ")";
}

uint32_t FrameShown(FLOAT64 value, uint32_t frame_count) {
  // The test for 0 frames also keeps frame_count - 1 from wrapping around to a huge index.
  if (frame_count == 0 || !(value >= 0.5)) return 0;  // NaN fails every comparison
  const double last = static_cast<double>(frame_count - 1);
  // std::round is exact, unlike adding 0.5, which turns 0.49999999999999994 into 1.
  const double rounded = std::round(value);
  // The comparison comes before the cast because converting infinity or a value too large for
  // uint32_t is undefined. With 4 frames, 1.4 shows frame 1, 2.5 shows 3 and 7.2 is held at 3.
  return rounded >= last ? frame_count - 1 : static_cast<uint32_t>(rounded);
}

std::optional<size_t> FindClickArea(const GaugeWalk& walk, PixelPoint point, uint32_t mouse_flags,
                                    bool match_flags) {
  // The explicit span picks the other overload; passing `walk` on would call this one again.
  return FindClickArea(std::span<const WalkedMouseEntry>(walk.mouse_entries), point, mouse_flags,
                       match_flags);
}

LoadedModule::LoadedModule(KnownImages& known, const std::string& path, const AddressRange* avoid)
    : known_(known), path_(path) {
  Load(avoid);
}

// A module that cannot be loaded throws from here, but a failed walk is only recorded, so the
// object stays usable for asking why.
void LoadedModule::Load(const AddressRange* avoid) {
  module_ =
      avoid != nullptr ? Module::LoadAvoiding(path_, *avoid, known_) : Module::Load(path_, known_);
  walk_failure_.reset();
  try {
    walk_ = WalkGauge(*module_);
  } catch (const HostError& error) {
    // On a reload walk_ still holds addresses from the previous load, as the assignment above did
    // not take place, so it has to be emptied.
    walk_ = GaugeWalk{};
    walk_failure_ = error.problem();
  }
}

std::optional<std::string> LoadedModule::GaugeName() const {
  return module_->image().ReadString(reinterpret_cast<uintptr_t>(walk_.definition.gauge_name),
                                     kMaxGaugeName);
}

void LoadedModule::RequirePlayable() const {
  // Comes first because the walk is empty after a failure, and its list of problems would have
  // nothing to say.
  if (walk_failure_) throw HostError(path(), *walk_failure_);
  if (!walk_.problems.empty())
    throw HostError(path(), "not a gauge: ", ProblemTexts(walk_.problems));
}

// Sets no acting instance, as the routine belongs to the module: the log goes on with whoever was
// acting before.
void LoadedModule::Initialise(const std::string& where) {
  module_->CallRoutine(reinterpret_cast<uintptr_t>(walk_.linkage.initialise),
                       "the Linkage's initialise routine" + where);
}

void LoadedModule::Release(const std::string& where) {
  module_->CallRoutine(reinterpret_cast<uintptr_t>(walk_.linkage.release),
                       "the Linkage's release routine" + where);
}

// The old Module is unloaded and destroyed before the new one is made, so the two do not overlap.
// The range to avoid that the constructor was given is not kept, so the new load does not heed it.
// If RequirePlayable throws, the fresh module is already in place.
bool LoadedModule::Reload() {
  // After a load that failed there is nothing to unload.
  const bool gone = module_ == nullptr || Unload();
  module_.reset();
  Load(nullptr);
  RequirePlayable();
  return gone;
}

bool LoadedModule::Unload() { return module_->Unload(known_); }

// The tag is made once and stays the same across a Reload. The session and the loaded module are
// not owned and must outlive the instance.
PanelGauge::PanelGauge(SessionState& session, LoadedModule& loaded, uint32_t number)
    : session_(session),
      loaded_(&loaded),
      number_(number),
      tag_("#" + std::to_string(number) + " " +
           loaded.GaugeName().value_or(loaded.module().FileStem())) {}

void PanelGauge::Service(uint32_t service_id, const std::string& where) {
  const GaugeWalk& walk = loaded_->walk();
  const auto handler = reinterpret_cast<uintptr_t>(walk.definition.service_handler);
  // Since Update starts with a service, a gauge without a handler fails there before any of its
  // elements is touched.
  if (handler == 0) throw HostError(path(), "the gauge has no service handler");
  const ActingFor acting(session_.log, number_, &tag_);
  module().CallService(handler, walk.definition_address, service_id,
                       ServiceText(service_id, where));
}

// A new `where` drops every kept text, and with them the references handed out earlier.
void PanelGauge::KeepTextsFor(const std::string& where) {
  if (texts_.where == where && texts_.kept) return;
  texts_ = {.where = where, .kept = true, .services = {}, .value_callbacks = {}};
}

const std::string& PanelGauge::ServiceText(uint32_t service_id, const std::string& where) {
  KeepTextsFor(where);
  // Builds the text only on the first request for this id. A map leaves its entries in place when
  // others are added, so earlier references stay good.
  auto [text, made] = texts_.services.try_emplace(service_id);
  if (made) text->second = ServiceName(service_id) + where;
  return text->second;
}

const std::string& PanelGauge::ValueCallbackText(size_t element, const std::string& where) {
  KeepTextsFor(where);
  std::vector<std::string>& texts = texts_.value_callbacks;
  // Growing the vector can move the texts in it, so a reference is good only until a higher
  // element is asked for. An empty entry means not made yet, since a made text starts with fixed
  // words.
  if (texts.size() <= element) texts.resize(element + 1);
  if (texts[element].empty()) {
    texts[element] = "the value callback of element " + std::to_string(element) + where;
  }
  return texts[element];
}

std::vector<ElementUpdate> PanelGauge::UpdateElements(const std::string& where) {
  std::vector<ElementUpdate> updates;
  UpdateElementsInto(where, updates);
  return updates;
}

void PanelGauge::UpdateElementsInto(const std::string& where, std::vector<ElementUpdate>& updates) {
  updates.clear();
  CallLog& log = session_.log;
  const ActingFor acting(log, number_, &tag_);
  const GaugeWalk& walk = loaded_->walk();
  Module& module = loaded_->module();
  for (size_t i = 0; i < walk.elements.size(); ++i) {
    const WalkedElement& element = walk.elements[i];
    const uintptr_t callback = element.value_callback();
    // Such elements leave no entry, so positions in `updates` can differ from element indexes; go
    // by ElementUpdate::element.
    if (callback == 0) continue;
    const auto name = [i] { return "element " + std::to_string(i); };
    const VariableToken token = element.header.source.token;
    if (token != 0) {
      const uintptr_t source = element.address + offsetof(ElementHeader, source);
      // Asked before each write, because the host stores straight into the module's memory here.
      if (!module.image().Writable(source, sizeof(ModuleVariable))) {
        throw HostError(path(), name() + "'s source record " + HexNumber(source) +
                                    " is not writable data of the module");
      }
      FLOAT64* const value = &reinterpret_cast<ModuleVariable*>(source)->value;
      session_.variables.CopyTo(token, value);
      if (log.printing()) {
        log.Note(name() + " source " + std::to_string(token) + " = " + ShortestDecimal(*value) +
                 " (" + BitPattern(*value) + ")");
      }
    }
    // Must follow the refresh above, so that the callback finds the current value in its source
    // record.
    const FLOAT64 value = module.CallValue(callback, element.address, ValueCallbackText(i, where));
    ElementUpdate update{.element = i, .value = value, .frame = std::nullopt};
    if (element.icon) {
      update.frame = FrameShown(value, element.icon->frame_count);
      log.Frame(*update.frame, value);
    } else {
      log.Value(value);
    }
    updates.push_back(update);
  }
}

ClickOutcome PanelGauge::Click(PixelPoint point, uint32_t mouse_flags, bool match_flags,
                               const std::string& where) {
  CallLog& log = session_.log;
  const ActingFor acting(log, number_, &tag_);
  const GaugeWalk& walk = loaded_->walk();
  ClickOutcome outcome{.area = FindClickArea(walk, point, mouse_flags, match_flags),
                       .result = std::nullopt};
  // A miss is an ordinary outcome, with neither area nor result. An area without a handler,
  // further down, returns its index but no result.
  if (!outcome.area) {
    if (log.printing()) {
      log.Note("no click area answers (" + std::to_string(point.x) + ", " +
               std::to_string(point.y) + ") flags " + HexNumber(mouse_flags));
    }
    return outcome;
  }
  const std::string entry = "mouse entry " + std::to_string(*outcome.area);
  const auto handler =
      reinterpret_cast<uintptr_t>(walk.mouse_entries[*outcome.area].entry.handler.click);
  if (handler == 0) {
    log.Note("the click area at " + entry + " answers but has no handler");
    return outcome;
  }
  log.Note("the click area at " + entry + " answers");
  outcome.result =
      module().CallClick(handler, point, mouse_flags, "the click handler of " + entry + where);
  log.ClickResult(*outcome.result);
  return outcome;
}

std::vector<ElementUpdate> PanelGauge::Update(const std::string& where) {
  std::vector<ElementUpdate> updates;
  Update(where, updates);
  return updates;
}

void PanelGauge::Update(const std::string& where, std::vector<ElementUpdate>& updates) {
  // The order is the contract with the gauge: PreUpdate before its callbacks, PreDraw once their
  // values are known. A throw in one step skips those after it.
  Service(kServicePreUpdate, where);
  UpdateElementsInto(where, updates);
  Service(kServicePreDraw, where);
}
