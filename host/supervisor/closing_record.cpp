/*
 * Leaves the exit code in a file named by the environment. TakeClosingRecordFile must run first;
 * without a stored path WriteClosingRecord does nothing.
 */
#include "host/supervisor/closing_record.h"

#include <windows.h>

#include <string>

#include "host/core/worker/sandbox.h"
#include "host/core/worker/worker_client.h"

namespace {

std::wstring& ClosingFile() {
  static std::wstring file;
  return file;
}

}  // namespace

void TakeClosingRecordFile() {
  wchar_t name[4096];
  const DWORD length = GetEnvironmentVariableW(L"GAUGEHOST_CLOSING", name, 4096);
  // A length of 4096 or more means the name did not fit.
  if (length == 0 || length >= 4096) return;
  // Cleared so that processes started later do not inherit it.
  SetEnvironmentVariableW(L"GAUGEHOST_CLOSING", nullptr);
  // A Unix path from the launcher.
  ClosingFile() = WindowsPath(Narrow(std::wstring(name, length)));
}

void WriteClosingRecord(int code) {
  if (ClosingFile().empty()) return;
  const HANDLE file = CreateFileW(ClosingFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  WriteAllTo(file, "exit " + std::to_string(code) + "\n");
  CloseHandle(file);
}
