/*
 * Carries views, log lines, actions and replies between an engine thread and a server thread, with
 * one lock around the shared state. Submit queues an action under a new ticket and sets the event,
 * TakeActions empties the queue, and Answer files the reply under that ticket for TakeAnswer to
 * collect. Views and log lines go the other way and raise a version number, which a reader
 * compares with the one it last saw. The log lives in a ring of reused slots.
 */
#include "host/preview/preview_board.h"

#include <algorithm>
#include <cstdio>

namespace {

// Lines kept for the page at first: about half a minute of the example
// panel's eleven gauges (3,600 lines a second); the page can set more.
constexpr size_t kLogKept = 100000;

class Locked {
 public:
  explicit Locked(CRITICAL_SECTION& lock) : lock_(lock) { EnterCriticalSection(&lock_); }
  ~Locked() { LeaveCriticalSection(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  CRITICAL_SECTION& lock_;
};

CRITICAL_SECTION& OutputLock() {
  static CRITICAL_SECTION lock = [] {
    CRITICAL_SECTION made;
    InitializeCriticalSection(&made);
    return made;
  }();
  return lock;
}

}  // namespace

// Text and newline go out in one write under a process-wide lock, so lines from two threads don't
// mix; the flush lets a reader on a pipe see each line at once.
void PreviewSay(const std::string& line) {
  Locked locked(OutputLock());
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

PreviewBoard::PreviewBoard() : wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), log_(kLogKept) {
  InitializeCriticalSection(&lock_);
}

PreviewBoard::~PreviewBoard() {
  CloseHandle(wake_);
  DeleteCriticalSection(&lock_);
}

void PreviewBoard::SetWaker(void (*wake)(void*), void* context) {
  Locked locked(lock_);
  wake_server_ = wake;
  wake_context_ = context;
}

// Callers release the lock first, so the woken thread can read the board without waiting for them.
// The two fields are read without the lock, so the waker has to be set before another thread
// publishes.
void PreviewBoard::WakeServer() const {
  if (wake_server_ != nullptr) wake_server_(wake_context_);
}

void PreviewBoard::Publish(PreviewView view) {
  {
    Locked locked(lock_);
    // A view with the same frame and state still replaces the old one, which keeps its update
    // number current, but the version stands still and nobody is woken.
    if (view.frame == view_.frame && view.state_json == view_.state_json) {
      view_ = std::move(view);
      return;
    }
    ++version_;
    view_ = std::move(view);
  }
  WakeServer();
}

void PreviewBoard::Log(std::vector<LogLine> lines) {
  {
    Locked locked(lock_);
    for (LogLine& line : lines) log_.Push(line);
    ++version_;
  }
  WakeServer();
}

void PreviewBoard::Say(const std::string& line) { PreviewSay(line); }

std::vector<std::pair<uint64_t, Action>> PreviewBoard::TakeActions(uint32_t milliseconds) {
  {
    Locked locked(lock_);
    if (!actions_.empty() || stopping_) return std::move(actions_);
  }
  // The event resets itself after one wait. Actions taken above without waiting leave it set, so a
  // later wait can end at once with nothing queued; callers must accept an empty list before the
  // time is up.
  WaitForSingleObject(wake_, milliseconds);
  Locked locked(lock_);
  std::vector<std::pair<uint64_t, Action>> taken = std::move(actions_);
  actions_.clear();
  return taken;
}

void PreviewBoard::Answer(uint64_t ticket, ActionReply reply) {
  {
    Locked locked(lock_);
    answers_[ticket] = std::move(reply);
  }
  WakeServer();
}

uint64_t PreviewBoard::Submit(const Action& action) {
  Locked locked(lock_);
  const uint64_t ticket = next_ticket_++;
  actions_.emplace_back(ticket, action);
  SetEvent(wake_);
  return ticket;
}

std::optional<ActionReply> PreviewBoard::TakeAnswer(uint64_t ticket) {
  Locked locked(lock_);
  const auto found = answers_.find(ticket);
  if (found == answers_.end()) return std::nullopt;
  ActionReply reply = std::move(found->second);
  answers_.erase(found);
  return reply;
}

PreviewView PreviewBoard::View(uint64_t* version) const {
  Locked locked(lock_);
  if (version != nullptr) *version = version_;
  return view_;
}

uint64_t PreviewBoard::Version() const {
  Locked locked(lock_);
  return version_;
}

uint64_t PreviewBoard::Frame() const {
  Locked locked(lock_);
  return view_.frame;
}

Picture ComposePanel(const PreviewView& view) {
  Picture panel(view.width, view.height);
  Fill(panel, view.background.red, view.background.green, view.background.blue);
  for (const PreviewTile& tile : view.tiles) {
    if (!tile.picture) continue;
    const Picture& picture = *tile.picture;
    for (int32_t y = 0; y < picture.height; ++y) {
      const int32_t py = tile.y + y;
      if (py < 0 || py >= panel.height) continue;
      for (int32_t x = 0; x < picture.width; ++x) {
        // Tiles may hang over the edge: with tile.x = -5, columns 0 to 4 are skipped and column 5
        // lands at 0. Three bytes per pixel replace what is there, without blending.
        const int32_t px = tile.x + x;
        if (px < 0 || px >= panel.width) continue;
        std::copy_n(picture.At(x, y), 3, panel.At(px, py));
      }
    }
  }
  return panel;
}

std::vector<LogLine> PreviewBoard::LogSince(uint64_t since, size_t most, uint64_t* dropped) const {
  Locked locked(lock_);
  std::vector<LogLine> lines;
  *dropped = 0;
  if (log_.empty() || log_.Sequence(log_.size() - 1) < since) return lines;
  const uint64_t first_kept = log_.Sequence(0);
  const uint64_t last_kept = log_.Sequence(log_.size() - 1);
  // Positions are worked out from sequence numbers, which must be consecutive. With 101 to 200
  // kept, since 50 and most 30, `from` moves from 101 to 171, dropped is 171 - 50 = 121, and the
  // loop copies positions 70 to 99.
  uint64_t from = std::max(since, first_kept);
  const uint64_t available = last_kept - from + 1;
  if (available > most) from = last_kept - most + 1;
  *dropped = from - std::max<uint64_t>(since, 1);
  for (size_t i = from - first_kept; i < log_.size(); ++i) lines.push_back(log_[i]);
  return lines;
}

std::vector<LogLine> PreviewBoard::LogMatching(std::string_view text, size_t most,
                                               uint64_t* matched) const {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  std::string wanted(text);
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), lower);
  Locked locked(lock_);
  std::vector<LogLine> lines;
  *matched = 0;
  // Runs from the newest line back, so the first `most` hits are the newest; counting goes on past
  // them, and the reverse below puts the oldest first again.
  for (size_t i = log_.size(); i-- > 0;) {
    if (!log_.Holds(i, wanted)) continue;
    ++*matched;
    if (lines.size() < most) lines.push_back(log_[i]);
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

size_t PreviewBoard::LogKept() const {
  Locked locked(lock_);
  return log_.capacity();
}

void PreviewBoard::SetLogKept(size_t lines) {
  Locked locked(lock_);
  log_.SetCapacity(lines);
  ++version_;
}

std::pair<uint64_t, uint64_t> PreviewBoard::LogRange() const {
  Locked locked(lock_);
  if (log_.empty()) return {0, 0};
  return {log_.Sequence(0), log_.Sequence(log_.size() - 1)};
}

void LogRing::Push(const LogLine& line) {
  if (slots_.empty()) slots_.resize(capacity_);
  // In a full ring this is the oldest slot: with 4 slots, start 1 and size 4, (1 + 4) % 4 = 1 is
  // overwritten and start becomes 2.
  Slot& slot = slots_[(start_ + size_) % slots_.size()];
  if (size_ < slots_.size()) {
    ++size_;
  } else {
    start_ = (start_ + 1) % slots_.size();
  }
  slot.sequence = line.sequence;
  slot.update = line.update;
  slot.length = static_cast<uint32_t>(line.text.size());
  const size_t inline_part = std::min(line.text.size(), kSlotText);
  std::copy_n(line.text.data(), inline_part, slot.text);
  if (line.text.size() > kSlotText) {
    slot.more.assign(line.text, kSlotText);
  } else if (!slot.more.empty()) {
    // Reading a slot appends `more` unconditionally, so the rest of a longer earlier line must go;
    // the swap also gives its memory back.
    std::string().swap(slot.more);
  }
}

LogLine LogRing::operator[](size_t i) const {
  const Slot& slot = At(i);
  std::string text(slot.text, std::min<size_t>(slot.length, kSlotText));
  text += slot.more;
  return {.sequence = slot.sequence, .update = slot.update, .text = std::move(text)};
}

bool LogRing::Holds(size_t i, std::string_view folded) const {
  const Slot& slot = At(i);
  if (folded.empty()) return true;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  const size_t length = slot.length;
  const auto byte = [&](size_t at) {
    return at < kSlotText ? slot.text[at] : slot.more[at - kSlotText];
  };
  for (size_t at = 0; at + folded.size() <= length; ++at) {
    size_t k = 0;
    while (k < folded.size() && lower(byte(at + k)) == folded[k]) ++k;
    if (k == folded.size()) return true;
  }
  return false;
}

void LogRing::SetCapacity(size_t capacity) {
  std::vector<LogLine> kept;
  const size_t keep = std::min(size_, capacity);
  kept.reserve(keep);
  // Lines are copied out before the slots are freed, and capacity_ is set before they are pushed
  // back, since the first Push allocates the block from it.
  for (size_t i = size_ - keep; i < size_; ++i) kept.push_back((*this)[i]);
  slots_.clear();
  slots_.shrink_to_fit();
  start_ = size_ = 0;
  capacity_ = capacity;
  for (const LogLine& line : kept) Push(line);
}

void PreviewBoard::Stop() {
  Locked locked(lock_);
  stopping_ = true;
  SetEvent(wake_);
}

bool PreviewBoard::Stopping() const {
  Locked locked(lock_);
  return stopping_;
}
