// The map switch's host records: a face, a two-frame lever icon over it, and
// a mouse list with one click area.
#include "gauges/HVRMapswitch1/gauge.h"

namespace HVRMapswitch1 {
namespace {

extern const GaugeDefinition definition;
extern StaticImageElement face;
extern IconElement lever;

ElementHeader* const face_children[2] = {&lever.header, nullptr};
ElementHeader* const root_cell = &face.header;

constinit StaticImageElement face = {
    .header = {.kind = kElementStaticImage,
               .bitmap_id = kFaceBitmap,
               .position = {.x = 0, .y = 0},
               .pivot = {.x = 0, .y = 0},
               .gauge = &definition,
               .children = face_children,
               .failures = kNoFailures,
               .draw_flags = kDrawFlagsStandard,
               .source = Variable(0)},
};

// Both frames cover the face exactly; the icon has no source of its own.
constinit IconElement lever = {
    .header = {.kind = kElementIcon,
               .bitmap_id = kLeverBitmap,
               .position = {.x = 0, .y = 0},
               .pivot = {.x = 0, .y = 0},
               .gauge = &definition,
               .children = nullptr,
               .failures = kNoFailures,
               .draw_flags = kDrawFlagsStandard,
               .source = Variable(0)},
    .switch_mode = kLeverSwitchMode,
    .frame_count = kLeverFrameCount,
    .value_callback = MapSwitchIconValue,
    .host_reserved = 0,
};

constexpr MouseEntry mouse_list[] = {
    MouseMarker(kMouseParent),
    MouseTooltipEntry("Map"),
    {.kind = kMouseClickArea,
     .box = kClickBox,
     .cursor = kClickCursor,
     .help_id = 0,
     .mouse_flags = kClickMouseFlags,
     .event_id = 0,
     .handler = {.click = MapSwitchClick},
     .arguments = nullptr},
    MouseMarker(kMouseEndParent),
    MouseMarker(kMouseEndOfList),
};

constinit const GaugeDefinition definition = {
    .header_version = kGaugeHeaderVersion,
    .gauge_name = "HVRMapswitch1",
    .root_element = &root_cell,
    .default_width_mm = kDefaultGaugeWidthMm,
    .mouse_list = mouse_list,
    .service_handler = ServiceHandler,
};

}  // namespace
}  // namespace HVRMapswitch1

const GaugeModule kGaugeModule = {
    .gauge_list = {&HVRMapswitch1::definition, nullptr},
    .module_variables = HVRMapswitch1::module_variables,
    .module_variable_count =
        sizeof HVRMapswitch1::module_variables / sizeof HVRMapswitch1::module_variables[0],
    .first_draw_step = HVRMapswitch1::ResetMapSwitch,
};
