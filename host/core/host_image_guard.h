// The host's own image, as a module could damage it from inside the
// process: its import address table, through which every call the host
// makes into the system goes. Compared after every call into a module and
// put back when the module overwrote it, before the host calls anything.
#pragma once

// Takes the copy to compare with; first thing in a worker.
void RememberHostImportTable();

// After a call into a module: false when the module had overwritten the
// table (now put back as it was). Calls nothing through the table.
bool HostImportTableKept();
