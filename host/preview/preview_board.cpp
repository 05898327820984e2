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

void PreviewSay(const std::string& line) {
  Locked locked(OutputLock());
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

PreviewBoard::PreviewBoard()
    : wake_(CreateEventA(nullptr, FALSE, FALSE, nullptr)), log_kept_(kLogKept) {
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

void PreviewBoard::WakeServer() const {
  if (wake_server_ != nullptr) wake_server_(wake_context_);
}

void PreviewBoard::Publish(PreviewView view) {
  {
    Locked locked(lock_);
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
    for (LogLine& line : lines) log_.push_back(std::move(line));
    while (log_.size() > log_kept_) log_.pop_front();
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
  if (log_.empty() || log_.back().sequence < since) return lines;
  const uint64_t first_kept = log_.front().sequence;
  uint64_t from = std::max(since, first_kept);
  const uint64_t available = log_.back().sequence - from + 1;
  if (available > most) from = log_.back().sequence - most + 1;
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
  std::string folded;
  for (auto line = log_.rbegin(); line != log_.rend(); ++line) {
    folded.assign(line->text);
    std::transform(folded.begin(), folded.end(), folded.begin(), lower);
    if (folded.find(wanted) == std::string::npos) continue;
    ++*matched;
    if (lines.size() < most) lines.push_back(*line);
  }
  std::reverse(lines.begin(), lines.end());
  return lines;
}

size_t PreviewBoard::LogKept() const {
  Locked locked(lock_);
  return log_kept_;
}

void PreviewBoard::SetLogKept(size_t lines) {
  Locked locked(lock_);
  log_kept_ = lines;
  while (log_.size() > log_kept_) log_.pop_front();
  ++version_;
}

std::pair<uint64_t, uint64_t> PreviewBoard::LogRange() const {
  Locked locked(lock_);
  if (log_.empty()) return {0, 0};
  return {log_.front().sequence, log_.back().sequence};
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
