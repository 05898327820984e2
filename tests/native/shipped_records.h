// The records every shipped module hands the host (gauges/<NAME>/gauge.cpp,
// the modules gauges/modules.txt lists), built natively and linked together
// into one test program, so that native tests walk the records that ship.
//
// Each module's gauge.cpp is compiled on its own with its two shell names
// given the module's name (kGaugeModule_<NAME>, ServiceHandler_<NAME>; see
// cmake/native.cmake). The records name ServiceHandler_<NAME> where the
// module names its ServiceHandler; natively that is a stand-in that serves
// the module's own kGaugeModule with the module's own service state, as the
// module shell does in the .gau. Modules that share a family (the two RPM
// gauges, say) share its module-variable list natively; in the .gau each has
// its own.
#pragma once

#include <span>
#include <string_view>

#include "runtime/service_handler.h"

struct ShippedModule {
  const char* gauge_name;     // as gauges/modules.txt lists it
  const GaugeModule* module;  // its kGaugeModule, as the module ships it
  ModuleServiceState* state;  // what its ServiceHandler keeps between calls
};

// Every shipped module, in the list's order.
std::span<const ShippedModule> ShippedModules();

// The module of that gauge name; aborts when there is none (a mistyped name).
const ShippedModule& Shipped(std::string_view gauge_name);

// The module as just loaded: no library handle, no reference, first draw
// not done. (The map switch's own position is the test's to set.)
void ResetToLoaded(const ShippedModule& module);

// The walk a host makes through the records:
// the Linkage's one gauge;
const GaugeDefinition& DefinitionOf(const ShippedModule& module);
// the face's one child, the needle or the icon;
ElementHeader* ChildOf(const ShippedModule& module);
// that child's value callback (a needle's or an icon's, by its kind);
ValueCallbackFn ValueCallbackOf(const ShippedModule& module);
// the mouse list, its end-of-list entry included.
std::span<const MouseEntry> MouseListOf(const ShippedModule& module);

// A service call through the gauge's ServiceHandler, as the host makes it.
void Serve(const ShippedModule& module, uint32_t service_id);

// The child's value as the host gets it: its source refreshed to `source`
// (written, not logged), then its value callback called on it.
FLOAT64 ShownFor(const ShippedModule& module, FLOAT64 source);
