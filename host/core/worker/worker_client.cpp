#include "host/core/worker/worker_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include "host/core/panel/panel_file.h"
#include "host/core/text/packed_fields.h"
#include "host/core/worker/sandbox.h"
#include "host/core/worker/worker_request.h"

namespace {

// Past the call limit, the worker's own watchdog has this long to report a
// hang itself before the supervisor ends the worker.
constexpr uint32_t kWatchdogMarginMilliseconds = 3000;
// Between calls, how long a worker may give no sign of life (no record at
// all) before the supervisor ends it: the host's own work between two calls
// is never this long.
constexpr ULONGLONG kSilentMilliseconds = 30000;
// Arguments that name a file the worker writes for the user.
constexpr const wchar_t* kOutputOptions[] = {L"-o", L"--png", L"--reproducer"};

// The wrapper each sandbox runs in: outside the sandbox, so nothing in it
// can reach what the wrapper holds. It keeps only the channel (fds 0, 1),
// sends the worker's stderr nowhere, starts bwrap, ends it when the
// supervisor ends, and writes its end's status where only the supervisor
// looks. $1: the worker's folder; $2: the supervisor's pid (or "").
// How often a sandboxed worker's wrapper is looked at, and the status its
// end from outside is taken as (128 + SIGKILL, as a shell reports it).
constexpr ULONGLONG kWrapperLookMilliseconds = 200;
constexpr uint32_t kKilledStatus = 128 + 9;

constexpr char kWrapper[] =
    "exec 2>/dev/null\n"
    "for f in /proc/$$/fd/*; do n=${f##*/}; case $n in 0|1|2) ;; *) eval \"exec $n>&-\" ;; "
    "esac; done\n"
    "d=$1; s=$2; shift 2\n"
    // The wrapper's own process, for the supervisor to see it end: killed
    // from outside, it writes no status.
    "echo $$ >\"$d/wrapper.new\" && mv \"$d/wrapper.new\" \"$d/wrapper\"\n"
    // --ro-bind-real P and --bind-real P: P bound where it really is, so
    // that links to it (from the current folder, say) lead there.
    "a=()\n"
    "while [ $# -gt 0 ]; do case $1 in\n"
    "  --ro-bind-real|--bind-real) r=$(realpath -e -- \"$2\") && a+=(\"${1%-real}\" \"$r\" "
    "\"$r\"); shift 2 ;;\n"
    "  --chdir-real) a+=(--chdir \"$(realpath -e -- \"$2\")\"); shift 2 ;;\n"
    "  --) break ;;\n"
    "  *) a+=(\"$1\"); shift ;;\n"
    "esac; done\n"
    "a+=(\"$@\")\n"
    "\"${a[@]}\" <&0 &\n"
    "w=$!\n"
    "echo $w >\"$d/pid.new\" && mv \"$d/pid.new\" \"$d/pid\"\n"
    "t=\n"
    // The watcher waits on a FIFO nobody writes (no child to outlive it).
    "if [ -n \"$s\" ] && mkfifo \"$d/wake\"; then (exec 9<>\"$d/wake\"; while kill -0 \"$s\"; "
    "do read -rt 0.5 -u 9; done; kill -KILL \"$w\") </dev/null >/dev/null & t=$!; fi\n"
    "wait \"$w\"; c=$?\n"
    "[ -z \"$t\" ] || kill \"$t\"\n"
    "rm -rf \"$d/scratch\" \"$d/wake\"\n"
    "echo $c >\"$d/status.new\" && mv \"$d/status.new\" \"$d/status\"\n";

std::wstring OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return L"";
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(length);
  return full;
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

std::wstring CurrentFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring folder(size, L'\0');
  folder.resize(GetCurrentDirectoryW(size, folder.data()));
  return folder;
}

HANDLE OpenShared(const std::wstring& path, DWORD access, DWORD disposition, bool inherit) {
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, inherit ? TRUE : FALSE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     &attributes, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The modules a panel file names, as the worker will open them; none when
// the argument is no panel file (or one the worker will refuse).
std::vector<std::wstring> PanelModules(const std::wstring& argument) {
  std::vector<std::wstring> modules;
  const std::string path = Narrow(argument);
  if (!IsPanelFile(path)) return modules;
  try {
    for (const PanelPlacement& gauge : ReadPanelFile(path).gauges) {
      modules.push_back(Wide(gauge.module_path));
    }
  } catch (const std::exception&) {
  }
  return modules;
}

// A request as the worker's channel takes it: a 4-byte length, then its bytes.
std::string FramedRequest(std::string_view request) {
  std::string framed(4, '\0');
  const auto size = static_cast<uint32_t>(request.size());
  for (int i = 0; i < 4; ++i) framed[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  framed.append(request);
  return framed;
}

uint32_t WorkerNumber() {
  static uint32_t next = 0;
  return ++next;
}

}  // namespace

void WriteAllTo(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr) ||
        wrote == 0) {
      return;
    }
    bytes.remove_prefix(wrote);
  }
}

struct WorkerClient::Running {
  bool sandboxed = false;
  std::string folder;  // Unix path
  std::wstring windows_folder;
  HANDLE records = INVALID_HANDLE_VALUE;
  HANDLE requests = INVALID_HANDLE_VALUE;
  // The call board, the supervisor's handle to read it.
  HANDLE board = INVALID_HANDLE_VALUE;
  // Unsandboxed: the worker's process, in a job that ends with us.
  PROCESS_INFORMATION process{};
  HANDLE job = nullptr;
  bool ended = false;
  // Sandboxed: when the wrapper was last seen alive.
  ULONGLONG wrapper_seen_at = 0;

  // Sandboxed: false once the wrapper's process is gone (ended from outside
  // before it could write the worker's status); true while it cannot tell.
  bool WrapperAlive() const {
    std::string pid = ReadSmallFile(At(L"wrapper"));
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
    if (pid.empty()) return true;
    return GetFileAttributesW(WindowsPath("/proc/" + pid).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::wstring At(const wchar_t* name) const { return windows_folder + L"\\" + name; }

  ~Running() {
    if (records != INVALID_HANDLE_VALUE) CloseHandle(records);
    if (requests != INVALID_HANDLE_VALUE) CloseHandle(requests);
    if (board != INVALID_HANDLE_VALUE) CloseHandle(board);
    if (process.hProcess != nullptr) CloseHandle(process.hProcess);
    if (process.hThread != nullptr) CloseHandle(process.hThread);
    if (job != nullptr) CloseHandle(job);
    for (const wchar_t* name : {L"records", L"requests", L"board", L"status", L"pid", L"wrapper"}) {
      DeleteFileW(At(name).c_str());
    }
    RemoveDirectoryW(windows_folder.c_str());
  }
};

WorkerClient::WorkerClient(WorkerArguments job, uint32_t limit, Take take)
    : job_(std::move(job)), limit_(limit), take_(std::move(take)) {}

WorkerClient::~WorkerClient() { Kill(); }

void WorkerClient::Fail(const std::string& line) {
  finished_ = true;
  verdict_ = {1, line};
  running_.reset();
}

void WorkerClient::Start() {
  running_ = std::make_unique<Running>();
  Running& run = *running_;
  char name[96];
  std::snprintf(name, sizeof name, "/tmp/gaugehost-%lu-%lu-%llu",
                static_cast<unsigned long>(GetCurrentProcessId()),
                static_cast<unsigned long>(WorkerNumber()),
                static_cast<unsigned long long>(GetTickCount64()));
  run.sandboxed = SandboxAvailable();
  run.folder = name;
  run.windows_folder = run.sandboxed ? WindowsPath(run.folder) : L"";
  if (run.windows_folder.empty()) {
    // Without Wine's Unix paths: a folder of the system's temporary ones.
    wchar_t temporary[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temporary);
    run.windows_folder = std::wstring(temporary) + Wide(run.folder.substr(5));
  }
  if (!CreateDirectoryW(run.windows_folder.c_str(), nullptr)) {
    return Fail("error: gaugehost: cannot make a folder for a worker (Windows error " +
                std::to_string(GetLastError()) + ")");
  }
  const HANDLE child_out = OpenShared(run.At(L"records"), GENERIC_WRITE, CREATE_NEW, true);
  run.records = OpenShared(run.At(L"records"), GENERIC_READ, OPEN_EXISTING, false);
  const HANDLE child_in = OpenShared(run.At(L"requests"), GENERIC_READ, CREATE_NEW, true);
  run.requests = OpenShared(run.At(L"requests"), FILE_APPEND_DATA, OPEN_EXISTING, false);
  // The board starts whole and empty: no call yet.
  run.board = OpenShared(run.At(L"board"), GENERIC_READ | GENERIC_WRITE, CREATE_NEW, false);
  if (run.board != INVALID_HANDLE_VALUE) {
    WriteAllTo(run.board, std::string(kBoardFileBytes, '\0'));
  }
  const std::string board = Narrow(run.At(L"board"));
  if (child_out == INVALID_HANDLE_VALUE || child_in == INVALID_HANDLE_VALUE ||
      run.records == INVALID_HANDLE_VALUE || run.requests == INVALID_HANDLE_VALUE ||
      run.board == INVALID_HANDLE_VALUE) {
    if (child_out != INVALID_HANDLE_VALUE) CloseHandle(child_out);
    if (child_in != INVALID_HANDLE_VALUE) CloseHandle(child_in);
    return Fail("error: gaugehost: cannot make the channel to a worker process");
  }
  // Its work, waiting for it as it starts: the worker reads nothing else.
  WriteAllTo(run.requests,
             FramedRequest(WorkerRequestBytes({.time_limit_milliseconds = limit_, .words = job_})));
  bool started = false;
  DWORD error = 0;
  if (run.sandboxed) {
    const std::string scratch = run.folder + "/scratch";
    CreateDirectoryW(WindowsPath(scratch).c_str(), nullptr);
    const char* prefix = std::getenv("WINEPREFIX");
    const std::string exe = UnixPath(OwnPath());
    const std::string current = UnixPath(CurrentFolder());
    // Path -> writable; a folder bound read-only, a file read-write.
    std::map<std::string, bool> binds;
    const auto read_only = [&](const std::string& path) {
      if (!path.empty() && path != "/") binds.emplace(path, false);
    };
    read_only(prefix == nullptr ? "" : prefix);
    read_only(Parent(exe));
    read_only(current);
    for (size_t i = 0; i < job_.size(); ++i) {
      const std::wstring& argument = job_[i];
      const bool output =
          i > 0 && std::any_of(std::begin(kOutputOptions), std::end(kOutputOptions),
                               [&](const wchar_t* option) { return job_[i - 1] == option; });
      const DWORD attributes = GetFileAttributesW(argument.c_str());
      const std::wstring full = FullPath(argument);
      // A device (COM1, NUL) is no file to bind; the worker says so.
      const bool on_a_drive = full.size() > 3 && full[1] == L':' && full[2] == L'\\';
      if (output && on_a_drive &&
          (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)) {
        // The one file it may write besides its scratch folder: bound by
        // itself, so that nothing else of its folder can be changed or
        // replaced by a link.
        if (attributes == INVALID_FILE_ATTRIBUTES) {
          const HANDLE made =
              CreateFileW(argument.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
          if (made == INVALID_HANDLE_VALUE) continue;
          // Left in place, empty, should the worker refuse to write it:
          // another run may have bound the same file meanwhile.
          CloseHandle(made);
        }
        const std::string path = UnixPath(full);
        if (!path.empty()) binds[path] = true;
        continue;
      }
      if (attributes == INVALID_FILE_ATTRIBUTES || !on_a_drive) continue;
      const std::string path = UnixPath(full);
      read_only((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? path : Parent(path));
      // A panel's modules may lie elsewhere: their folders too.
      for (const std::wstring& module : PanelModules(argument)) {
        if (GetFileAttributesW(module.c_str()) != INVALID_FILE_ATTRIBUTES) {
          read_only(Parent(UnixPath(FullPath(module))));
        }
      }
    }
    binds[scratch] = true;
    // The call board alone of the worker's folder, where the supervisor
    // reads it.
    binds[run.folder + "/board"] = true;
    const char* supervisor = std::getenv("GAUGEHOST_SUPERVISOR_PID");
    std::vector<std::string> argv = {"/bin/bash",
                                     "-c",
                                     kWrapper,
                                     "gaugehost-worker",
                                     run.folder,
                                     supervisor == nullptr ? "" : supervisor,
                                     "/usr/bin/bwrap",
                                     "--unshare-all",
                                     "--die-with-parent",
                                     "--new-session",
                                     "--clearenv",
                                     "--ro-bind",
                                     "/usr",
                                     "/usr",
                                     "--symlink",
                                     "usr/lib",
                                     "/lib",
                                     "--symlink",
                                     "usr/lib32",
                                     "/lib32",
                                     "--symlink",
                                     "usr/lib64",
                                     "/lib64",
                                     "--symlink",
                                     "usr/bin",
                                     "/bin",
                                     "--symlink",
                                     "usr/sbin",
                                     "/sbin",
                                     "--ro-bind",
                                     "/etc",
                                     "/etc",
                                     "--proc",
                                     "/proc",
                                     "--dev",
                                     "/dev",
                                     "--tmpfs",
                                     "/tmp"};
    // Read-only folders first, then what it may write, so that no folder
    // bound later hides a file it may write.
    for (const bool writable : {false, true}) {
      for (const auto& [path, may_write] : binds) {
        if (may_write == writable) {
          argv.insert(argv.end(), {writable ? "--bind-real" : "--ro-bind-real", path});
        }
      }
    }
    argv.insert(argv.end(), {"--setenv", "WINEPREFIX", prefix == nullptr ? "" : prefix, "--setenv",
                             "WINEDEBUG", "-all", "--setenv", "WINEDLLOVERRIDES", "mscoree,mshtml=",
                             "--setenv", "HOME", scratch, "--setenv", "PATH", "/usr/bin:/bin"});
    for (const char* name : {"LANG", "LC_ALL"}) {
      if (const char* value = std::getenv(name); value != nullptr) {
        argv.insert(argv.end(), {"--setenv", name, value});
      }
    }
    argv.insert(argv.end(), {"--chdir-real", current.empty() ? scratch : current, "--",
                             "/usr/bin/wine", exe, kWorkerMode, kWorkerChannelWord, board});
    // For `ps` alone: the worker reads its work from its first request.
    for (const std::wstring& argument : job_) argv.push_back(Narrow(argument));
    started = StartUnixProgram(argv, child_in, child_out);
    error = GetLastError();
  } else {
    std::wstring command = QuotedArgument(OwnPath()) + L" " + Wide(kWorkerMode) + L" " +
                           Wide(kWorkerChannelWord) + L" " + QuotedArgument(run.At(L"board"));
    // For the process list alone, as above.
    for (const std::wstring& argument : job_) command += L" " + QuotedArgument(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = child_in;
    startup.hStdOutput = child_out;
    startup.hStdError = nullptr;
    started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                             nullptr, nullptr, &startup, &run.process) != 0;
    error = GetLastError();
    if (started) {
      // The worker ends with the supervisor, however the supervisor ends.
      run.job = CreateJobObjectA(nullptr, nullptr);
      if (run.job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(run.job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        AssignProcessToJobObject(run.job, run.process.hProcess);
      }
      ResumeThread(run.process.hThread);
    }
  }
  CloseHandle(child_out);
  CloseHandle(child_in);
  if (!started) {
    return Fail("error: gaugehost: cannot start a worker process (Windows error " +
                std::to_string(error) + ")");
  }
  seen_at_ = heard_at_ = GetTickCount64();
}

bool WorkerClient::Send(std::string_view request) {
  if (finished_ || running_ == nullptr) return false;
  WriteAllTo(running_->requests, FramedRequest(request));
  return true;
}

namespace {

// `size` bytes of `file` from `offset` (ReadFile at a position: the file is
// not moved); fewer when the file is shorter.
size_t ReadAt(HANDLE file, uint32_t offset, char* bytes, size_t size) {
  OVERLAPPED at{};
  at.Offset = offset;
  DWORD got = 0;
  if (!ReadFile(file, bytes, static_cast<DWORD>(size), &got, &at)) return 0;
  return got;
}

}  // namespace

void WorkerClient::Read() {
  if (running_ == nullptr) return;
  static thread_local std::string buffer(size_t{1} << 16, '\0');
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(running_->records, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                  nullptr) ||
        got == 0) {
      break;
    }
    // What of it was taken already from the worker's held text is skipped.
    const uint64_t from = read_;
    read_ += got;
    if (read_ > taken_) {
      const size_t skip = taken_ > from ? static_cast<size_t>(taken_ - from) : 0;
      taken_ = read_;
      Feed(std::string_view(buffer.data() + skip, got - skip));
    }
    if (malformed_ || got < buffer.size()) break;
  }
}

void WorkerClient::Feed(std::string_view arrived) {
  reader_.Feed(arrived);
  RecordKind kind{};
  std::string bytes;
  for (;;) {
    const RecordReader::Next next = reader_.Take(&kind, &bytes);
    if (next == RecordReader::Next::kMalformed) malformed_ = true;
    if (next != RecordReader::Next::kRecord) break;
    Receive(kind, bytes);
  }
}

void WorkerClient::ReadHeld(bool ended) {
  if (running_ == nullptr || malformed_) return;
  const auto header = [&](HeldText* held) {
    char bytes[kBoardHeldHeaderBytes];
    return ReadAt(running_->board, kBoardHeldAt, bytes, sizeof bytes) == sizeof bytes &&
           ReadHeldHeader(std::string_view(bytes, sizeof bytes), held);
  };
  HeldText held;
  if (!header(&held)) {
    malformed_ = true;
    return;
  }
  uint32_t from = 0;
  if (!HeldFrom(held, taken_, &from)) {
    // Before the held text, records not read yet: fine while the worker
    // runs (the next reading of the records has them), none once it ended.
    if (ended) malformed_ = true;
    return;
  }
  if (from == held.count) return;
  static thread_local std::string bytes(kBoardHeldRoom, '\0');
  const size_t got =
      ReadAt(running_->board, static_cast<uint32_t>(kBoardHeldAt + kBoardHeldHeaderBytes + from),
             bytes.data(), held.count - from);
  // Taken only when the header still says those bytes are held (the worker
  // only adds to them until it writes them out; then it empties the count
  // and moves the offset on, and they come with the records).
  HeldText again;
  if (got != held.count - from || !header(&again) || again.offset != held.offset ||
      again.count < held.count) {
    if (ended) malformed_ = true;
    return;
  }
  taken_ = held.offset + held.count;
  Feed(std::string_view(bytes.data(), got));
}

void WorkerClient::ReadAll() {
  Read();
  ReadCallBoard();
  ReadHeld(true);
}

void WorkerClient::Receive(RecordKind kind, const std::string& bytes) {
  heard_at_ = GetTickCount64();
  // A closing answer counts only as the last record.
  closing_ = false;
  switch (kind) {
    case RecordKind::kOut:
    case RecordKind::kError:
      written_ += bytes.size();
      take_(static_cast<OutputStream>(kind), EscapedForTerminal(bytes));
      return;
    case RecordKind::kEngine:
      // A preview's views, log lines and replies come at some 15 MiB a
      // second with every needle turning, for as long as it runs.
      if (!engine_streams_) written_ += bytes.size();
      take_(OutputStream::kEngine, bytes);
      return;
    case RecordKind::kAnswer: {
      const auto fields = UnpackedFields(bytes);
      if (judge_ == nullptr || !fields ||
          !judge_->Take(*fields, [this](OutputStream stream, std::string_view text) {
            take_(stream, EscapedForTerminal(text));
          })) {
        malformed_ = true;
      }
      return;
    }
    case RecordKind::kClosing: {
      char* end = nullptr;
      const long code = std::strtol(bytes.c_str(), &end, 10);
      if (bytes.empty() || end == nullptr || *end != '\0') {
        malformed_ = true;
        return;
      }
      closing_ = true;
      closing_code_ = static_cast<int32_t>(code);
      return;
    }
  }
}

void WorkerClient::ReadCallBoard() {
  // Read after records that are no records too: the board then says in
  // whose call they came (the worker holds it there, worker_channel.cpp).
  if (running_ == nullptr || board_malformed_) return;
  static thread_local std::string bytes(kBoardBytes, '\0');
  // A reading torn by the worker's change is read again at once; torn
  // every time (a worker stopped while it wrote), the last whole one stands.
  for (int attempt = 0; attempt < 4; ++attempt) {
    char after[4] = {};
    const size_t got = ReadAt(running_->board, 0, bytes.data(), bytes.size());
    ReadAt(running_->board, 0, after, sizeof after);
    const std::string_view read(bytes.data(), got);
    const uint32_t sequence = BoardSequence(std::string_view(after, sizeof after));
    // Unchanged since the last whole reading: nothing new to take.
    if (got == bytes.size() && sequence == board_.sequence && BoardSequence(read) == sequence) {
      return;
    }
    BoardReading reading = ReadBoard(read, sequence);
    if (reading.kind == BoardReading::Kind::kTorn) continue;
    if (reading.kind == BoardReading::Kind::kMalformed) {
      board_malformed_ = malformed_ = true;
      return;
    }
    const ULONGLONG now = GetTickCount64();
    heard_at_ = now;
    if (reading.calls != board_.calls) seen_at_ = now;
    board_ = std::move(reading);
    return;
  }
}

bool WorkerClient::Pump() {
  if (finished_) return false;
  Running& run = *running_;
  Read();
  ReadCallBoard();
  ReadHeld(false);
  if (malformed_) {
    Stop(WorkerStop::kMalformed);
    return false;
  }
  // Stray bytes the worker has not passed on count as written too (a
  // module writing its standard output in one call without end).
  LARGE_INTEGER board_size{};
  GetFileSizeEx(run.board, &board_size);
  const uint64_t stray = static_cast<uint64_t>(
      std::max<LONGLONG>(0, board_size.QuadPart - static_cast<LONGLONG>(kBoardFileBytes)));
  if (written_ + stray > kWorkerWrittenBytes) {
    Stop(WorkerStop::kOutputOverflow);
    return false;
  }
  if (run.sandboxed) {
    const std::string status = ReadSmallFile(run.At(L"status"));
    if (!status.empty()) {
      ReadAll();
      Conclude(static_cast<uint32_t>(std::strtoul(status.c_str(), nullptr, 10)), false,
               malformed_ ? WorkerStop::kMalformed : WorkerStop::kNone);
      return false;
    }
    // Its wrapper killed from outside writes no status: the worker went
    // with it (the sandbox dies with its parent), as if by that signal.
    const ULONGLONG now = GetTickCount64();
    if (now - run.wrapper_seen_at >= kWrapperLookMilliseconds) {
      run.wrapper_seen_at = now;
      if (!run.WrapperAlive() && ReadSmallFile(run.At(L"status")).empty()) {
        ReadAll();
        Conclude(kKilledStatus, false, malformed_ ? WorkerStop::kMalformed : WorkerStop::kNone);
        return false;
      }
    }
  } else if (WaitForSingleObject(run.process.hProcess, 0) == WAIT_OBJECT_0) {
    DWORD code = 1;
    GetExitCodeProcess(run.process.hProcess, &code);
    ReadAll();
    Conclude(code, true, malformed_ ? WorkerStop::kMalformed : WorkerStop::kNone);
    return false;
  }
  // The one clock nothing the worker sends resets.
  if (deadline_ != 0 && GetTickCount64() >= deadline_at_) {
    Stop(WorkerStop::kDeadline);
    return false;
  }
  if (limit_ != 0) {
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG allowed = limit_ + kWatchdogMarginMilliseconds;
    const bool in_call = board_.depth != 0;
    if (in_call && now - seen_at_ >= allowed) {
      Stop(WorkerStop::kCallLate);
      return false;
    }
    // Between calls, silence with a thread of a module running is that
    // thread's doing (it holds the host's thread); without one, past a
    // deadline no host work between two calls reaches, the host's.
    if (!in_call && board_.threads != 0 && now - heard_at_ >= allowed) {
      Stop(WorkerStop::kHeld);
      return false;
    }
    if (!in_call && now - heard_at_ >= kSilentMilliseconds + limit_) {
      Stop(WorkerStop::kSilent);
      return false;
    }
  }
  return true;
}

void WorkerClient::Kill() {
  if (finished_ || running_ == nullptr) return;
  Running& run = *running_;
  if (run.ended) return;
  run.ended = true;
  if (!run.sandboxed) {
    TerminateProcess(run.process.hProcess, 1);
    WaitForSingleObject(run.process.hProcess, INFINITE);
    return;
  }
  // The wrapper says which process is the sandbox's; ending it ends
  // everything inside.
  const ULONGLONG until = GetTickCount64() + 5000;
  std::string pid;
  while ((pid = ReadSmallFile(run.At(L"pid"))).empty() && GetTickCount64() < until) Sleep(1);
  while (!pid.empty() && pid.back() == '\n') pid.pop_back();
  if (!pid.empty()) StartUnixProgram({"/bin/kill", "-KILL", pid}, nullptr, nullptr);
  while (GetFileAttributesW(run.At(L"status").c_str()) == INVALID_FILE_ATTRIBUTES &&
         GetTickCount64() < until) {
    Sleep(1);
  }
}

void WorkerClient::Stop(WorkerStop why, uint64_t bound) {
  if (finished_) return;
  Kill();
  if (why != WorkerStop::kMalformed) ReadAll();
  Conclude(1, true, why, bound);
}

void WorkerClient::Conclude(uint32_t exit_code, bool whole_code, WorkerStop stop, uint64_t bound) {
  WorkerObservation seen;
  seen.exit_code = exit_code;
  seen.whole_code = whole_code;
  seen.closing_answer = closing_;
  seen.closing_code = closing_code_;
  seen.stop = stop;
  seen.limit_milliseconds = limit_;
  if (stop == WorkerStop::kHeld) seen.limit_milliseconds = limit_ + kWatchdogMarginMilliseconds;
  if (stop == WorkerStop::kSilent) {
    seen.limit_milliseconds = static_cast<uint32_t>(kSilentMilliseconds) + limit_;
  }
  if (stop == WorkerStop::kDeadline) seen.limit_milliseconds = deadline_;
  seen.output_bound = bound;
  // What the board says is the worker's claim: shown escaped.
  const std::string module = EscapedForTerminal(board_.module);
  seen.module = module.empty() || sole_module_.empty() ? module : sole_module_;
  seen.action = EscapedForTerminal(board_.action);
  seen.in_call = board_.depth != 0;
  seen.module_threads = board_.threads != 0;
  verdict_ = JudgeWorker(seen);
  if (judge_ != nullptr) verdict_ = judge_->Conclude(verdict_, seen.module);
  finished_ = true;
  running_.reset();
}
