// The call board: where a worker shows its supervisor the call in flight,
// in a small file the worker maps and the supervisor reads (the worker's
// folder's `board`, next to its records). The worker writes it at every
// call's begin and end, with no system call; the supervisor reads it at
// every pump (worker_client.h).
//
// Layout, little-endian, kBoardBytes in all:
//   0      sequence: bumped before and after every change, so odd while the
//          worker writes and even once the board is whole again; any change
//          is a sign of life
//   4      calls: bumped at every call's begin and at its end; a change is
//          a sign of progress of the calls themselves
//   8      depth: calls into modules in flight (nested calls count each)
//   12     threads: the modules' threads still running
//   16     the module last called, its path, NUL-terminated, at most
//          kBoardModuleBytes with the NUL (longer is cut there)
//   16+kBoardModuleBytes   the action of that call ("service 6 (preupdate)
//          at scenario line 4"), likewise within kBoardActionBytes
// A call's end lowers the depth and leaves the names: between calls they
// say who was called last.
//
// Everything on the board is the worker's claim; a module can write it as
// it likes. The reader takes nothing on trust: a board cut short, a depth
// past kBoardDeepest, a call in flight without a module, a name without
// its NUL is malformed. Pure: no system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr size_t kBoardModuleBytes = 2048;
inline constexpr size_t kBoardActionBytes = 1024;
inline constexpr size_t kBoardModuleAt = 16;
inline constexpr size_t kBoardActionAt = kBoardModuleAt + kBoardModuleBytes;
inline constexpr size_t kBoardBytes = kBoardActionAt + kBoardActionBytes;
// The board file: the board in its first page, then the held text, then
// the stray page, last so that what is written past it grows the file.
//
// The held text: text records the worker made and has not yet written to
// its records, there so that they outlive a worker that is ended before it
// writes them (a system call for each line would cost a `run` of a traced
// module a third of its time). Header: the offset in the records stream
// the held bytes follow (64-bit) and their count (32-bit), then the bytes.
// The worker writes bytes before the count that takes them in, and sets
// the count to zero before it moves the offset.
//
// The stray page: what anyone but the worker writes to the worker's
// standard output lands there (the handle a module finds there leads to
// it); the worker passes it on among its records, in the order things were
// written, before its next record or change of the board
// (worker_channel.cpp). So a call's end is on the board only once what the
// call wrote there is among the records, and records a module broke name
// the call that broke them. Bytes past the file's size are stray bytes not
// yet passed on.
inline constexpr size_t kBoardHeldAt = 4096;
inline constexpr size_t kBoardHeldHeaderBytes = 16;
inline constexpr size_t kBoardHeldRoom = 65536 - kBoardHeldHeaderBytes;
inline constexpr size_t kBoardStrayAt = kBoardHeldAt + kBoardHeldHeaderBytes + kBoardHeldRoom;
inline constexpr size_t kBoardStrayBytes = 4096;
inline constexpr size_t kBoardFileBytes = kBoardStrayAt + kBoardStrayBytes;
static_assert(kBoardBytes <= kBoardHeldAt);
// Calls nest only when a module's code reaches the host; no honest worker
// is this deep.
inline constexpr uint32_t kBoardDeepest = 64;

// The worker's side, on its mapping of the board (volatile: another process
// reads it). The writer keeps its own sequence and depth and never reads
// the board back, so that whatever a module wrote there is overwritten
// whole at the next change. One change at a time: the caller holds a lock.
// No allocation and no C runtime call (a module may have broken either).
class BoardWriter {
 public:
  explicit BoardWriter(volatile unsigned char* board = nullptr) : board_(board) {}
  void CallBegins(std::string_view module, std::string_view action);
  void CallEnds();
  void Threads(uint32_t running);

 private:
  // Marks the board odd, for the change that follows; Whole() ends it.
  void Open();
  void Whole();

  volatile unsigned char* board_;
  uint32_t sequence_ = 0;
  uint32_t calls_ = 0;
  uint32_t depth_ = 0;
};

// What the supervisor makes of one reading of the board.
struct BoardReading {
  enum class Kind {
    kWhole,      // a state the worker could have left
    kTorn,       // read while the worker wrote it: read again
    kMalformed,  // no state an honest worker leaves
  };
  Kind kind = Kind::kMalformed;
  uint32_t sequence = 0;
  uint32_t calls = 0;
  uint32_t depth = 0;
  uint32_t threads = 0;
  // As written: escape before showing.
  std::string module;
  std::string action;
  // For kMalformed: what is wrong, for a developer's eye.
  const char* why = "";
};

// `bytes`: the board as read in one piece; `sequence_after`: its sequence
// read again after it. Torn when the sequence is odd or moved meanwhile.
BoardReading ReadBoard(std::string_view bytes, uint32_t sequence_after);
// The sequence word at the board's start of `bytes` (at least 4 of them).
uint32_t BoardSequence(std::string_view bytes);

// The held text's header as read: where its bytes follow in the records
// stream, and how many there are. False when it holds no state a worker
// leaves (cut short, a count past the room).
struct HeldText {
  uint64_t offset = 0;
  uint32_t count = 0;
};
bool ReadHeldHeader(std::string_view header, HeldText* held);
// Of held text `held`, the bytes past `taken` bytes of the records stream
// (those the supervisor has): [from, count) of the held bytes, from = count
// when it has them all. False when the held text starts past `taken`: the
// records file has bytes not yet read before it.
bool HeldFrom(const HeldText& held, uint64_t taken, uint32_t* from);
