// The records a worker sends its supervisor, one after another on one byte
// stream: an 8-byte header (kind, length, both little-endian 32-bit) and
// `length` bytes. Both sides are this file's; the supervisor's reader takes
// nothing on trust: an unknown kind or a length past kLongestRecord is a
// malformed stream, and nothing after it is read. Pure: no system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The call in flight and the modules' threads are not records: they are on
// the call board (call_board.h), which costs a call no system call.
enum class RecordKind : uint32_t {
  kOut = 0,      // bytes for the supervisor's stdout
  kError = 1,    // bytes for its stderr
  kEngine = 2,   // a command's own stream (the preview's frames and replies)
  kClosing = 3,  // decimal exit code the worker decided; its last record
  kAnswer = 4,   // what the worker saw, for its supervisor to judge (answer_judge.h)
};
inline constexpr uint32_t kRecordKinds = 5;
inline constexpr size_t kRecordHeaderBytes = 8;
inline constexpr uint32_t kLongestRecord = uint32_t{1} << 24;

// Header and bytes, as the worker writes them.
std::string RecordBytes(RecordKind kind, std::string_view bytes);

class RecordReader {
 public:
  enum class Next { kRecord, kMore, kMalformed };
  // Bytes as they arrive, in order.
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole record; kMore when it has not all arrived.
  Next Take(RecordKind* kind, std::string* bytes);
  // Bytes fed and not yet taken (a record cut short at the end).
  size_t Pending() const { return buffer_.size() - at_; }

 private:
  std::string buffer_;
  size_t at_ = 0;
  bool malformed_ = false;
};

// Text a worker sent for the terminal, as the supervisor prints it: valid
// UTF-8 as written, line feeds and tabs kept; every other control byte
// (escape sequences, CR, NUL, DEL) and every byte that is not part of valid
// UTF-8 spelled \xNN, so that nothing in it can move the cursor, rewrite a
// line or pass for a line of the host's own.
std::string EscapedForTerminal(std::string_view bytes);
