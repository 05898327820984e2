// `gaugehost check`: each module file against the rules a panel host relies
// on, one line per breach.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/worker/answer_judge.h"

// Per module: its file (sections whole, relocations whole), its records and
// bitmaps where the loader first puts it, its imports, exports and version
// resource, then its records and bitmaps again with the module loaded at
// another base (the first range reserved, so that the loader must apply the
// relocations); a breach seen only there says where it was. The module is
// out of the process afterwards, so that checking it twice, or playing it
// after the check, starts from the file.
//
// Prints "FILE: problem" for each breach, or "FILE: ok". 0 when every file
// is clean, 1 when one is not, 2 when a file cannot be loaded as a gauge
// (the others are still checked).
int Check(const std::vector<std::string>& paths);

// The supervisor's judge of a worker checking one module file (check_judge.h),
// for the worker's arguments; null for a panel or several files.
std::unique_ptr<AnswerJudge> MakeCheckJudge(const std::vector<std::string>& args);
