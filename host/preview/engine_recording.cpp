/*
 * Feeds a scenario recorder from the live panel state and turns its finished text into a reply.
 * Begin hands over the variables' present values, Outcome adds what one instance did after an
 * action, and Finish closes the recording and returns its text with the file to write. Outcome and
 * Finish ask recorder_.recording() first, so outside a recording the one does nothing and the
 * other refuses.
 */
#include "host/preview/engine_recording.h"

#include <windows.h>

#include <map>

#include "host/core/text/value_text.h"
#include "host/preview/engine_replies.h"
#include "host/preview/json.h"

void EngineRecording::Begin() {
  std::map<uint32_t, double> values;
  for (const Variable& variable : state_.variables) values[variable.token] = variable.value;
  recorder_.Begin(state_.panel.path.empty() ? std::string() : ShownPath(state_.panel.path), values);
}

ActionReply EngineRecording::Finish() {
  if (!recorder_.recording()) return Refused("not recording");
  const std::string text = recorder_.Finish();
  // Without a panel file the folder is the first module's, so state_.files must not be empty then.
  const std::string folder =
      FolderOf(state_.panel.path.empty() ? state_.files.front().path : state_.panel.path);
  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::string path = RecordingPath(folder, {.year = now.wYear,
                                                  .month = now.wMonth,
                                                  .day = now.wDay,
                                                  .hour = now.wHour,
                                                  .minute = now.wMinute,
                                                  .second = now.wSecond});
  state_.Notice("recorded " + ShownPath(path));
  return Done(JsonText({{"scenario", text},
                        {"file", ShownPath(path)},
                        {"problem", ""},
                        {"write", Json::array({FileToWrite(path, text)})}}));
}

void EngineRecording::Outcome(const Instance& instance, const std::vector<ElementUpdate>* updates,
                              std::optional<int32_t> result) {
  if (!recorder_.recording()) return;
  std::optional<double> value;
  std::optional<int32_t> frame;
  if (updates != nullptr && !updates->empty()) {
    value = updates->back().value;
    if (updates->back().frame) frame = static_cast<int32_t>(*updates->back().frame);
  }
  // An instance with no entry here is still recorded, with an empty list of events.
  const auto sent = state_.action_events.find(instance.number);
  recorder_.Outcome(instance.number, value, frame, result,
                    sent != state_.action_events.end() ? sent->second : std::vector<std::string>{});
}
