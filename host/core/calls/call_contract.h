// The rules every call into a module must keep on its way back, beyond its
// result: what the 32-bit Windows calling convention promises the caller
// (stdcall: the callee removes its arguments; ebx, esi, edi and ebp kept;
// the direction flag clear; the x87 stack empty, but for the FLOAT64 a
// value callback returns in ST(0); the x87 control word and the MXCSR
// controls as they were; the thread's exception handler chain as it was),
// and what the host binding adds: the host's panel table, which the module
// reads, is the host's to write.
#pragma once

#include <string>
#include <vector>

#include "host/core/calls/guarded_call.h"
#include "runtime/gauge_records.h"

// What the host called.
struct CalledEntry {
  const char* callee;      // "the service handler", as the stack message names it
  int32_t argument_bytes;  // the stdcall callee removes them
};

// One problem text per broken rule, in a fixed order, after a call that
// returned (frame.returned); empty when the call kept them all. `activity`
// says what the host was doing ("service 6 (preupdate) at scenario line
// 4"). The stack message keeps its own form: "the click handler left 8
// bytes on the stack; it must remove its own 8 bytes of arguments
// (stdcall)"; every other one reads "the module changed ebx from
// 0x0061FE20 to 0x9E9E01DF during service 6 (preupdate) at scenario line 4".
std::vector<std::string> ContractBreaches(const GuardedCallFrame& frame, const CalledEntry& entry,
                                          const std::string& activity);

// The panel table as the module holds it against the table as the host
// wrote it: "the module overwrote slot 36 of the host's panel table during
// ...", or an empty text when no slot changed.
std::string PanelTableBreach(const HostPanelTable& table, const HostPanelTable& as_written,
                             const std::string& activity);
