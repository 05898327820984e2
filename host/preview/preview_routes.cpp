/*
 * Holds the route table, finds a path in it, and reads a POST body's fields into an Action.
 * FindRoute gives the row whose action kind the caller hands on to ActionFrom together with the
 * parsed body. There a few small lambdas fetch and convert one field each, writing into the action
 * and, on failure, into `problem`; the switch picks which fields a kind needs. The first bad field
 * ends the reading, and fields a kind does not use are ignored.
 */
#include "host/preview/preview_routes.h"

#include "host/core/text/value_text.h"

namespace {

// Each path stands here once, so a wrong method can be answered with the row's own. Rows with an
// action are all POST. A new POST without one would be handled as the log bound, and a new GET as
// a view of the state, unless preview_requests.cpp learns its path.
constexpr Route kRoutes[] = {
    {"GET", "/", std::nullopt, "the page"},
    {"GET", "/preview.css", std::nullopt, "the page's style"},
    {"GET", "/preview.js", std::nullopt, "the page's script"},
    {"GET", "/api/state", std::nullopt,
     "?after=V&since=S: the state (once its version is past V) and the log from S"},
    {"GET", "/api/variables", std::nullopt, "the variables any gauge reads"},
    {"GET", "/api/log", std::nullopt,
     "?since=S: the call log from line S; ?match=TEXT: the newest kept lines holding TEXT"},
    {"POST", "/api/log-keep", std::nullopt, "{\"lines\":200000}: how many log lines are kept"},
    {"GET", "/api/tiles", std::nullopt,
     "?after=F: once the frame is past F, the tiles (JSON, a newline, then each changed PNG)"},
    {"GET", "/api/frame.png", std::nullopt, "?after=F: the whole panel as one PNG"},
    {"POST", "/api/set", ActionKind::kSet, "{\"token\":390,\"value\":\"1800\"}"},
    {"POST", "/api/click", ActionKind::kClick,
     "{\"x\":40,\"y\":60[,\"flags\":\"0x20000000\"]} in panel pixels; without flags, the click "
     "area's own"},
    {"POST", "/api/pause", ActionKind::kPause, "{}"},
    {"POST", "/api/resume", ActionKind::kResume, "{}"},
    {"POST", "/api/step", ActionKind::kStep, "{}"},
    {"POST", "/api/reset", ActionKind::kReset, "{}"},
    {"POST", "/api/sweep", ActionKind::kSweep,
     "{\"token\":390,\"low\":400,\"high\":3600,\"period\":4}"},
    {"POST", "/api/stop-sweep", ActionKind::kStopSweep, "{}"},
    {"POST", "/api/restart", ActionKind::kRestart,
     "{\"instance\":2}: that instance's module loaded again; once the worker ended, a new worker"},
    {"POST", "/api/move", ActionKind::kMove,
     "{\"instance\":2,\"x\":300,\"y\":20,\"width\":260[,\"height\":263]}"},
    {"POST", "/api/save", ActionKind::kSave, "{[\"force\":true]}: the layout into the panel file"},
    {"POST", "/api/revert", ActionKind::kRevert, "{}: the layout as the panel file has it"},
    {"POST", "/api/record", ActionKind::kRecord, "{\"on\":true} or {\"on\":false}: a scenario"},
    {"POST", "/api/drive", ActionKind::kDrive, "{\"instance\":1,\"value\":\"2800\"}"},
    {"POST", "/api/add", ActionKind::kAdd,
     "{\"file\":\"Q54_oil_pres.gau\",\"x\":10,\"y\":10}: one of state.panel.modules"},
    {"POST", "/api/remove", ActionKind::kRemove, "{\"instance\":3}"},
};

}  // namespace

// The span, like FindRoute's pointer, refers to the static table and stays valid for the whole
// run.
std::span<const Route> PreviewRoutes() { return kRoutes; }

const Route* FindRoute(std::string_view path) {
  for (const Route& route : kRoutes) {
    // Compares the whole text, so "/api/log" does not match "/api/log-keep".
    if (path == route.path) return &route;
  }
  return nullptr;
}

// A body's fields as an Action, or why not.
std::optional<Action> ActionFrom(ActionKind kind, const JsonFields& fields, std::string& problem) {
  Action action;
  action.kind = kind;
  // Null for an absent field, with `problem` left alone: this is how optional fields are read.
  // `need` makes the same absence an error.
  const auto text = [&](const char* name) -> const std::string* {
    const auto found = fields.find(name);
    return found == fields.end() ? nullptr : &found->second;
  };
  const auto need = [&](const char* name) -> const std::string* {
    const std::string* value = text(name);
    if (value == nullptr) problem = std::string("needs \"") + name + "\"";
    return value;
  };
  const auto token = [&]() -> bool {
    const std::string* value = need("token");
    if (value == nullptr) return false;
    const auto parsed = ParseDecimal(*value);
    if (!parsed) problem = "\"token\": not a token (decimal digits)";
    if (parsed) action.token = *parsed;
    return parsed.has_value();
  };
  const auto real = [&](const char* name, double& into) -> bool {
    const std::string* value = need(name);
    if (value == nullptr) return false;
    std::string why;
    const auto parsed = ParseValue(*value, &why);
    if (!parsed) {
      // An empty `why` means the text has none of the accepted forms; otherwise ParseValue gave a
      // reason, which is passed on. `into` keeps its old value on failure.
      problem = std::string("\"") + name + "\": " +
                (why.empty() ? "not a value (decimal, nan, inf, -inf or 0x and 16 hex digits)"
                             : "the value is " + why);
      return false;
    }
    into = *parsed;
    return true;
  };
  const auto whole = [&](const char* name, int32_t& into) -> bool {
    const std::string* value = need(name);
    if (value == nullptr) return false;
    const auto parsed = ParseSigned(*value);
    if (!parsed) problem = std::string("\"") + name + "\": not a whole number";
    if (parsed) into = *parsed;
    return parsed.has_value();
  };
  switch (kind) {
    case ActionKind::kSet:
      // The || stops at the first failure, so `problem` names the first bad field in this order
      // and no later one overwrites it.
      if (!token() || !real("value", action.value)) return std::nullopt;
      break;
    case ActionKind::kClick:
      if (!whole("x", action.x) || !whole("y", action.y)) return std::nullopt;
      // A field whose text is null counts as left out, and action.flags then keeps its default.
      if (const std::string* flags = text("flags"); flags != nullptr && *flags != "null") {
        action.flags = ParseUnsigned(*flags);
        if (!action.flags) {
          problem = "\"flags\": not mouse flags (decimal or 0x hex)";
          return std::nullopt;
        }
      }
      break;
    case ActionKind::kSweep:
      if (!token() || !real("low", action.low) || !real("high", action.high) ||
          !real("period", action.period)) {
        return std::nullopt;
      }
      break;
    case ActionKind::kAdd: {
      const std::string* file = need("file");
      if (file == nullptr) return std::nullopt;
      if (file->empty() || file->size() > kMostFileName) {
        problem = "\"file\": 1 to " + std::to_string(kMostFileName) + " bytes";
        return std::nullopt;
      }
      action.text = *file;
      if (!whole("x", action.x) || !whole("y", action.y)) return std::nullopt;
      break;
    }
    case ActionKind::kRestart:
    case ActionKind::kMove:
    case ActionKind::kRemove:
    case ActionKind::kDrive: {
      int32_t instance = 0;
      if (!whole("instance", instance)) return std::nullopt;
      // Zero and negative numbers become 0; a bare cast would turn -1 into 4294967295.
      action.instance = instance > 0 ? uint32_t(instance) : 0;
      if (kind == ActionKind::kDrive && !real("value", action.value)) return std::nullopt;
      // Restart, remove and drive have all they need here; only a move reads on.
      if (kind != ActionKind::kMove) break;
      if (!whole("x", action.x) || !whole("y", action.y) || !whole("width", action.width)) {
        return std::nullopt;
      }
      if (const std::string* height = text("height"); height != nullptr && *height != "null") {
        // `whole` writes to an int32_t, so the height goes through a local and action.height is
        // set only when one was given.
        int32_t value = 0;
        if (!whole("height", value)) return std::nullopt;
        action.height = value;
      }
      break;
    }
    case ActionKind::kSave:
    case ActionKind::kRecord: {
      const char* name = kind == ActionKind::kSave ? "force" : "on";
      const std::string* flag = text(name);
      // A save may leave out "force", which then reads as false; a record has to say which way it
      // goes.
      if (flag == nullptr && kind == ActionKind::kRecord) {
        problem = "needs \"on\"";
        return std::nullopt;
      }
      if (flag != nullptr && *flag != "true" && *flag != "false") {
        problem = std::string("\"") + name + "\": true or false";
        return std::nullopt;
      }
      const bool on = flag != nullptr && *flag == "true";
      // Both fields are set whichever kind this is: {"on":true} gives force true and value 1.
      action.force = on;
      action.value = on ? 1 : 0;
      break;
    }
    // Kinds such as pause, step or revert read no fields.
    default:
      break;
  }
  return action;
}
