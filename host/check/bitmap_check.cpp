/*
 * Compares the bitmaps a gauge's elements ask for with the bitmap resources its loaded module
 * holds, in both directions, and returns the mismatches as lines of text. The ids are gathered
 * from the walk first; each is then looked up in US English and its header measured against the
 * size of its resource. Last, the module's own resource list is gone through for bitmaps no
 * element names, other languages and repeated copies. A bad bitmap adds to one shared list and the
 * check moves on to the next.
 */
#include "host/check/bitmap_check.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "host/check/resources.h"
#include "host/core/text/value_text.h"

namespace {

constexpr WORD kBitmapLanguage = 0x0409;
// Bounds the loop over an icon's frames: the count comes from the module's own record, and a
// corrupt one could otherwise fill the map with billions of ids.
constexpr uint32_t kMaxIconFrames = 1024;

std::string BitmapName(uint32_t id) { return "bitmap " + HexNumber(id); }

// Ids the elements name, each with the element that first names it.
std::map<uint32_t, std::string> NamedBitmaps(const GaugeWalk& walk,
                                             std::vector<std::string>& problems) {
  std::map<uint32_t, std::string> named;
  for (size_t i = 0; i < walk.elements.size(); ++i) {
    const WalkedElement& element = walk.elements[i];
    const std::string owner = ElementName(walk, element);
    uint32_t frames = element.icon ? element.icon->frame_count : 1;
    if (frames > kMaxIconFrames) {
      problems.push_back(owner + ": " + std::to_string(frames) +
                         " frames, more than the bitmaps checked (" +
                         std::to_string(kMaxIconFrames) + ")");
      frames = kMaxIconFrames;
    }
    // An icon takes consecutive ids: bitmap_id 0x10 with 3 frames names 0x10, 0x11 and 0x12.
    // emplace leaves an id already present alone, which keeps its first owner; a count of 0 names
    // nothing.
    for (uint32_t k = 0; k < frames; ++k) named.emplace(element.header.bitmap_id + k, owner);
  }
  return named;
}

void CheckDib(const std::string& name, const uint8_t* data, uint32_t size,
              std::vector<std::string>& problems) {
  const auto problem = [&](const std::string& text) { problems.push_back(name + ": " + text); };
  if (size < sizeof(BITMAPINFOHEADER)) {
    problem(std::to_string(size) + " bytes, too short for a 40-byte bitmap header");
    return;
  }
  BITMAPINFOHEADER header;
  std::memcpy(&header, data, sizeof header);
  // Cleared by any fault that makes the size sum below meaningless. A wrong plane count leaves it
  // set, since planes play no part in that sum. The return waits until every field has been looked
  // at, so one run reports all header faults.
  bool sizable = true;
  if (header.biSize != 40) {
    problem("header size " + std::to_string(header.biSize) + ", expected 40");
    sizable = false;
  }
  if (header.biPlanes != 1) problem("planes " + std::to_string(header.biPlanes) + ", expected 1");
  if (header.biCompression != BI_RGB) {
    problem("compression " + std::to_string(header.biCompression) + ", expected 0");
    sizable = false;
  }
  if (header.biWidth <= 0) {
    problem("width " + std::to_string(header.biWidth) + ", expected a positive width");
    sizable = false;
  }
  if (header.biHeight <= 0) {
    problem("height " + std::to_string(header.biHeight) +
            ", expected a positive height (bottom-up rows)");
    sizable = false;
  }
  uint64_t palette_entries = 0;
  if (header.biBitCount == 8) {
    palette_entries = 256;
    if (header.biClrUsed != 0 && header.biClrUsed != 256) {
      problem("8 bits with " + std::to_string(header.biClrUsed) +
              " colours used, expected a 256-entry palette (0 or 256)");
      sizable = false;
    }
  } else if (header.biBitCount == 24) {
    if (header.biClrUsed != 0) {
      problem("24 bits with " + std::to_string(header.biClrUsed) +
              " colours used, expected no palette (0)");
      sizable = false;
    }
  } else {
    problem(std::to_string(header.biBitCount) + " bits per pixel, expected 8 or 24");
    sizable = false;
  }
  if (!sizable) return;
  // Rows are padded to whole 4-byte units: 10 pixels at 24 bits are 240 bits, (240 + 31) / 32 = 8
  // units, 32 bytes. With 5 rows and no palette the resource must hold 40 + 160 = 200 bytes. The
  // 64-bit sum keeps huge dimensions from wrapping round to a plausible size.
  const uint64_t row_bytes =
      (uint64_t{static_cast<uint32_t>(header.biWidth)} * header.biBitCount + 31) / 32 * 4;
  const uint64_t expected =
      40 + palette_entries * 4 + row_bytes * static_cast<uint32_t>(header.biHeight);
  if (expected != size) {
    problem("resource size " + std::to_string(size) + " bytes, expected " +
            std::to_string(expected) + " (header, palette and padded rows)");
  }
}

}  // namespace

std::vector<std::string> CheckBitmaps(const Module& module, const GaugeWalk& walk) {
  std::vector<std::string> problems;
  const auto named = NamedBitmaps(walk, problems);
  const HMODULE handle = module.handle();

  for (const auto& [id, owner] : named) {
    const std::string name = BitmapName(id);
    // MAKEINTRESOURCEA keeps only the low 16 bits, so without this test 0x10005 would be looked up
    // as bitmap 5.
    if (id > 0xFFFF) {
      problems.push_back(owner + ": " + name + " cannot be a resource id (at most 0xFFFF)");
      continue;
    }
    const HRSRC found = FindResourceExA(handle, RT_BITMAP, MAKEINTRESOURCEA(id), kBitmapLanguage);
    if (found == nullptr) {
      problems.push_back(owner + ": " + name + " is not a bitmap resource in language 0x0409");
      continue;
    }
    const DWORD size = SizeofResource(handle, found);
    const HGLOBAL loaded = LoadResource(handle, found);
    const auto* data = static_cast<const uint8_t*>(LockResource(loaded));
    // Must come before CheckDib, which reads the header straight from this address.
    if (data == nullptr || !module.image().Readable(reinterpret_cast<uintptr_t>(data), size)) {
      problems.push_back(name + ": resource data is not inside the module");
      continue;
    }
    CheckDib(name, data, size, problems);
  }

  for (const ResourceName& resource : ListResources(handle, RT_BITMAP)) {
    const std::string resource_name =
        resource.numbered ? BitmapName(resource.id) : "bitmap " + QuotedWord(resource.text);
    // Elements name bitmaps by number alone, so a resource with a text name is always reported
    // here.
    if (!resource.numbered || !named.contains(resource.id)) {
      problems.push_back(resource_name + " is in the module but no element names it");
    }
    size_t in_us_english = 0;
    // Several copies in one foreign language give a single line; US English copies are counted
    // instead.
    std::set<WORD> reported;
    for (const WORD language : resource.languages) {
      if (language == kBitmapLanguage) {
        ++in_us_english;
      } else if (reported.insert(language).second) {
        problems.push_back(resource_name + " in language " + LanguageName(language) +
                           ", expected only 0x0409");
      }
    }
    // The resource directory must name each id once per language; a second
    // copy is dead weight the loader may pick instead of the first.
    if (in_us_english > 1) {
      problems.push_back(resource_name + " is held " + std::to_string(in_us_english) +
                         " times in language 0x0409, expected once");
    }
  }
  return problems;
}
