// The host's side of the panel table: the two calls modules may make, a stub
// in every other slot. The two answer from the open session
// (session_state.h): its call log and its simulation variables.
#pragma once

#include "runtime/gauge_records.h"

// Slot 36 and slot 40 record every call into the session's log; each other
// slot holds its own stub that fails the run naming the slot.
void FillHostPanelTable(HostPanelTable* table);

// What FillHostPanelTable writes, to compare a module's table with after
// every call.
const HostPanelTable& HostPanelTableAsWritten();
