/*
 * Lets a worker's success stand only when the output file changed during the run and holds a whole
 * PNG. The constructor takes the look before, so the judge must be built before the worker starts;
 * Conclude takes the look after and hands both to RenderVerdict.
 */
#include "host/render/render_judge.h"

#include <utility>

WorkerVerdict RenderVerdict(const WorkerVerdict& worker, const FileStamp& before,
                            const FileStamp& after, const std::optional<PngSize>& whole,
                            const std::string& module, const std::string& shown) {
  if (worker.code != 0) return worker;
  if (after.exists && after != before && whole) return worker;
  return {1, "error: " + (module.empty() ? std::string("gaugehost") : module) +
                 ": the worker ended as if its work were done, yet " + shown +
                 " holds no whole PNG written by this run"};
}

RenderJudge::RenderJudge(std::string output, std::string shown, Look look)
    : output_(std::move(output)), shown_(std::move(shown)), look_(look) {
  // Filled by the look but not kept: from before the run only the stamp counts.
  std::optional<PngSize> whole;
  before_ = look_(output_, &whole);
}

WorkerVerdict RenderJudge::Conclude(const WorkerVerdict& worker, const std::string& module) {
  if (worker.code != 0) return worker;
  std::optional<PngSize> whole;
  const FileStamp after = look_(output_, &whole);
  return RenderVerdict(worker, before_, after, whole, module, shown_);
}
