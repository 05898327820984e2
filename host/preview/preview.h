// `gaugehost preview FILE.gau... [--port N] [--rate HZ]`: the modules
// running live, served as a page on the loopback address.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct PreviewOptions {
  std::vector<std::string> modules;
  uint16_t port = 0;  // 0: a free one
  double rate = 18;   // updates per second
};

// The arguments after "preview"; nullopt with the mistake in `problem`.
std::optional<PreviewOptions> ParsePreviewOptions(const std::vector<std::string>& args,
                                                  std::string& problem);

// Prints the page's address ("http://127.0.0.1:PORT/") as its first line,
// then one line per request error, module fault and reload; runs until
// Ctrl-C or SIGTERM, then plays PreKill on every instance, unloads and
// returns 0. Throws HostError when it cannot listen or a file is missing.
int Preview(const PreviewOptions& options);
