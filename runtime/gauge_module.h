// The module shell: what every gauge module carries besides its gauge.
//
// A module is one gauge. The gauge's own sources define exactly one record,
// `kGaugeModule`, handing the shell its GaugeDefinition, its module-variable
// list and its optional first-draw step. The shell supplies the rest, once
// for every module:
//   - the library entry point (returns TRUE, does nothing else);
//   - the exports `Linkage` (listing the one gauge) and `ImportTable`, whose
//     entry 0 the host fills with its HostPanelTable;
//   - `ServiceHandler`, which every GaugeDefinition names: it binds the
//     GaugeSound library, refreshes the module-variable list at PreUpdate and
//     runs the first-draw step at the first PreDraw;
//   - `HostTriggerEvent` and `HostRefreshVariable`, the two host calls the
//     gauge code makes.
#pragma once

#include "runtime/gauge_records.h"

// What a gauge hands to the shell.
struct GaugeModule {
  // The Linkage's gauge list: this module's one gauge, then null.
  const GaugeDefinition* gauge_list[2];
  // Refreshed in this order at every PreUpdate; may be empty (count 0).
  ModuleVariable* module_variables;
  uint32_t module_variable_count;
  // Run once, at the first PreDraw after the module is loaded; may be null.
  void (*first_draw_step)(void);
};

// Defined by each gauge.
extern const GaugeModule kGaugeModule;

// The GaugeDefinition's service handler; serves kGaugeModule.
void GAUGE_CALL ServiceHandler(const GaugeDefinition* gauge, uint32_t service_id, void* extra);

// The Linkage's initialise and release routines: both do nothing.
void GAUGE_CALL ModuleInitialise(void);
void GAUGE_CALL ModuleRelease(void);

extern "C" {
extern const ModuleLinkage Linkage;
extern ImportEntry ImportTable[kImportTableLength];
}

// Host calls, through the table the host wrote into ImportTable entry 0. The
// table is read afresh at every call; results are not looked at. Inline:
// they run several times per update.
inline void HostTriggerEvent(HostEventId event) {  // parameter 0, as every event here
  ImportTable[0].table->trigger_event(event, 0);
}
inline void HostRefreshVariable(ModuleVariable* variable) {
  ImportTable[0].table->refresh_variable(variable);
}
