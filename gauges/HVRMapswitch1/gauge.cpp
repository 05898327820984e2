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

constinit StaticImageElement face = FaceElement(kFaceBitmap, &definition, face_children);

// Both frames cover the face exactly; the icon has no source of its own.
constinit IconElement lever = {
    .header = Element(kElementIcon, kLeverBitmap, {.x = 0, .y = 0}, {.x = 0, .y = 0}, &definition,
                      nullptr, 0),
    .switch_mode = kLeverSwitchMode,
    .frame_count = kLeverFrameCount,
    .value_callback = kGauge.icon_value,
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
     .handler = {.click = kGauge.click},
     .arguments = nullptr},
    MouseMarker(kMouseEndParent),
    MouseMarker(kMouseEndOfList),
};

constinit const GaugeDefinition definition = {
    .header_version = kGaugeHeaderVersion,
    .gauge_name = kGauge.gauge_name,
    .root_element = &root_cell,
    .default_width_mm = kDefaultGaugeWidthMm,
    .mouse_list = mouse_list,
    .service_handler = ServiceHandler,
};

}  // namespace
}  // namespace HVRMapswitch1

const GaugeModule kGaugeModule = {
    .gauge_list = {&HVRMapswitch1::definition, nullptr},
    .module_variables = HVRMapswitch1::kGauge.module_variables,
    .module_variable_count = HVRMapswitch1::kGauge.module_variable_count,
    .first_draw_step = HVRMapswitch1::kGauge.first_draw_step,
};
