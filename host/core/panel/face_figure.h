// Which figure of its face a needle points at, for the faces we draw
// (gauges/shared/face_figures.h): "28" on the RPM dial at 2800, "between 28
// and 30" at 2900. Only our own gauges' faces are known, and only with the
// calibration table each face was drawn for: a module that is not ours, or
// places its needle by another table, gets nothing. Pure, so that `info`
// and the preview say the same.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/gauge_records.h"

// One figured mark (gauges/shared/face_figures.h, included where it is read:
// the gauges' headers it needs name things the host's own files name too).
struct FaceFigure;

enum class FigurePlace {
  kOn,       // on a figured mark: within a thousandth of the way to the next figure
  kBetween,  // between two figured marks
  kHeld,     // past the scale's end (or not a number): the needle is held on the end figure
};

struct FaceFigureReading {
  FigurePlace place = FigurePlace::kOn;
  std::string figure;  // on or held: that figure; between: the one below
  std::string next;    // between: the one above; else empty
};

// Where `shown` falls among `figures` (rising values, as the needle meets
// them); nullopt when there are none.
std::optional<FaceFigureReading> FigureAmong(std::span<const FaceFigure> figures, double shown);

// The figure the needle of gauge `gauge_name` points at when it shows
// `shown`, its needle placed by `calibration` (as the module holds it);
// nullopt for a gauge that is not ours, a face with no figures, or another
// calibration table than the face was drawn for.
std::optional<FaceFigureReading> FaceFigureOf(std::string_view gauge_name,
                                              std::span<const NonlinearityPoint> calibration,
                                              double shown);

// As a designer reads it: "28", "between 28 and 30", "10, held at the
// scale's end".
std::string FaceFigureText(const FaceFigureReading& reading);
