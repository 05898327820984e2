// The module file's own rules, apart from its records: every section whole
// in the file, relocations that let it load at any base, exactly the four
// KERNEL32 services as imports, exactly the two data exports, and the
// version resource our modules carry. Each breach is one line, as the
// record rules give theirs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/core/loading/pe_image.h"
#include "host/core/session/module.h"

// A section whose data runs past the end of the file (the file is cut short).
std::vector<std::string> CheckSections(const PeFile& file);

// Why the module cannot be loaded anywhere but at its preferred base: no
// relocations, or relocation data that is cut short or does not parse.
// Nullopt when the relocation data (read from the file at `path`) is whole.
std::optional<std::string> RelocationProblem(const PeFile& file, const std::string& path);

// Exactly LoadLibraryA, GetModuleHandleA, GetProcAddress and FreeLibrary of
// KERNEL32: one line for each other import and each one missing.
std::vector<std::string> CheckImports(const ImageView& image);

// Exactly Linkage and ImportTable, both data.
std::vector<std::string> CheckExports(const ImageView& image);

// One version resource, named 1 and in US English (0x0409), whose fixed
// file info gives file and product version 1.0.0.0. Its VS_VERSIONINFO is
// read with every length checked against the resource's size.
std::vector<std::string> CheckVersionResource(const Module& module);
