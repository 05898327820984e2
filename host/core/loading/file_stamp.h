// When a file was last written, and its size: what tells a file changed on
// disk (the preview's watched files, render's picture written by this run).
#pragma once

#include <cstdint>
#include <string>

struct FileStamp {
  bool exists = false;  // false: no such file
  uint64_t written = 0;
  uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path);
