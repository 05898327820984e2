// A gauge as a panel drives it: its module file loaded and its records
// walked (LoadedModule, one per file in a session, shared by every instance
// of its gauge), and the host's side of every step of one instance's life
// (PanelGauge). Every command (check, run, render, fuzz, bench) reaches its
// modules through here, from a host session (host_session.h), so they all
// load, refresh, call, hit-test and choose frames alike.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/panel/gauge_walk.h"
#include "host/core/session/module.h"
#include "host/core/session/session_state.h"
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

// A module file loaded in a session: its image, its records as walked, and
// what every instance of its gauge shares (the module's own state, its
// GaugeSound counts, its Linkage's routines).
class LoadedModule {
 public:
  // Loads the file (Module::Load; with `avoid`, Module::LoadAvoiding) and
  // walks its records, once; the walk's problems are kept, all of them, for
  // check to judge and RequirePlayable to refuse, and so is the reason when
  // not even one GaugeDefinition can be read (walk_failure). Throws
  // HostError when it cannot be loaded.
  LoadedModule(KnownImages& known, const std::string& path, const AddressRange* avoid = nullptr);

  // As the user wrote it, escaped (ShownPath): how messages name it.
  const std::string& path() const { return module_->path(); }
  Module& module() { return *module_; }
  const Module& module() const { return *module_; }
  const GaugeWalk& walk() const { return walk_; }
  // "not a gauge: the Linkage's gauge list holds no gauge": why nothing
  // could be walked (the walk is then empty); nullopt when it could.
  const std::optional<std::string>& walk_failure() const { return walk_failure_; }
  // As the gauge definition names it; nullopt when it cannot be read.
  std::optional<std::string> GaugeName() const;

  // Throws HostError, one line "FILE: not a gauge: PROBLEM" for each
  // problem of the walk (or the walk's failure), when there are any:
  // records the host cannot follow cannot be played on.
  void RequirePlayable() const;

  // Every description of a call ends with `where` ("at scenario line 4",
  // "while rendering"), so a fault is placed in the user's terms.
  void Initialise(const std::string& where);  // the Linkage's initialise routine
  void Release(const std::string& where);     // and its release routine

  // FreeLibrary by the host, then a fresh load and walk of the same file,
  // in place: every instance plays on the new load. False when the image
  // was still in the process after FreeLibrary, i.e. its state could have
  // survived. Throws HostError when the fresh load has walk problems.
  bool Reload();
  // FreeLibrary by the host; nothing may call the module afterwards. False
  // as for Reload.
  bool Unload();

 private:
  void Load(const AddressRange* avoid);

  KnownImages& known_;
  std::string path_;  // as the user wrote it
  std::unique_ptr<Module> module_;
  GaugeWalk walk_{};
  std::optional<std::string> walk_failure_;
};

// One instance of a gauge, numbered in the session (1, 2, ... in the order
// instances are added): the host's side of every step of its life, on the
// module it shares with every other instance of that file. While it acts,
// the session's log records each call the module makes with its number
// (CallLog::ActFor).
class PanelGauge {
 public:
  PanelGauge(SessionState& session, LoadedModule& loaded, uint32_t number);

  uint32_t number() const { return number_; }
  // How messages name the instance: "#2 KD_71_RPM_1" (the gauge name, or
  // the file's stem when it cannot be read).
  const std::string& tag() const { return tag_; }
  LoadedModule& loaded() { return *loaded_; }
  const LoadedModule& loaded() const { return *loaded_; }

  // Its module's, as LoadedModule has them.
  const std::string& path() const { return loaded_->path(); }
  Module& module() { return loaded_->module(); }
  const Module& module() const { return loaded_->module(); }
  const GaugeWalk& walk() const { return loaded_->walk(); }
  std::optional<std::string> GaugeName() const { return loaded_->GaugeName(); }
  // These act on the module, for every instance of it.
  void Initialise(const std::string& where) { loaded_->Initialise(where); }
  void Release(const std::string& where) { loaded_->Release(where); }
  bool Reload() { return loaded_->Reload(); }

  // The service handler with any id.
  void Service(uint32_t service_id, const std::string& where);

  // Each element that has a value callback, in tree order: its own source
  // record refreshed from the session's variables when it names a token,
  // then its callback. Logs each value (and, for an icon, the frame it
  // shows). Throws HostError when a source record is not writable data of
  // the module.
  std::vector<ElementUpdate> UpdateElements(const std::string& where);

  // A click (in face pixels) routed as FindClickArea finds it, to that
  // area's click handler when it has one; logs which area answered and the
  // handler's result.
  ClickOutcome Click(PixelPoint point, uint32_t mouse_flags, bool match_flags,
                     const std::string& where);

  // PreUpdate, the elements, PreDraw: one full update.
  std::vector<ElementUpdate> Update(const std::string& where);
  // The same into `updates`, emptied first and its room kept: a panel
  // updates its instances many times a second.
  void Update(const std::string& where, std::vector<ElementUpdate>& updates);

 private:
  void UpdateElementsInto(const std::string& where, std::vector<ElementUpdate>& updates);

  // What names this instance's calls ("service 6 (preupdate)" + where, "the
  // value callback of element 1" + where), kept while `where` stays the
  // same: every update names the same calls, and making the texts anew
  // each time cost more than the modules' own code. A text stays where it
  // is while a call that names it is in flight.
  struct CallTexts {
    std::string where;
    bool kept = false;
    std::map<uint32_t, std::string> services;
    std::vector<std::string> value_callbacks;
  };
  void KeepTextsFor(const std::string& where);
  const std::string& ServiceText(uint32_t service_id, const std::string& where);
  const std::string& ValueCallbackText(size_t element, const std::string& where);

  SessionState& session_;
  LoadedModule* loaded_;
  uint32_t number_;
  std::string tag_;
  CallTexts texts_;
};
