#include "host/core/worker/worker_channel.h"

#include <windows.h>

#include <cstring>

#include "host/core/worker/worker_records.h"

namespace {

// The worker's end of its channel; a named object, made once it is opened.
struct WorkerLink {
  HANDLE records = nullptr;
  // The system's WriteFile, looked up once: a module that overwrites the
  // host's import table must not silence the worker's report of it.
  decltype(&WriteFile) write = nullptr;
  decltype(&EnterCriticalSection) enter = nullptr;
  decltype(&LeaveCriticalSection) leave = nullptr;
  HANDLE requests = nullptr;
  // Threads a module started may print too (the host's line about them).
  CRITICAL_SECTION writing;
  // Requests read and not yet taken whole.
  std::string inbox;
  uint32_t threads = 0;
};

WorkerLink* worker_link = nullptr;

bool WriteAll(const WorkerLink& link, const char* bytes, size_t size) {
  while (size != 0) {
    DWORD wrote = 0;
    if (!link.write(link.records, bytes, static_cast<DWORD>(size), &wrote, nullptr) || wrote == 0) {
      return false;
    }
    bytes += wrote;
    size -= wrote;
  }
  return true;
}

// One record, written without allocating and without the host's import
// table (a module may have just broken either).
void Send(RecordKind kind, std::string_view bytes) {
  WorkerLink* const link = worker_link;
  if (link == nullptr) return;
  link->enter(&link->writing);
  // A record longer than the supervisor takes goes as several.
  do {
    const std::string_view part = bytes.substr(0, kLongestRecord);
    char small[4096 + kRecordHeaderBytes];
    const auto put = [&](size_t at, uint32_t value) {
      for (int i = 0; i < 4; ++i) small[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(0, static_cast<uint32_t>(kind));
    put(4, static_cast<uint32_t>(part.size()));
    if (part.size() <= 4096) {
      // By hand: the C runtime's memcpy is reached through the import table.
      for (size_t i = 0; i < part.size(); ++i) small[kRecordHeaderBytes + i] = part[i];
      WriteAll(*link, small, kRecordHeaderBytes + part.size());
    } else if (WriteAll(*link, small, kRecordHeaderBytes)) {
      WriteAll(*link, part.data(), part.size());
    }
    bytes.remove_prefix(part.size());
  } while (!bytes.empty());
  link->leave(&link->writing);
}

}  // namespace

bool OpenWorkerChannel(const std::string& word) {
  if (word != kWorkerChannelWord) return false;
  static WorkerLink link;
  link.records = GetStdHandle(STD_OUTPUT_HANDLE);
  link.requests = GetStdHandle(STD_INPUT_HANDLE);
  if (link.records == nullptr || link.records == INVALID_HANDLE_VALUE) return false;
  const HMODULE kernel = GetModuleHandleA("kernel32");
  link.write = reinterpret_cast<decltype(&WriteFile)>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "WriteFile")));
  link.enter = reinterpret_cast<decltype(&EnterCriticalSection)>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "EnterCriticalSection")));
  link.leave = reinterpret_cast<decltype(&LeaveCriticalSection)>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "LeaveCriticalSection")));
  if (link.write == nullptr || link.enter == nullptr || link.leave == nullptr) return false;
  InitializeCriticalSection(&link.writing);
  worker_link = &link;
  // What the session reports goes into the channel from now on.
  InstallSessionReports({.write = ChannelWrite,
                         .call_begins = ChannelCallBegins,
                         .call_ends = ChannelCallEnds,
                         .module_threads = ChannelModuleThreads,
                         .verdict = ChannelVerdict,
                         .answer = ChannelAnswer});
  return true;
}

bool InWorker() { return worker_link != nullptr; }

bool ChannelWrite(OutputStream stream, std::string_view bytes) {
  if (worker_link == nullptr) return false;
  Send(static_cast<RecordKind>(stream), bytes);
  return true;
}

void ChannelCallBegins(const std::string& module, const std::string& action) {
  std::string bytes = module;
  bytes += '\0';
  bytes += action;
  Send(RecordKind::kCallBegins, bytes);
}

void ChannelCallEnds() { Send(RecordKind::kCallEnds, ""); }

void ChannelModuleThreads(uint32_t running) {
  if (worker_link == nullptr || worker_link->threads == running) return;
  worker_link->threads = running;
  Send(RecordKind::kThreads, std::to_string(running));
}

void ChannelVerdict(int code) { Send(RecordKind::kClosing, std::to_string(code)); }

bool ChannelAnswer(std::string_view packed) {
  if (worker_link == nullptr) return false;
  Send(RecordKind::kAnswer, packed);
  return true;
}

bool ChannelTakeMessage(std::string* message) {
  WorkerLink* const link = worker_link;
  if (link == nullptr || link->requests == nullptr || link->requests == INVALID_HANDLE_VALUE) {
    return false;
  }
  // The requests are a file the supervisor appends to: read what is new.
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(link->requests, buffer, sizeof buffer, &got, nullptr) && got != 0) {
    link->inbox.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  if (link->inbox.size() < 4) return false;
  uint32_t length = 0;
  std::memcpy(&length, link->inbox.data(), 4);
  if (link->inbox.size() - 4 < length) return false;
  message->assign(link->inbox, 4, length);
  link->inbox.erase(0, 4 + length);
  return true;
}
