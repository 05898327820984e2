// render's verdict, held where the module cannot reach: a worker that ends
// as if all were well must have left a picture the supervisor can read
// itself, a whole PNG written during this run, in the file the user named.
// Pure: the file is looked at through the function it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/loading/file_stamp.h"
#include "host/core/worker/answer_judge.h"
#include "host/picture/png_writer.h"

// The verdict from the worker's, the output file's stamp before the worker
// started and after it ended, and what the file holds (`whole`: a whole
// PNG's size; nullopt for anything else). Pure:
//   - a worker that failed keeps its verdict;
//   - a worker that ended as if all were well with no new whole PNG in the
//     file fails, named after `module` (the module last called, else
//     gaugehost).
WorkerVerdict RenderVerdict(const WorkerVerdict& worker, const FileStamp& before,
                            const FileStamp& after, const std::optional<PngSize>& whole,
                            const std::string& module, const std::string& shown);

class RenderJudge final : public AnswerJudge {
 public:
  // The file's stamp now, and in `whole` what it holds when that is a
  // whole PNG.
  using Look = FileStamp (*)(const std::string& path, std::optional<PngSize>* whole);
  // `output`: the PNG's path as the worker writes it; `shown`, as lines
  // name it. Looks at it once now, before the worker starts.
  RenderJudge(std::string output, std::string shown, Look look);
  // render answers nothing: every answer is out of its plan.
  bool Take(const std::vector<std::string>&, const Say&) override { return false; }
  WorkerVerdict Conclude(const WorkerVerdict& worker, const std::string& module) override;

 private:
  std::string output_;
  std::string shown_;
  Look look_;
  FileStamp before_;
};
