// check's verdict on one module file, held where the module cannot reach:
// the worker checks the module and answers with the number of breaches it
// found; the supervisor says "FILE.gau: ok" itself, only on that answer,
// and never for fewer breaches than it found in the file on its own (the
// file's sections and relocations, read without loading it). Pure.
//
// The worker's answer (packed_fields.h): "checked" BREACHES, once, after
// the module's lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/core/worker/answer_judge.h"

class CheckJudge final : public AnswerJudge {
 public:
  // `shown`: the file as lines name it; `found_here`: the breaches the
  // supervisor found in the file itself.
  CheckJudge(std::string shown, size_t found_here);
  bool Take(const std::vector<std::string>& fields, const Say& say) override;
  WorkerVerdict Conclude(const WorkerVerdict& worker, const std::string& module) override;

 private:
  std::string shown_;
  size_t found_here_;
  bool checked_ = false;
  size_t breaches_ = 0;
};
