// Pieces of the host records that every gauge of ours fills in the same way.
#pragma once

#include "runtime/gauge_module.h"

// Every gauge of ours is this wide by default.
inline constexpr uint32_t kDefaultGaugeWidthMm = 100;

// The lists that hold nothing but their terminator.
inline constexpr FailureCondition kNoFailures[] = {{.failure_key = 0, .action = 0}};
inline constexpr TooltipArgument kNoTooltipArguments[] = {{.kind = 0, .token = 0}};

// A mouse-list entry with no box, no cursor and no handler.
inline constexpr MouseEntry MouseMarker(MouseEntryKind kind) {
  return {.kind = kind,
          .box = {.left = 0, .top = 0, .width = 0, .height = 0},
          .cursor = -1,
          .help_id = 0,
          .mouse_flags = 0,
          .event_id = 0,
          .handler = {.click = nullptr},
          .arguments = nullptr};
}

inline constexpr MouseEntry MouseTooltipEntry(const char* text) {
  return {.kind = kMouseTooltip,
          .box = {.left = 0, .top = 0, .width = 0, .height = 0},
          .cursor = -1,
          .help_id = 0,
          .mouse_flags = 0,
          .event_id = 0,
          .handler = {.tooltip_text = text},
          .arguments = kNoTooltipArguments};
}

// A ModuleVariable as the module declares it: only the token is set.
inline constexpr ModuleVariable Variable(VariableToken token) {
  return {.token = token, .host_handle = 0, .value = 0.0, .host_data = {0, 0}};
}

// The fields every element of ours sets alike: no failure conditions, the
// standard draw flags, and a source variable named by its token alone.
inline constexpr ElementHeader Element(ElementKind kind, uint32_t bitmap_id, PixelPoint position,
                                       PixelPoint pivot, const GaugeDefinition* gauge,
                                       ElementHeader* const* children, VariableToken source_token) {
  return {.kind = kind,
          .bitmap_id = bitmap_id,
          .position = position,
          .pivot = pivot,
          .gauge = gauge,
          .children = children,
          .failures = kNoFailures,
          .draw_flags = kDrawFlagsStandard,
          .source = Variable(source_token)};
}

// The root of every gauge: its face, at the origin, with no source.
inline constexpr StaticImageElement FaceElement(uint32_t bitmap_id, const GaugeDefinition* gauge,
                                                ElementHeader* const* children) {
  return {.header = Element(kElementStaticImage, bitmap_id, {.x = 0, .y = 0}, {.x = 0, .y = 0},
                            gauge, children, 0)};
}

// Upper bound first; both comparisons strict, so a bound itself and NaN pass
// unchanged.
inline constexpr FLOAT64 HoldWithin(FLOAT64 x, FLOAT64 minimum, FLOAT64 maximum) {
  if (x > maximum) return maximum;
  if (x < minimum) return minimum;
  return x;
}
