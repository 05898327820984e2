// What the supervisor asks a worker to do, sent as the first request on its
// channel before the worker starts: the call time limit and the command's
// words as the user gave them (the command word first, --timeout and
// --deadline already taken by the supervisor), in UTF-16 as the system
// gave them. The worker reads its work from here alone; the words on its
// command line are only there for `ps` to show. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct WorkerRequest {
  uint32_t time_limit_milliseconds = 0;  // 0: none
  std::vector<std::wstring> words;
};

std::string WorkerRequestBytes(const WorkerRequest& request);

// The request, or nothing when `bytes` are not one (another kind of
// request, a limit that is no number, a word of an odd number of bytes).
std::optional<WorkerRequest> ReadWorkerRequest(std::string_view bytes);
