/*
 * Tells why a path or a file's first bytes cannot be a module or panel file, as a phrase for an
 * error message, or nullopt when nothing is found against it. DeviceProblem tests the name first
 * and asks the system only when the name is not reserved. TextFileProblemOf reads the head of a
 * file and hands it to TextFileProblem, which tries UTF-16 before plain text and quotes the first
 * meaningful line.
 */
#include "host/core/loading/file_kind.h"

#include <windows.h>

#include <cctype>
#include <fstream>
#include <string_view>

#include "host/core/text/value_text.h"

namespace {

bool IsReservedName(std::string_view path) {
  if (path.starts_with("\\\\.\\") || path.starts_with("//./") || path.starts_with("\\\\?\\") ||
      path.starts_with("//?/")) {
    return true;
  }
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  std::string_view name = path.substr(path.find_last_of("\\/:") + 1);
  if (path.size() >= 2 && path[1] == ':' && name.empty()) return false;
  // Cuts at the first dot and then drops trailing spaces: "logs\nul .tar.gz" gives "nul .tar.gz",
  // then "nul ", then "nul", which matches NUL.
  name = name.substr(0, name.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string upper;
  for (const char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" ||
      upper == "CONOUT$") {
    return true;
  }
  // Exactly four characters with a digit from 1 to 9: COM1 matches, COM0 and COM10 do not.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

// Bytes from 0x80 up pass, so UTF-8 counts as text; a zero byte does not.
bool IsTextByte(unsigned char c) {
  return c >= 0x20 ? c != 0x7F : c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

constexpr char kPanelFirstLine[] = "\"panel WIDTH HEIGHT [#RRGGBB]\"";

// The bytes as ASCII when they are UTF-16 (with its byte-order mark, or an
// ASCII start with every other byte zero), or nullopt.
std::optional<std::string> FromUtf16(std::string_view head) {
  const auto byte = [&head](size_t i) { return static_cast<unsigned char>(head[i]); };
  size_t start = 0;
  size_t low = 0;  // the byte of each pair that holds an ASCII character
  if (head.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    start = 2, low = 0;
  } else if (head.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    start = 2, low = 1;
  } else if (head.size() >= 4 && byte(0) != 0 && byte(1) == 0 && byte(2) != 0 && byte(3) == 0) {
    start = 0, low = 0;
  } else if (head.size() >= 4 && byte(0) == 0 && byte(1) != 0 && byte(2) == 0 && byte(3) != 0) {
    start = 0, low = 1;
  } else {
    return std::nullopt;
  }
  std::string text;
  // An odd last byte is left out, as it forms no pair.
  for (size_t at = start; at + 1 < head.size(); at += 2) {
    const unsigned char c = byte(at + low);
    if (byte(at + 1 - low) != 0 || c >= 0x80) {
      text += '?';  // a character past ASCII
    } else if (!IsTextByte(c)) {
      // This byte fails the plain-text test in TextFileProblem as well, so the file ends up as not
      // text.
      return std::nullopt;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// The first line that is neither blank nor a comment, without its ends'
// spaces, cut to a readable length; "" when there is none.
std::string FirstLine(std::string_view text) {
  // Left in place, the UTF-8 mark would hide a '#' at the start of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front())))
      line.remove_prefix(1);
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
      line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    constexpr size_t kShown = 60;
    return line.size() > kShown ? std::string(line.substr(0, kShown)) + "..." : std::string(line);
  }
  return "";
}

}  // namespace

std::optional<std::string> TextFileProblem(std::string_view head) {
  if (head.starts_with("MZ")) return std::nullopt;
  // Must come before the byte test below, which the zero bytes of UTF-16 would fail.
  if (const auto text = FromUtf16(head)) {
    const std::string first = FirstLine(*text);
    const bool panel = first.starts_with("panel") || first.starts_with("gauge");
    return std::string("is UTF-16 text") + (panel ? " that reads as a panel file" : "") +
           ", not a gauge module nor a panel file: a panel file is UTF-8 text whose first line "
           "is " +
           kPanelFirstLine + " (save it as UTF-8)";
  }
  if (head.empty()) return std::nullopt;
  for (size_t at = 0; at < head.size(); ++at) {
    if (!IsTextByte(static_cast<unsigned char>(head[at]))) return std::nullopt;
  }
  const std::string first = FirstLine(head);
  const std::string shown = first.empty() ? "it holds only comments and blank lines"
                                          : "its first line is " + QuotedWord(first);
  return "is text, not a gauge module nor a panel file: " + shown +
         ", and a panel file's first line is " + kPanelFirstLine;
}

std::optional<std::string> TextFileProblemOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string head(kTextHeadBytes, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the buffer leaves zero bytes at its end; they would make text look binary,
  // so only the bytes read are kept.
  head.resize(static_cast<size_t>(file.gcount()));
  return TextFileProblem(head);
}

std::optional<std::string> DeviceProblem(const std::string& path) {
  if (IsReservedName(path)) return "is a device";
  // A Unix device or pipe, as Wine shows one: not a disk file. Opened for
  // no access at all, so that a pipe with no writer does not block.
  const HANDLE handle =
      CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A path that cannot be opened, such as a missing file, is not reported as a device here.
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (type == FILE_TYPE_CHAR) return "is a device";
  if (type == FILE_TYPE_PIPE) return "is a pipe";
  return std::nullopt;
}
