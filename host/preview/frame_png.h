// The panel picture as the PNG the page shows: the host's one encoder
// (host/picture/png_writer.h), written in memory.
#pragma once

#include <string>

#include "host/picture/canvas.h"

std::string EncodeFramePng(const Picture& picture);
