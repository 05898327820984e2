// The preview's API and page, one route a row (method, path, the action a
// POST asks of the engine, a line of help), and a request body's fields
// read as that action. The server serves by this table, and `help preview`
// lists it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/preview/json.h"
#include "host/preview/preview_engine.h"

struct Route {
  const char* method;
  const char* path;
  std::optional<ActionKind> action;  // a POST that acts; else served at once or waited on
  const char* help;
};

std::span<const Route> PreviewRoutes();
// The route of `path` (matched exactly), or null.
const Route* FindRoute(std::string_view path);

// The longest module file name an add may name, as the panel file would
// write it.
inline constexpr size_t kMostFileName = 1024;

// A body's fields as an Action of `kind`, or nullopt with `problem` set.
std::optional<Action> ActionFrom(ActionKind kind, const JsonFields& fields, std::string& problem);
