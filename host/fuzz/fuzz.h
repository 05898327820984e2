// `gaugehost fuzz`: random life sequences over every given module at once,
// each step checked against the reference model (tests/model); on the first
// disagreement a short `gaugehost run` scenario that shows it.
#pragma once

#include "host/fuzz/fuzz_options.h"

// 0 when every step agreed, 1 at the first that did not. Throws HostError
// for a module that cannot be loaded or has no model.
int Fuzz(const FuzzOptions& options);
