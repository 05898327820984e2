// The page's own files, built into the executable from host/preview/page/
// (page_files.cpp is generated at build time): the only files the preview
// ever serves, looked up by their fixed names, never by a path of the
// request's.
#pragma once

#include <cstddef>
#include <string_view>

struct PageFile {
  const char* name;  // "index.html"
  const unsigned char* data;
  size_t size;
  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

// Null when there is no such file.
const PageFile* FindPageFile(std::string_view name);
