// How a needle's source maps to what it shows, read from nothing but a
// function that answers what it shows for a source value (the module's own
// callback, asked in a scratch session: scratch_session.h): the source
// range over which it goes, monotone, from one end of its reach to the
// other, and rows at both ends and at each calibration value between.
// Pure, so that its judgement is tested on functions of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What the needle shows for a source value.
using ShownOf = std::function<double(double source)>;

// A source value and what the needle shows for it (where the needle then
// points is needle_placement's).
struct NeedleRow {
  double source;
  double shown;
};

struct NeedleReading {
  uint32_t token = 0;  // the source variable, 0 when it names none
  // The source values over which what the needle shows goes, monotone,
  // from one end of its reach to the other (from < to).
  double from = 0;
  double to = 0;
  bool rising = true;  // what it shows grows with its source
  // The rows at `from`, at each calibration value the needle reaches
  // between, and at `to`, in source order; each source the roundest
  // decimal that shows what its row shows.
  std::vector<NeedleRow> rows;
};

// The reading, asking `shown_of` at a spread of source values (0 and
// +-{1, 2, 5} x 10^k from 0.01 to 5e6), the reach's ends (its calibration's
// lowest and highest value, or where it holds short of them) narrowed by
// halving, then checked monotone at 64 evenly spread values between.
// nullopt with `problem` set (naming the source as `source_name`) when what
// it shows neither rises nor falls, does not reach between the ends, or is
// not monotone there. `calibration` holds finite values.
std::optional<NeedleReading> ReadNeedleScale(const ShownOf& shown_of,
                                             const std::vector<double>& calibration,
                                             const std::string& source_name, std::string& problem);

// The roundest source within [reading.from, reading.to] that shows
// `shown`; nullopt when the needle does not reach it there.
std::optional<double> SourceShowingOn(const ShownOf& shown_of, const NeedleReading& reading,
                                      double shown);
