/*
 * Reads a file's last write time and size in one query, joining their 32-bit halves; a failed
 * query gives the default stamp, with exists false.
 */
#include "host/core/loading/file_stamp.h"

#include <windows.h>

FileStamp StampOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
  return {.exists = true,
          .written = uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 |
                     data.ftLastWriteTime.dwLowDateTime,
          .size = uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow};
}
