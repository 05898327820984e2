// Whether a name the user gave names a device rather than a file: the
// system's reserved names (NUL, CON, PRN, AUX, COM1 to COM9, LPT1 to LPT9,
// also with an extension or in a folder, and \\.\ paths) and, under Wine,
// the Unix devices and pipes a path such as /dev/zero reaches. The host
// refuses those as modules, scenarios and outputs before it opens them:
// reading one never ends, or ends in nothing, and writing one reaches the
// device.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// "is a device" or "is a pipe" when `path` names one.
std::optional<std::string> DeviceProblem(const std::string& path);

// What a file that is text is, for one given where a module or a panel
// file is wanted but that is neither: "is UTF-16 text ..." (a panel saved
// as UTF-16 told so), or "is text, not a gauge module ..." with its first
// line and what a panel file's first line is (the loader's refusal says
// "cannot be loaded: it " before it). `head` is the file's
// first bytes (up to kTextHeadBytes); nullopt for what is not text (binary
// bytes, or a Windows library's "MZ").
inline constexpr size_t kTextHeadBytes = 4096;
std::optional<std::string> TextFileProblem(std::string_view head);

// The same for the file at `path` (its first kTextHeadBytes); nullopt when
// it cannot be read.
std::optional<std::string> TextFileProblemOf(const std::string& path);
