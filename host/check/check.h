// `gaugehost check`: every record of each module against the rules a panel
// host relies on, one line per breach.
#pragma once

#include <string>
#include <vector>

// Prints "FILE: problem" for each breach, or "FILE: ok". 0 when every file
// is clean, 1 when one is not, 2 when a file cannot be loaded as a gauge
// (the others are still checked).
int Check(const std::vector<std::string>& paths);
