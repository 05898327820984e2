#include "host/preview/frame_png.h"

#include "host/picture/png_writer.h"

std::string EncodeFramePng(const Picture& picture) { return EncodePng(picture); }
