/*
 * Compares the records that a walk of the loaded module gathered with the values and shapes
 * expected of a gauge. CheckRecords runs a Checker once: the walk's own problems come first, then
 * linkage, import table, gauge definition, element tree and mouse list, and last the geometry
 * problems. The steps share only the list they append to, so their order is the order of the
 * resulting problems. Small helpers compare a field with its expected value and add a problem only
 * when they differ. Text and calibration tables that cannot be read are passed over here, since
 * the walk has reported them.
 */
#include "host/check/record_check.h"

#include <bit>

#include "host/core/text/value_text.h"

namespace {

constexpr size_t kMaxTextLength = 256;

// Accepts space to tilde, so control characters such as tabs and line ends fail. Where char is
// signed, bytes from 0x80 up are negative and fail the first comparison; where it is unsigned,
// they fail the second. Empty text passes.
bool IsPlainAscii(const std::string& text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string PointText(const PixelPoint& point) {
  return "(" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")";
}

std::string BoxText(const PixelBox& box) {
  return "(" + std::to_string(box.left) + ", " + std::to_string(box.top) + ", " +
         std::to_string(box.width) + ", " + std::to_string(box.height) + ")";
}

std::string MouseKindName(uint32_t kind) {
  switch (kind) {
    case kMouseEndOfList:
      return "end of list (0)";
    case kMouseParent:
      return "parent (1)";
    case kMouseClickArea:
      return "click area (2)";
    case kMouseEndParent:
      return "end parent (3)";
    case kMouseTooltip:
      return "tooltip (4)";
    default:
      return "kind " + std::to_string(kind);
  }
}

// Good for one run over one module: Run moves the collected problems out at its end. It keeps
// references only, so the module and the walk must outlive it.
class Checker {
 public:
  Checker(const Module& module, const GaugeWalk& walk)
      : module_(module), image_(module.image()), walk_(walk) {}

  std::vector<ModuleProblem> Run() {
    // Copied, not moved, because the walk belongs to the caller and is const here.
    for (const ModuleProblem& problem : walk_.problems) problems_.push_back(problem);
    Linkage();
    ImportTable();
    Definition();
    ElementTree();
    MouseList();
    for (ModuleProblem& problem : GeometryProblems(module_, walk_)) {
      problems_.push_back(std::move(problem));
    }
    return std::move(problems_);
  }

 private:
  void Problem(const std::string& where, const std::string& text) {
    problems_.push_back(ProblemOf(module_.path(), where, text));
  }
  void ProblemNaming(const std::string& where, const std::string& before, uintptr_t address,
                     const std::string& after) {
    problems_.push_back(ProblemAt(module_.path(), where, before, address, after));
  }

  // Silent when the values agree. `hex` sets how both numbers are shown, so that they can be
  // compared by eye: a width of 90 gives "default width 90, expected 100".
  void Number(const std::string& where, const std::string& field, uint32_t found, uint32_t expected,
              bool hex) {
    if (found == expected) return;
    const auto shown = [hex](uint32_t value) {
      return hex ? HexNumber(value) : std::to_string(value);
    };
    Problem(where, field + " " + shown(found) + ", expected " + shown(expected));
  }

  // A pointer field against the address it must hold: both name addresses.
  void Pointer(const std::string& where, const std::string& field, uintptr_t found,
               uintptr_t expected) {
    if (found == expected) return;
    // The text carries a mark in place of each address, and the addresses travel beside it. Their
    // number and order must match the marks: found first, then expected.
    problems_.push_back({.module = module_.path(),
                         .where = where,
                         .what = field + " " + kAddressMark + ", expected " + kAddressMark,
                         .addresses = {found, expected}});
  }

  void Code(const std::string& where, const std::string& what, uintptr_t address) {
    // Null is tested first to get its own wording; any other address outside the module's code is
    // named in the problem.
    if (address == 0) {
      Problem(where, what + " is null, expected code of the module");
    } else if (!image_.IsCode(address)) {
      ProblemNaming(where, what + " ", address, " is not code of the module");
    }
  }

  void Null(const std::string& where, const std::string& what, uintptr_t address) {
    if (address != 0) ProblemNaming(where, what + " ", address, ", expected null");
  }

  void Linkage() {
    const ModuleLinkage& linkage = walk_.linkage;
    Number("Linkage", "module id", linkage.module_id, kLinkageModuleId, true);
    Code("Linkage", "initialise routine", reinterpret_cast<uintptr_t>(linkage.initialise));
    Code("Linkage", "release routine", reinterpret_cast<uintptr_t>(linkage.release));
    Number("Linkage", "flags", linkage.flags, 0, true);
    Number("Linkage", "version", linkage.version, 0, true);
    Number("Linkage", "link version", linkage.link_version, kLinkageLinkVersion, true);
  }

  void ImportTable() {
    // Uses the table as it stood at load, because entry 0's pointer is required to be null at that
    // moment.
    const auto& table = module_.import_table_at_load();
    Number("ImportTable entry 0", "identifier", table[0].identifier, kImportPanelTable, true);
    Null("ImportTable entry 0", "pointer at load", reinterpret_cast<uintptr_t>(table[0].table));
    Number("ImportTable entry 1", "identifier", table[1].identifier, kImportEndOfTable, true);
    Null("ImportTable entry 1", "pointer", reinterpret_cast<uintptr_t>(table[1].table));
  }

  void Definition() {
    const GaugeDefinition& gauge = walk_.definition;
    Number("gauge", "header version", gauge.header_version, kGaugeHeaderVersion, false);
    const auto name_address = reinterpret_cast<uintptr_t>(gauge.gauge_name);
    // One the host cannot read is among the walk's problems.
    const auto name = image_.ReadString(name_address, kMaxTextLength);
    // A name gives at most one of these two lines: one that is not plain ASCII is not compared
    // with the file name. Case is ignored in that comparison, so a gauge named FUEL in fuel.gau
    // passes.
    if (name && !IsPlainAscii(*name)) {
      Problem("gauge", "name " + QuotedWord(*name) + " is not plain ASCII");
    } else if (name && !SameNameIgnoringCase(*name, module_.FileStem())) {
      // Differing only in letter case is check's warning: the system's file
      // names ignore case.
      Problem("gauge", "name " + QuotedWord(*name) + ", expected the file name " +
                           QuotedWord(module_.FileStem()));
    }
    // The definition points to a cell, and the cell points to the root element, so either can be
    // null. When the cell's value is not known, nothing is added here.
    if (gauge.root_element == nullptr) {
      Problem("gauge", "root element cell is null, expected a cell holding the root element");
    } else if (walk_.root_cell_value && *walk_.root_cell_value == 0) {
      Problem("gauge", "root element cell holds null, expected the root element");
    }
    Number("gauge", "default width", gauge.default_width_mm, 100, false);
    if (gauge.mouse_list == nullptr) Problem("gauge", "mouse list is null, expected a mouse list");
    Code("gauge", "service handler", reinterpret_cast<uintptr_t>(gauge.service_handler));
  }

  void ElementTree() {
    // Without this return, front() on an empty list would be undefined behaviour.
    if (walk_.elements.empty()) return;
    const WalkedElement& root = walk_.elements.front();
    const std::string root_name = ElementName(root);
    if (root.header.kind != kElementStaticImage) {
      Problem(root_name, "root is a " + ElementKindName(root.header.kind) +
                             ", expected a static image (kind 0)");
    }
    if (root.header.position.x != 0 || root.header.position.y != 0) {
      Problem(root_name, "position " + PointText(root.header.position) + ", expected (0, 0)");
    }
    if (root.header.pivot.x != 0 || root.header.pivot.y != 0) {
      Problem(root_name, "pivot " + PointText(root.header.pivot) + ", expected (0, 0)");
    }
    Number(root_name, "source token", root.header.source.token, 0, false);
    if (root.header.children == nullptr) {
      // The number of children counts only when the walk reached the list's closing null;
      // otherwise it shows merely how far the walk got.
      Problem(root_name, "children list is null, expected exactly one child");
    } else if (root.children_terminated && root.children.size() != 1) {
      Problem(root_name, "children list holds " + std::to_string(root.children.size()) +
                             " elements before its null, expected exactly one");
    }
    for (const WalkedElement& element : walk_.elements) {
      const std::string name = ElementName(element);
      const ElementHeader& header = element.header;
      const bool allowed = header.kind == kElementStaticImage || header.kind == kElementNeedle ||
                           header.kind == kElementIcon;
      // This tests the kind alone, apart from the element's place in the tree. An element of kind
      // 7 therefore gets two lines: this one, and one from the root test above or the child test
      // below.
      if (!allowed) Problem(name, "kind " + std::to_string(header.kind) + ", expected 0, 1 or 4");
      if (element.depth > 0) {
        if (header.kind != kElementNeedle && header.kind != kElementIcon) {
          Problem(name, "the root's child is a " + ElementKindName(header.kind) +
                            ", expected a needle (1) or an icon (4)");
        }
        // The tree may be only two levels deep, so anything below the root must have no children
        // list at all, not even an empty one.
        Null(name, "children list", reinterpret_cast<uintptr_t>(header.children));
      }
      // Every element must point back to the definition it was reached from.
      Pointer(name, "gauge", reinterpret_cast<uintptr_t>(header.gauge), walk_.definition_address);
      Number(name, "draw flags", header.draw_flags, kDrawFlagsStandard, true);
      Failures(name, reinterpret_cast<uintptr_t>(header.failures));
      if (element.needle) Needle(name, *element.needle);
      if (element.icon) Icon(name, *element.icon);
    }
  }

  std::string ElementName(const WalkedElement& element) const {
    // The leading :: picks the free function. Without it the name would find this one-argument
    // member, and the call would not compile.
    return ::ElementName(walk_, element);
  }

  void Failures(const std::string& name, uintptr_t list) {
    if (list == 0) {
      Problem(name, "failure list is null, expected an empty list");
      return;
    }
    // A key of 0 ends the list, so reading the first entry is enough to tell whether the list is
    // empty.
    const auto first = image_.Read<FailureCondition>(list);
    if (first && first->failure_key != 0) {
      Problem(name, "failure list starts with key " + HexNumber(first->failure_key) +
                        ", expected an empty list (key 0)");
    }
  }

  void Needle(const std::string& name, const NeedleElement& needle) {
    Code(name, "value callback", reinterpret_cast<uintptr_t>(needle.value_callback));
    // A count or table the host cannot follow is among the walk's problems.
    const uint32_t count = needle.calibration_count;
    const auto table = reinterpret_cast<uintptr_t>(needle.calibration);
    // The count is bounded before it is multiplied, which keeps the table's size small. Once the
    // whole table is known to be readable, the loop can dereference each Read without testing it.
    if (count < kMinCalibrationPoints || count > kMaxCalibrationPoints ||
        !image_.Readable(table, count * sizeof(NonlinearityPoint))) {
      return;
    }
    std::optional<FLOAT64> previous;
    for (uint32_t i = 0; i < count; ++i) {
      const auto point = *image_.Read<NonlinearityPoint>(table + i * sizeof(NonlinearityPoint));
      // Points are numbered from 1 in the text, so in the message below plain `i` is the number of
      // the point before: index 2 reads as point 3 against point 2.
      const std::string where = name + ": calibration point " + std::to_string(i + 1);
      // Not "<=": a NaN is not above its neighbour either.
      if (previous && !(point.value > *previous)) {
        Problem(where, "value " + ShortestDecimal(point.value) + " not above point " +
                           std::to_string(i) + "'s " + ShortestDecimal(*previous));
      }
      // Compared by bits, so that -0.0, which equals 0 as a number, is reported too.
      if (BitsOf(point.angle) != 0) {
        Problem(where, "angle " + ShortestDecimal(point.angle) + ", expected 0");
      }
      // Moves on even after a breach, so each value is held against its direct neighbour: 0, 5, 3,
      // 4 gives one line, for point 3.
      previous = point.value;
    }
  }

  void Icon(const std::string& name, const IconElement& icon) {
    Code(name, "value callback", reinterpret_cast<uintptr_t>(icon.value_callback));
    if (icon.frame_count < 1) Problem(name, "frame count 0, expected at least 1");
  }

  void MouseList() {
    const auto& entries = walk_.mouse_entries;
    // Parent, tooltip, any click areas, end parent, end of list.
    size_t state = 0;
    bool order_reported = false;
    for (size_t i = 0; i < entries.size(); ++i) {
      const MouseEntry& entry = entries[i].entry;
      const std::string where = "mouse entry " + std::to_string(i);
      std::string expected;
      bool in_order = false;
      switch (state) {
        case 0:
          in_order = entry.kind == kMouseParent;
          expected = "a parent (1)";
          break;
        case 1:
          in_order = entry.kind == kMouseTooltip;
          expected = "a tooltip (4)";
          break;
        case 2:
          in_order = entry.kind == kMouseClickArea || entry.kind == kMouseEndParent;
          expected = "a click area (2) or the end parent (3)";
          break;
        default:
          in_order = entry.kind == kMouseEndOfList;
          expected = "the end of list (0)";
          break;
      }
      // Only the first entry out of order is reported. It does not advance the state, so the
      // entries after it may be held against a stage the list has already left, and would repeat
      // the same mistake.
      if (!in_order && !order_reported) {
        Problem(where, MouseKindName(entry.kind) + ", expected " + expected);
        order_reported = true;
      }
      // Click areas leave the state at 2, which lets any number of them follow the tooltip,
      // including none; the end parent moves it on.
      if (in_order && entry.kind != kMouseClickArea) ++state;
      // The fields are judged by the entry's own kind, wherever it stands, so an entry out of
      // order still has its contents checked.
      if (entry.kind == kMouseTooltip) {
        Tooltip(where, entry);
      } else if (entry.kind == kMouseClickArea) {
        ClickArea(where, entry);
      } else {
        Marker(where, entry);
      }
    }
  }

  // Serves parent, end parent and end of list, and also unknown kinds: entries with no area or
  // action of their own, whose fields must all hold their neutral values.
  void Marker(const std::string& where, const MouseEntry& entry) {
    if (entry.box.left != 0 || entry.box.top != 0 || entry.box.width != 0 ||
        entry.box.height != 0) {
      Problem(where, "box " + BoxText(entry.box) + ", expected (0, 0, 0, 0)");
    }
    if (entry.cursor != -1)
      Problem(where, "cursor " + std::to_string(entry.cursor) + ", expected -1");
    Number(where, "help id", entry.help_id, 0, true);
    Number(where, "mouse flags", entry.mouse_flags, 0, true);
    Number(where, "event id", entry.event_id, 0, true);
    Null(where, "handler", reinterpret_cast<uintptr_t>(entry.handler.click));
    Null(where, "arguments", reinterpret_cast<uintptr_t>(entry.arguments));
  }

  // The printf placeholders of `text`, "%s, %n"; "%%" is none.
  static std::string Placeholders(const std::string& text) {
    std::string found;
    // Each pass resumes after the part it has dealt with: "%d of 100%%" yields "%d", and the
    // doubled sign is skipped as a pair so that its second half does not start a placeholder.
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
      if (at + 1 < text.size() && text[at + 1] == '%') {
        at += 2;
        continue;
      }
      // The conversion letter ends a placeholder, so flags, width and precision before it are
      // kept, as in "%5.1f". A space is a flag too: "50% off" yields "% o". With no such letter
      // left, the rest of the text is taken.
      const size_t end = text.find_first_of("diouxXeEfFgGaAcspn", at + 1);
      const size_t stop = end == std::string::npos ? text.size() : end + 1;
      found += (found.empty() ? "" : ", ") + text.substr(at, stop - at);
      at = stop;
    }
    return found;
  }

  void Tooltip(const std::string& where, const MouseEntry& entry) {
    // Text or arguments the host cannot read are among the walk's problems.
    const auto address = reinterpret_cast<uintptr_t>(entry.handler.tooltip_text);
    const auto text = image_.ReadString(address, kMaxTextLength);
    if (text && text->empty()) {
      Problem(where, "tooltip text is empty");
    } else if (text && !IsPlainAscii(*text)) {
      Problem(where, "tooltip text " + QuotedWord(*text) + " is not plain ASCII");
    }
    const auto arguments = reinterpret_cast<uintptr_t>(entry.arguments);
    const auto first = arguments == 0 ? std::nullopt : image_.Read<TooltipArgument>(arguments);
    // The host formats the text with the arguments: a placeholder with none
    // to fill it reads whatever lies beyond (and %n writes there).
    if (const std::string placeholders = text ? Placeholders(*text) : "";
        !placeholders.empty() && first.value_or(TooltipArgument{}).kind == 0) {
      Problem(where, "tooltip text " + QuotedWord(*text) + " holds placeholders (" + placeholders +
                         ") but no arguments to fill them");
    }
    // Separate from the placeholder test, so a text with "%s" and null arguments gives two lines.
    if (arguments == 0) {
      Problem(where, "tooltip arguments are null, expected an empty list");
    } else if (first && first->kind != 0) {
      Problem(where, "tooltip arguments start with kind " + std::to_string(first->kind) +
                         ", expected an empty list (kind 0)");
    }
  }

  void ClickArea(const std::string& where, const MouseEntry& entry) {
    // Zero and negative sizes both fail; the box's position is not judged here.
    if (entry.box.width <= 0 || entry.box.height <= 0) {
      Problem(where,
              "click area box " + BoxText(entry.box) + ", expected a positive width and height");
    }
    Number(where, "help id", entry.help_id, 0, true);
    Number(where, "event id", entry.event_id, 0, true);
    // Any flag that is set will do; which one it is makes no difference here.
    if (entry.mouse_flags == 0) Problem(where, "mouse flags 0x0, expected some flag");
    Code(where, "click handler", reinterpret_cast<uintptr_t>(entry.handler.click));
  }

  const Module& module_;
  const ImageView& image_;
  const GaugeWalk& walk_;
  std::vector<ModuleProblem> problems_;
};

}  // namespace

// The walk must come from this same loaded module, because its addresses are looked up in the
// module's image.
std::vector<ModuleProblem> CheckRecords(const Module& module, const GaugeWalk& walk) {
  return Checker(module, walk).Run();
}
