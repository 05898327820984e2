// How the faces read, measured from the files as a panel designer would from
// a render: where the needle's tip ends against each mark, what it covers, how
// far text keeps from the bezel, the type scale; and the map switch's lever
// and lettering. Every needle face's marks come from its gauge's
// expectations (tests/expectations/<GAUGE>.expect, "mark" rows).
#include "tests/expectations/expectations.h"
#include "tools/artwork/artwork_test_support.h"

namespace {

using namespace artwork_test;

// --- How the faces read --------------------------------------------------------
// Measured from the files, as a panel designer would from a render: where the
// needle's tip ends against each mark, what it covers, how far the text
// keeps from the bezel and how large the figures stand.

// Every mark of a dial by the value the needle shows on it, and its figure
// (null: unfigured), from the gauge's expectations ("mark" rows), with the
// row each comes from.
struct FaceMark {
  double value;
  const char* figure;
  std::string where;  // FILE:LINE of its row
};
struct FaceMarks {
  const char* gauge_name;
  std::vector<FaceMark> marks;
  // The most the gauge's callback ever shows (its hold's upper bound), where
  // that is short of the table's last value: the needle never points beyond.
  double highest_shown = INFINITY;
  std::string where;  // the expectations' hold row
};

void PrintTo(const FaceMarks& face, std::ostream* out) { *out << face.gauge_name; }

// Every registered needle gauge whose expectations give its marks; a
// needle gauge without them is named once, by expectations.complete.
const std::vector<FaceMarks>& AllFaceMarks() {
  static const std::vector<FaceMarks> faces = [] {
    std::vector<FaceMarks> out;
    for (const GaugeArtwork& gauge : artwork::RegisteredGauges()) {
      const expectations::Gauge* expected = expectations::Find(gauge.gauge_name);
      if (gauge.needle_gauge == nullptr || expected == nullptr || expected->marks.empty()) {
        continue;
      }
      FaceMarks face{gauge.gauge_name,
                     {},
                     expected->HighestShown(),
                     expected->hold ? expected->hold->where.Text() : expected->where.Text()};
      for (const expectations::Mark& mark : expected->marks) {
        face.marks.push_back(
            {mark.value, mark.figure ? mark.figure->c_str() : nullptr, mark.where.Text()});
      }
      out.push_back(std::move(face));
    }
    return out;
  }();
  return faces;
}

// The difference of two angles, reduced to (-pi, pi].
double AngleOff(double a, double b) { return std::remainder(a - b, 2.0 * std::numbers::pi); }

constexpr int kMarkingLevel = 100;  // a channel this bright is ink on the near-black dial

bool IsMarking(Colour c) { return std::max({c.r, c.g, c.b}) >= kMarkingLevel; }

// A needle face with its needle, read back from the tool's files.
class DialReading {
 public:
  explicit DialReading(const GaugeArtwork& gauge)
      : needle_(*gauge.needle_gauge),
        face_(FaceOf(gauge)),
        pointer_(ReadBytes(GaugeDirectory(gauge) /
                           ("bitmap_" + HexId(needle_.needle_bitmap) + ".bmp"))) {
    for (uint32_t i = 0; i < needle_.calibration_count; ++i) {
      const NonlinearityPoint& p = needle_.calibration[i];
      calibration_radius_ += Distance(p.x, p.y) / needle_.calibration_count;
    }
    const PixelPoint pivot = needle_.needle_pivot;
    for (int y = 0; y < pointer_.Height(); ++y) {
      for (int x = 0; x < pointer_.Width(); ++x) {
        if (pointer_.Pixel(x, y).IsPureBlack()) continue;
        const double reach = std::hypot(x - pivot.x, y - pivot.y);
        if (x > pivot.x) tip_radius_ = std::max(tip_radius_, reach);
        needle_reach_ = std::max(needle_reach_, reach);
      }
    }
  }

  const DibFile& Face() const { return face_; }
  double TipRadius() const { return tip_radius_; }
  double CalibrationRadius() const { return calibration_radius_; }
  int FaceWidth() const { return face_.Width(); }

  double Distance(double x, double y) const {
    return std::hypot(x - needle_.needle_position.x, y - needle_.needle_position.y);
  }
  double AngleOf(double x, double y) const {
    return std::atan2(y - needle_.needle_position.y, x - needle_.needle_position.x);
  }

  double NeedleAngle(double value) const {
    return needle_placement::NeedleAngle({needle_.calibration, needle_.calibration_count},
                                         needle_.needle_position, value);
  }
  double FirstAngle() const { return NeedleAngle(needle_.calibration[0].value); }
  double LastAngle() const {
    return NeedleAngle(needle_.calibration[needle_.calibration_count - 1].value);
  }

  Colour AtRadius(double angle, double radius) const {
    const double x = needle_.needle_position.x + 0.5 + radius * std::cos(angle);
    const double y = needle_.needle_position.y + 0.5 + radius * std::sin(angle);
    return face_.Pixel(int(std::floor(x)), int(std::floor(y)));
  }

  // The brightest channel at a point between pixel centres, interpolated.
  double BrightnessAt(double x, double y) const {
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double ax = fx - x0, ay = fy - y0;
    auto level = [&](int px, int py) {
      const Colour c = face_.Pixel(px, py);
      return double(std::max({c.r, c.g, c.b}));
    };
    return (1 - ay) * ((1 - ax) * level(x0, y0) + ax * level(x0 + 1, y0)) +
           ay * ((1 - ax) * level(x0, y0 + 1) + ax * level(x0 + 1, y0 + 1));
  }

  // The inner and outer end of the bright run along `angle` nearest the
  // calibration radius (the mark there), or {0, 0} when nothing is drawn
  // within 20 pixels of it.
  std::pair<double, double> MarkSpan(double angle) const {
    constexpr double kStep = 0.25;
    constexpr double kSearch = 20.0;
    std::pair<double, double> best = {0.0, 0.0};
    double best_distance = kSearch;
    double start = -1.0;
    for (double r = calibration_radius_ - kSearch; r <= calibration_radius_ + kSearch + kStep;
         r += kStep) {
      const bool ink = r <= calibration_radius_ + kSearch && IsMarking(AtRadius(angle, r));
      if (ink && start < 0.0) start = r;
      if (!ink && start >= 0.0) {
        double inner = start, outer = r - kStep;
        while (IsMarking(AtRadius(angle, inner - kStep))) inner -= kStep;
        while (IsMarking(AtRadius(angle, outer + kStep))) outer += kStep;
        const double distance = calibration_radius_ < inner   ? inner - calibration_radius_
                                : calibration_radius_ > outer ? calibration_radius_ - outer
                                                              : 0.0;
        if (distance < best_distance) {
          best_distance = distance;
          best = {inner, outer};
        }
        start = -1.0;
      }
    }
    return best;
  }

  // The centre of the mark nearest `angle`, at the radius of the face pixel
  // (x, y): the brightness-weighted mean angle of the bright run across it.
  double MarkCentre(double angle, double radius) const {
    constexpr double kStep = 0.0005;  // radians
    auto bright = [&](double a) {
      return BrightnessAt(needle_.needle_position.x + 0.5 + radius * std::cos(a),
                          needle_.needle_position.y + 0.5 + radius * std::sin(a));
    };
    constexpr double kEdge = 60.0;
    double from = angle, to = angle;
    while (bright(from - kStep) > kEdge && angle - from < 0.1) from -= kStep;
    while (bright(to + kStep) > kEdge && to - angle < 0.1) to += kStep;
    double sum = 0.0, weight = 0.0;
    for (double a = from; a <= to; a += kStep) {
      const double w = bright(a) - kEdge;
      sum += w * a;
      weight += w;
    }
    return weight > 0.0 ? sum / weight : angle;
  }

  // Whether face pixel (x, y) lies under a drawn needle pixel when the host
  // turns the needle to `angle` about its position.
  bool UnderNeedle(int x, int y, double angle) const {
    const double dx = x - needle_.needle_position.x, dy = y - needle_.needle_position.y;
    const double c = std::cos(angle), s = std::sin(angle);
    const int u = int(std::lround(needle_.needle_pivot.x + dx * c + dy * s));
    const int v = int(std::lround(needle_.needle_pivot.y - dx * s + dy * c));
    if (u < 0 || v < 0 || u >= pointer_.Width() || v >= pointer_.Height()) return false;
    return !pointer_.Pixel(u, v).IsPureBlack();
  }

  // Face ink under the needle at `angle` from `from` to `to` pixels out, but
  // for the marks' band [band_inner, band_outer], where the tip is meant to
  // meet the marks.
  int InkUnderNeedle(double angle, double band_inner, double band_outer, double from = 0.0,
                     double to = INFINITY) const {
    const int reach = int(std::ceil(needle_reach_)) + 2;
    const PixelPoint centre = needle_.needle_position;
    int covered = 0;
    for (int y = std::max(0, centre.y - reach); y <= std::min(face_.Height() - 1, centre.y + reach);
         ++y) {
      for (int x = std::max(0, centre.x - reach);
           x <= std::min(face_.Width() - 1, centre.x + reach); ++x) {
        const double r = Distance(x, y);
        if ((r >= band_inner && r <= band_outer) || r < from || r > to) continue;
        if (IsMarking(face_.Pixel(x, y)) && UnderNeedle(x, y, angle)) ++covered;
      }
    }
    return covered;
  }

  // Where the dial meets the bezel: scanning in from the ring along the
  // bottom of the face (below every scale's gap), the first pixel as dark
  // as the dial.
  double OpeningRadius() const {
    constexpr int kDialLevel = 19;
    double r = 0.49 * face_.Width();
    while (r > 0.0) {
      const Colour c = AtRadius(std::numbers::pi / 2.0 + 0.35, r);
      if (std::max({c.r, c.g, c.b}) < kDialLevel) break;
      r -= 0.25;
    }
    return r + 0.25;
  }

 private:
  const NeedleGaugeDescription& needle_;
  DibFile face_;
  DibFile pointer_;
  double calibration_radius_ = 0.0;
  double tip_radius_ = 0.0;
  double needle_reach_ = 0.0;
};

// The band every mark of a dial spans, measured along each mark.
struct MarkBand {
  double inner = INFINITY;
  double outer = 0.0;
};
MarkBand MeasuredMarkBand(const DialReading& dial, const FaceMarks& face) {
  MarkBand band;
  for (const FaceMark& mark : face.marks) {
    const auto [inner, outer] = dial.MarkSpan(dial.NeedleAngle(mark.value));
    if (outer == 0.0) continue;
    band.inner = std::min(band.inner, inner);
    band.outer = std::max(band.outer, outer);
  }
  return band;
}

// Where a dial's figures stand: outside the marks if any ink lies between
// them and the bezel, else in a ring just inside them.
std::pair<double, double> FigureZone(const DialReading& dial, const MarkBand& band) {
  const double opening = dial.OpeningRadius();
  const DibFile& image = dial.Face();
  for (int y = 0; y < image.Height(); ++y) {
    for (int x = 0; x < image.Width(); ++x) {
      const double r = dial.Distance(x, y);
      if (r > band.outer + 1.5 && r < opening - 1.0 && IsMarking(image.Pixel(x, y))) {
        return {band.outer + 1.5, opening - 1.0};
      }
    }
  }
  return {band.inner - 0.12 * image.Width(), band.inner - 1.5};
}

class FaceReading : public testing::TestWithParam<FaceMarks> {
 protected:
  const GaugeArtwork& Gauge() const { return Registered(GetParam().gauge_name); }
};

// The needle's tip ends inside every mark it points at, short marks and
// unfigured ones included: past the inner end, short of the outer one.
TEST_P(FaceReading, NeedleTipEndsInsideEveryMark) {
  const DialReading dial(Gauge());
  constexpr double kInto = 2.0;  // pixels, at both ends
  for (const FaceMark& mark : GetParam().marks) {
    const auto [inner, outer] = dial.MarkSpan(dial.NeedleAngle(mark.value));
    EXPECT_GT(outer, 0.0) << mark.where << ": " << GetParam().gauge_name << " mark " << mark.value
                          << ": expected a mark where the needle points but got none";
    EXPECT_GE(dial.TipRadius() - inner, kInto)
        << mark.where << ": " << GetParam().gauge_name << " mark " << mark.value
        << ": expected the tip (at " << dial.TipRadius() << " px) at least " << kInto
        << " px past the mark's inner end but got the mark running " << inner << " to " << outer;
    EXPECT_GE(outer - dial.TipRadius(), kInto)
        << mark.where << ": " << GetParam().gauge_name << " mark " << mark.value
        << ": expected the tip (at " << dial.TipRadius() << " px) at least " << kInto
        << " px short of the mark's outer end but got the mark running " << inner << " to "
        << outer;
  }
}

// Pointing at a figured mark, the needle leaves the figures uncovered.
TEST_P(FaceReading, NeedleCoversNoFigureItPointsAt) {
  const DialReading dial(Gauge());
  const MarkBand band = MeasuredMarkBand(dial, GetParam());
  const auto [from, to] = FigureZone(dial, band);
  for (const FaceMark& mark : GetParam().marks) {
    if (mark.figure == nullptr) continue;
    EXPECT_AS_WRITTEN(dial.InkUnderNeedle(dial.NeedleAngle(mark.value), band.inner - 1.5,
                                          band.outer + 1.5, from, to),
                      0)
        << mark.where << ": " << GetParam().gauge_name << " figure " << mark.figure
        << ": expected no figure ink under the needle but got some (figures from " << from << " to "
        << to << " px out, marks from " << band.inner << " to " << band.outer << ")";
  }
}

// Every figure stands by its own mark: figure ink in the figures' ring
// within a quarter of the way to the nearest other figured mark. (The host
// names these figures as the ones a needle points at.)
TEST_P(FaceReading, EveryFigureStandsByItsMark) {
  const DialReading dial(Gauge());
  const MarkBand band = MeasuredMarkBand(dial, GetParam());
  const auto [from, to] = FigureZone(dial, band);
  std::vector<double> figured;
  for (const FaceMark& mark : GetParam().marks) {
    if (mark.figure != nullptr) figured.push_back(dial.NeedleAngle(mark.value));
  }
  const DibFile& image = dial.Face();
  for (const FaceMark& mark : GetParam().marks) {
    if (mark.figure == nullptr) continue;
    const double angle = dial.NeedleAngle(mark.value);
    double nearest = std::numbers::pi;
    for (double other : figured) {
      if (other != angle) nearest = std::min(nearest, std::abs(AngleOff(other, angle)));
    }
    const double window = nearest / 4.0;
    int ink = 0;
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) {
        const double r = dial.Distance(x, y);
        if (r < from || r > to || !IsMarking(image.Pixel(x, y))) continue;
        if (std::abs(AngleOff(dial.AngleOf(x, y), angle)) <= window) ++ink;
      }
    }
    EXPECT_GT(ink, 0) << mark.where << ": " << GetParam().gauge_name << " figure " << mark.figure
                      << ": expected its ink " << from << " to " << to << " px out within "
                      << window * 180.0 / std::numbers::pi << " degrees of its mark but got none";
  }
}

// Across the middle half of the sweep, where the gauge reads in normal
// running, neither the pointer nor the counterweight crosses any text.
TEST_P(FaceReading, NeedleCrossesNoLegendInTheOperatingBand) {
  const DialReading dial(Gauge());
  const MarkBand band = MeasuredMarkBand(dial, GetParam());
  const double sweep = dial.LastAngle() - dial.FirstAngle();
  constexpr double kStep = 0.5 * std::numbers::pi / 180.0;
  int worst = 0;
  double worst_at = 0.0;
  for (double angle = dial.FirstAngle() + sweep / 4.0; angle <= dial.FirstAngle() + 0.75 * sweep;
       angle += kStep) {
    const int covered = dial.InkUnderNeedle(angle, band.inner - 1.5, band.outer + 1.5);
    if (covered > worst) {
      worst = covered;
      worst_at = angle;
    }
  }
  EXPECT_AS_WRITTEN(worst, 0) << "ink pixels under the needle at "
                              << std::fmod(worst_at * 180.0 / std::numbers::pi + 720.0, 360.0)
                              << " degrees";
}

// Nothing drawn on the dial comes nearer the bezel than 3 pixels.
TEST_P(FaceReading, TextKeepsClearOfTheBezel) {
  const DialReading dial(Gauge());
  const double opening = dial.OpeningRadius();
  double farthest = 0.0;
  const DibFile& face = dial.Face();
  for (int y = 0; y < face.Height(); ++y) {
    for (int x = 0; x < face.Width(); ++x) {
      const double r = dial.Distance(x, y) + 0.5;  // the pixel's far side
      if (r >= opening) continue;
      if (IsMarking(face.Pixel(x, y))) farthest = std::max(farthest, r);
    }
  }
  EXPECT_GE(opening - farthest, 3.0) << "ink reaches " << farthest << ", the bezel " << opening;
}

// Every calibration value the gauge shows lands within half a degree of the
// centre of its mark, where the host points the needle. (The coolant
// modules' 120 points lie 1.35 degrees apart; their needles never get there.)
TEST_P(FaceReading, CalibrationValuesLandOnTheCentreOfTheirMarks) {
  const GaugeArtwork& gauge = Gauge();
  const DialReading dial(gauge);
  const NeedleGaugeDescription& needle = *gauge.needle_gauge;
  for (uint32_t i = 0; i < needle.calibration_count; ++i) {
    const NonlinearityPoint& point = needle.calibration[i];
    if (point.value > GetParam().highest_shown) continue;
    const double angle = dial.NeedleAngle(point.value);
    const double centre = dial.MarkCentre(angle, dial.Distance(point.x + 0.5, point.y + 0.5) - 0.5);
    EXPECT_LE(std::abs(AngleOff(angle, centre)) * 180.0 / std::numbers::pi, 0.5)
        << GetParam().where << ": " << GetParam().gauge_name << " calibration value " << point.value
        << ": expected the needle within 0.5 degrees of its mark but got the needle at "
        << std::fmod(angle * 180.0 / std::numbers::pi + 720.0, 360.0) << " degrees, the mark at "
        << std::fmod(centre * 180.0 / std::numbers::pi + 720.0, 360.0);
  }
}

// The figures' ink height against the face width: one type scale, so the
// same share on every dial. Measured on figures of two or more characters,
// from the ink nearer to the figure's mark than to any other figured mark:
// the lesser of its extent up the face and along the radius, which is the
// height whether a figure stands upright or turned along the scale.
double FigureHeightShare(const DialReading& dial, const FaceMarks& face) {
  const MarkBand band = MeasuredMarkBand(dial, face);
  std::vector<double> figured;
  for (const FaceMark& mark : face.marks) {
    if (mark.figure != nullptr) figured.push_back(dial.NeedleAngle(mark.value));
  }
  std::vector<double> heights;
  const DibFile& image = dial.Face();
  const auto [from, to] = FigureZone(dial, band);
  for (const FaceMark& mark : face.marks) {
    if (mark.figure == nullptr || std::string_view(mark.figure).size() < 2) continue;
    const double angle = dial.NeedleAngle(mark.value);
    double top = INFINITY, bottom = -INFINITY, in = INFINITY, out = -INFINITY;
    for (int y = 0; y < image.Height(); ++y) {
      for (int x = 0; x < image.Width(); ++x) {
        if (!IsMarking(image.Pixel(x, y))) continue;
        const double r = dial.Distance(x, y);
        if (r < from || r > to) continue;
        const double pixel_angle = dial.AngleOf(x, y);
        double nearest = INFINITY;
        for (double other : figured)
          nearest = std::min(nearest, std::abs(AngleOff(pixel_angle, other)));
        if (std::abs(AngleOff(pixel_angle, angle)) > nearest + 1e-12) continue;
        top = std::min(top, double(y));
        bottom = std::max(bottom, double(y));
        in = std::min(in, r);
        out = std::max(out, r);
      }
    }
    if (top > bottom) continue;
    heights.push_back(std::min(bottom - top + 1.0, out - in + 1.0));
  }
  if (heights.empty()) return 0.0;
  std::sort(heights.begin(), heights.end());
  return heights[heights.size() / 2] / image.Width();
}

TEST(FaceFamily, FiguresStandAtOneShareOfTheFaceOnEveryDial) {
  std::vector<std::pair<std::string, double>> shares;
  double sum = 0.0;
  for (const FaceMarks& face : AllFaceMarks()) {
    const DialReading dial(Registered(face.gauge_name));
    shares.emplace_back(face.gauge_name, FigureHeightShare(dial, face));
    sum += shares.back().second;
  }
  // Within a pixel (the antialiased edge) and 3 per cent of the family's.
  const double mean = sum / double(shares.size());
  for (const auto& [name, share] : shares) {
    const double width = DialReading(Registered(name)).FaceWidth();
    EXPECT_NEAR(share * width, mean * width, 1.0 + 0.03 * mean * width)
        << name << ": figures " << share * 1000.0 << " per mille of the face, the family "
        << mean * 1000.0;
  }
}

// The long marks' stroke across, against the face width: one weight of
// marks for the family. Measured across the mark at the calibration radius,
// on every figured mark.
double MajorMarkWidthShare(const DialReading& dial, const FaceMarks& face) {
  std::vector<double> widths;
  const double r = dial.CalibrationRadius();
  for (const FaceMark& mark : face.marks) {
    if (mark.figure == nullptr) continue;
    const double angle = dial.NeedleAngle(mark.value);
    constexpr double kStep = 0.05;  // pixels along the arc
    auto inked = [&](double along) { return IsMarking(dial.AtRadius(angle + along / r, r)); };
    if (!inked(0.0)) continue;
    double from = 0.0, to = 0.0;
    while (inked(from - kStep) && from > -20.0) from -= kStep;
    while (inked(to + kStep) && to < 20.0) to += kStep;
    widths.push_back(to - from);
  }
  if (widths.empty()) return 0.0;
  std::sort(widths.begin(), widths.end());
  return widths[widths.size() / 2] / dial.FaceWidth();
}

TEST(FaceFamily, LongMarksWeighTheSameShareOfTheFaceOnEveryDial) {
  std::vector<std::pair<const FaceMarks*, double>> shares;
  double sum = 0.0;
  for (const FaceMarks& face : AllFaceMarks()) {
    const DialReading dial(Registered(face.gauge_name));
    shares.emplace_back(&face, MajorMarkWidthShare(dial, face));
    sum += shares.back().second;
  }
  const double mean = sum / double(shares.size());
  for (const auto& [face, share] : shares) {
    const double width = DialReading(Registered(face->gauge_name)).FaceWidth();
    // Within a pixel: the ink threshold cuts an antialiased edge either way.
    EXPECT_NEAR(share * width, mean * width, 1.0)
        << face->gauge_name << ": long marks " << share * width << " px across, the family's "
        << mean * width << " on this face";
  }
}

// Every face's surround is the one panel paint: near the top left of the face,
// clear of screws and bezel.
TEST(FaceFamily, EveryFaceHasTheSamePlateFinish) {
  std::vector<std::pair<std::string, Colour>> plates;
  for (const GaugeArtwork& gauge : artwork::RegisteredGauges()) {
    for (const BitmapArtwork& bitmap : gauge.bitmaps) {
      if (bitmap.role != BitmapRole::kFace) continue;
      const DibFile face(
          ReadBytes(GaugeDirectory(gauge) / ("bitmap_" + HexId(bitmap.id) + ".bmp")));
      plates.emplace_back(gauge.gauge_name, face.Pixel(face.Width() / 5, 3));
    }
  }
  ASSERT_FALSE(plates.empty());
  for (const auto& [name, plate] : plates) {
    EXPECT_LE(ChannelDistance(plate, plates.front().second), 4)
        << name << ": plate " << plate.r << "," << plate.g << "," << plate.b << " against "
        << plates.front().first << "'s " << plates.front().second.r << ","
        << plates.front().second.g << "," << plates.front().second.b;
  }
}

// Above 28 a mark of the RPM dial is not hundreds of RPM, so the face
// carries no multiplier: one line of legend under the hub, the word.
TEST(EngineRpmDial, OneLineOfLegendUnderTheHub) {
  const GaugeArtwork& gauge = Registered("KD_71_RPM_1");
  const DialReading dial(gauge);
  const DibFile& face = dial.Face();
  const PixelPoint centre = gauge.needle_gauge->needle_position;
  int lines = 0;
  bool in_line = false;
  // The column under the hub, down to the marks' span.
  for (int y = centre.y + 20; y < centre.y + int(0.6 * dial.CalibrationRadius()); ++y) {
    bool ink = false;
    for (int x = centre.x - 60; x <= centre.x + 60; ++x) ink = ink || IsMarking(face.Pixel(x, y));
    if (ink && !in_line) ++lines;
    in_line = ink;
  }
  EXPECT_AS_WRITTEN(lines, 1);
}

std::string FaceMarksName(const testing::TestParamInfo<FaceMarks>& info) {
  return info.param.gauge_name;
}
INSTANTIATE_TEST_SUITE_P(AllDials, FaceReading, testing::ValuesIn(AllFaceMarks()), FaceMarksName);

// --- The map switch's lever ---------------------------------------------------

DibFile LeverFrame(HVRMapswitch1::SwitchPosition position) {
  return DibFile(ReadBytes(GaugeDirectory(Registered("HVRMapswitch1")) /
                           ("bitmap_" + HexId(HVRMapswitch1::kLeverBitmap + position) + ".bmp")));
}

// How far the lever's drawn pixels reach from the pivot, down and up.
struct LeverReach {
  double down = 0.0;
  double up = 0.0;
};
LeverReach ReachOf(const DibFile& frame) {
  LeverReach reach;
  for (int y = 0; y < frame.Height(); ++y) {
    for (int x = 0; x < frame.Width(); ++x) {
      if (frame.Pixel(x, y).IsPureBlack()) continue;
      const double below = y + 0.5 - HVRMapswitch1::kLeverPivot.y;
      reach.down = std::max(reach.down, below);
      reach.up = std::max(reach.up, -below);
    }
  }
  return reach;
}

TEST(MapSwitchLever, EachFramePointsTowardsItsLabel) {
  struct Case {
    HVRMapswitch1::SwitchPosition position;
    bool down;  // OFF is lettered below the switch, ON above
  };
  for (const Case& c : {Case{HVRMapswitch1::kOff, true}, Case{HVRMapswitch1::kOn, false}}) {
    const LeverReach reach = ReachOf(LeverFrame(c.position));
    const double towards = c.down ? reach.down : reach.up;
    const double away = c.down ? reach.up : reach.down;
    EXPECT_GT(towards, 2.0 * away) << "position " << c.position << ": reaches " << reach.down
                                   << " down, " << reach.up << " up";
  }
}

// Outside the lever's reach of its pivot both frames are black, so they show
// the same face there.
TEST(MapSwitchLever, FramesDrawNothingBeyondTheLeversReach) {
  for (const auto position : {HVRMapswitch1::kOff, HVRMapswitch1::kOn}) {
    const DibFile frame = LeverFrame(position);
    for (int y = 0; y < frame.Height(); ++y) {
      for (int x = 0; x < frame.Width(); ++x) {
        const double distance = std::hypot(x + 0.5 - HVRMapswitch1::kLeverPivot.x,
                                           y + 0.5 - HVRMapswitch1::kLeverPivot.y);
        if (distance <= HVRMapswitch1::kLeverReach) continue;
        EXPECT_TRUE(frame.Pixel(x, y).IsPureBlack())
            << "position " << position << " at " << x << "," << y;
      }
    }
  }
}

// One lever turned about one pivot: flipped about the pivot's row, the up
// frame is the down frame, in outline and in shading.
TEST(MapSwitchLever, FramesMirrorEachOtherAboutThePivot) {
  const DibFile down = LeverFrame(HVRMapswitch1::kOff);
  const DibFile up = LeverFrame(HVRMapswitch1::kOn);
  const int mirror_sum = int(std::lround(2.0 * HVRMapswitch1::kLeverPivot.y - 1.0));
  ASSERT_AS_WRITTEN(mirror_sum, 2.0 * HVRMapswitch1::kLeverPivot.y - 1.0)
      << "pivot off the pixel grid";
  constexpr int kShadingTolerance = 16;  // the flipped outline antialiases a little differently
  int compared = 0;
  for (int y = 0; y < down.Height(); ++y) {
    const int flipped = mirror_sum - y;
    if (flipped < 0 || flipped >= up.Height()) continue;
    for (int x = 0; x < down.Width(); ++x) {
      const Colour a = down.Pixel(x, y), b = up.Pixel(x, flipped);
      ASSERT_AS_WRITTEN(a.IsPureBlack(), b.IsPureBlack())
          << x << "," << y << " against " << x << "," << flipped;
      if (a.IsPureBlack()) continue;
      EXPECT_LE(ChannelDistance(a, b), kShadingTolerance)
          << x << "," << y << " against " << x << "," << flipped;
      ++compared;
    }
  }
  EXPECT_GT(compared, 0);
}

// --- The map switch's lettering -------------------------------------------------

// The rows of lettering down the plate's middle, as runs [first, last],
// leaving out the switch's bezel; with the brightest level of each run's
// first and last row.
struct LetteringRun {
  int first, last;
  int top_level, bottom_level;
};
std::vector<LetteringRun> PlateLettering() {
  const GaugeArtwork& gauge = Registered("HVRMapswitch1");
  const DibFile plate(
      ReadBytes(GaugeDirectory(gauge) / ("bitmap_" + HexId(HVRMapswitch1::kFaceBitmap) + ".bmp")));
  auto row_level = [&](int y) {
    int level = 0;
    for (int x = 16; x < plate.Width() - 16; ++x) {  // clear of the screws
      const Colour c = plate.Pixel(x, y);
      level = std::max({level, c.r, c.g, c.b});
    }
    return level;
  };
  constexpr int kLetteringLevel = 128;
  std::vector<LetteringRun> runs;
  const double bezel_top = HVRMapswitch1::kLeverPivot.y - 19.0;
  const double bezel_bottom = HVRMapswitch1::kLeverPivot.y + 19.0;
  for (int y = 0; y < plate.Height(); ++y) {
    if (y + 1 > bezel_top && y < bezel_bottom) continue;
    const int level = row_level(y);
    if (level < kLetteringLevel) continue;
    if (!runs.empty() && runs.back().last == y - 1) {
      runs.back().last = y;
      runs.back().bottom_level = level;
    } else {
      runs.push_back({y, y, level, level});
    }
  }
  return runs;
}

// MAP is a title over the switch, ON and OFF its two positions: the title
// stands apart from ON by more than ON's own height, the position words
// have capitals of 10 pixels or more, and each word's top and bottom rows
// are solid (grid-fitted), not grey.
TEST(MapSwitchLettering, TitleStandsApartAndThePositionsAreSharp) {
  const std::vector<LetteringRun> runs = PlateLettering();
  ASSERT_AS_WRITTEN(runs.size(), 3u) << "MAP, ON and OFF";
  const LetteringRun& map = runs[0];
  const LetteringRun& on = runs[1];
  const LetteringRun& off = runs[2];
  const int on_height = on.last - on.first + 1;
  EXPECT_GT(on.first - map.last - 1, on_height) << "MAP rows " << map.first << ".." << map.last
                                                << ", ON rows " << on.first << ".." << on.last;
  for (const LetteringRun& word : {on, off}) {
    EXPECT_GE(word.last - word.first + 1, 10) << "rows " << word.first << ".." << word.last;
  }
  constexpr int kSolid = 200;
  for (const LetteringRun& word : runs) {
    EXPECT_GE(word.top_level, kSolid) << "top row " << word.first;
    EXPECT_GE(word.bottom_level, kSolid) << "bottom row " << word.last;
  }
}

}  // namespace
