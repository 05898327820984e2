// A module's records as the host reads them, every pointer followed only
// after it was checked against the image. `check` judges the walk, `run`
// plays on it, and drawing a gauge walks the same element tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/loading/module_problem.h"
#include "host/core/panel/click_map.h"
#include "host/core/session/module.h"
#include "runtime/gauge_records.h"

struct WalkedElement {
  uintptr_t address;
  ElementHeader header;
  std::optional<NeedleElement> needle;  // kind 1
  std::optional<IconElement> icon;      // kind 4
  size_t depth;                         // the root is 0
  std::vector<uintptr_t> children;      // as listed, terminator not included
  bool children_terminated;             // false: no null within the limit

  // What `elements` calls, or 0.
  uintptr_t value_callback() const;
};

struct GaugeWalk {
  ModuleLinkage linkage;
  std::vector<uintptr_t> gauge_list;  // up to its null
  bool gauge_list_terminated;
  uintptr_t definition_address;  // the first gauge of the list
  GaugeDefinition definition;
  std::optional<uintptr_t> root_cell_value;     // what root_element holds, if readable
  std::vector<WalkedElement> elements;          // tree order, root first
  std::vector<WalkedMouseEntry> mouse_entries;  // up to and with kMouseEndOfList
  bool mouse_list_terminated;
  // Records the host cannot follow, each as `check` reports it: a pointer
  // that leads out of the module (the gauge name, a tooltip's text or
  // argument list, an element's failure list), a calibration count outside
  // 2 to 10 or a table shorter than its count, a gauge list that is not
  // exactly one gauge and its null. Nothing can be played on them.
  std::vector<ModuleProblem> problems;
};

// Limits that keep a damaged module from making the walk endless.
inline constexpr size_t kMaxGaugeList = 64;
inline constexpr size_t kMaxChildren = 64;
inline constexpr size_t kMaxElements = 256;
inline constexpr size_t kMaxElementDepth = 16;
inline constexpr size_t kMaxMouseEntries = 256;
// The calibration table of a needle holds this many points.
inline constexpr uint32_t kMinCalibrationPoints = 2;
inline constexpr uint32_t kMaxCalibrationPoints = 10;

// "needle", "icon", "static image", or "kind N" for kinds no gauge uses.
std::string ElementKindName(uint32_t kind);

// "element 1 (needle)": elements are numbered in tree order from the root.
std::string ElementName(const GaugeWalk& walk, const WalkedElement& element);

// Throws HostError ("not a gauge") when not even one GaugeDefinition can be
// read from the Linkage.
GaugeWalk WalkGauge(const Module& module);

// Every record of the walk whose geometry reaches far outside every face
// (record_geometry.h): each element's position and pivot, each point of a
// calibration table the walk could follow, each click area's box. `check`
// reports them; nothing is drawn from a gauge that has any.
std::vector<ModuleProblem> GeometryProblems(const Module& module, const GaugeWalk& walk);
