// Whether a name the user gave names a device rather than a file: the
// system's reserved names (NUL, CON, PRN, AUX, COM1 to COM9, LPT1 to LPT9,
// also with an extension or in a folder, and \\.\ paths) and, under Wine,
// the Unix devices and pipes a path such as /dev/zero reaches. The host
// refuses those as modules, scenarios and outputs before it opens them:
// reading one never ends, or ends in nothing, and writing one reaches the
// device.
#pragma once

#include <optional>
#include <string>

// "is a device" or "is a pipe" when `path` names one.
std::optional<std::string> DeviceProblem(const std::string& path);
