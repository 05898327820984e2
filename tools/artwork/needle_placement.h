// Moved to artwork/needle_placement.h; kept only until the substitute host
// includes it from there. Include artwork/needle_placement.h instead.
#pragma once

#include "artwork/needle_placement.h"
