#include "host/core/worker/worker_channel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The worker's view of its block; null outside a worker.
ChannelBlock* worker_block = nullptr;
// Threads a module started may print too (the host's line about them).
CRITICAL_SECTION writing;

// The stores before it are seen before the stores after it, by the other
// process too (x86 keeps stores in order; this keeps the compiler from
// moving them).
inline void Publish() { asm volatile("" ::: "memory"); }

void CopyIn(ChannelBlock* block, uint32_t at, const void* bytes, uint32_t size) {
  const uint32_t offset = at % kChannelRingBytes;
  const uint32_t first = std::min(size, kChannelRingBytes - offset);
  std::memcpy(block->ring + offset, bytes, first);
  std::memcpy(block->ring, static_cast<const uint8_t*>(bytes) + first, size - first);
}

void CopyOut(const ChannelBlock* block, uint32_t at, void* bytes, uint32_t size) {
  const uint32_t offset = at % kChannelRingBytes;
  const uint32_t first = std::min(size, kChannelRingBytes - offset);
  std::memcpy(bytes, block->ring + offset, first);
  std::memcpy(static_cast<uint8_t*>(bytes) + first, block->ring, size - first);
}

void InboxCopy(uint8_t* inbox, uint32_t at, const void* bytes, uint32_t size, bool in) {
  const uint32_t offset = at % kChannelInboxBytes;
  const uint32_t first = std::min(size, kChannelInboxBytes - offset);
  auto* outside = static_cast<uint8_t*>(const_cast<void*>(bytes));
  if (in) {
    std::memcpy(inbox + offset, outside, first);
    std::memcpy(inbox, outside + first, size - first);
  } else {
    std::memcpy(outside, inbox + offset, first);
    std::memcpy(outside + first, inbox, size - first);
  }
}

void CopyText(char* destination, const std::string& text) {
  const size_t size = std::min(text.size(), kChannelTextBytes - 1);
  std::memcpy(destination, text.data(), size);
  destination[size] = '\0';
}

}  // namespace

bool OpenWorkerChannel(const std::string& handle_text) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(handle_text.c_str(), &end, 16);
  if (handle_text.empty() || end == nullptr || *end != '\0') return false;
  const auto mapping = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ChannelBlock));
  if (view == nullptr) return false;
  InitializeCriticalSection(&writing);
  worker_block = static_cast<ChannelBlock*>(view);
  // What the session reports goes into the channel from now on.
  InstallSessionReports({.write = ChannelWrite,
                         .call_begins = ChannelCallBegins,
                         .call_ends = ChannelCallEnds,
                         .module_threads = ChannelModuleThreads,
                         .verdict = ChannelVerdict});
  return true;
}

bool InWorker() { return worker_block != nullptr; }

bool ChannelWrite(OutputStream stream, std::string_view bytes) {
  ChannelBlock* const block = worker_block;
  if (block == nullptr) return false;
  // A record longer than the ring goes as several.
  constexpr size_t kLongest = kChannelRingBytes / 2;
  EnterCriticalSection(&writing);
  while (true) {
    const auto size = static_cast<uint32_t>(std::min(bytes.size(), kLongest));
    while (kChannelRingBytes - (block->written - block->drained) < size + 4) Sleep(1);
    const uint32_t header = size | (static_cast<uint32_t>(stream) << 30);
    const uint32_t at = block->written;
    CopyIn(block, at, &header, 4);
    CopyIn(block, at + 4, bytes.data(), size);
    Publish();
    block->written = at + 4 + size;
    bytes.remove_prefix(size);
    if (bytes.empty()) break;
  }
  LeaveCriticalSection(&writing);
  return true;
}

void ChannelCallBegins(const std::string& module, const std::string& action) {
  ChannelBlock* const block = worker_block;
  if (block == nullptr) return;
  block->action_version = block->action_version + 1;
  Publish();
  CopyText(block->action_module, module);
  CopyText(block->action, action);
  Publish();
  block->action_version = block->action_version + 1;
  block->call_depth = block->call_depth + 1;
  block->call_sequence = block->call_sequence + 1;
}

void ChannelCallEnds() {
  ChannelBlock* const block = worker_block;
  if (block == nullptr) return;
  block->call_depth = block->call_depth - 1;
  block->call_sequence = block->call_sequence + 1;
}

void ChannelModuleThreads(uint32_t running) {
  if (worker_block != nullptr) worker_block->module_threads = running;
}

void ChannelVerdict(int code) {
  ChannelBlock* const block = worker_block;
  if (block == nullptr) return;
  block->verdict = code;
  Publish();
  block->verdict_sent = 1;
}

bool ChannelTakeMessage(std::string* message) {
  ChannelBlock* const block = worker_block;
  if (block == nullptr) return false;
  const uint32_t drained = block->inbox_drained;
  const uint32_t written = block->inbox_written;
  if (written - drained < 4 || written - drained > kChannelInboxBytes) return false;
  Publish();
  uint32_t length = 0;
  InboxCopy(block->inbox, drained, &length, 4, false);
  if (length > written - drained - 4) return false;
  message->resize(length);
  InboxCopy(block->inbox, drained + 4, message->data(), length, false);
  Publish();
  block->inbox_drained = drained + 4 + length;
  return true;
}

WorkerChannel::WorkerChannel() {
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                sizeof(ChannelBlock), nullptr);
  if (mapping_ == nullptr) return;
  block_ = static_cast<ChannelBlock*>(
      MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(ChannelBlock)));
}

WorkerChannel::~WorkerChannel() {
  if (block_ != nullptr) UnmapViewOfFile(block_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
}

std::string WorkerChannel::HandleText() const {
  char text[16];
  std::snprintf(text, sizeof text, "%lX",
                static_cast<unsigned long>(reinterpret_cast<uintptr_t>(mapping_)));
  return text;
}

bool WorkerChannel::TakeRecord(OutputStream* stream) {
  const uint32_t drained = block_->drained;
  const uint32_t written = block_->written;
  if (written - drained < 4 || written - drained > kChannelRingBytes) return false;
  Publish();
  uint32_t header = 0;
  CopyOut(block_, drained, &header, 4);
  const uint32_t length = header & 0x3FFFFFFF;
  if (length > written - drained - 4) return false;
  record_.resize(length);
  CopyOut(block_, drained + 4, record_.data(), length);
  block_->drained = drained + 4 + length;
  *stream = static_cast<OutputStream>(std::min<uint32_t>(header >> 30, 2));
  return true;
}

void WorkerChannel::Action(std::string* module, std::string* action) const {
  char module_text[kChannelTextBytes];
  char action_text[kChannelTextBytes];
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint32_t before = block_->action_version;
    std::memcpy(module_text, block_->action_module, kChannelTextBytes);
    std::memcpy(action_text, block_->action, kChannelTextBytes);
    if ((before & 1) == 0 && block_->action_version == before) break;
    Sleep(0);
  }
  module_text[kChannelTextBytes - 1] = '\0';
  action_text[kChannelTextBytes - 1] = '\0';
  *module = module_text;
  *action = action_text;
}

bool WorkerChannel::Send(std::string_view message) {
  const auto size = static_cast<uint32_t>(message.size());
  const uint32_t at = block_->inbox_written;
  if (size + 4 > kChannelInboxBytes - (at - block_->inbox_drained)) return false;
  InboxCopy(block_->inbox, at, &size, 4, true);
  InboxCopy(block_->inbox, at + 4, message.data(), size, true);
  Publish();
  block_->inbox_written = at + 4 + size;
  return true;
}
