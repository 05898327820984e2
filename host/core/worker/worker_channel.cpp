#include "host/core/worker/worker_channel.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

#include "host/core/worker/call_board.h"
#include "host/core/worker/sandbox.h"
#include "host/core/worker/worker_records.h"

namespace {

// The worker's end of its channel; a named object, made once it is opened.
struct WorkerLink {
  HANDLE records = nullptr;
  // The system's functions, looked up once: a module that overwrites the
  // host's import table must not silence the worker's report of it.
  decltype(&WriteFile) write = nullptr;
  decltype(&ReadFile) read = nullptr;
  decltype(&SetFilePointerEx) position = nullptr;
  decltype(&SetEndOfFile) cut = nullptr;
  decltype(&Sleep) sleep = nullptr;
  decltype(&EnterCriticalSection) enter = nullptr;
  decltype(&LeaveCriticalSection) leave = nullptr;
  HANDLE requests = nullptr;
  // Threads a module started may print too (the host's line about them).
  CRITICAL_SECTION writing;
  // Requests read and not yet taken whole.
  std::string inbox;
  uint32_t threads = 0;
  // The board file, mapped whole: the call board, changed under `writing`
  // as the records are, the held text and the stray page.
  volatile unsigned char* view = nullptr;
  BoardWriter board;
  // The standard output a module finds: the board file at its stray page.
  HANDLE stray = nullptr;
  // Bytes written to the records so far, the stray bytes passed on among
  // them; and the text held in the board file, not yet among them.
  uint64_t sent = 0;
  uint32_t held_bytes = 0;
};

WorkerLink* worker_link = nullptr;

void PutWord(volatile unsigned char* at, uint32_t value) {
  *reinterpret_cast<volatile uint32_t*>(at) = value;
}

bool WriteAll(WorkerLink& link, const char* bytes, size_t size) {
  while (size != 0) {
    DWORD wrote = 0;
    if (!link.write(link.records, bytes, static_cast<DWORD>(size), &wrote, nullptr) || wrote == 0) {
      return false;
    }
    link.sent += wrote;
    bytes += wrote;
    size -= wrote;
  }
  return true;
}

// What is held goes out now, before anything written after it.
void WriteHeld(WorkerLink& link) {
  if (link.held_bytes == 0) return;
  volatile unsigned char* const held = link.view + kBoardHeldAt;
  // From the board file's page cache, as a supervisor would read it.
  WriteAll(link,
           const_cast<const char*>(reinterpret_cast<volatile char*>(held)) + kBoardHeldHeaderBytes,
           link.held_bytes);
  link.held_bytes = 0;
  PutWord(held + 8, 0);
}

// A text record held in the board file; false when it does not fit.
bool Hold(WorkerLink& link, RecordKind kind, std::string_view bytes) {
  if (kRecordHeaderBytes + bytes.size() > kBoardHeldRoom - link.held_bytes) return false;
  volatile unsigned char* const held = link.view + kBoardHeldAt;
  if (link.held_bytes == 0) {
    PutWord(held, static_cast<uint32_t>(link.sent));
    PutWord(held + 4, static_cast<uint32_t>(link.sent >> 32));
  }
  volatile unsigned char* const at = held + kBoardHeldHeaderBytes + link.held_bytes;
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<unsigned char>((static_cast<uint32_t>(kind) >> (8 * i)) & 0xFF);
    at[4 + i] = static_cast<unsigned char>((static_cast<uint32_t>(bytes.size()) >> (8 * i)) & 0xFF);
  }
  // By hand: the C runtime's memcpy is reached through the import table.
  for (size_t i = 0; i < bytes.size(); ++i) {
    at[kRecordHeaderBytes + i] = static_cast<unsigned char>(bytes[i]);
  }
  link.held_bytes += static_cast<uint32_t>(kRecordHeaderBytes + bytes.size());
  // The bytes first, then the count that takes them in.
  asm volatile("" ::: "memory");
  PutWord(held + 8, link.held_bytes);
  return true;
}

bool PlaceStray(const WorkerLink& link, uint64_t at) {
  LARGE_INTEGER place{};
  place.QuadPart = static_cast<LONGLONG>(at);
  return link.position(link.stray, place, nullptr, FILE_BEGIN) != 0;
}

// What someone else wrote to the worker's standard output since the last
// look (a module, or a thread of one), passed on among the records as it
// was written, and the stray page emptied again. True when it breaks the
// records: what the supervisor reads there is then no record. Slow; only
// when something was written there.
__attribute__((noinline)) bool PassOnStrayBytes(WorkerLink& link) {
  LARGE_INTEGER at{};
  link.position(link.stray, LARGE_INTEGER{}, &at, FILE_CURRENT);
  // Up to where the handle stands; should its writer have moved it back,
  // as far as the page is not zero.
  uint64_t end = static_cast<uint64_t>(at.QuadPart);
  if (end <= kBoardStrayAt) {
    end = kBoardStrayAt;
    for (size_t i = 0; i < kBoardStrayBytes; ++i) {
      if (link.view[kBoardStrayAt + i] != 0) end = kBoardStrayAt + i + 1;
    }
  }
  WriteHeld(link);
  RecordReader reader;
  static char piece[65536];
  for (uint64_t from = kBoardStrayAt; from < end;) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(from);
    place.OffsetHigh = static_cast<DWORD>(from >> 32);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min<uint64_t>(end - from, sizeof piece));
    if (!link.read(link.stray, piece, wanted, &got, &place) || got == 0) break;
    const std::string_view bytes(piece, got);
    reader.Feed(bytes);
    WriteAll(link, bytes.data(), bytes.size());
    from += got;
  }
  // Emptied: the page zero again, anything past the file's own size cut.
  for (size_t i = 0; i < kBoardStrayBytes; ++i) link.view[kBoardStrayAt + i] = 0;
  if (PlaceStray(link, kBoardFileBytes)) link.cut(link.stray);
  PlaceStray(link, kBoardStrayAt);
  RecordKind kind{};
  std::string record;
  RecordReader::Next next;
  while ((next = reader.Take(&kind, &record)) == RecordReader::Next::kRecord) {
  }
  return next == RecordReader::Next::kMalformed || reader.Pending() != 0;
}

// Whether anything was written to the stray page since the last look: a
// write there starts at its first byte, and bytes that are all zero are
// empty records, which say nothing. Four words read, no system call.
bool StrayBytesWritten(const WorkerLink& link) {
  const auto* words = reinterpret_cast<const volatile uint32_t*>(link.view + kBoardStrayAt);
  return (words[0] | words[1] | words[2] | words[3]) != 0;
}

// Before any record or change of the board: stray bytes passed on first,
// so that the records keep the order in which things were written. False
// when they broke the records (nothing more is written then).
bool StrayBytesPassed(WorkerLink& link) {
  return !StrayBytesWritten(link) || !PassOnStrayBytes(link);
}

// A worker whose records someone else broke waits for the supervisor to
// end it, the board left as it was when they were written, naming that
// call.
[[noreturn]] void WaitToBeEnded(const WorkerLink& link) {
  for (;;) link.sleep(1000);
}

// The link, locked, its stray bytes passed on first; null outside a
// worker. Once someone else broke the records, it never returns.
WorkerLink* Locked() {
  WorkerLink* const link = worker_link;
  if (link == nullptr) return nullptr;
  link->enter(&link->writing);
  if (!StrayBytesPassed(*link)) {
    link->leave(&link->writing);
    WaitToBeEnded(*link);
  }
  return link;
}

// One record, written without allocating and without the host's import
// table (a module may have just broken either).
void Send(RecordKind kind, std::string_view bytes) {
  WorkerLink* const link = Locked();
  if (link == nullptr) return;
  // Text is held in the board file, to go with the next other write: any
  // other record, stray bytes, the worker's wait for requests, a full
  // hold. A worker ended before it wrote it leaves it there for the
  // supervisor.
  if ((kind == RecordKind::kOut || kind == RecordKind::kError) && Hold(*link, kind, bytes)) {
    link->leave(&link->writing);
    return;
  }
  WriteHeld(*link);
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

// One change of the board, under the lock the records take too (a module's
// thread reports its start and end on its own thread).
template <class Change>
void ChangeBoard(Change change) {
  WorkerLink* const link = Locked();
  if (link == nullptr) return;
  change(link->board);
  link->leave(&link->writing);
}

HANDLE OpenBoardFile(const std::string& path) {
  return CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The board file, mapped writable and shared (the supervisor reads the
// file); null when it cannot be.
volatile unsigned char* MapBoard(const std::string& path) {
  const HANDLE file = OpenBoardFile(path);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  const HANDLE mapping =
      CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, kBoardFileBytes, nullptr);
  CloseHandle(file);
  if (mapping == nullptr) return nullptr;
  void* const view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kBoardFileBytes);
  // The view keeps the mapping.
  CloseHandle(mapping);
  return static_cast<volatile unsigned char*>(view);
}

template <class Function>
Function* SystemFunction(HMODULE kernel, const char* name) {
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(kernel, name)));
}

}  // namespace

bool OpenWorkerChannel(const std::string& word, const std::string& board) {
  if (word != kWorkerChannelWord) return false;
  static WorkerLink link;
  link.view = MapBoard(board);
  link.stray = OpenBoardFile(board);
  link.records = GetStdHandle(STD_OUTPUT_HANDLE);
  link.requests = GetStdHandle(STD_INPUT_HANDLE);
  if (link.view == nullptr || link.stray == INVALID_HANDLE_VALUE || link.records == nullptr ||
      link.records == INVALID_HANDLE_VALUE) {
    return false;
  }
  link.board = BoardWriter(link.view);
  const HMODULE kernel = GetModuleHandleA("kernel32");
  link.write = SystemFunction<decltype(WriteFile)>(kernel, "WriteFile");
  link.read = SystemFunction<decltype(ReadFile)>(kernel, "ReadFile");
  link.position = SystemFunction<decltype(SetFilePointerEx)>(kernel, "SetFilePointerEx");
  link.cut = SystemFunction<decltype(SetEndOfFile)>(kernel, "SetEndOfFile");
  link.sleep = SystemFunction<decltype(Sleep)>(kernel, "Sleep");
  link.enter = SystemFunction<decltype(EnterCriticalSection)>(kernel, "EnterCriticalSection");
  link.leave = SystemFunction<decltype(LeaveCriticalSection)>(kernel, "LeaveCriticalSection");
  if (link.write == nullptr || link.read == nullptr || link.position == nullptr ||
      link.cut == nullptr || link.sleep == nullptr || link.enter == nullptr ||
      link.leave == nullptr || !PlaceStray(link, kBoardStrayAt)) {
    return false;
  }
  // The records' handle is the worker's own from now on: whoever looks for
  // the standard output finds the stray page.
  SetStdHandle(STD_OUTPUT_HANDLE, link.stray);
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
  ChangeBoard([&](BoardWriter& board) { board.CallBegins(module, action); });
}

// The call's end is written only once what it wrote to the standard
// output is passed on: records it broke are then put down to it.
void ChannelCallEnds() {
  ChangeBoard([](BoardWriter& board) { board.CallEnds(); });
}

void ChannelModuleThreads(uint32_t running) {
  if (worker_link == nullptr || worker_link->threads == running) return;
  worker_link->threads = running;
  ChangeBoard([&](BoardWriter& board) { board.Threads(running); });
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
  // What is held goes before the worker waits on the supervisor.
  Locked();
  WriteHeld(*link);
  link->leave(&link->writing);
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
