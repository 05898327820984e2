// `gaugehost info`: what a designer needs to place and drive a gauge, read
// from the module itself: its name, tooltip, face, elements (bitmaps,
// sources, positions, pivots, calibration with the needle's angle at each
// point, a needle's reading with the figure of our own face it points at,
// an icon's frames), click areas and the variables it refreshes.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct InfoRequest {
  std::string path;  // a module or a panel file
  bool json = false;
};

// The words after "info"; nullopt with `problem` set when they are wrong.
std::optional<InfoRequest> ParseInfoArguments(const std::vector<std::string>& words,
                                              std::string& problem);

// Prints the module's facts (for a panel file: the panel, its instances,
// then each distinct module once), as plain lines or as one JSON document.
// 0; throws HostError for a file that cannot be used, as run does.
int Info(const InfoRequest& request);
