// The module's four library services, seen by the host: after loading, the
// module's import address table points at host wrappers that forward to the
// system, put every call into the trace, and keep the module's GaugeSound
// reference count. A TerminateSounds the module looks up is wrapped too.
#pragma once

#include <cstdint>
#include <string_view>

#include "host/core/pe_image.h"

void InterceptLibraryCalls(const ImageView& image);

// Whether a name the module passes to LoadLibraryA names GaugeSound
// ("GaugeSound", "gaugesound.dll", a path ending in either).
bool NamesSoundLibrary(std::string_view name);

// TerminateSounds calls any module made in this process.
int32_t TerminateSoundsCalls();
