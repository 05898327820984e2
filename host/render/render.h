// `gaugehost render`: one update of a module, drawn as a panel shows it and
// written as a PNG.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/core/worker/answer_judge.h"
#include "runtime/gauge_records.h"

struct RenderClick {
  PixelPoint point;
  uint32_t mouse_flags;
  bool match_flags;  // --click finds its area by the flags; --handler does not
  std::string text;  // as given, for messages
};

// --sweep TOKEN=FROM:TO:STEP: one picture for each value, or, for the word
// `clicks`, for each number of times the clicks are played.
struct RenderSweep {
  std::string text;  // as given
  bool counts_clicks = false;
  VariableToken token = 0;
  std::vector<FLOAT64> values;
};

struct RenderRequest {
  std::string module_path;
  std::vector<std::pair<VariableToken, FLOAT64>> values;  // later ones win
  std::vector<RenderClick> clicks;                        // in this order
  std::optional<RenderSweep> sweep;
  std::string output_path;
  bool trace = false;  // every call, as run prints them
};

// The most pictures one sheet holds.
inline constexpr size_t kMostSweepPictures = 64;

// The arguments after "render". A usage mistake gives nullopt and says what
// it was in `problem`.
std::optional<RenderRequest> ParseRenderArguments(const std::vector<std::string>& args,
                                                  std::string& problem);

// Initialise, PreInitialize, the clicks, one update (PreUpdate, every
// element's source and callback, PreDraw), then the picture of what the
// callbacks gave, PreKill and release, and the PNG; for a sweep, that for
// each value, each picture from a fresh load, laid out as a contact sheet
// with the value written under each. Prints one line saying what was drawn
// (with --trace, after the calls as `run` prints them). 0 when the picture
// is written; throws HostError for a module, bitmap, click or file it
// cannot use: a module whose records the host cannot follow (every such
// record named, as `check` names it), an output path that is a directory.
int Render(const RenderRequest& request);

// The supervisor's judge of a render worker (render_judge.h), for render's
// arguments; null when they are no render the worker will do (it says why).
std::unique_ptr<AnswerJudge> MakeRenderJudge(const std::vector<std::string>& args);
