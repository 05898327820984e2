/*
 * Turns a keyed picture into palette indices by working on its distinct colours, weighted by pixel
 * count, instead of on single pixels. FitPalette first counts the colours. Up to 255 of them enter
 * the palette as they are; more are split into boxes, whose means become centres that are then
 * refined. Centres are rounded to entries, and only then is each colour matched to an entry. Boxes
 * are index ranges into one shared colour vector, so a sort of that vector must stay inside a
 * single box while boxes exist.
 */
#include "artwork/palette.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace artwork {
namespace {

// Index 0 belongs to the key, which leaves 255 of the 256 values an 8-bit index can take.
constexpr size_t kFittedEntries = 255;
constexpr int kRefinementRounds = 8;
// Channel weights of the colour distance: the eye sees green best, blue least.
constexpr double kWeight[3] = {3.0, 4.0, 2.0};
// A fitted entry may not be the key; this is the darkest one we allow.
constexpr Rgb kDarkestEntry = {8, 8, 8};

// Red is highest, so {1, 2, 3} becomes 0x010203 and packed values sort by red, then green, then
// blue.
uint32_t Pack(Rgb c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

// One distinct drawn colour and how many pixels have it.
struct ColourCount {
  uint32_t packed;
  double channel[3];
  double count;
};

// A half-open range [begin, end) of the colour vector. It must hold at least one colour, because
// MeanOf divides by its pixel count.
struct Box {
  size_t begin;
  size_t end;
  double error;  // weighted squared distance of its colours to their mean
};

// Sorting brings equal pixels together, so each run becomes one entry: packed values 5, 5, 9 give
// 5 with count 2 and 9 with count 1. A wholly transparent picture gives an empty result.
std::vector<ColourCount> CountDrawnColours(const KeyedImage& image) {
  std::vector<uint32_t> packed;
  packed.reserve(image.pixels.size());
  for (const Rgb& pixel : image.pixels) {
    if (pixel != kTransparentKey) packed.push_back(Pack(pixel));
  }
  std::sort(packed.begin(), packed.end());
  std::vector<ColourCount> colours;
  for (size_t i = 0; i < packed.size();) {
    size_t run = i;
    while (run < packed.size() && packed[run] == packed[i]) ++run;
    const uint32_t v = packed[i];
    colours.push_back({.packed = v,
                       .channel = {double(v >> 16 & 255), double(v >> 8 & 255), double(v & 255)},
                       .count = double(run - i)});
    i = run;
  }
  return colours;
}

void MeanOf(const std::vector<ColourCount>& colours, size_t begin, size_t end, double mean[3]) {
  double total = 0.0;
  mean[0] = mean[1] = mean[2] = 0.0;
  for (size_t i = begin; i < end; ++i) {
    for (int c = 0; c < 3; ++c) mean[c] += colours[i].channel[c] * colours[i].count;
    total += colours[i].count;
  }
  for (int c = 0; c < 3; ++c) mean[c] /= total;
}

// Per-channel weighted spread of a box.
void SpreadOf(const std::vector<ColourCount>& colours, size_t begin, size_t end, double spread[3]) {
  double mean[3];
  MeanOf(colours, begin, end, mean);
  spread[0] = spread[1] = spread[2] = 0.0;
  for (size_t i = begin; i < end; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double d = colours[i].channel[c] - mean[c];
      spread[c] += kWeight[c] * d * d * colours[i].count;
    }
  }
}

Box MakeBox(const std::vector<ColourCount>& colours, size_t begin, size_t end) {
  double spread[3];
  SpreadOf(colours, begin, end, spread);
  return {.begin = begin, .end = end, .error = spread[0] + spread[1] + spread[2]};
}

// Splits the box with the largest error along its widest channel at the
// pixel-weighted median, until there are `target` boxes or none can split.
std::vector<Box> MedianCut(std::vector<ColourCount>& colours, size_t target) {
  std::vector<Box> boxes = {MakeBox(colours, 0, colours.size())};
  while (boxes.size() < target) {
    // The value boxes.size() stands for "none found yet". A box of one colour cannot be split, and
    // the strict comparison keeps the earliest box when errors are equal.
    size_t worst = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i) {
      if (boxes[i].end - boxes[i].begin < 2) continue;
      if (worst == boxes.size() || boxes[i].error > boxes[worst].error) worst = i;
    }
    if (worst == boxes.size()) break;
    // Copied, because boxes[worst] is overwritten below before box.end is last read.
    const Box box = boxes[worst];
    double spread[3];
    SpreadOf(colours, box.begin, box.end, spread);
    const int axis = int(std::max_element(spread, spread + 3) - spread);
    // Only this box's range is reordered, so the other boxes still cover the same colours. The
    // packed value settles ties because std::sort leaves equal elements in no particular order.
    std::sort(colours.begin() + box.begin, colours.begin() + box.end,
              [axis](const ColourCount& a, const ColourCount& b) {
                if (a.channel[axis] != b.channel[axis]) return a.channel[axis] < b.channel[axis];
                return a.packed < b.packed;
              });
    double total = 0.0;
    for (size_t i = box.begin; i < box.end; ++i) total += colours[i].count;
    double below = 0.0;
    size_t split = box.begin;
    // Counts 2, 1, 3 have a half of 3, so the first two go left and the third right. Stopping at
    // end - 1 leaves the right box at least one colour.
    while (split < box.end - 1 && below + colours[split].count <= total / 2.0) {
      below += colours[split].count;
      ++split;
    }
    // With counts 5, 1, 1 the first colour alone exceeds the half of 3.5 and the loop does not
    // move; the left box still needs one colour.
    if (split == box.begin) split = box.begin + 1;
    boxes[worst] = MakeBox(colours, box.begin, split);
    boxes.push_back(MakeBox(colours, split, box.end));
  }
  return boxes;
}

double Distance(const double a[3], const double b[3]) {
  double sum = 0.0;
  for (int c = 0; c < 3; ++c) sum += kWeight[c] * (a[c] - b[c]) * (a[c] - b[c]);
  return sum;
}

// Lowest index among equals.
size_t Nearest(const double colour[3], const std::vector<std::array<double, 3>>& centres) {
  size_t best = 0;
  double best_distance = Distance(colour, centres[0].data());
  for (size_t i = 1; i < centres.size(); ++i) {
    const double d = Distance(colour, centres[i].data());
    if (d < best_distance) {
      best_distance = d;
      best = i;
    }
  }
  return best;
}

void Refine(const std::vector<ColourCount>& colours, std::vector<std::array<double, 3>>& centres) {
  for (int round = 0; round < kRefinementRounds; ++round) {
    // Per centre: three channel sums, then the pixel count. Centres move only after the whole
    // pass, so every colour in a round is measured against the same centres.
    std::vector<std::array<double, 4>> sums(centres.size(), {0.0, 0.0, 0.0, 0.0});
    for (const ColourCount& colour : colours) {
      std::array<double, 4>& sum = sums[Nearest(colour.channel, centres)];
      for (int c = 0; c < 3; ++c) sum[c] += colour.channel[c] * colour.count;
      sum[3] += colour.count;
    }
    for (size_t i = 0; i < centres.size(); ++i) {
      if (sums[i][3] == 0.0) continue;  // keeps an emptied entry where it was
      for (int c = 0; c < 3; ++c) centres[i][c] = sums[i][c] / sums[i][3];
    }
  }
}

// A mean close to black, such as {0.4, 0.2, 0.0}, rounds to the key and would make drawn pixels
// transparent, so it becomes the darkest entry instead.
Rgb ToEntry(const std::array<double, 3>& centre) {
  auto channel = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
  const Rgb entry = {channel(centre[0]), channel(centre[1]), channel(centre[2])};
  return entry == kTransparentKey ? kDarkestEntry : entry;
}

}  // namespace

IndexedImage FitPalette(const KeyedImage& image) {
  IndexedImage result;
  result.width = image.width;
  result.height = image.height;
  result.palette[0] = kTransparentKey;

  std::vector<ColourCount> colours = CountDrawnColours(image);
  std::vector<std::array<double, 3>> centres;
  if (colours.size() <= kFittedEntries) {
    for (const ColourCount& colour : colours) {
      centres.push_back({colour.channel[0], colour.channel[1], colour.channel[2]});
    }
  } else {
    for (const Box& box : MedianCut(colours, kFittedEntries)) {
      std::array<double, 3> mean;
      MeanOf(colours, box.begin, box.end, mean.data());
      centres.push_back(mean);
    }
    Refine(colours, centres);
  }

  std::vector<std::array<double, 3>> entries;
  for (size_t i = 0; i < centres.size(); ++i) {
    const Rgb entry = ToEntry(centres[i]);
    result.palette[i + 1] = entry;
    entries.push_back({double(entry.r), double(entry.g), double(entry.b)});
  }
  // Unused entries repeat the last fitted one (or the darkest grey).
  const Rgb filler = centres.empty() ? kDarkestEntry : result.palette[centres.size()];
  for (size_t i = centres.size() + 1; i < result.palette.size(); ++i) result.palette[i] = filler;
  if (entries.empty()) entries.push_back({double(filler.r), double(filler.g), double(filler.b)});

  // Each distinct colour to its nearest entry, looked up by packed value.
  std::vector<std::pair<uint32_t, uint8_t>> lookup;
  lookup.reserve(colours.size());
  for (const ColourCount& colour : colours) {
    // Measured against the rounded entries, not the centres, since those are the colours the
    // palette holds. Nearest returns at most 254, so the index fits in 8 bits.
    lookup.emplace_back(colour.packed, uint8_t(1 + Nearest(colour.channel, entries)));
  }
  // MedianCut may have reordered the colours, and the binary search below needs them by packed
  // value.
  std::sort(lookup.begin(), lookup.end());

  result.indices.reserve(image.pixels.size());
  for (const Rgb& pixel : image.pixels) {
    if (pixel == kTransparentKey) {
      result.indices.push_back(0);
      continue;
    }
    const uint32_t packed = Pack(pixel);
    // Stored indices start at 1, so {packed, 0} sorts just before the colour's own pair. The
    // search cannot miss, as each pixel that is not the key was counted above.
    auto found =
        std::lower_bound(lookup.begin(), lookup.end(), std::pair<uint32_t, uint8_t>{packed, 0});
    result.indices.push_back(found->second);
  }
  return result;
}

}  // namespace artwork
