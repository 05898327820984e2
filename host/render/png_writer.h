// Writing a picture to a PNG file.
#pragma once

#include <string>

#include "host/core/canvas.h"

// Throws HostError naming `path` when the file cannot be written.
void WritePng(const Picture& picture, const std::string& path);
