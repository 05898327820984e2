// `gaugehost render`: one update of a module, drawn as a panel shows it and
// written as a PNG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/gauge_records.h"

struct RenderClick {
  PixelPoint point;
  uint32_t mouse_flags;
  std::string text;  // as given, for messages
};

struct RenderRequest {
  std::string module_path;
  std::vector<std::pair<VariableToken, FLOAT64>> values;  // later ones win
  std::vector<RenderClick> clicks;                        // in this order
  std::string output_path;
};

// The arguments after "render". A usage mistake gives nullopt and says what
// it was in `problem`.
std::optional<RenderRequest> ParseRenderArguments(const std::vector<std::string>& args,
                                                  std::string& problem);

// Initialise, PreInitialize, the clicks, one update (PreUpdate, every
// element's source and callback, PreDraw), then the picture of what the
// callbacks gave, PreKill and release, and the PNG. Prints the calls as
// `run` does and one last line saying what was drawn. 0 when the picture is
// written; throws HostError for a module, bitmap, click or file it cannot
// use: a module whose records the host cannot follow (every such record
// named, as `check` names it), an output path that is a directory.
int Render(const RenderRequest& request);
