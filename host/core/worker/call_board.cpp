/*
 * Both ends of a lock-free handover through shared bytes. Each public BoardWriter method puts its
 * stores between Open() and Whole(), which raise the first word by two in all. The reader copies
 * the bytes, reads that word again and passes both to ReadBoard, which rejects a copy the writer
 * was changing meanwhile. ReadHeldHeader and HeldFrom do the like for the held text: one checks
 * its header, the other finds which bytes are new.
 */
#include "host/core/worker/call_board.h"

namespace {

void PutWord(volatile unsigned char* at, uint32_t value) {
  // One aligned store: the reader never sees half a word.
  *reinterpret_cast<volatile uint32_t*>(at) = value;
}

// Cut at the field's room, NUL-terminated. By hand: the C runtime's memcpy
// is reached through the import table.
void PutName(volatile unsigned char* at, size_t room, std::string_view name) {
  // One byte is kept for the NUL, so a 1024-byte name in a room of 1024 keeps 1023.
  const size_t length = name.size() < room ? name.size() : room - 1;
  for (size_t i = 0; i < length; ++i) at[i] = static_cast<unsigned char>(name[i]);
  at[length] = 0;
}

// The compiler keeps the board's stores in program order (they are
// volatile); x86 keeps them so for every other processor.
void Fence() { asm volatile("" ::: "memory"); }

// Lowest byte first: 2C 01 00 00 gives 300. The caller must know that four bytes are there, since
// the indexing checks nothing.
uint32_t Word(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  }
  return value;
}

// The NUL-terminated name in the field at `at`; false when it has no NUL.
bool Name(std::string_view bytes, size_t at, size_t room, std::string* name) {
  const std::string_view field = bytes.substr(at, room);
  const size_t end = field.find('\0');
  if (end == std::string_view::npos) return false;
  name->assign(field.substr(0, end));
  return true;
}

}  // namespace

void BoardWriter::Open() {
  sequence_ += 1;
  PutWord(board_, sequence_);
  Fence();
}

void BoardWriter::Whole() {
  Fence();
  sequence_ += 1;
  PutWord(board_, sequence_);
}

void BoardWriter::CallBegins(std::string_view module, std::string_view action) {
  if (board_ == nullptr) return;
  Open();
  PutWord(board_ + 4, ++calls_);
  PutWord(board_ + 8, ++depth_);
  PutName(board_ + kBoardModuleAt, kBoardModuleBytes, module);
  PutName(board_ + kBoardActionAt, kBoardActionBytes, action);
  Whole();
}

void BoardWriter::CallEnds() {
  if (board_ == nullptr) return;
  Open();
  // An end without a begin leaves the depth at 0; wrapped to 0xFFFFFFFF it would be past
  // kBoardDeepest and ReadBoard would refuse the board.
  if (depth_ != 0) --depth_;
  PutWord(board_ + 4, ++calls_);
  PutWord(board_ + 8, depth_);
  Whole();
}

void BoardWriter::Threads(uint32_t running) {
  if (board_ == nullptr) return;
  Open();
  PutWord(board_ + 12, running);
  Whole();
}

uint32_t BoardSequence(std::string_view bytes) { return bytes.size() < 4 ? 0 : Word(bytes, 0); }

BoardReading ReadBoard(std::string_view bytes, uint32_t sequence_after) {
  BoardReading reading;
  const auto malformed = [&](const char* why) {
    reading.kind = BoardReading::Kind::kMalformed;
    reading.why = why;
    return reading;
  };
  if (bytes.size() < kBoardBytes) return malformed("the board is cut short");
  reading.sequence = Word(bytes, 0);
  // Tested before the other fields are judged, because a copy that mixes two changes could look
  // malformed when it only needs reading again. A sequence of 6 before and 8 after means a whole
  // change went by.
  if ((reading.sequence & 1) != 0 || reading.sequence != sequence_after) {
    reading.kind = BoardReading::Kind::kTorn;
    return reading;
  }
  reading.calls = Word(bytes, 4);
  reading.depth = Word(bytes, 8);
  reading.threads = Word(bytes, 12);
  if (reading.depth > kBoardDeepest) return malformed("calls nested deeper than any worker's");
  if (!Name(bytes, kBoardModuleAt, kBoardModuleBytes, &reading.module)) {
    return malformed("the module's name has no end");
  }
  if (!Name(bytes, kBoardActionAt, kBoardActionBytes, &reading.action)) {
    return malformed("the action has no end");
  }
  if (reading.depth != 0 && reading.module.empty()) {
    return malformed("a call in flight into no module");
  }
  reading.kind = BoardReading::Kind::kWhole;
  return reading;
}

bool ReadHeldHeader(std::string_view header, HeldText* held) {
  if (header.size() < kBoardHeldHeaderBytes) return false;
  held->offset = Word(header, 0) | (uint64_t{Word(header, 4)} << 32);
  held->count = Word(header, 8);
  return held->count <= kBoardHeldRoom;
}

bool HeldFrom(const HeldText& held, uint64_t taken, uint32_t* from) {
  *from = held.count;
  // Checked before the offset, which matters only while something is held.
  if (held.count == 0) return true;
  if (held.offset > taken) return false;
  // With offset 1000 and count 300, taken 1100 gives from = 100; taken 1300 or more leaves from at
  // 300, nothing new. The difference is below a 32-bit count here, so the cast loses nothing.
  if (taken - held.offset < held.count) *from = static_cast<uint32_t>(taken - held.offset);
  return true;
}
