// The host's own image, as a module could damage it from inside the
// process: its import address table, through which every call the host
// makes into the system goes. Checked after every call into a module and
// put back when the module overwrote it, before the host calls anything.
// The check reads the table once and compares its checksum with the one
// kept for the table as it should be; only a table whose checksum differs
// is compared slot by slot, and put back.
#pragma once

#include <cstdint>

// Takes the copy to compare with; first thing in a worker.
void RememberHostImportTable();

// After a call into a module: false when the module had overwritten the
// table (now put back as it was). Calls nothing through the table.
bool HostImportTableKept();

// Points the host's own import of `name` (from any library) at `entry`,
// the copy and its checksum with it, and returns what it pointed at; 0 when
// the host imports no such name. For the bench, which counts the host's
// calls of a service by passing them through a counter of its own.
uintptr_t RebindHostImport(const char* name, uintptr_t entry);
