/*
 * Turns a complete request into a reply, or into a parked record that is tried again later. Handle
 * carries out the step Decide picked: an action gets a ticket from the board, and a wait for a
 * view or frame keeps the number the client already has. Resume checks the board when called and
 * sets the wait to kNone once it has a reply. The private methods build the replies for views,
 * pages and the panel's picture.
 */
#include "host/preview/preview_handler.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "host/preview/frame_png.h"
#include "host/preview/json.h"
#include "host/preview/page_files.h"

namespace {

// A search gives at most this many of the lines it matches, the newest.
constexpr size_t kLinesMatched = 5000;

}  // namespace

Handled PreviewHandler::Handle(Request request, Parked& parked) {
  Step step = Decide(request, site_);
  Handled handled;
  handled.said = std::move(step.said);
  switch (step.kind) {
    case Step::Kind::kRefuse:
      handled.refused = true;
      handled.reply = std::move(step.reply);
      break;
    case Step::Kind::kReply:
      handled.reply = std::move(step.reply);
      break;
    case Step::Kind::kPage:
      handled.reply = PageReply(request.path);
      break;
    case Step::Kind::kKeepLog:
      board_.SetLogKept(step.log_kept);
      handled.reply = JsonReply(200, JsonText({{"log_kept", step.log_kept}}));
      break;
    case Step::Kind::kAct:
      parked = Parked{.wait = Wait::kAnswer,
                      .ticket = board_.Submit(step.action),
                      .request = std::move(request)};
      break;
    case Step::Kind::kView:
      if (step.wait == Wait::kNone) {
        handled.reply = ViewReply(request.path, step.log_since, request);
        break;
      }
      parked = Parked{.wait = step.wait,
                      .after = step.after,
                      .log_since = step.log_since,
                      .waits = step.waits,
                      .request = std::move(request)};
      break;
  }
  return handled;
}

std::optional<Reply> PreviewHandler::Resume(Parked& parked, bool timed_out) {
  switch (parked.wait) {
    case Wait::kNone:
      return std::nullopt;
    case Wait::kAnswer: {
      // The answer is looked for before the timeout counts, so one that is there at the deadline
      // is still delivered, as 200 when done and 400 when not.
      auto answer = board_.TakeAnswer(parked.ticket);
      if (!answer) {
        if (!timed_out) return std::nullopt;
        parked.wait = Wait::kNone;
        return ErrorReply(503, "the engine did not answer in time");
      }
      parked.wait = Wait::kNone;
      return JsonReply(answer->done ? 200 : 400, answer->json);
    }
    case Wait::kView: {
      if (board_.Version() <= parked.after && !timed_out) return std::nullopt;
      parked.wait = Wait::kNone;
      return ViewReply("/api/state", parked.log_since, parked.request);
    }
    case Wait::kTiles:
    case Wait::kPanel: {
      // Frame() is checked first because View() copies the whole view. On a timeout the current
      // view goes out even if its frame isn't newer, and the headers take their numbers from that
      // copy, as the board may have moved on.
      if (board_.Frame() <= parked.after && !timed_out) return std::nullopt;
      const PreviewView view = board_.View();
      const Wait wait = parked.wait;
      parked.wait = Wait::kNone;
      Reply reply = wait == Wait::kTiles ? TilesReply(view, parked.after) : PanelReply(view);
      reply.headers.emplace_back("X-Frame", std::to_string(view.frame));
      reply.headers.emplace_back("X-Update", std::to_string(view.update));
      return reply;
    }
  }
  return std::nullopt;
}

// The panel's picture, encoded once per frame however many ask.
Reply PreviewHandler::PanelReply(const PreviewView& view) {
  // The frame field starts at 0, so the null check is what gets a first view with frame 0 encoded.
  // A new frame only replaces the pointer; a reply still holding the old PNG keeps it alive.
  if (panel_png_frame_ != view.frame || !panel_png_) {
    panel_png_ = std::make_shared<const std::string>(EncodeFramePng(ComposePanel(view)));
    panel_png_frame_ = view.frame;
  }
  Reply reply;
  reply.type = "image/png";
  reply.shared_body = panel_png_;
  return reply;
}

Reply PreviewHandler::ViewReply(const std::string& path, uint64_t log_since,
                                const Request& request) const {
  uint64_t version = 0;
  // The version is read before the log, under a separate hold of the lock. Lines logged in between
  // make the reply newer than its version, so a client that then waits on that version is answered
  // at once and misses nothing.
  const PreviewView view = board_.View(&version);
  if (path == "/api/variables") return JsonReply(200, view.variables_json);
  uint64_t dropped = 0, matched = 0;
  std::vector<LogLine> lines;
  const std::optional<std::string> match =
      path == "/api/log" ? request.Text("match") : std::nullopt;
  if (match) {
    lines = board_.LogMatching(*match, kLinesMatched, &matched);
  } else {
    lines = board_.LogSince(log_since, path == "/api/log" ? 100000 : 2000, &dropped);
  }
  Json log = Json::array();
  for (const LogLine& line : lines) {
    log.push_back({{"sequence", line.sequence}, {"update", line.update}, {"text", line.text}});
  }
  // Where the client goes on reading: after lines up to 120 it is 121; with no lines it stays at
  // log_since, but at least 1.
  const uint64_t next =
      lines.empty() ? std::max<uint64_t>(log_since, 1) : lines.back().sequence + 1;
  const auto [first, last] = board_.LogRange();
  Json body = {{"version", version}, {"log", std::move(log)},        {"log_dropped", dropped},
               {"log_next", next},   {"log_kept", board_.LogKept()}, {"log_first", first},
               {"log_last", last}};
  if (match) body["log_matched"] = matched;
  std::string text = JsonText(body);
  // The engine's state as it wrote it, not read again.
  if (path == "/api/state") {
    // The closing brace is dropped to splice the state in as text: {"version":7} becomes
    // {"version":7,"state":{...}}. An empty state would break the JSON, so null takes its place.
    text.pop_back();
    text += ",\"state\":" + (view.state_json.empty() ? "null" : view.state_json) + "}";
  }
  return JsonReply(200, text);
}

Reply PreviewHandler::PageReply(const std::string& path) const {
  // The path must begin with a slash, as its first character is cut off unchecked.
  const std::string name = path == "/" ? "index.html" : path.substr(1);
  const PageFile* file = FindPageFile(name);
  if (file == nullptr) return ErrorReply(404, "no such page");
  Reply reply;
  reply.type = name.ends_with(".html")  ? "text/html; charset=utf-8"
               : name.ends_with(".css") ? "text/css; charset=utf-8"
                                        : "text/javascript; charset=utf-8";
  reply.body = std::string(file->text());
  if (name == "index.html") {
    const size_t at = reply.body.find("@TOKEN@");
    if (at != std::string::npos) reply.body.replace(at, 7, site_.token);
  }
  return reply;
}
