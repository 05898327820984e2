// The parts of a module that exist once per DLL: its entry point, the
// `Linkage` export and the globals behind ServiceHandler.
#include "runtime/gauge_module.h"
#include "runtime/service_handler.h"

namespace {
// Shared by every live instance of the gauge; lost when the module unloads.
ModuleServiceState module_state = {
    .sound = {.handle = nullptr, .holds_reference = false},
    .FirstDrawDone = 0,
};
}  // namespace

// Loading and unloading have no effect of their own.
extern "C" int32_t GAUGE_CALL GaugeModuleEntry(void* /*instance*/, uint32_t /*reason*/,
                                               void* /*reserved*/) {
  return 1;
}

void GAUGE_CALL ModuleInitialise(void) {}
void GAUGE_CALL ModuleRelease(void) {}

void GAUGE_CALL ServiceHandler(const GaugeDefinition* /*gauge*/, uint32_t service_id,
                               void* /*extra*/) {
  RunGaugeService(kGaugeModule, &module_state, service_id);
}

const ModuleLinkage Linkage = {
    .module_id = kLinkageModuleId,
    .initialise = ModuleInitialise,
    .release = ModuleRelease,
    .flags = 0,
    .version = 0,
    .link_version = kLinkageLinkVersion,
    .gauge_list = kGaugeModule.gauge_list,
};
