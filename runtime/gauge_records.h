// The host binding: every record that passes between the panel host and a
// gauge module, and the calls in both directions.
//
// Modules and any host (our substitute host included) include this header.
// The byte layout below is ours to define and is fixed: it is the layout of
// a 32-bit Windows build (i686, ILP32: pointers and `uint32_t` are 4 bytes,
// `double` is 8 bytes and 8-byte aligned inside records, as the Windows ABI
// aligns it). Offsets are given in bytes for that build and are checked by
// static assertions at the end of this file. A native 64-bit build of the
// gauge code (unit tests) uses the same records with wider pointers; only
// the 32-bit layout is an interface.
//
// Ownership: every record is constant data of its module, initialised when
// the module is built. The host writes only two things into a module: the
// pointer of ImportTable entry 0 and the fields of ModuleVariable records
// (the value and its own bookkeeping). Fields documented as "host" are zero
// in every module.
//
// Every call between host and module uses the Windows standard calling
// convention (the callee removes its arguments), spelled GAUGE_CALL here.
// A FLOAT64 result comes back in the x87 register ST(0), as that convention
// returns doubles.
#pragma once

#include <stdint.h>

#if defined(__i386__)
#define GAUGE_CALL __attribute__((stdcall))
#else
#define GAUGE_CALL
#endif

typedef double FLOAT64;

// The host's number of a simulation variable; 0 means "no variable".
typedef uint32_t VariableToken;

// The host's number of a simulation event (0x10000 and above here).
typedef uint32_t HostEventId;

struct GaugeDefinition;
struct ElementHeader;
struct ModuleVariable;
struct PixelPoint;

// --- Calls -------------------------------------------------------------------

// Host -> module, at fixed points of a gauge's life. `gauge` and `extra` are
// not read by our modules; `service_id` is one of the GaugeService values.
typedef void(GAUGE_CALL* ServiceHandlerFn)(const GaugeDefinition* gauge, uint32_t service_id,
                                           void* extra);

// Host -> module: turns an element's source into the value it shows. The
// argument is the element itself (its NeedleElement or IconElement, whose
// first member is the ElementHeader). The host has refreshed the element's
// source variable just before.
typedef FLOAT64(GAUGE_CALL* ValueCallbackFn)(const ElementHeader* element);

// Host -> module: a click inside a MouseClickArea whose flags match. The
// position is not read by our modules. The result is always 0.
typedef int32_t(GAUGE_CALL* ClickHandlerFn)(const PixelPoint* position, uint32_t mouse_flags);

// Host -> module: the Linkage's initialise and release routines.
typedef void(GAUGE_CALL* ModuleRoutineFn)(void);

// Module -> host, slot 36: sends a simulation event. Result ignored.
typedef uint32_t(GAUGE_CALL* TriggerEventFn)(HostEventId event, uint32_t parameter);

// Module -> host, slot 40: on return `variable->value` holds the current value
// of the variable named by `variable->token`. Result ignored.
typedef uint32_t(GAUGE_CALL* RefreshVariableFn)(ModuleVariable* variable);

// Any host slot that modules do not use.
typedef void(GAUGE_CALL* HostEntryFn)(void);

// Service ids the host delivers to ServiceHandler. Every other id is ignored.
enum GaugeService : uint32_t {
  kServicePreInitialize = 4,
  kServicePreUpdate = 6,
  kServicePreDraw = 10,
  kServicePreKill = 12,
};

// --- Host panel table --------------------------------------------------------

// The host's table of entry points, slots counted from 0. The host owns it and
// writes its address into ImportTable entry 0 before any other call. Modules
// use slots 36 and 40 only; a host fills every slot.
//   offset 0    slots 0..35     (host)
//   offset 144  slot 36         trigger_event
//   offset 148  slots 37..39    (host)
//   offset 160  slot 40         refresh_variable
//   offset 164  slots 41..63    (host)
//   size 256
struct HostPanelTable {
  HostEntryFn slots_0_to_35[36];
  TriggerEventFn trigger_event;
  HostEntryFn slots_37_to_39[3];
  RefreshVariableFn refresh_variable;
  HostEntryFn slots_41_to_63[23];
};
enum : uint32_t { kHostPanelSlotCount = 64 };

// --- Plain values ------------------------------------------------------------

// A face pixel: x to the right, y downwards, origin top-left of the face.
struct PixelPoint {  // size 8
  int32_t x;         // 0
  int32_t y;         // 4
};

struct PixelBox {  // size 16
  int32_t left;    // 0
  int32_t top;     // 4
  int32_t width;   // 8
  int32_t height;  // 12
};

// A simulation variable the module reads. The module sets the token; the
// host fills in the value (and its own bookkeeping) at every refresh.
struct ModuleVariable {   // size 24, align 8
  VariableToken token;    // 0   module
  uint32_t host_handle;   // 4   host
  FLOAT64 value;          // 8   host
  uint32_t host_data[2];  // 16  host
};

// One calibration point of a needle: the needle points at face pixel (x, y)
// when it shows `value`. `angle` is 0; the host derives it from x and y.
struct NonlinearityPoint {  // size 24, align 8
  int32_t x;                // 0
  int32_t y;                // 4
  FLOAT64 value;            // 8
  FLOAT64 angle;            // 16
};

// An element's failure conditions; a list ends with failure_key 0. No element
// of ours has any, so every list holds only its terminator.
struct FailureCondition {  // size 8
  uint32_t failure_key;    // 0
  uint32_t action;         // 4
};

// --- Elements ----------------------------------------------------------------

enum ElementKind : uint32_t {
  kElementStaticImage = 0,
  kElementNeedle = 1,
  kElementIcon = 4,
};

// Draw flags every element of ours carries (bits 0, 1 and 7; their meaning is
// the host's).
enum : uint32_t { kDrawFlagsStandard = 0x83 };

// Fields common to all elements; the first member of every element record,
// so a pointer to an element is a pointer to its header.
struct ElementHeader {               // size 64, align 8
  ElementKind kind;                  // 0
  uint32_t bitmap_id;                // 4   for an icon, its frame 0
  PixelPoint position;               // 8   where it sits on the face
  PixelPoint pivot;                  // 16  rotation point in its bitmap
  const GaugeDefinition* gauge;      // 24  back to the gauge
  ElementHeader* const* children;    // 28  null-terminated, or null
  const FailureCondition* failures;  // 32  list ending with key 0
  uint32_t draw_flags;               // 36
  ModuleVariable source;             // 40  token 0: no source
};

// Kind 0: a bitmap drawn as it is; the root element (the face).
struct StaticImageElement {  // size 64
  ElementHeader header;      // 0
};

// Kind 1: a bitmap the host rotates about `header.pivot`, placed through the
// calibration table.
struct NeedleElement {                   // size 80, align 8
  ElementHeader header;                  // 0
  const NonlinearityPoint* calibration;  // 64  first point
  uint32_t calibration_count;            // 68
  ValueCallbackFn value_callback;        // 72
  uint32_t host_reserved;                // 76  host
};

// Kind 4: a bitmap with several frames; frame k is bitmap id + k and the
// value callback's result selects the frame.
struct IconElement {               // size 80, align 8
  ElementHeader header;            // 0
  uint32_t switch_mode;            // 64
  uint32_t frame_count;            // 68
  ValueCallbackFn value_callback;  // 72
  uint32_t host_reserved;          // 76  host
};

// --- Mouse list --------------------------------------------------------------

enum MouseEntryKind : uint32_t {
  kMouseEndOfList = 0,
  kMouseParent = 1,
  kMouseClickArea = 2,
  kMouseEndParent = 3,
  kMouseTooltip = 4,
};

// A tooltip's argument list; a list ends with kind 0. No tooltip of ours has
// placeholders, so every list holds only its terminator.
struct TooltipArgument {  // size 8
  uint32_t kind;          // 0
  VariableToken token;    // 4
};

// What an entry hands the host: a click area's handler or a tooltip's text.
union MouseHandler {         // size 4
  ClickHandlerFn click;      // kMouseClickArea
  const char* tooltip_text;  // kMouseTooltip, zero-terminated ASCII
};

// One entry of a gauge's MouseList, read by the host up to kMouseEndOfList.
// Outside a click area: box (0, 0, 0, 0), cursor -1, flags 0, handler null.
struct MouseEntry {                  // size 44
  MouseEntryKind kind;               // 0
  PixelBox box;                      // 4   face pixels
  int32_t cursor;                    // 20  host's cursor shape, -1: none
  uint32_t help_id;                  // 24
  uint32_t mouse_flags;              // 28  actions a click area answers to
  HostEventId event_id;              // 32
  MouseHandler handler;              // 36
  const TooltipArgument* arguments;  // 40  tooltip only, else null
};

// --- Gauge and module --------------------------------------------------------

enum : uint32_t { kGaugeHeaderVersion = 800 };

struct GaugeDefinition {               // size 24
  uint32_t header_version;             // 0   kGaugeHeaderVersion
  const char* gauge_name;              // 4   = the module file name
  ElementHeader* const* root_element;  // 8   a cell holding the root
  uint32_t default_width_mm;           // 12
  const MouseEntry* mouse_list;        // 16
  ServiceHandlerFn service_handler;    // 20
};

enum : uint32_t {
  kLinkageModuleId = 0x13,
  kLinkageLinkVersion = 0x0800,
};

// Exported by name as `Linkage`.
struct ModuleLinkage {                       // size 28
  uint32_t module_id;                        // 0   kLinkageModuleId
  ModuleRoutineFn initialise;                // 4
  ModuleRoutineFn release;                   // 8
  uint32_t flags;                            // 12
  uint32_t version;                          // 16
  uint32_t link_version;                     // 20  kLinkageLinkVersion
  const GaugeDefinition* const* gauge_list;  // 24  null-terminated
};

enum : uint32_t {
  kImportPanelTable = 0x0F,
  kImportEndOfTable = 0,
};

// One entry of the exported `ImportTable`: entry 0 is (0x0F, host table),
// entry 1 the terminator (0, null).
struct ImportEntry {      // size 8
  uint32_t identifier;    // 0
  HostPanelTable* table;  // 4   written by the host before any call
};

enum : uint32_t { kImportTableLength = 2 };

#if defined(__i386__)
#include <stddef.h>
#define GAUGE_LAYOUT(type, member, offset) static_assert(offsetof(type, member) == offset, #type)
GAUGE_LAYOUT(HostPanelTable, trigger_event, 144);
GAUGE_LAYOUT(HostPanelTable, refresh_variable, 160);
static_assert(sizeof(HostPanelTable) == 256);
GAUGE_LAYOUT(ModuleVariable, value, 8);
static_assert(sizeof(ModuleVariable) == 24);
GAUGE_LAYOUT(NonlinearityPoint, value, 8);
GAUGE_LAYOUT(NonlinearityPoint, angle, 16);
static_assert(sizeof(NonlinearityPoint) == 24);
GAUGE_LAYOUT(ElementHeader, gauge, 24);
GAUGE_LAYOUT(ElementHeader, draw_flags, 36);
GAUGE_LAYOUT(ElementHeader, source, 40);
static_assert(sizeof(ElementHeader) == 64);
GAUGE_LAYOUT(NeedleElement, calibration, 64);
GAUGE_LAYOUT(NeedleElement, value_callback, 72);
static_assert(sizeof(NeedleElement) == 80);
GAUGE_LAYOUT(IconElement, switch_mode, 64);
GAUGE_LAYOUT(IconElement, value_callback, 72);
static_assert(sizeof(IconElement) == 80);
GAUGE_LAYOUT(MouseEntry, cursor, 20);
GAUGE_LAYOUT(MouseEntry, handler, 36);
static_assert(sizeof(MouseEntry) == 44);
GAUGE_LAYOUT(GaugeDefinition, service_handler, 20);
static_assert(sizeof(GaugeDefinition) == 24);
GAUGE_LAYOUT(ModuleLinkage, gauge_list, 24);
static_assert(sizeof(ModuleLinkage) == 28);
static_assert(sizeof(ImportEntry) == 8);
#undef GAUGE_LAYOUT
#endif
