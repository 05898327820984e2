/*
 * Builds the texts and JSON pieces the page reads out of plain values. Short replies are joined by
 * hand, with JsonString quoting their text parts; those with nested or optional parts mostly go
 * through Json and JsonText. No function keeps state between calls, so their order does not
 * matter.
 */
#include "host/preview/engine_replies.h"

#include <algorithm>
#include <cstdio>

#include "host/core/text/value_text.h"
#include "host/preview/scenario_recorder.h"

ActionReply Done(const std::string& json) { return {.done = true, .json = json}; }

ActionReply Refused(const std::string& why) {
  return {.done = false, .json = "{\"error\":" + JsonString(why) + "}"};
}

ActionReply NoInstance(uint32_t number) {
  return Refused("no instance #" + std::to_string(number));
}

Json FileToWrite(const std::string& path, const std::string& text) {
  return {{"path", path}, {"text", text}};
}

std::string SetReply(VariableToken token, double value) {
  // The value goes as quoted text, not as a JSON number, since JSON has no number for NaN or
  // infinity.
  return "{\"token\":" + std::to_string(token) +
         ",\"value\":" + JsonString(ShortestDecimal(value)) +
         ",\"bits\":" + JsonString(BitPattern(value)) + "}";
}

std::string DriveReply(VariableToken token, double source, double shown) {
  return JsonText(
      {{"token", token}, {"value", ScenarioValue(source)}, {"shows", ScenarioValue(shown)}});
}

std::string MoveReply(uint32_t instance, int32_t x, int32_t y, int32_t width, int32_t height) {
  return JsonText(
      {{"instance", instance}, {"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

std::string ClickOnNothing() { return "{\"instance\":null,\"area\":null}"; }

std::string ClickNotRunning(uint32_t instance, const std::string& state) {
  return "{\"instance\":" + std::to_string(instance) +
         ",\"area\":null,\"state\":" + JsonString(state) + "}";
}

std::string ClickOnNoArea(uint32_t instance) {
  return "{\"instance\":" + std::to_string(instance) + ",\"area\":null}";
}

std::string ClickReply(uint32_t instance, PixelPoint face, uint32_t flags,
                       std::optional<size_t> area, std::optional<int32_t> result) {
  // An empty area or result is written as a bare null, which keeps entry 0 and a result of 0 apart
  // from none.
  return "{\"instance\":" + std::to_string(instance) + ",\"x\":" + std::to_string(face.x) +
         ",\"y\":" + std::to_string(face.y) + ",\"flags\":" + JsonString(HexNumber(flags)) +
         ",\"area\":" + (area ? std::to_string(*area) : "null") +
         ",\"result\":" + (result ? std::to_string(*result) : "null") + "}";
}

std::string SaveReply(const std::string& shown_path, size_t lines, const std::string& shown_kept,
                      const Json& writes) {
  return JsonText({{"saved", shown_path},
                   {"lines", lines},
                   {"kept", shown_kept.empty() ? Json(nullptr) : Json(shown_kept)},
                   {"write", writes}});
}

std::string SavedNotice(const std::string& shown_path, size_t lines,
                        const std::string& shown_kept) {
  // Only a count of 1 drops the plural: "1 gauge line changed", but "0 gauge lines changed".
  return "saved " + shown_path + ": " + std::to_string(lines) + " gauge line" +
         (lines == 1 ? "" : "s") + " changed" +
         (shown_kept.empty() ? "" : "; the file's own text kept as " + shown_kept);
}

std::string RecordingPath(const std::string& folder, const LocalTime& at) {
  char stamp[32];
  // Zero padding makes the names sort by time: 5 March 2024 at 09:07:03 gives
  // recorded-20240305-090703.scn.
  std::snprintf(stamp, sizeof stamp, "%04u%02u%02u-%02u%02u%02u", at.year, at.month, at.day,
                at.hour, at.minute, at.second);
  // No separator is added, so a folder that is not empty must end in one.
  return folder + "recorded-" + stamp + ".scn";
}

std::string ColourText(PanelColour colour) {
  // Room for '#', six hex digits and the closing zero, exactly; a channel must stay within 255 to
  // fit.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", colour.red, colour.green, colour.blue);
  return text;
}

std::string WarningText(const LayoutWarning& warning) {
  return warning.line == 0 ? warning.text
                           : "line " + std::to_string(warning.line) + ": " + warning.text;
}

Json EventJson(uint32_t event, uint32_t parameter, const std::vector<EventSender>& senders) {
  Json by = Json::array();
  uint64_t count = 0, last = 0;
  for (const EventSender& sender : senders) {
    by.push_back({{"instance", sender.instance},
                  {"gauge", sender.gauge},
                  {"count", sender.count},
                  {"last_update", sender.last_update}});
    count += sender.count;
    // Counts add up but the update is the latest one: senders with 3 at update 10 and 2 at update
    // 7 give count 5, last_update 10. With no senders both stay 0.
    last = std::max(last, sender.last_update);
  }
  return {{"event", HexNumber(event)},
          {"parameter", parameter},
          {"count", count},
          {"last_update", last},
          {"senders", std::move(by)}};
}

std::string UseWords(bool refreshes, bool sends_events) {
  // Tested first, so a variable that is not refreshed reads as a source even when the gauge sends
  // events.
  if (!refreshes) return "source (not drawn yet)";
  return sends_events ? "refreshed; its callbacks may read it to decide the events it sends"
                      : "refreshed only";
}
