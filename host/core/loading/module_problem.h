// A breach of the rules in a module's records, as a value rather than a
// line of text: which module, which record, what is wrong with it, and the
// addresses it names, if any. Lines are spelled from it only to be printed,
// so that the same breach in two loads of a module at different bases
// compares equal as it is, without rewriting addresses inside text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModuleProblem {
  // The file, as messages name it (ShownPath).
  std::string module;
  // The record it is about ("gauge", "element 1 (needle)", "mouse entry
  // 2"); empty when `what` names the record itself ("mouse entry 3
  // 0x7FFE0000 is not a record inside the module").
  std::string where;
  // What is wrong, as the line reads after "WHERE: "; each kAddressMark
  // stands where the next of `addresses` is spelled.
  std::string what;
  // The addresses the problem names (pointers the module handed the host),
  // in the order the line spells them.
  std::vector<uintptr_t> addresses;

  // The line as check prints it after the file: "WHERE: WHAT", each
  // address in upper-case hex without leading zeros ("0x7FFE0000", "0x1234").
  std::string Text() const;
  // The same breach in a load of the module at `base` as `other` is in a
  // load at `other_base`: the same record and words, and each address at
  // the same distance from its image's base, or (one outside both images)
  // the same number.
  bool SameAs(const ModuleProblem& other, uintptr_t base, uintptr_t other_base,
              uint32_t image_size) const;

  bool operator==(const ModuleProblem&) const = default;
};

// Module texts reach `what` escaped (QuotedWord, EscapedText), so this
// byte never comes from a module.
inline constexpr char kAddressMark[] = "\x01";

// A problem that names `address` where `before` ends and `after` begins.
ModuleProblem ProblemAt(std::string module, std::string where, const std::string& before,
                        uintptr_t address, const std::string& after);
// A problem that names no address.
ModuleProblem ProblemOf(std::string module, std::string where, std::string what);

// The lines of `problems`, in order.
std::vector<std::string> ProblemTexts(const std::vector<ModuleProblem>& problems);
