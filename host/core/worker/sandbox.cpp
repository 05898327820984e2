/*
 * Finds out whether workers can be sandboxed, and holds the helpers for reaching Unix programs
 * from a Windows process under Wine. ProbeSandbox goes from cheap checks to a real trial of bwrap,
 * and SandboxAvailable keeps its answer for the life of the process. StartUnixProgram joins its
 * arguments into one command line through Wide and QuotedArgument, and does not wait for the
 * program, so a result has to come back another way, as the probe's does through a small file.
 */
#include "host/core/worker/sandbox.h"

#include <cstdio>
#include <cstdlib>

#include "host/core/session/call_log.h"

namespace {

using ToUnix = char*(CDECL*)(LPCWSTR);
using ToWindows = WCHAR*(CDECL*)(const char*);

// Looked up by name at run time, because these exports exist only in Wine's kernel32; null
// elsewhere, so callers test before they call.
template <class Function>
Function WineFunction(const char* name) {
  const HMODULE kernel = GetModuleHandleA("kernel32");
  return kernel == nullptr
             ? nullptr
             : reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

// Tries the sandbox once: bwrap present, and able to make its namespaces.
bool ProbeSandbox(std::string* why) {
  const char* off = std::getenv("GAUGEHOST_SANDBOX");
  if (off != nullptr && std::string(off) == "off") {
    *why = "GAUGEHOST_SANDBOX=off";
    return false;
  }
  if (WineFunction<ToUnix>("wine_get_unix_file_name") == nullptr) {
    *why = "not running under Wine";
    return false;
  }
  // An empty path from WindowsPath has no attributes either, so a failed conversion also ends
  // here.
  if (GetFileAttributesW(WindowsPath("/usr/bin/bwrap").c_str()) == INVALID_FILE_ATTRIBUTES) {
    *why = "bwrap is not installed (Debian's bubblewrap)";
    return false;
  }
  if (std::getenv("WINEPREFIX") == nullptr) {
    *why = "WINEPREFIX is not set";
    return false;
  }
  // The process id and tick count keep probes of several hosts running at once from sharing a
  // file.
  char name[96];
  std::snprintf(name, sizeof name, "/tmp/gaugehost-probe-%lu-%llu",
                static_cast<unsigned long>(GetCurrentProcessId()),
                static_cast<unsigned long long>(GetTickCount64()));
  const std::string status = name;
  const std::wstring status_path = WindowsPath(status);
  // The shell takes the argument after the script as $0, so the path needs no quoting inside the
  // script. The exit code is written under another name and then moved, so the loop below finds
  // either no file or a finished one.
  if (!StartUnixProgram({"/bin/sh", "-c",
                         "/usr/bin/bwrap --unshare-all --die-with-parent --ro-bind / / /bin/true "
                         ">/dev/null 2>&1; echo $? >\"$0.new\" && mv \"$0.new\" \"$0\"",
                         status},
                        nullptr, nullptr)) {
    *why = "Wine cannot start bwrap";
    return false;
  }
  // Waits five seconds at most; if the file never appears, the read below gives "" and the probe
  // fails.
  const ULONGLONG until = GetTickCount64() + 5000;
  while (GetFileAttributesW(status_path.c_str()) == INVALID_FILE_ATTRIBUTES &&
         GetTickCount64() < until) {
    Sleep(1);
  }
  const std::string code = ReadSmallFile(status_path);
  DeleteFileW(status_path.c_str());
  // The first character is enough: exit codes are printed without leading zeros, so only success
  // starts with 0, unlike "1" or "127".
  if (code.empty() || code[0] != '0') {
    *why = "bwrap cannot make its namespaces here (are user namespaces off?)";
    return false;
  }
  return true;
}

}  // namespace

std::wstring QuotedArgument(const std::wstring& argument) {
  // An empty argument must still be quoted, or it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote. There a run is doubled and one more added to
    // escape the quote, so one backslash and a quote become three and a quote; before other
    // characters the run stays as it is.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  // A run at the end stands before the closing quote, so it is doubled to keep that quote from
  // being escaped.
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::wstring Wide(const std::string& text) {
  if (text.empty()) return L"";
  // The first call only measures and the second fills. The length is passed explicitly, so no
  // terminating NUL is counted; a length of 0 would be an error, hence the early return.
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

std::string ReadSmallFile(const std::wstring& path) {
  // Shares every kind of access, so that a file another process holds open for writing can still
  // be read. One read of up to 256 bytes follows; an empty file and an unreadable one both give
  // "".
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "";
  char buffer[256];
  DWORD got = 0;
  std::string text;
  if (ReadFile(file, buffer, sizeof buffer, &got, nullptr)) text.assign(buffer, got);
  CloseHandle(file);
  return text;
}

std::string UnixPath(const std::wstring& path) {
  const auto to_unix = WineFunction<ToUnix>("wine_get_unix_file_name");
  if (to_unix == nullptr) return "";
  char* unix_path = to_unix(path.c_str());
  if (unix_path == nullptr) return "";
  std::string result = unix_path;
  // Wine allocates the returned path on the process heap, so it is copied and then freed here.
  HeapFree(GetProcessHeap(), 0, unix_path);
  return result;
}

std::wstring WindowsPath(const std::string& unix_path) {
  const auto to_windows = WineFunction<ToWindows>("wine_get_dos_file_name");
  if (to_windows == nullptr) return L"";
  WCHAR* path = to_windows(unix_path.c_str());
  if (path == nullptr) return L"";
  std::wstring result = path;
  HeapFree(GetProcessHeap(), 0, path);
  return result;
}

bool StartUnixProgram(const std::vector<std::string>& argv, HANDLE in, HANDLE out) {
  std::wstring command;
  for (const std::string& argument : argv) {
    if (!command.empty()) command += L" ";
    command += QuotedArgument(Wide(argument));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = nullptr;
  PROCESS_INFORMATION process{};
  // Detached: Wine hands a Unix program its standard handles only when it
  // has no console of its own to be given.
  const BOOL created = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      DETACHED_PROCESS, nullptr, nullptr, &startup, &process);
  if (!created) return false;
  if (process.hProcess != nullptr) CloseHandle(process.hProcess);
  if (process.hThread != nullptr) CloseHandle(process.hThread);
  return true;
}

bool SandboxAvailable() {
  // The static makes the probe run once, even with several threads calling, and the message appear
  // at most once; later changes to the environment are not noticed.
  static const bool available = [] {
    std::string why;
    if (ProbeSandbox(&why)) return true;
    PrintErrorLine("gaugehost: no sandbox for the workers (" + why +
                   "): each runs as a Windows process of this Wine, unsandboxed");
    return false;
  }();
  return available;
}
