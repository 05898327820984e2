#include "runtime/gauge_module.h"

// Entry 0 receives the host's table before the host calls anything else.
ImportEntry ImportTable[kImportTableLength] = {
    {.identifier = kImportPanelTable, .table = nullptr},
    {.identifier = kImportEndOfTable, .table = nullptr},
};

void HostTriggerEvent(HostEventId event) { ImportTable[0].table->trigger_event(event, 0); }

void HostRefreshVariable(ModuleVariable* variable) {
  ImportTable[0].table->refresh_variable(variable);
}
