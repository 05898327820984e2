#include "runtime/gauge_module.h"

// Entry 0 receives the host's table before the host calls anything else.
ImportEntry ImportTable[kImportTableLength] = {
    {.identifier = kImportPanelTable, .table = nullptr},
    {.identifier = kImportEndOfTable, .table = nullptr},
};
