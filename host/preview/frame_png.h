// The panel picture as the PNG the page shows: written in memory, quickly
// (zlib's fastest level; pictures go out many times a second, unlike
// `render`'s file), exact pixels all the same.
#pragma once

#include <string>

#include "host/picture/canvas.h"

std::string EncodeFramePng(const Picture& picture);
