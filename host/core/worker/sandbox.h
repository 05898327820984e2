// Where a worker runs: on Linux, in a sandbox of its own made by bubblewrap
// (bwrap), started from here as a Unix program through Wine. The sandbox
// has every namespace of its own (no network, no other process, its own
// /tmp and so its own Wine server), sees read-only only /usr, /etc, the
// Wine prefix, gaugehost.exe's folder, the current folder and the folders
// of the files named on its command line, may write only a scratch folder
// of its own and the output files named with -o, --png or --reproducer,
// and holds only the environment Wine needs. Everything in it ends with it,
// and it ends with the supervisor.
//
// Where no sandbox can be made (no bwrap, no user namespaces, not under
// Wine, GAUGEHOST_SANDBOX=off), workers run as Windows processes of the
// supervisor's Wine, over the same channel, and that is said once on
// stderr.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Whether workers run sandboxed; the first call finds out (and says so
// when they cannot).
bool SandboxAvailable();

// An argument as the C runtime (and Wine, for a Unix program) splits a
// command line back into arguments.
std::wstring QuotedArgument(const std::wstring& argument);

// UTF-8 and UTF-16 text.
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);

// The first bytes of a small file ("" when it cannot be read).
std::string ReadSmallFile(const std::wstring& path);

// A Unix path for a Windows one ("" when there is none).
std::string UnixPath(const std::wstring& path);
std::wstring WindowsPath(const std::string& unix_path);

// Starts a Unix program with `in` and `out` as its standard input and
// output (nothing else of the supervisor's reaches it); false when Wine
// cannot.
bool StartUnixProgram(const std::vector<std::string>& argv, HANDLE in, HANDLE out);
