// gauge-gallery: pictures of every gauge as the substitute host draws them.
//
//   gauge-gallery RUN_WINE PREFIX HOST DIST WORK OUT PANEL
//
// Runs `HOST render` under Wine (through RUN_WINE with PREFIX) on each
// module in DIST, keeps its PNGs in WORK, and composes from them
//   OUT/gallery.png             every gauge as its artwork's gallery pose says
//   OUT/gallery-half.png        the same pictures at exactly half their size,
//                               as a small panel would show them
//   OUT/sheets/<GAUGE>.png      the gauge over its whole range, full size, as
//                               `HOST render --sweep` draws it (the map
//                               switch before and after a click)
// and renders the example panel PANEL (its modules taken from DIST) with
// the engines running and the map switch on, as
//   OUT/panel.png
// The gauges are those of the artwork registry, in the order of
// gauges/modules.txt.
// The same modules give the same bytes: nothing here depends on time,
// order of files on disk or the machine's font settings.
#include <cairo.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "artwork/drawing.h"
#include "tools/artwork/registry.h"

namespace {

namespace fs = std::filesystem;

struct Paths {
  std::string run_wine, prefix, host, dist, work, out, panel;
};

std::string Quoted(const std::string& text) {
  if (text.find('\'') != std::string::npos) {
    throw std::runtime_error("path with a quote in it: " + text);
  }
  return "'" + text + "'";
}

// Round-trips through the host's decimal reading.
std::string Exact(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string Short(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

struct Render {
  std::string png;
  double value;  // what the gauge's callback gave, as the host printed it
};

// One `gaugehost render`; its last line names the PNG and the value drawn.
// The output goes to a file: Wine starts far slower with its output on pipes.
Render RunRender(const Paths& paths, const std::string& gauge, const std::string& arguments,
                 const std::string& name) {
  const std::string png = paths.work + "/" + name + ".png";
  const std::string log = paths.work + "/" + name + ".log";
  const std::string command = "bash " + Quoted(paths.run_wine) + " " + Quoted(paths.prefix) + " " +
                              Quoted(paths.host) + " render " +
                              Quoted(paths.dist + "/" + gauge + ".gau") + " " + arguments + " -o " +
                              Quoted(png) + " >" + Quoted(log) + " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  std::ifstream file(log, std::ios::binary);
  const std::string output{std::istreambuf_iterator<char>(file), {}};
  const std::string drawn_line = png + ": ";
  const size_t line = output.rfind(drawn_line);
  constexpr std::string_view kValue = " value ";
  const size_t value_at = line == std::string::npos ? line : output.find(kValue, line);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      value_at == std::string::npos) {
    throw std::runtime_error("render failed: " + command + "\n" + output);
  }
  return {.png = png, .value = std::strtod(output.c_str() + value_at + kValue.size(), nullptr)};
}

// --- Drawing ------------------------------------------------------------------

using SurfacePtr = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using ContextPtr = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

constexpr artwork::Colour kPaper = artwork::Rgb8(244, 243, 240);
constexpr artwork::Colour kInk = artwork::Grey8(32);
constexpr artwork::Colour kQuiet = artwork::Grey8(96);
constexpr artwork::TextStyle kNameStyle = {
    .size = 15, .weight = artwork::FontWeight::kBold, .colour = kInk};
constexpr artwork::TextStyle kValueStyle = {
    .size = 13, .weight = artwork::FontWeight::kBook, .colour = kQuiet};
constexpr artwork::TextStyle kTitleStyle = {
    .size = 20, .weight = artwork::FontWeight::kBold, .colour = kInk};

SurfacePtr LoadPng(const std::string& path) {
  SurfacePtr surface(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot read " + path);
  }
  return surface;
}

// The ink of `text` as DrawText lays it out.
cairo_text_extents_t TextInk(cairo_t* cr, const std::string& text,
                             const artwork::TextStyle& style) {
  cairo_save(cr);
  cairo_select_font_face(cr, artwork::kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                         style.weight == artwork::FontWeight::kBold ? CAIRO_FONT_WEIGHT_BOLD
                                                                    : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, style.size);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_text_extents_t ink;
  cairo_text_extents(cr, text.c_str(), &ink);
  cairo_restore(cr);
  return ink;
}

// Centred on `centre_x` with its baseline on `baseline`, whatever the ink of
// the text reaches below it.
void DrawLabel(cairo_t* cr, const std::string& text, double centre_x, double baseline,
               const artwork::TextStyle& style) {
  const cairo_text_extents_t ink = TextInk(cr, text, style);
  artwork::DrawText(cr, text, {centre_x, baseline + ink.y_bearing + ink.height / 2}, style);
}

// The render scaled by `fixed_scale`, or to fit a `box` square if that is
// 0, centred in the box.
void DrawFitted(cairo_t* cr, const std::string& png, double left, double top, double box,
                double fixed_scale) {
  const SurfacePtr picture = LoadPng(png);
  const double width = cairo_image_surface_get_width(picture.get());
  const double height = cairo_image_surface_get_height(picture.get());
  const double scale = fixed_scale > 0.0 ? fixed_scale : std::min(box / width, box / height);
  cairo_save(cr);
  cairo_translate(cr, left + (box - width * scale) / 2, top + (box - height * scale) / 2);
  cairo_scale(cr, scale, scale);
  cairo_set_source_surface(cr, picture.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

struct Cell {
  std::string png;
  std::string name;
  std::string value;
};

struct Layout {
  double box;      // side of the square each render is fitted into
  double margin;   // around the sheet and between cells
  double title;    // height of the title band
  double caption;  // height of the text under each render
  size_t columns;
  double fixed_scale = 0.0;  // each render at this scale; 0: fitted to the box
};

void WriteSheet(const std::string& path, const std::string& title, const std::vector<Cell>& cells,
                const Layout& layout) {
  const size_t rows = (cells.size() + layout.columns - 1) / layout.columns;
  const double cell_height = layout.box + layout.caption;
  // Wide enough for the title too; a strip of two renders is narrower.
  SurfacePtr measure(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1), cairo_surface_destroy);
  ContextPtr measuring(cairo_create(measure.get()), cairo_destroy);
  const double title_width = TextInk(measuring.get(), title, kTitleStyle).width + 2 * layout.margin;
  const int width = int(std::ceil(
      std::max(layout.margin + layout.columns * (layout.box + layout.margin), title_width)));
  // Cells centred when the title sets the width.
  const double first_left =
      std::round((width - (layout.columns * (layout.box + layout.margin) - layout.margin)) / 2);
  const int height = int(layout.title + layout.margin + rows * (cell_height + layout.margin));
  SurfacePtr sheet(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height),
                   cairo_surface_destroy);
  ContextPtr cr(cairo_create(sheet.get()), cairo_destroy);
  artwork::SetColour(cr.get(), kPaper);
  cairo_paint(cr.get());
  DrawLabel(cr.get(), title, width / 2.0, layout.title * 0.7, kTitleStyle);
  for (size_t i = 0; i < cells.size(); ++i) {
    const double left = first_left + (i % layout.columns) * (layout.box + layout.margin);
    const double top =
        layout.title + layout.margin + (i / layout.columns) * (cell_height + layout.margin);
    DrawFitted(cr.get(), cells[i].png, left, top, layout.box, layout.fixed_scale);
    const double centre = left + layout.box / 2;
    const double first_line = top + layout.box + layout.caption * 0.45;
    DrawLabel(cr.get(), cells[i].name, centre, first_line, kNameStyle);
    DrawLabel(cr.get(), cells[i].value, centre, first_line + layout.caption * 0.4, kValueStyle);
  }
  cairo_surface_flush(sheet.get());
  if (cairo_surface_write_to_png(sheet.get(), path.c_str()) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error("cannot write " + path);
  }
}

// --- The pictures ---------------------------------------------------------------

Render RenderNeedle(const Paths& paths, const GaugeArtwork& gauge, double shown,
                    const std::string& name) {
  const std::string setting = std::to_string(gauge.needle_gauge->needle_source) + "=" +
                              Exact(gauge.needle_pose.source_for(shown));
  return RunRender(paths, gauge.gauge_name, "--set " + setting, name);
}

// The click of a gauge's pose, with the action it answers.
std::string PoseClick(const ClickGalleryPose& pose) {
  return "--click " + std::to_string(pose.click.x) + "," + std::to_string(pose.click.y) + "," +
         std::to_string(pose.mouse_flags);
}

// A needle gauge in one cell; any other in two, at rest and after a click.
void WriteGallery(const Paths& paths) {
  std::vector<Cell> cells;
  for (const GaugeArtwork& gauge : artwork::RegisteredGauges()) {
    const std::string name = gauge.gauge_name;
    if (gauge.needle_gauge != nullptr) {
      const Render render = RenderNeedle(paths, gauge, gauge.needle_pose.shown, name);
      cells.push_back({.png = render.png, .name = name, .value = Short(render.value)});
      continue;
    }
    const ClickGalleryPose& pose = gauge.click_pose;
    const Render rest = RunRender(paths, name, "", name + "-at-rest");
    cells.push_back({.png = rest.png,
                     .name = name,
                     .value = std::string(pose.at_rest) + " (frame " + Short(rest.value) + ")"});
    const Render clicked = RunRender(paths, name, PoseClick(pose), name + "-clicked");
    cells.push_back(
        {.png = clicked.png,
         .name = name,
         .value = std::string(pose.after_click) + " (frame " + Short(clicked.value) + ")"});
  }
  WriteSheet(paths.out + "/gallery.png", "The gauges as gaugehost draws them", cells,
             {.box = 240, .margin = 24, .title = 44, .caption = 48, .columns = 4});
  // Every legend must still read here: half the pixels of the faces.
  WriteSheet(
      paths.out + "/gallery-half.png", "The same at half size", cells,
      {.box = 252, .margin = 20, .title = 44, .caption = 48, .columns = 4, .fixed_scale = 0.5});
}

// The host's own contact sheet: the sweep of the gauge's artwork record
// over its source token, or the switch with no click and with one.
void WriteSweepSheet(const Paths& paths, const GaugeArtwork& gauge) {
  const std::string name = gauge.gauge_name;
  const std::string png = paths.out + "/sheets/" + name + ".png";
  std::string arguments;
  if (gauge.needle_gauge != nullptr) {
    const SheetSweep& sheet = gauge.needle_pose.sheet;
    arguments = "--sweep " + std::to_string(gauge.needle_gauge->needle_source) + "=" +
                Exact(sheet.from) + ":" + Exact(sheet.to) + ":" + Exact(sheet.step);
  } else {
    arguments = "--sweep clicks=0:1:1 " + PoseClick(gauge.click_pose);
  }
  const std::string log = paths.work + "/" + name + "-sheet.log";
  const std::string command = "bash " + Quoted(paths.run_wine) + " " + Quoted(paths.prefix) + " " +
                              Quoted(paths.host) + " render " +
                              Quoted(paths.dist + "/" + name + ".gau") + " " + arguments + " -o " +
                              Quoted(png) + " >" + Quoted(log) + " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream file(log, std::ios::binary);
    throw std::runtime_error("render --sweep failed: " + command + "\n" +
                             std::string{std::istreambuf_iterator<char>(file), {}});
  }
}

// --- The example panel -----------------------------------------------------------

// The readings of a panel in flight, as the faces figure them: engine 1 at
// 28 (x 100 RPM; source + 1000), engine 2 at 27, 30 (x 10 km/h; x 1.85),
// fuel pressure 1.5 (its callback's 3 on a 0..5 table; x 0.0069444), oil
// pressure 5 and 4.8 (66.7 and 64 on a 0..200 table), oil inlet 60 and 65
// degrees and coolant 80 and 85 ((source - 479) x 0.5556).
constexpr const char* kPanelReadings[] = {
    "390=1800", "708=1700", "61=162.16216216216216",
    "425=432",  "562=9600", "572=9216",
    "561=587",  "571=596",  "417=623",
    "456=632",
};

// The example names its modules as they lie in the source tree
// ("../dist/NAME.gau"); the copy in WORK names them in DIST.
std::string PanelWithModulesIn(const Paths& paths) {
  std::ifstream file(paths.panel, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + paths.panel);
  const std::string text{std::istreambuf_iterator<char>(file), {}};
  constexpr std::string_view kTreeFolder = "../dist/";
  const std::string dist = fs::absolute(paths.dist).string();
  std::string copy;
  for (size_t at = 0;;) {
    const size_t found = text.find(kTreeFolder, at);
    if (found == std::string::npos) {
      copy += text.substr(at);
      break;
    }
    const size_t end = text.find_first_of(" \t\r\n", found);
    copy += text.substr(at, found - at) + "\"" + dist + "/" +
            text.substr(found + kTreeFolder.size(), end - found - kTreeFolder.size()) + "\"";
    at = end;
  }
  const std::string path = paths.work + "/all-gauges.panel";
  std::ofstream out(path, std::ios::binary);
  out << copy;
  if (!out) throw std::runtime_error("cannot write " + path);
  return path;
}

// The map switch's panel pixel: HVRMapswitch1 at (1030, 60), 48 x 81; its
// click area (3, 2) 73 x 129 holds face pixel (40, 66), panel (1054, 100).
void WritePanel(const Paths& paths) {
  const std::string panel = PanelWithModulesIn(paths);
  std::string command = "bash " + Quoted(paths.run_wine) + " " + Quoted(paths.prefix) + " " +
                        Quoted(paths.host) + " render " + Quoted(panel);
  for (const char* reading : kPanelReadings) command += std::string(" --set ") + reading;
  const std::string png = paths.out + "/panel.png";
  const std::string log = paths.work + "/panel.log";
  command +=
      " --click 1054,100,0x20000000 -o " + Quoted(png) + " >" + Quoted(log) + " 2>&1 </dev/null";
  const int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::ifstream file(log, std::ios::binary);
    throw std::runtime_error("render failed: " + command + "\n" +
                             std::string{std::istreambuf_iterator<char>(file), {}});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: gauge-gallery RUN_WINE PREFIX HOST DIST WORK OUT PANEL\n");
    return 2;
  }
  const Paths paths = {argv[1], argv[2], argv[3], argv[4], argv[5], argv[6], argv[7]};
  try {
    fs::create_directories(paths.work);
    fs::create_directories(paths.out + "/sheets");
    WriteGallery(paths);
    WritePanel(paths);
    for (const GaugeArtwork& gauge : artwork::RegisteredGauges()) WriteSweepSheet(paths, gauge);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "error: gauge-gallery: %s\n", error.what());
    return 1;
  }
  return 0;
}
