/*
 * Tests a module's file and its loaded image against fixed rules and gives each breach back as
 * text. CheckSections and RelocationProblem work from the parsed headers in PeFile, and the latter
 * also reads the relocation bytes from disk; the import, export and version checks look at the
 * image instead. They share no state, so they can run in any order. RelocationProblem stops at its
 * first finding, because a damaged block leaves the start of the next one unknown; the others
 * collect their findings in a list.
 */
#include "host/check/file_check.h"

#include <windows.h>

#include <array>
#include <cstring>
#include <map>

#include "host/check/resources.h"
#include "host/core/text/value_text.h"

namespace {

constexpr WORD kUsEnglish = 0x0409;
constexpr uint32_t kVersionResourceId = 1;
constexpr std::array<const char*, 4> kKernelServices = {"LoadLibraryA", "GetModuleHandleA",
                                                        "GetProcAddress", "FreeLibrary"};
constexpr char kOnlyKernelServices[] = ", expected only the four KERNEL32.dll services";

// Copies into a zeroed 32-bit value, so a 2-byte read leaves the upper half zero. The result is
// little-endian because the host's own byte order is. Callers keep `length` within 4 and the range
// inside `bytes`.
uint32_t Little(const std::vector<uint8_t>& bytes, size_t at, size_t length) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, length);
  return value;
}

// The problem with one relocation block, if any: every entry a 32-bit
// address (type 3) inside the image, or padding (type 0).
std::optional<std::string> BlockProblem(const std::vector<uint8_t>& data, uint32_t at,
                                        uint32_t block_size, uint32_t size_of_image) {
  const uint32_t page = Little(data, at, 4);
  // The entries follow the block's 8-byte header, two bytes each: a block of size 12 holds two, at
  // 8 and 10. The caller has already established that the block lies inside `data`.
  for (uint32_t entry_at = at + 8; entry_at + 2 <= at + block_size; entry_at += 2) {
    const uint32_t entry = Little(data, entry_at, 2);
    const uint32_t type = entry >> 12;
    if (type == IMAGE_REL_BASED_ABSOLUTE) continue;
    if (type != IMAGE_REL_BASED_HIGHLOW) {
      return "holds a relocation of type " + std::to_string(type) +
             ", expected 3 (a 32-bit address) or 0 (padding)";
    }
    // The low 12 bits are an offset into the page: entry 0x3010 on page 0x2000 is type 3 and
    // patches 0x2010. The sum is 64 bits wide so that a page near 4 GB cannot wrap round to a
    // small address and pass.
    const uint64_t target = uint64_t{page} + (entry & 0xFFF);
    // All four patched bytes must fit: in an image of 0x3000 bytes, 0x2FFC is the last target
    // accepted.
    if (target + 4 > size_of_image) {
      return "patches " + HexNumber(static_cast<uint32_t>(target)) + ", outside the image";
    }
  }
  return std::nullopt;
}

std::string ShownImport(const ImportSlot& import) {
  return EscapedText(import.library) + " " +
         (import.name.empty() ? "(an entry whose name cannot be read)" : EscapedText(import.name));
}

std::string Version(uint32_t most, uint32_t least) {
  return std::to_string(most >> 16) + "." + std::to_string(most & 0xFFFF) + "." +
         std::to_string(least >> 16) + "." + std::to_string(least & 0xFFFF);
}

// VS_VERSIONINFO: its length, value length and type, the key
// "VS_VERSION_INFO" in UTF-16, padding to 4 bytes, then VS_FIXEDFILEINFO.
void CheckVersionInfo(const uint8_t* data, uint32_t size, std::vector<std::string>& problems) {
  const auto problem = [&problems](const std::string& text) {
    problems.push_back("version resource: " + text);
  };
  constexpr char16_t kKey[] = u"VS_VERSION_INFO";
  constexpr uint32_t kKeyAt = 6;
  // The key takes 32 bytes with its terminator, so it ends at 38, and rounding up to a multiple of
  // 4 puts the value at 40.
  constexpr uint32_t kValueAt = (kKeyAt + sizeof kKey + 3) / 4 * 4;
  if (size < kValueAt) {
    problem(std::to_string(size) + " bytes, too short for a VS_VERSIONINFO header (" +
            std::to_string(kValueAt) + ")");
    return;
  }
  uint16_t length, value_length;
  std::memcpy(&length, data, 2);
  std::memcpy(&value_length, data + 2, 2);
  // The lower bound matters for the next length test too: without it, `length - kValueAt` could
  // wrap to a huge number and pass.
  if (length > size || length < kValueAt) {
    problem("length " + std::to_string(length) + ", expected " + std::to_string(kValueAt) +
            " to the resource's " + std::to_string(size) + " bytes");
    return;
  }
  if (std::memcmp(data + kKeyAt, kKey, sizeof kKey) != 0) {
    problem("its key is not \"VS_VERSION_INFO\"");
    return;
  }
  VS_FIXEDFILEINFO fixed;
  if (value_length != sizeof fixed || length - kValueAt < sizeof fixed) {
    problem("no fixed file info (value length " + std::to_string(value_length) + ", expected " +
            std::to_string(sizeof fixed) + ")");
    return;
  }
  // Copied out instead of read through a cast pointer, so the data needs no particular alignment.
  std::memcpy(&fixed, data + kValueAt, sizeof fixed);
  if (fixed.dwSignature != 0xFEEF04BD) {
    problem("fixed file info signature " + HexNumber(fixed.dwSignature) + ", expected 0xFEEF04BD");
    return;
  }
  const std::string file = Version(fixed.dwFileVersionMS, fixed.dwFileVersionLS);
  if (file != "1.0.0.0") problem("file version " + file + ", expected 1.0.0.0");
  const std::string product = Version(fixed.dwProductVersionMS, fixed.dwProductVersionLS);
  if (product != "1.0.0.0") problem("product version " + product + ", expected 1.0.0.0");
}

}  // namespace

std::vector<std::string> CheckSections(const PeFile& file) {
  std::vector<std::string> problems;
  for (const FileSection& section : file.sections) {
    const uint64_t end = uint64_t{section.raw_offset} + section.raw_size;
    // A section without raw data takes nothing from the file, so its offset is not judged.
    // Otherwise the end may equal the file size: offset 1024 and size 512 in a file of 1500 bytes
    // run 36 bytes past.
    if (section.raw_size == 0 || end <= file.file_size) continue;
    problems.push_back("section " + EscapedText(section.name) + ": its data runs " +
                       std::to_string(end - file.file_size) +
                       " bytes past the end of the file (the file is cut short)");
  }
  return problems;
}

std::optional<std::string> RelocationProblem(const PeFile& file, const std::string& path) {
  const std::string only_there =
      ", so it cannot be loaded anywhere but at its preferred base " + HexNumber(file.image_base);
  const uint32_t rva = file.relocations_rva;
  const uint32_t size = file.relocations_size;
  // Any one of these signs means there are no relocations: the header flag, a zero address or a
  // zero size.
  if ((file.characteristics & IMAGE_FILE_RELOCS_STRIPPED) != 0 || rva == 0 || size == 0) {
    return "relocations: none" + only_there;
  }
  const auto damaged = [&only_there](const std::string& why) {
    return "relocations: damaged (" + why + ")" + only_there;
  };
  const std::string whole = std::to_string(size) + " bytes at " + HexNumber(rva);
  const FileSection* section = file.SectionHolding(rva, size);
  if (section == nullptr) return damaged("their " + whole + " lie in no section");
  const uint32_t into = rva - section->virtual_address;
  // A section can be larger in memory than in the file, so lying inside it is not enough. The
  // first test keeps the subtraction in the second from wrapping.
  if (into > section->raw_size || size > section->raw_size - into) {
    return damaged("their " + whole + " run past their section's data in the file");
  }
  // A short read is how a truncated file shows itself here; past this point `data` holds all
  // `size` bytes.
  const std::vector<uint8_t> data = ReadFileBytes(path, uint64_t{section->raw_offset} + into, size);
  if (data.size() < size) {
    return damaged(std::to_string(size - data.size()) + " of their " + whole +
                   " lie past the end of the file");
  }
  uint32_t block = 1;
  // The step reads the block size again, after the body has accepted it. A size of at least 8
  // makes the loop advance, and a size within the remaining bytes keeps `at` from passing `size`:
  // two blocks of 12 in 24 bytes give 0, 12, 24.
  for (uint32_t at = 0; at < size; at += Little(data, at + 4, 4), ++block) {
    const std::string named = "block " + std::to_string(block) + " at " + HexNumber(rva + at);
    // Must come before the size field at `at + 4` is read, which would otherwise run off the end
    // of `data`.
    if (size - at < 8) return damaged(named + " is cut short");
    const uint32_t block_size = Little(data, at + 4, 4);
    if (block_size < 8 || block_size % 2 != 0 || block_size > size - at) {
      return damaged(named + " has size " + std::to_string(block_size) +
                     ", expected an even 8 to " + std::to_string(size - at));
    }
    if (const auto problem = BlockProblem(data, at, block_size, file.size_of_image)) {
      return damaged(named + " " + *problem);
    }
  }
  return std::nullopt;
}

std::vector<std::string> CheckImports(const ImageView& image) {
  std::vector<std::string> problems;
  std::map<std::string, int> imported;
  for (const ImportSlot& import : image.Imports()) {
    bool service = false;
    for (const char* name : kKernelServices) {
      service = service || import.name == name;
    }
    // Function names must match exactly, while the library name may differ in letter case. One of
    // the four names taken from another library is still a breach.
    if (service && SameNameIgnoringCase(import.library, "KERNEL32.dll")) {
      ++imported[import.name];
    } else {
      problems.push_back("imports " + ShownImport(import) + kOnlyKernelServices);
    }
  }
  for (const char* name : kKernelServices) {
    // Looking up a name that was not imported inserts a zero, which the first branch then reports.
    const int count = imported[name];
    if (count == 0) {
      problems.push_back(std::string("imports no KERNEL32.dll ") + name +
                         ", expected the four KERNEL32.dll services");
    } else if (count > 1) {
      problems.push_back(std::string("imports KERNEL32.dll ") + name + " " + std::to_string(count) +
                         " times, expected once");
    }
  }
  return problems;
}

std::vector<std::string> CheckExports(const ImageView& image) {
  std::vector<std::string> problems;
  // The tests form a chain, so an export gives at most one line, and only the two expected names
  // get as far as the code test.
  for (const ImageExport& entry : image.Exports()) {
    if (entry.name.empty()) {
      problems.push_back("exports ordinal " + std::to_string(entry.ordinal) +
                         " without a name, expected only Linkage and ImportTable");
    } else if (entry.name != "Linkage" && entry.name != "ImportTable") {
      problems.push_back("exports " + QuotedWord(entry.name) +
                         ", expected only Linkage and ImportTable");
    } else if (image.IsCode(entry.address)) {
      problems.push_back("export " + entry.name + " is code, expected data");
    }
  }
  return problems;
}

std::vector<std::string> CheckVersionResource(const Module& module) {
  std::vector<std::string> problems;
  const auto resources = ListResources(module.handle(), RT_VERSION);
  if (resources.empty()) {
    problems.push_back(
        "version resource: none, expected one in US English (0x0409) with file version 1.0.0.0");
    return problems;
  }
  // Goes through each name and language, so that a surplus resource is reported even when the
  // expected one is there as well.
  for (const ResourceName& resource : resources) {
    if (!resource.numbered || resource.id != kVersionResourceId) {
      problems.push_back(
          "version resource named " +
          (resource.numbered ? std::to_string(resource.id) : QuotedWord(resource.text)) +
          ", expected 1");
    }
    for (const WORD language : resource.languages) {
      if (language != kUsEnglish) {
        problems.push_back("version resource in language " + LanguageName(language) +
                           ", expected only 0x0409");
      }
    }
  }
  const HRSRC found = FindResourceExA(module.handle(), RT_VERSION,
                                      MAKEINTRESOURCEA(kVersionResourceId), kUsEnglish);
  if (found == nullptr) {
    problems.push_back("version resource: none named 1 in US English (0x0409)");
    return problems;
  }
  const DWORD size = SizeofResource(module.handle(), found);
  const auto* data =
      static_cast<const uint8_t*>(LockResource(LoadResource(module.handle(), found)));
  // The address and size come from the module's own resource directory, so the whole range is
  // tested before CheckVersionInfo reads from it.
  if (data == nullptr || !module.image().Readable(reinterpret_cast<uintptr_t>(data), size)) {
    problems.push_back("version resource: its data is not inside the module");
    return problems;
  }
  CheckVersionInfo(data, size, problems);
  return problems;
}
