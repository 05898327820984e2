/*
 * Turns element values into scaled pictures and gathers these into views for the sink. Draw has
 * the file's art compose the face at its own size, scales that to the instance's size, and lets
 * Shows describe the same updates for the page. The inputs and results of the last drawing stay on
 * the Instance, which is what lets Draw skip work or redo only part of it. Publish compares each
 * picture with the one last sent and numbers the changed tiles, so a receiver can tell new from
 * repeated ones.
 */
#include "host/preview/engine_views.h"

#include <utility>

#include "artwork/needle_placement.h"
#include "host/core/panel/calibration.h"
#include "host/core/panel/face_figure.h"
#include "host/core/text/host_error.h"
#include "host/core/text/value_text.h"
#include "host/preview/frame_png.h"
#include "host/preview/scenario_recorder.h"
#include "host/preview/state_json.h"

// Drawing is a function of the module's bitmaps and the values alone:
// the same values as last time draw the same picture, so it is kept.
namespace {

// Values are compared by their bits, because with == a NaN would differ from itself and force a
// new drawing each time. The lists are matched position by position, so a change of order counts
// as a difference.
bool SameValues(const std::vector<ElementUpdate>& a, const std::vector<ElementUpdate>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].element != b[i].element || BitsOf(a[i].value) != BitsOf(b[i].value) ||
        a[i].frame != b[i].frame) {
      return false;
    }
  }
  return true;
}

}  // namespace

void EngineViews::Draw(Instance& instance, const std::vector<ElementUpdate>& updates) {
  ModuleFile& file = state_.files[instance.file];
  // An empty picture is drawn whatever the values. Width and height take no part in this test:
  // with the same values, a new size alone returns here unless the picture was emptied.
  if (!instance.picture.rgb.empty() && SameValues(updates, instance.drawn_values)) return;
  instance.drawn_values = updates;
  try {
    std::string summary;
    // Only what the needles and icons changed is drawn again, and only
    // those pixels scaled again (the same pixels Scaled gives).
    const auto changed = file.art->DrawKept(instance.number, updates, summary);
    const Picture& face = file.art->Kept(instance.number);
    // Redrawing by boxes needs both buffers and the resampler to match the present sizes;
    // otherwise the boxes would land in a picture of other dimensions.
    if (instance.resampler && instance.picture.width == instance.width &&
        instance.picture.height == instance.height &&
        instance.resampler->Fits(face, instance.picture) && face.width == instance.face.width &&
        face.height == instance.face.height) {
      for (const PixelBox box : changed) {
        CopyBox(face, box, instance.face);
        instance.resampler->Resample(face, instance.resampler->TargetsOf(box), instance.picture,
                                     {.x = 0, .y = 0});
      }
    } else {
      // The first drawing and a change of size come here: everything is copied and scaled, and a
      // resampler for this pair of sizes is kept for later partial drawings.
      instance.face = face;
      instance.picture = Scaled(face, instance.width, instance.height);
      instance.resampler =
          std::make_unique<Resampler>(face.width, face.height, instance.width, instance.height);
    }
    instance.shows = Shows(instance, updates);
  } catch (const HostError& error) {
    // The freeze goes by file, not by instance. Since `shows` is set last in the try, a failed
    // drawing leaves the earlier one in place.
    state_.Freeze(instance.file, error.what());
  }
}

Json EngineViews::Shows(const Instance& instance, const std::vector<ElementUpdate>& updates) const {
  Json shows = Json::array();
  const GaugeWalk& walk = instance.gauge->walk();
  for (const ElementUpdate& update : updates) {
    // Indexing the walk is not bounds-checked, so an update for an element it does not hold is
    // left out.
    if (update.element >= walk.elements.size()) continue;
    const WalkedElement& element = walk.elements[update.element];
    Json shown = {{"element", update.element},
                  {"kind", element.needle ? "needle"
                           : element.icon ? "icon"
                                          : "image"},
                  {"token", element.header.source.token},
                  {"value", ScenarioValue(update.value)}};
    if (element.needle) {
      // A calibration that cannot be read costs only the angle and figure; the element is still
      // listed with its value.
      try {
        const auto calibration = ReadCalibration(instance.gauge->module(), *element.needle,
                                                 "element " + std::to_string(update.element));
        shown["angle"] = DegreesText(
            needle_placement::NeedleAngle(calibration, element.header.position, update.value));
        // The figure of our own face it points at, when the face is ours.
        const auto figure =
            FaceFigureOf(instance.gauge->GaugeName().value_or(""), calibration, update.value);
        if (figure) shown["figure"] = FaceFigureText(*figure);
      } catch (const HostError&) {
      }
    }
    if (update.frame) shown["frame"] = *update.frame;
    shows.push_back(std::move(shown));
  }
  return shows;
}

void EngineViews::Publish(bool first, bool state, const std::function<std::string()>& state_json) {
  state_.Layout();
  bool changed = first;
  for (Instance& instance : state_.instances) {
    const Picture& drawn = instance.picture;
    const Picture& sent = instance.sent;
    // The cheap comparisons come first, so the pixels are compared only when position and size
    // agree.
    if (!first && instance.tile.x == instance.x && instance.tile.y == instance.y &&
        instance.tile.width == instance.width && instance.tile.height == instance.height &&
        drawn.width == sent.width && drawn.height == sent.height && drawn.rgb == sent.rgb) {
      continue;
    }
    if (!changed) changed = true;
    instance.sent = drawn;
    // Tiles changed in one call share the number frame_ takes below: with frame_ at 7 and two of
    // three tiles changed, those two get 8, the third keeps its older number, and the view is 8.
    instance.tile = PreviewTile{
        .instance = instance.number,
        .x = instance.x,
        .y = instance.y,
        .width = instance.width,
        .height = instance.height,
        .frame = frame_ + 1,
        .png = drawn.rgb.empty()
                   ? nullptr
                   : std::make_shared<const std::string>(instance.encoder.Encode(drawn)),
        .picture = drawn.rgb.empty() ? nullptr : std::make_shared<const Picture>(drawn)};
  }
  if (changed) ++frame_;
  PreviewView view;
  view.update = state_.update;
  view.frame = frame_;
  view.width = state_.panel_width;
  view.height = state_.panel_height;
  view.background = state_.panel.background;
  for (const Instance& instance : state_.instances) view.tiles.push_back(instance.tile);
  // Both texts are remade together, so the variables never come from another moment than the state
  // beside them.
  if (state || state_json_.empty()) {
    state_json_ = state_json();
    variables_json_ = JsonText({{"variables", VariablesJson(state_)}});
  }
  view.state_json = state_json_;
  view.variables_json = variables_json_;
  state_.sink.Publish(std::move(view));
}
