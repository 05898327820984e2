/*
 * Turns a parsed request into a Step, a plain value that tells the caller what to do, without
 * touching a socket or the engine. Decide is the way in: it checks Host, then route, then method;
 * a POST must also pass MayNotAct before Act or KeepLog reads its body, while a GET goes to Serve.
 * A bad Host or an unknown path gives a Refused step, later failures an Answered one. TilesReply
 * stands apart and builds the body that carries tiles and their pictures.
 */
#include "host/preview/preview_requests.h"

#include <utility>

#include "host/core/text/value_text.h"
#include "host/preview/json.h"
#include "host/preview/preview_routes.h"

bool OurHost(const Request& request, uint16_t port) {
  const std::string* host = request.Header("Host");
  if (host == nullptr) return false;
  const std::string suffix = ":" + std::to_string(port);
  return *host == "127.0.0.1" + suffix || SameText(*host, "localhost" + suffix);
}

// Another site's page cannot make its browser send ours.
bool SameOrigin(const Request& request, uint16_t port) {
  const std::string suffix = ":" + std::to_string(port);
  if (const std::string* origin = request.Header("Origin")) {
    if (*origin != "http://127.0.0.1" + suffix && !SameText(*origin, "http://localhost" + suffix)) {
      return false;
    }
  }
  if (const std::string* site = request.Header("Sec-Fetch-Site")) {
    // A browser sends "none" when the user opened the address directly. "same-site" fails, since a
    // page on another port of the same host counts as that.
    if (*site != "same-origin" && *site != "none") return false;
  }
  return true;
}

namespace {

Step Refused(int status, const std::string& why, const std::string& what) {
  Step step;
  step.kind = Step::Kind::kRefuse;
  step.reply = ErrorReply(status, why, true);
  step.said = std::to_string(status) + " " + what + ": " + why;
  return step;
}

// An error the connection lives through; `said` is what the server prints
// after the status and the request.
Step Answered(Reply reply, const std::string& what, const std::string& said) {
  Step step;
  step.kind = Step::Kind::kReply;
  // Reads the status before the next line moves the reply away.
  step.said = std::to_string(reply.status) + " " + what + ": " + said;
  step.reply = std::move(reply);
  return step;
}

// The page's own token, from its own origin, with a JSON body: else the
// refusal.
std::optional<Step> MayNotAct(const Request& request, const ServerSite& site,
                              const std::string& what) {
  const std::string* token = request.Header("X-Preview-Token");
  if (token == nullptr || *token != site.token || !SameOrigin(request, site.port)) {
    // The client gets one message for all three causes; the printed line names the first that
    // failed, tested in the order of the condition above.
    return Answered(ErrorReply(403, "an action needs the page's token, from the page's own origin"),
                    what,
                    token == nullptr       ? "no token"
                    : *token != site.token ? "wrong token"
                                           : "another origin");
  }
  const std::string* type = request.Header("Content-Type");
  // A prefix test, so "application/json; charset=utf-8" passes too. A plain HTML form cannot send
  // this type.
  if (type == nullptr || !(type->starts_with("application/json"))) {
    return Answered(ErrorReply(415, "the body must be application/json"), what,
                    "not application/json");
  }
  return std::nullopt;
}

Step Act(const Request& request, ActionKind kind, const std::string& what) {
  std::string problem;
  const auto fields = ParseJsonObject(request.body, problem);
  std::optional<Action> action;
  if (fields) action = ActionFrom(kind, *fields, problem);
  if (!action) return Answered(ErrorReply(400, problem), what, problem);
  Step step;
  step.kind = Step::Kind::kAct;
  step.action = *action;
  return step;
}

// How many log lines the board keeps: the server's own, no engine's.
Step KeepLog(const Request& request, const std::string& what) {
  std::string problem;
  const auto lines = LogKeptFrom(request.body, problem);
  if (!lines) return Answered(ErrorReply(400, problem), what, problem);
  Step step;
  step.kind = Step::Kind::kKeepLog;
  step.log_kept = *lines;
  return step;
}

Step Serve(const Request& request, const std::string& what) {
  Step step;
  const std::string& path = request.path;
  if (path == "/" || path == "/preview.css" || path == "/preview.js") {
    step.kind = Step::Kind::kPage;
    return step;
  }
  const auto after = request.Number("after", 0);
  const auto since = request.Number("since", 1);
  // Tested before the API paths part, so even /api/variables?after=x gets a 400.
  if (!after || !since) {
    return Answered(ErrorReply(400, "after and since take decimal digits"), what,
                    "after and since take decimal digits");
  }
  step.kind = Step::Kind::kView;
  step.log_since = *since;
  if (path == "/api/variables" || path == "/api/log") return step;
  // The presence of after= decides, not its value: after=0 still waits, while a request without it
  // is not held.
  step.waits = request.query.find("after=") != std::string::npos;
  step.after = step.waits ? *after : 0;
  step.wait = path == "/api/tiles"       ? Wait::kTiles
              : path == "/api/frame.png" ? Wait::kPanel
                                         : Wait::kView;
  return step;
}

}  // namespace

Step Decide(const Request& request, const ServerSite& site) {
  const std::string what = request.method + " " + QuotedWord(request.target);
  if (!OurHost(request, site.port)) {
    return Refused(403,
                   "Host must be 127.0.0.1:" + std::to_string(site.port) +
                       " or localhost:" + std::to_string(site.port),
                   what);
  }
  const Route* route = FindRoute(request.path);
  if (route == nullptr) return Refused(404, "no such page", what);
  if (request.method != route->method) {
    Reply reply = ErrorReply(405, std::string("only ") + route->method);
    reply.headers.emplace_back("Allow", route->method);
    return Answered(std::move(reply), what, std::string("only ") + route->method);
  }
  // The log bound is the one POST in the table without an action; testing the method as well puts
  // it behind the same token check.
  if (route->action || request.method == "POST") {
    if (auto refused = MayNotAct(request, site, what)) return *refused;
    return route->action ? Act(request, *route->action, what) : KeepLog(request, what);
  }
  return Serve(request, what);
}

std::optional<size_t> LogKeptFrom(std::string_view body, std::string& problem) {
  const auto fields = ParseJsonObject(body, problem);
  std::optional<uint64_t> lines;
  if (fields && fields->contains("lines")) lines = ParseDecimal(fields->at("lines"));
  if (!lines || *lines < kLeastLogKept || *lines > kMostLogKept) {
    // A message left by ParseJsonObject is kept, so `problem` has to come in empty. Both limits
    // are allowed: 1000 passes, 999 does not.
    if (problem.empty()) {
      problem =
          "\"lines\": " + std::to_string(kLeastLogKept) + " to " + std::to_string(kMostLogKept);
    }
    return std::nullopt;
  }
  return size_t(*lines);
}

Reply TilesReply(const PreviewView& view, uint64_t after) {
  std::string json = "{\"frame\":" + std::to_string(view.frame) +
                     ",\"update\":" + std::to_string(view.update) + ",\"tiles\":[";
  std::string pictures;
  for (size_t i = 0; i < view.tiles.size(); ++i) {
    const PreviewTile& tile = view.tiles[i];
    // Offsets count from the byte after the newline and are taken before this tile's picture is
    // appended. With after=7 and tiles at frames 8 (100 bytes), 5, and 9 (50 bytes), the offsets
    // are 0, 100, 100 and the lengths 100, 0, 50. A tile held back still says drawn if it has a
    // picture.
    const bool sent = tile.frame > after && tile.png;
    json +=
        std::string(i == 0 ? "" : ",") + "{\"instance\":" + std::to_string(tile.instance) +
        ",\"x\":" + std::to_string(tile.x) + ",\"y\":" + std::to_string(tile.y) +
        ",\"width\":" + std::to_string(tile.width) + ",\"height\":" + std::to_string(tile.height) +
        ",\"frame\":" + std::to_string(tile.frame) + ",\"drawn\":" + (tile.png ? "true" : "false") +
        ",\"offset\":" + std::to_string(pictures.size()) +
        ",\"length\":" + std::to_string(sent ? tile.png->size() : 0) + "}";
    if (sent) pictures += *tile.png;
  }
  Reply reply;
  reply.type = "application/octet-stream";
  reply.body = json + "]}\n" + pictures;
  return reply;
}
