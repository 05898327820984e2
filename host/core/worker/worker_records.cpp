/*
 * Frames records for the worker's byte stream, takes them apart again on the other side, and makes
 * their text fit to print. The reader gathers bytes in a buffer with a position `at_` in front of
 * the first untaken byte, so a record may arrive in pieces of whatever size. Escaping is a
 * separate step that works on text already taken out of its record.
 */
#include "host/core/worker/worker_records.h"

#include <cstring>

namespace {

void PutWord(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Goes from the highest byte down, so the result does not depend on the machine's byte order: 05
// 01 00 00 gives 0x105, or 261.
uint32_t Word(const char* bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
  return value;
}

}  // namespace

// No length is checked here: bytes longer than kLongestRecord would make a record that Take
// refuses.
std::string RecordBytes(RecordKind kind, std::string_view bytes) {
  std::string out;
  out.reserve(kRecordHeaderBytes + bytes.size());
  PutWord(out, static_cast<uint32_t>(kind));
  PutWord(out, static_cast<uint32_t>(bytes.size()));
  out.append(bytes);
  return out;
}

RecordReader::Next RecordReader::Take(RecordKind* kind, std::string* bytes) {
  // Once malformed, always malformed: without a trustworthy length there is no telling where the
  // next record begins.
  if (malformed_) return Next::kMalformed;
  if (buffer_.size() - at_ < kRecordHeaderBytes) return Next::kMore;
  const uint32_t raw_kind = Word(buffer_.data() + at_);
  const uint32_t length = Word(buffer_.data() + at_ + 4);
  // Judged on the header alone, before waiting for the body, so a huge claimed length cannot make
  // the buffer grow toward it.
  if (raw_kind >= kRecordKinds || length > kLongestRecord) {
    malformed_ = true;
    return Next::kMalformed;
  }
  // `at_` has not moved, so the next call reads the same header again once more bytes are fed.
  if (buffer_.size() - at_ - kRecordHeaderBytes < length) return Next::kMore;
  *kind = static_cast<RecordKind>(raw_kind);
  bytes->assign(buffer_, at_ + kRecordHeaderBytes, length);
  at_ += kRecordHeaderBytes + length;
  // Taken bytes are let go of now and then, not at every record.
  if (at_ > (size_t{1} << 16) && at_ * 2 > buffer_.size()) {
    // Erasing moves the remaining bytes to the front; waiting until the taken part is over 64 KiB
    // and more than half the buffer keeps that move smaller than what it frees.
    buffer_.erase(0, at_);
    at_ = 0;
  }
  return Next::kRecord;
}

namespace {

// The length of the valid UTF-8 sequence at `at` (2 to 4), or 0.
size_t Utf8Length(std::string_view bytes, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint32_t lowest = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() - at < length) return 0;
  // The mask strips the length bits from the lead byte. E2 82 AC: E2 & 0F is 2, then 0x82, then
  // 0x20AC.
  uint32_t point = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  // Refuses overlong forms (E0 80 80 would spell 0), surrogates and points past the end of
  // Unicode.
  if (point < lowest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  // C1 controls are controls too.
  if (point >= 0x80 && point < 0xA0) return 0;
  return length;
}

}  // namespace

std::string EscapedForTerminal(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<uint8_t>(bytes[at]);
    if ((byte >= 0x20 && byte < 0x7F) || byte == '\n' || byte == '\t') {
      out += static_cast<char>(byte);
      ++at;
      continue;
    }
    // When no valid sequence starts here, just this one byte is escaped and the scan resumes at
    // the next: C2 9B, a C1 control, comes out as \xC2\x9B.
    if (const size_t length = byte >= 0x80 ? Utf8Length(bytes, at) : 0; length != 0) {
      out.append(bytes.substr(at, length));
      at += length;
      continue;
    }
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
    ++at;
  }
  return out;
}
