// Finding the source value that makes a needle show a reading, from its
// value callback alone: asked over the slider's range, where its value is
// monotone, and halved towards the reading. Apart from any module: `at` is
// the asking (engine_reading.h asks the module's own callback).
#pragma once

#include <functional>
#include <optional>
#include <string>

// The source value in `low`..`high` at which `at` gives `shown`: `at` asked
// at 65 evenly spread points first, which must rise or fall all the way
// (not staying level from end to end), then halved 64 times between them;
// of the last interval, its end that shows `shown`, then the value rounded
// to 6 decimals, then to a whole number, when they still show it. None,
// with why, where `at` is not monotone over the range or `shown` lies
// outside what its ends give.
std::optional<double> SourceShowing(const std::function<double(double)>& at, double low,
                                    double high, double shown, std::string& why);

// The slider's range for a needle whose whole scale takes source values
// `from` to `to`: a twentieth of the span more either side.
void SliderMargin(double& from, double& to);
