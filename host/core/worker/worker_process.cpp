/*
 * Builds the command line that starts this same executable again in worker mode, and words the
 * error line for a worker that ended. The start runs in a fixed order: create suspended, join the
 * job, resume, with the channel handle made inheritable just around the creation. The end line
 * takes its subject and its timing from what the channel block last recorded, then picks its
 * wording by the exit code.
 */
#include "host/core/worker/worker_process.h"

#include <cstdio>

#include "host/core/calls/fault_catch.h"

namespace {

// An argument as the C runtime splits a command line back into arguments.
std::wstring Quoted(const std::wstring& argument) {
  // An empty argument must still be quoted, or it would vanish from the command line and shift the
  // ones after it.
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
    // Backslashes are special only in front of a quote, so a run is doubled there, plus one to
    // escape the quote itself: a\"b becomes "a\\\"b". Before any other character the run is
    // written as it was.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit is cut and reported as the full buffer size, so only a shorter
    // length proves it whole; otherwise the buffer doubles and the call is repeated.
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string ExitCodeText(DWORD code) {
  char text[32];
  if (code < 0x10000) {
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(code));
  } else {
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  }
  return text;
}

}  // namespace

void WriteAllTo(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    // A pipe may take fewer bytes than offered, so the loop goes on with the rest; a write of zero
    // bytes ends it, as it would otherwise spin.
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) ||
        wrote == 0) {
      return;
    }
    bytes.remove_prefix(wrote);
  }
}

HANDLE InheritableCopy(HANDLE handle) {
  HANDLE copy = nullptr;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

bool StartWorkerProcess(const WorkerChannel& channel, const WorkerArguments& arguments, HANDLE out,
                        HANDLE error, HANDLE job, PROCESS_INFORMATION* process, DWORD* error_code) {
  std::wstring command = Quoted(OwnPath()) + L" " + Quoted(L"--worker") + L" ";
  const std::string handle = channel.HandleText();
  command += std::wstring(handle.begin(), handle.end());
  for (const std::wstring& argument : arguments) command += L" " + Quoted(argument);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out;
  startup.hStdError = error;
  // Only this worker's channel is inherited, so no worker can reach another's.
  SetHandleInformation(channel.mapping(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  // CreateProcessW may write into the command line, hence the mutable buffer. The error is read
  // right after, before another system call can replace it.
  const BOOL created = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED, nullptr, nullptr, &startup, process);
  *error_code = GetLastError();
  SetHandleInformation(channel.mapping(), HANDLE_FLAG_INHERIT, 0);
  if (!created) return false;
  // The worker is still suspended here, so none of its code has run before it joins the job.
  if (job != nullptr) AssignProcessToJobObject(job, process->hProcess);
  // Both handles in `process` stay open after a success; closing them falls to the caller.
  ResumeThread(process->hThread);
  return true;
}

std::pair<std::string, std::string> WorkerBlame(const WorkerChannel& channel) {
  std::string module;
  std::string action;
  channel.Action(&module, &action);
  if (module.empty()) return {"gaugehost", " before calling any module"};
  // A depth above zero means a call had begun and not returned, which decides between "during" and
  // "after".
  const bool in_call = channel.block().call_depth != 0;
  std::string when = (in_call ? " during " : " after ") + action;
  if (!in_call && channel.block().module_threads != 0) {
    when += ", with a thread of the module running";
  }
  return {module, when};
}

std::string WorkerEndLine(const WorkerChannel& channel, DWORD exit_code) {
  const auto [module, when] = WorkerBlame(channel);
  if (module == "gaugehost") {
    return "error: gaugehost: the worker process ended (exit code " + ExitCodeText(exit_code) +
           ")" + when;
  }
  // Codes from 0xC0000000 up are the system's error statuses, such as 0xC0000005 for an access
  // violation, so they read as a fault and not as a chosen exit.
  if (exit_code >= 0xC0000000) {
    return "error: " + module + ": the module faulted and the worker could not go on (" +
           ExceptionText(exit_code, 0, 0) + ")" + when;
  }
  return "error: " + module + ": the module ended the worker process (exit code " +
         ExitCodeText(exit_code) + ")" + when;
}
