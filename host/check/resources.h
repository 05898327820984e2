// The resources a module carries, as check lists them: by type, name and
// language, whatever the module's resource directory holds.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// "0x0409".
std::string LanguageName(WORD language);

struct ResourceName {
  bool numbered;
  uint32_t id;       // when numbered
  std::string text;  // otherwise, as the directory holds it
  std::vector<WORD> languages;
};

// Every resource of `type` in the module, each with the languages it is
// held in (a language twice when the directory holds it twice).
std::vector<ResourceName> ListResources(HMODULE module, LPCSTR type);
