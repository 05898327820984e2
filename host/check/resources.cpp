/*
 * Collects a module's resources of one type through nested Win32 enumerations: ListResources goes
 * through the names, CollectName turns each into a ResourceName and goes through its languages,
 * and CollectLanguage adds them one by one.
 */
#include "host/check/resources.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMaxResourceName = 256;

struct Listing {
  LPCSTR type;
  std::vector<ResourceName> names;
};

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
  reinterpret_cast<ResourceName*>(found)->languages.push_back(language);
  return TRUE;
}

BOOL CALLBACK CollectName(HMODULE module, LPCSTR, LPSTR name, LONG_PTR found) {
  auto* listing = reinterpret_cast<Listing*>(found);
  ResourceName resource{};
  resource.numbered = IS_INTRESOURCE(name);
  if (resource.numbered) {
    // For a numbered resource the pointer's value is itself the number, so it must not be read as
    // text.
    resource.id = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(name));
  } else {
    resource.text = std::string(name, strnlen(name, kMaxResourceName));
  }
  // Runs before the push_back below, because the callback writes into this local resource, which
  // is then moved away.
  EnumResourceLanguagesA(module, listing->type, name, CollectLanguage,
                         reinterpret_cast<LONG_PTR>(&resource));
  listing->names.push_back(std::move(resource));
  return TRUE;
}

}  // namespace

std::string LanguageName(WORD language) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", language);
  return text;
}

std::vector<ResourceName> ListResources(HMODULE module, LPCSTR type) {
  Listing listing{.type = type, .names = {}};
  EnumResourceNamesA(module, type, CollectName, reinterpret_cast<LONG_PTR>(&listing));
  return std::move(listing.names);
}
