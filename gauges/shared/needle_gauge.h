// The records of a needle gauge, written once for the ten needle modules.
//
// A needle gauge is a face (StaticImageElement) with one child, a needle
// (NeedleElement), and a mouse list holding only its tooltip. A gauge folder
// describes its gauge in one NeedleGaugeDescription; its module source then
// says
//     const GaugeModule kGaugeModule = NeedleGaugeModule<kGauge>();
// and NeedleGaugeRecords<kGauge> lays out every host record from it at build
// time.
#pragma once

#include "gauges/shared/gauge_records_common.h"

// Everything that tells one needle gauge from another.
struct NeedleGaugeDescription {
  const char* gauge_name;  // = the module file name without ".gau"
  const char* tooltip;
  uint32_t face_bitmap;
  uint32_t needle_bitmap;
  PixelPoint needle_position;  // face pixel under the needle's pivot
  PixelPoint needle_pivot;     // rotation point inside the needle bitmap
  VariableToken needle_source;
  ValueCallbackFn value_callback;
  const NonlinearityPoint* calibration;
  uint32_t calibration_count;
  ModuleVariable* module_variables;  // refreshed at every PreUpdate
  uint32_t module_variable_count;
};

template <const NeedleGaugeDescription& G>
struct NeedleGaugeRecords {
  static const GaugeDefinition definition;
  static StaticImageElement face;
  static NeedleElement needle;
  static ElementHeader* const face_children[2];
  static ElementHeader* const root_cell;
  static const MouseEntry mouse_list[4];
};

template <const NeedleGaugeDescription& G>
constinit const GaugeDefinition NeedleGaugeRecords<G>::definition = {
    .header_version = kGaugeHeaderVersion,
    .gauge_name = G.gauge_name,
    .root_element = &root_cell,
    .default_width_mm = kDefaultGaugeWidthMm,
    .mouse_list = mouse_list,
    .service_handler = ServiceHandler,
};

template <const NeedleGaugeDescription& G>
constinit StaticImageElement NeedleGaugeRecords<G>::face = FaceElement(G.face_bitmap, &definition,
                                                                       face_children);

template <const NeedleGaugeDescription& G>
constinit NeedleElement NeedleGaugeRecords<G>::needle = {
    .header = Element(kElementNeedle, G.needle_bitmap, G.needle_position, G.needle_pivot,
                      &definition, nullptr, G.needle_source),
    .calibration = G.calibration,
    .calibration_count = G.calibration_count,
    .value_callback = G.value_callback,
    .host_reserved = 0,
};

template <const NeedleGaugeDescription& G>
constinit ElementHeader* const NeedleGaugeRecords<G>::face_children[2] = {&needle.header, nullptr};

template <const NeedleGaugeDescription& G>
constinit ElementHeader* const NeedleGaugeRecords<G>::root_cell = &face.header;

template <const NeedleGaugeDescription& G>
constinit const MouseEntry NeedleGaugeRecords<G>::mouse_list[4] = {
    MouseMarker(kMouseParent),
    MouseTooltipEntry(G.tooltip),
    MouseMarker(kMouseEndParent),
    MouseMarker(kMouseEndOfList),
};

// The shell's view of a needle gauge.
template <const NeedleGaugeDescription& G>
consteval GaugeModule NeedleGaugeModule() {
  return {
      .gauge_list = {&NeedleGaugeRecords<G>::definition, nullptr},
      .module_variables = G.module_variables,
      .module_variable_count = G.module_variable_count,
      .first_draw_step = nullptr,
  };
}
