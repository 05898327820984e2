// The gauges a command drives: a lone module, or the instances a panel file
// places, as instances of one host session (host_session.h): each distinct
// module file loaded once, each instance living its own life on its module
// (a module's state is shared by all its instances, as a panel host shares
// it), one table of variables. run, render and bench drive both alike
// through here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/core/panel/gauge_bitmaps.h"
#include "host/core/panel/host_session.h"
#include "host/core/panel/panel_file.h"
#include "host/core/panel/panel_gauge.h"
#include "host/core/session/call_log.h"

struct PanelInstance {
  uint32_t number = 0;          // 1, 2, ... in file order; 1 for a lone module
  std::string tag;              // "#2 KD_71_RPM_1"; "" for a lone module
  size_t module = 0;            // index in GaugePanel::modules()
  PanelGauge* gauge = nullptr;  // the session's instance
  PanelPlacement placement;
  int32_t height = 0;  // drawn, DrawnHeight of the placement
  FaceSize face{};
};

// Instance 0 in an action: every instance, in file order.
inline constexpr uint32_t kEveryInstance = 0;

class GaugePanel {
 public:
  // A lone module, as every command took one before panels: one instance,
  // untagged, clicks in face pixels. Throws HostError with every record the
  // host cannot follow.
  static GaugePanel OfModule(HostSession& session, const std::string& path);
  // The instances of a panel file (read by ReadPanelFile), added to the
  // session in file order: each module loaded once, in the order the file
  // first names it, its records followed, its gauge name matched against
  // the placements'. Throws HostError with one line per problem. The
  // session's trace names each instance.
  static GaugePanel OfFile(HostSession& session, const PanelFile& file);

  bool is_panel() const { return is_panel_; }
  // The panel file or the module, as messages show it.
  const std::string& path() const { return path_; }
  const PanelFile& file() const { return file_; }
  HostSession& session() { return *session_; }
  // Each distinct module, in the order the file first names it.
  const std::vector<LoadedModule*>& modules() const { return modules_; }
  const std::vector<PanelInstance>& instances() const { return instances_; }
  PanelGauge& GaugeOf(const PanelInstance& instance) { return *instance.gauge; }

  // Every module's Linkage routines, in the order they were loaded.
  void InitialiseModules(const std::string& where);
  void ReleaseModules(const std::string& where);

  // Forgets what the last action did; every action starts with it.
  void BeginAction();
  // On instance `only`, or on every instance in file order for
  // kEveryInstance. `where` ends every call's description (" at scenario
  // line 4"); on a panel the instance's tag comes before it.
  void Service(uint32_t service_id, uint32_t only, const std::string& where);
  void UpdateElements(uint32_t only, const std::string& where);
  // PreUpdate, the elements, PreDraw of one instance after the other.
  void Update(uint32_t only, const std::string& where);
  // A click in panel pixels (face pixels for a lone module): the topmost
  // instance whose drawn rectangle holds the point takes it, mapped to its
  // face pixel floor((X - x) * face width / WIDTH), likewise y. On bare
  // panel no gauge takes it, and the trace says so.
  ClickOutcome Click(PixelPoint point, uint32_t mouse_flags, bool match_flags,
                     const std::string& where);

  // What the last action did: on one instance, or on the whole panel in
  // file order (kEveryInstance).
  ActionRecord Record(uint32_t only) const;
  // The element updates of an instance's last update or elements.
  const std::vector<ElementUpdate>& LastUpdates(const PanelInstance& instance) const {
    return last_updates_[instance.number - 1];
  }

 private:
  explicit GaugePanel(HostSession& session) : session_(&session) {}
  // Runs `act` for each instance named, each with its own record.
  template <class Act>
  void ForEach(uint32_t only, Act act);
  // " of #2 KD_71_RPM_1" + where on a panel, else `where`.
  const std::string& Where(const PanelInstance& instance, const std::string& where);

  HostSession* session_;
  bool is_panel_ = false;
  std::string path_;
  PanelFile file_;
  std::vector<LoadedModule*> modules_;
  std::vector<PanelInstance> instances_;
  std::vector<ActionRecord> records_;  // per instance, of the last action
  std::vector<std::vector<ElementUpdate>> last_updates_;
  std::vector<ElementUpdate> next_updates_;  // Update's buffer, its room kept
  // Per instance: the `where` last asked of Where, and its answer.
  std::vector<std::pair<std::string, std::string>> where_texts_;
};
