/*
 * Follows a loaded module's records from its Linkage to the gauge list, the first gauge's
 * definition, its element tree and its mouse list, and collects them in one GaugeWalk. WalkGauge
 * reads the list and the definition itself, throwing when there is no gauge to read, then hands
 * the same walk to a Walker, which appends elements and mouse entries. From there on a bad
 * pointer, count or missing terminator becomes an entry in walk.problems and the rest is still
 * walked. GeometryProblems runs on the finished walk and judges positions, calibration points and
 * click boxes without changing it.
 */
#include "host/core/panel/gauge_walk.h"

#include <set>

#include "host/core/panel/record_geometry.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"

namespace {

constexpr size_t kMaxTextLength = 256;

// Appends to a walk it does not own: path, image and walk are held by reference and must outlive
// it. One Walker serves one walk, since visited_ is not cleared.
class Walker {
 public:
  Walker(const std::string& module, const ImageView& image, GaugeWalk& walk)
      : module_(module), image_(image), walk_(walk) {}

  // Adds one element, then its children recursively, so a parent stands ahead of its children in
  // walk_.elements. An element refused by an early return before the push is left out with its
  // subtree, while its siblings are still tried.
  void Element(uintptr_t address, size_t depth, const std::string& named) {
    if (walk_.elements.size() >= kMaxElements) {
      Problem("", "element tree has more than " + std::to_string(kMaxElements) + " elements");
      return;
    }
    // The address is entered before its children are followed, so an element that lists itself or
    // an ancestor stops here. A second parent naming the same element is refused too, even where
    // nothing loops.
    if (!visited_.insert(address).second) {
      ProblemNaming("", named + " at ", address, " is already in the tree: the tree loops");
      return;
    }
    const auto header = image_.Read<ElementHeader>(address);
    if (!header) {
      ProblemNaming("", named + " ", address, " is not a record inside the module");
      return;
    }
    WalkedElement element{.address = address,
                          .header = *header,
                          .needle = std::nullopt,
                          .icon = std::nullopt,
                          .depth = depth,
                          .children = {},
                          .children_terminated = true};
    // This is the index the element gets when pushed below, so these messages number it as
    // ElementName does later. Nothing may be pushed in between.
    const std::string name = "element " + std::to_string(walk_.elements.size());
    if (header->kind == kElementNeedle || header->kind == kElementIcon) {
      // A readable header does not show that the full record of these kinds lies inside the
      // module, so its length is tested before either is read.
      const auto full = image_.Readable(address, sizeof(NeedleElement));
      if (!full) {
        Problem("", name + " (kind " + std::to_string(header->kind) +
                        ") runs past the end of the module");
        return;
      }
      if (header->kind == kElementNeedle) element.needle = image_.Read<NeedleElement>(address);
      if (header->kind == kElementIcon) element.icon = image_.Read<IconElement>(address);
    }
    const std::string full_name = name + " (" + ElementKindName(header->kind) + ")";
    const auto failures = reinterpret_cast<uintptr_t>(header->failures);
    // Null means no failure list. Room for just one condition is tested, and a bad list is
    // reported without dropping the element.
    if (failures != 0 && !image_.Readable(failures, sizeof(FailureCondition))) {
      ProblemNaming(full_name, "failure list ", failures, " is not a list inside the module");
    }
    if (element.needle) Calibration(full_name, *element.needle);
    const auto children = reinterpret_cast<uintptr_t>(header->children);
    if (children != 0) element.children_terminated = false;
    // The bound is inclusive to leave room for the null: 64 children fill cells 0 to 63 and cell
    // 64 must be 0. If it is not, the loop ends with 65 entries and the flag still false.
    for (size_t i = 0; children != 0 && i <= kMaxChildren; ++i) {
      const auto child = image_.Read<uint32_t>(children + 4 * i);
      if (!child) {
        ProblemNaming(name, "children list ", children, " is not a list inside the module");
        break;
      }
      if (*child == 0) {
        element.children_terminated = true;
        break;
      }
      element.children.push_back(*child);
    }
    // An unreadable cell leads here as well, as the flag is still false then. The entries gathered
    // so far are dropped, so a list without a proven end has none of its children walked.
    if (!element.children_terminated) {
      Problem(name,
              "children list has no null within " + std::to_string(kMaxChildren) + " entries");
      element.children.clear();
    }
    // Copied because the element is moved from next, and the recursive calls push to the same
    // vector, which may reallocate and invalidate a reference into it.
    const auto listed = element.children;
    walk_.elements.push_back(std::move(element));
    // With the root at depth 0, an element at depth 16 is kept but its children are not followed,
    // which bounds the recursion.
    if (!listed.empty() && depth + 1 > kMaxElementDepth) {
      Problem(name, "element tree deeper than " + std::to_string(kMaxElementDepth));
      return;
    }
    for (size_t i = 0; i < listed.size(); ++i) {
      Element(listed[i], depth + 1, name + "'s child " + std::to_string(i));
    }
  }

  // The table a panel places the needle by: the count must stay within the
  // rule's bounds, for the host reads that many points.
  void Calibration(const std::string& name, const NeedleElement& needle) {
    const uint32_t count = needle.calibration_count;
    if (count < kMinCalibrationPoints || count > kMaxCalibrationPoints) {
      Problem(name, "calibration count " + std::to_string(count) + ", expected " +
                        std::to_string(kMinCalibrationPoints) + " to " +
                        std::to_string(kMaxCalibrationPoints));
      return;
    }
    const auto table = reinterpret_cast<uintptr_t>(needle.calibration);
    // The count is at most 10 here, so the size product cannot overflow.
    if (table == 0 || !image_.Readable(table, count * sizeof(NonlinearityPoint))) {
      ProblemNaming(name, "calibration ", table,
                    " is not a table of " + std::to_string(count) + " points inside the module");
    }
  }

  // A tooltip's text and argument list, which a panel reads to show it.
  void Tooltip(const std::string& where, const MouseEntry& entry) {
    const auto text = reinterpret_cast<uintptr_t>(entry.handler.tooltip_text);
    if (!image_.ReadString(text, kMaxTextLength)) {
      ProblemNaming(where, "tooltip text ", text,
                    " is not a zero-terminated string inside the module");
    }
    const auto arguments = reinterpret_cast<uintptr_t>(entry.arguments);
    // A null argument list is accepted as none, and otherwise room for one argument is tested. The
    // text above has no such exemption for null.
    if (arguments != 0 && !image_.Readable(arguments, sizeof(TooltipArgument))) {
      ProblemNaming(where, "tooltip arguments ", arguments, " are not a list inside the module");
    }
  }

  void MouseList(uintptr_t address) {
    // A null list is an empty one and counts as terminated.
    walk_.mouse_list_terminated = address == 0;
    // The end-of-list entry counts towards the limit, unlike a child list's null: at most 255
    // entries can stand before it.
    for (size_t i = 0; address != 0 && i < kMaxMouseEntries; ++i) {
      const uintptr_t at = address + i * sizeof(MouseEntry);
      const auto entry = image_.Read<MouseEntry>(at);
      if (!entry) {
        ProblemNaming("", "mouse entry " + std::to_string(i) + " ", at,
                      " is not a record inside the module");
        return;
      }
      // Stored before the end test, so the end-of-list entry is the last one kept.
      walk_.mouse_entries.push_back({.address = at, .entry = *entry});
      if (entry->kind == kMouseTooltip) Tooltip("mouse entry " + std::to_string(i), *entry);
      if (entry->kind == kMouseEndOfList) {
        walk_.mouse_list_terminated = true;
        return;
      }
    }
    if (!walk_.mouse_list_terminated) {
      Problem("", "mouse list has no end-of-list entry within " + std::to_string(kMaxMouseEntries) +
                      " entries");
    }
  }

 private:
  void Problem(std::string where, std::string what) {
    walk_.problems.push_back(ProblemOf(module_, std::move(where), std::move(what)));
  }
  void ProblemNaming(std::string where, const std::string& before, uintptr_t address,
                     const std::string& after) {
    walk_.problems.push_back(ProblemAt(module_, std::move(where), before, address, after));
  }

  const std::string& module_;
  const ImageView& image_;
  GaugeWalk& walk_;
  std::set<uintptr_t> visited_;
};

}  // namespace

// Element fills at most one of the two records, chosen by kind, so the order of these tests does
// not matter.
uintptr_t WalkedElement::value_callback() const {
  if (needle) return reinterpret_cast<uintptr_t>(needle->value_callback);
  if (icon) return reinterpret_cast<uintptr_t>(icon->value_callback);
  return 0;
}

std::string ElementKindName(uint32_t kind) {
  switch (kind) {
    case kElementStaticImage:
      return "static image";
    case kElementNeedle:
      return "needle";
    case kElementIcon:
      return "icon";
    default:
      return "kind " + std::to_string(kind);
  }
}

std::string ElementName(const GaugeWalk& walk, const WalkedElement& element) {
  return "element " + std::to_string(&element - walk.elements.data()) + " (" +
         ElementKindName(element.header.kind) + ")";
}

GaugeWalk WalkGauge(const Module& module) {
  const ImageView& image = module.image();
  const auto not_a_gauge = [&module](const std::string& problem) {
    return HostError(module.path(), "not a gauge: " + problem);
  };
  GaugeWalk walk{};
  walk.linkage = *image.Read<ModuleLinkage>(module.linkage_address());

  const auto list = reinterpret_cast<uintptr_t>(walk.linkage.gauge_list);
  bool list_leaves_module = false;
  for (size_t i = 0; i <= kMaxGaugeList; ++i) {
    const auto entry = image.Read<uint32_t>(list + 4 * i);
    if (!entry) {
      list_leaves_module = true;
      break;
    }
    if (*entry == 0) {
      walk.gauge_list_terminated = true;
      break;
    }
    walk.gauge_list.push_back(*entry);
  }
  // The list is empty either because its first cell could not be read or because that cell is
  // already null; the message tells the two apart.
  if (walk.gauge_list.empty()) {
    throw not_a_gauge(list == 0 || !image.Readable(list, 4)
                          ? "the Linkage's gauge list " + HexNumber(list) +
                                " is not a list inside the module"
                          : "the Linkage's gauge list holds no gauge");
  }
  walk.definition_address = walk.gauge_list.front();
  const auto definition = image.Read<GaugeDefinition>(walk.definition_address);
  if (!definition) {
    throw not_a_gauge("the Linkage's first gauge " + HexNumber(walk.definition_address) +
                      " is not a record inside the module");
  }
  walk.definition = *definition;
  // Tested first because a list that leaves the module is unterminated too and would otherwise be
  // reported as too long. The gauges read before that point are kept, and the first is still
  // walked.
  if (list_leaves_module) {
    walk.problems.push_back(ProblemOf(
        module.path(), "", "the Linkage's gauge list runs out of the module before its null"));
  } else if (!walk.gauge_list_terminated) {
    walk.problems.push_back(ProblemOf(module.path(), "",
                                      "the Linkage's gauge list has no null within " +
                                          std::to_string(kMaxGaugeList) + " entries"));
  } else if (walk.gauge_list.size() != 1) {
    // A panel takes every entry before the null for a gauge of its own.
    walk.problems.push_back(ProblemOf(module.path(), "Linkage",
                                      "gauge list holds " + std::to_string(walk.gauge_list.size()) +
                                          " gauges before its null, expected exactly one"));
  }
  const auto name = reinterpret_cast<uintptr_t>(definition->gauge_name);
  if (!image.ReadString(name, kMaxTextLength)) {
    walk.problems.push_back(ProblemAt(module.path(), "gauge", "name ", name,
                                      " is not a zero-terminated string inside the module"));
  }

  Walker walker(module.path(), image, walk);
  // Two steps lead to the tree: root_element points at a cell, and the cell holds the root's
  // address. A null pointer or a cell holding 0 gives a walk without elements and no problem.
  const auto root_cell = reinterpret_cast<uintptr_t>(definition->root_element);
  if (root_cell != 0) {
    walk.root_cell_value = image.Read<uint32_t>(root_cell);
    if (!walk.root_cell_value) {
      walk.problems.push_back(ProblemAt(module.path(), "", "gauge root element cell ", root_cell,
                                        " is not inside the module"));
    } else if (*walk.root_cell_value != 0) {
      walker.Element(*walk.root_cell_value, 0, "the root element");
    }
  }
  walker.MouseList(reinterpret_cast<uintptr_t>(definition->mouse_list));
  return walk;
}

// Calibration tables are read from the image again, so `walk` must come from this module while it
// is still loaded at the same base.
std::vector<ModuleProblem> GeometryProblems(const Module& module, const GaugeWalk& walk) {
  std::vector<ModuleProblem> problems;
  const auto add = [&](const std::string& where, const std::vector<std::string>& found) {
    for (const std::string& what : found) problems.push_back(ProblemOf(module.path(), where, what));
  };
  const ImageView& image = module.image();
  for (const WalkedElement& element : walk.elements) {
    const std::string name = ElementName(walk, element);
    add(name, ElementGeometryProblems(element.header.position, element.header.pivot));
    if (!element.needle) continue;
    const uint32_t count = element.needle->calibration_count;
    const auto table = reinterpret_cast<uintptr_t>(element.needle->calibration);
    // A table the walk cannot follow is among its problems.
    if (count < kMinCalibrationPoints || count > kMaxCalibrationPoints ||
        !image.Readable(table, count * sizeof(NonlinearityPoint))) {
      continue;
    }
    for (uint32_t i = 0; i < count; ++i) {
      // The whole table was found readable above, so each point can be dereferenced.
      const auto point = *image.Read<NonlinearityPoint>(table + i * sizeof(NonlinearityPoint));
      // Points are numbered from 1, while elements and mouse entries count from 0: i = 0 is
      // "calibration point 1".
      add(name + ": calibration point " + std::to_string(i + 1), CalibrationPointProblems(point));
    }
  }
  for (size_t i = 0; i < walk.mouse_entries.size(); ++i) {
    const MouseEntry& entry = walk.mouse_entries[i].entry;
    if (entry.kind == kMouseClickArea) {
      add("mouse entry " + std::to_string(i), ClickBoxProblems(entry.box));
    }
  }
  return problems;
}
