// A gauge as a panel drives it: its module loaded, its records walked, and
// the host's side of every step of its life. Every command (check, run,
// render, fuzz, bench) drives a module through here, so they all refresh,
// call, hit-test and choose frames alike.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/gauge_walk.h"
#include "host/core/module.h"
#include "runtime/gauge_records.h"

// The services a gauge's life is made of, by the names scenarios use.
struct NamedService {
  const char* name;
  uint32_t id;
};
inline constexpr NamedService kNamedServices[] = {
    {.name = "preinit", .id = kServicePreInitialize},
    {.name = "preupdate", .id = kServicePreUpdate},
    {.name = "predraw", .id = kServicePreDraw},
    {.name = "prekill", .id = kServicePreKill},
};
// "preinit" for 4 and so on; null for an id without a name.
const char* ServiceWord(uint32_t id);
// "service 4 (preinit)", or "service -1" for an id without a name.
std::string ServiceName(uint32_t id);

// The frame an icon of `frame_count` frames shows for its callback's value:
// the value rounded to the nearest whole number, halves up, held within
// 0 .. frame_count - 1. NaN shows frame 0, as do -0 and every value below
// 0.5; infinity shows the last frame.
uint32_t FrameShown(FLOAT64 value, uint32_t frame_count);

// Which click area a click reaches: the first click area of the mouse list
// whose box holds the point (left <= x < left + width, likewise y) and,
// when `match_flags`, whose mouse flags share a bit with the click's.
// Its index in walk.mouse_entries, or nullopt when none holds it.
std::optional<size_t> FindClickArea(const GaugeWalk& walk, PixelPoint point, uint32_t mouse_flags,
                                    bool match_flags);

// What one element's update gave.
struct ElementUpdate {
  size_t element;  // index in walk.elements
  FLOAT64 value;
  std::optional<uint32_t> frame;  // for an icon, FrameShown of the value
};

struct ClickOutcome {
  std::optional<size_t> area;     // the mouse entry that answered, if any
  std::optional<int32_t> result;  // the click handler's, when it was called
};

class PanelGauge {
 public:
  // Loads the module and walks its records. Throws HostError when it cannot
  // be loaded or its records cannot be played on.
  explicit PanelGauge(const std::string& path);

  const std::string& path() const { return module_->path(); }
  Module& module() { return *module_; }
  const Module& module() const { return *module_; }
  const GaugeWalk& walk() const { return walk_; }
  // As the gauge definition names it; nullopt when it cannot be read.
  std::optional<std::string> GaugeName() const;

  // Every description of a call ends with `where` ("at scenario line 4",
  // "while rendering"), so a fault is placed in the user's terms.
  void Initialise(const std::string& where);  // the Linkage's initialise routine
  void Release(const std::string& where);     // and its release routine

  // FreeLibrary by the host, then a fresh load and walk of the same file.
  // False when the image was still in the process after FreeLibrary, i.e.
  // its state could have survived.
  bool Reload();

  // The service handler with any id.
  void Service(uint32_t service_id, const std::string& where);

  // Each element that has a value callback, in tree order: its own source
  // record refreshed from the panel's variables when it names a token, then
  // its callback. Logs each value (and, for an icon, the frame it shows).
  // Throws HostError when a source record is not writable data of the module.
  std::vector<ElementUpdate> UpdateElements(const std::string& where);

  // A click routed as FindClickArea finds it, to that area's click handler
  // when it has one; logs which area answered and the handler's result.
  ClickOutcome Click(PixelPoint point, uint32_t mouse_flags, bool match_flags,
                     const std::string& where);

  // PreUpdate, the elements, PreDraw: one full update.
  std::vector<ElementUpdate> Update(const std::string& where);

 private:
  void Load();

  std::string path_;  // as the user wrote it
  std::unique_ptr<Module> module_;
  GaugeWalk walk_{};
};
