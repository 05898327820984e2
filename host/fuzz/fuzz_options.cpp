/*
 * Turns the words after `fuzz` into options in one pass from left to right. An option that takes a
 * value consumes the next word by advancing the index, so that word is not read as an option
 * itself; a word without leading `--` is a module path. The first bad word ends the parse with
 * `problem` set.
 */
#include "host/fuzz/fuzz_options.h"

#include <algorithm>

#include "host/core/text/value_text.h"

namespace {

std::optional<uint64_t> Number(const std::string& text) {
  const auto value = ParseDecimal(text);
  if (!value) return std::nullopt;
  return *value;
}

}  // namespace

std::optional<FuzzOptions> ParseFuzzOptions(const std::vector<std::string>& words,
                                            std::string* problem) {
  FuzzOptions options;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const bool has_value = i + 1 < words.size();
    if (word == "--special-values") {
      options.special_values = true;
    } else if (word == "--seed" || word == "--sequences" || word == "--length") {
      const auto value = has_value ? Number(words[i + 1]) : std::nullopt;
      // Seed 0 is accepted, but a count of 0 would leave nothing to play.
      if (!value || (word != "--seed" && *value == 0)) {
        *problem = word + " needs a " + (word == "--seed" ? "" : "positive ") + "decimal number";
        return std::nullopt;
      }
      if (word == "--seed") options.seed = *value;
      if (word == "--sequences") options.sequences = *value;
      if (word == "--length") options.length = static_cast<uint32_t>(*value);
      ++i;
    } else if (word == "--reproducer") {
      if (!has_value) {
        *problem = "--reproducer needs a FILE";
        return std::nullopt;
      }
      options.reproducer_path = words[++i];
    } else if (word.starts_with("--")) {
      *problem = "unknown fuzz option " + QuotedWord(word);
      return std::nullopt;
    } else if (std::find(options.modules.begin(), options.modules.end(), word) ==
               options.modules.end()) {
      // A repeated word is dropped and the first place kept: `a.gau b.gau a.gau` gives two
      // modules.
      options.modules.push_back(word);
    }
  }
  if (options.modules.empty()) {
    *problem = "fuzz needs at least one FILE.gau";
    return std::nullopt;
  }
  return options;
}
