#include "host/core/file_kind.h"

#include <windows.h>

#include <cctype>
#include <string_view>

namespace {

bool IsReservedName(std::string_view path) {
  if (path.starts_with("\\\\.\\") || path.starts_with("//./") || path.starts_with("\\\\?\\") ||
      path.starts_with("//?/")) {
    return true;
  }
  std::string_view name = path.substr(path.find_last_of("\\/:") + 1);
  if (path.size() >= 2 && path[1] == ':' && name.empty()) return false;
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string upper;
  for (const char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$") {
    return true;
  }
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

}  // namespace

std::optional<std::string> DeviceProblem(const std::string& path) {
  if (IsReservedName(path)) return "is a device";
  // A Unix device or pipe, as Wine shows one: not a disk file. Opened for
  // no access at all, so that a pipe with no writer does not block.
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (type == FILE_TYPE_CHAR) return "is a device";
  if (type == FILE_TYPE_PIPE) return "is a pipe";
  return std::nullopt;
}
