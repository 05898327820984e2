/*
 * Builds problems as words with marks plus a separate list of addresses, and turns them into text
 * only on request. Comparing two problems never spells them: words must match exactly, and
 * addresses are compared by their place in their own image.
 */
#include "host/core/loading/module_problem.h"

#include "host/core/text/value_text.h"

std::string ModuleProblem::Text() const {
  std::string text;
  size_t next = 0;
  for (size_t at = 0; at < what.size();) {
    const size_t mark = what.find(kAddressMark, at);
    // Once the addresses run out, the rest is copied as it stands, marks included.
    if (mark == std::string::npos || next == addresses.size()) {
      text += what.substr(at);
      break;
    }
    text += what.substr(at, mark - at) + HexNumber(static_cast<uint32_t>(addresses[next++]));
    // The sizeof counts the terminating zero, which is not part of the mark.
    at = mark + sizeof kAddressMark - 1;
  }
  return where.empty() ? text : where + ": " + text;
}

bool ModuleProblem::SameAs(const ModuleProblem& other, uintptr_t base, uintptr_t other_base,
                           uint32_t image_size) const {
  if (module != other.module || where != other.where || what != other.what ||
      addresses.size() != other.addresses.size()) {
    return false;
  }
  for (size_t i = 0; i < addresses.size(); ++i) {
    const uintptr_t address = addresses[i];
    const uintptr_t other_address = other.addresses[i];
    const bool inside = address >= base && address - base < image_size;
    const bool other_inside =
        other_address >= other_base && other_address - other_base < image_size;
    // With bases 0x10000000 and 0x20000000, 0x10001234 and 0x20001234 are both 0x1234 into their
    // images and so the same. An address inside one image never matches one outside the other.
    const bool same = inside && other_inside ? address - base == other_address - other_base
                                             : !inside && !other_inside && address == other_address;
    if (!same) return false;
  }
  return true;
}

ModuleProblem ProblemAt(std::string module, std::string where, const std::string& before,
                        uintptr_t address, const std::string& after) {
  return {.module = std::move(module),
          .where = std::move(where),
          .what = before + kAddressMark + after,
          .addresses = {address}};
}

ModuleProblem ProblemOf(std::string module, std::string where, std::string what) {
  return {.module = std::move(module),
          .where = std::move(where),
          .what = std::move(what),
          .addresses = {}};
}

std::vector<std::string> ProblemTexts(const std::vector<ModuleProblem>& problems) {
  std::vector<std::string> texts;
  for (const ModuleProblem& problem : problems) texts.push_back(problem.Text());
  return texts;
}
