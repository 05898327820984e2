/*
 * Writes the preview's messages as bytes and reads them back. A message is a kind byte followed by
 * its fields in a fixed order, without tags or padding, so a reader must take the same types in
 * the same order as its Wire function put them, after the kind. Numbers go as they lie in memory,
 * and texts as a 32-bit length and then their characters. ViewSender and ViewReceiver each
 * remember earlier tiles, so one receiver has to read one sender's views in the order they were
 * made.
 */
#include "host/preview/engine_wire.h"

#include <cstring>

#include "host/preview/frame_png.h"

namespace {

// Copies the value's own memory, so T must be trivially copyable and hold no pointers, and its
// size is part of the layout. That is why callers split an optional into a flag byte and a plain
// number.
template <class T>
void Put(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length is cut to 32 bits, so a text must be shorter than 4 GiB.
void PutText(std::string& out, const std::string& text) {
  Put(out, static_cast<uint32_t>(text.size()));
  out += text;
}

// The byte count comes from the pointer's type: a field must be read into the type it was put
// from, or the fields after it shift.
template <class T>
bool Get(WireReader& in, T* value) {
  return in.Number(value, sizeof *value);
}

}  // namespace

bool WireReader::Number(void* bytes, size_t size) {
  // at_ never passes the end, so this subtraction cannot wrap, where at_ + size could. With 10
  // bytes and at_ at 8, a 4-byte read finds 2 left and fails, leaving at_ and the target
  // untouched.
  if (bytes_.size() - at_ < size) return false;
  std::memcpy(bytes, bytes_.data() + at_, size);
  at_ += size;
  return true;
}

bool WireReader::Text(std::string* text) {
  uint32_t size = 0;
  // The length is held against the bytes left before anything is copied, so a false one allocates
  // nothing. A failure here may leave at_ past the length, so the read cannot simply be tried
  // again.
  if (!Number(&size, sizeof size) || bytes_.size() - at_ < size) return false;
  text->assign(bytes_, at_, size);
  at_ += size;
  return true;
}

// Takes whatever byte stands there, even one that names no WireKind; the caller has to compare it.
bool WireReader::Kind(WireKind* kind) { return Get(*this, kind); }

std::string WireAction(uint64_t ticket, const Action& action) {
  std::string out(1, static_cast<char>(WireKind::kAction));
  Put(out, ticket);
  Put(out, action.kind);
  Put(out, action.token);
  Put(out, action.value);
  Put(out, action.x);
  Put(out, action.y);
  // The value follows its flag byte even when absent, with 0 as filler, so the fields before the
  // text keep fixed offsets.
  Put(out, static_cast<uint8_t>(action.flags.has_value()));
  Put(out, action.flags.value_or(0));
  Put(out, action.low);
  Put(out, action.high);
  Put(out, action.period);
  Put(out, action.instance);
  Put(out, action.width);
  Put(out, static_cast<uint8_t>(action.height.has_value()));
  Put(out, action.height.value_or(0));
  Put(out, static_cast<uint8_t>(action.force));
  PutText(out, action.text);
  return out;
}

// The chain stops at the first read that fails, which can leave `action` partly filled. Absent
// flags or height are not cleared, so pass a fresh Action. The leading :: picks the struct, as the
// bare name means this method inside the class.
bool WireReader::Action(uint64_t* ticket, ::Action* action) {
  uint8_t has_flags = 0, has_height = 0, force = 0;
  uint32_t flags = 0;
  int32_t height = 0;
  if (!(Get(*this, ticket) && Get(*this, &action->kind) && Get(*this, &action->token) &&
        Get(*this, &action->value) && Get(*this, &action->x) && Get(*this, &action->y) &&
        Get(*this, &has_flags) && Get(*this, &flags) && Get(*this, &action->low) &&
        Get(*this, &action->high) && Get(*this, &action->period) && Get(*this, &action->instance) &&
        Get(*this, &action->width) && Get(*this, &has_height) && Get(*this, &height) &&
        Get(*this, &force) && Text(&action->text))) {
    return false;
  }
  if (has_flags != 0) action->flags = flags;
  if (has_height != 0) action->height = height;
  action->force = force != 0;
  return true;
}

std::string WireQuit() { return std::string(1, static_cast<char>(WireKind::kQuit)); }

std::string WireLog(const std::vector<LogLine>& lines) {
  std::string out(1, static_cast<char>(WireKind::kLog));
  Put(out, static_cast<uint32_t>(lines.size()));
  for (const LogLine& line : lines) {
    Put(out, line.sequence);
    Put(out, line.update);
    PutText(out, line.text);
  }
  return out;
}

bool WireReader::Log(std::vector<LogLine>* lines) {
  uint32_t count = 0;
  if (!Get(*this, &count)) return false;
  // The count reserves no memory: one larger than the message holds ends at the first failed read,
  // with the lines read before it already appended.
  for (uint32_t i = 0; i < count; ++i) {
    LogLine line{};
    if (!(Get(*this, &line.sequence) && Get(*this, &line.update) && Text(&line.text))) return false;
    lines->push_back(std::move(line));
  }
  return true;
}

std::string WireSay(const std::string& line) {
  std::string out(1, static_cast<char>(WireKind::kSay));
  PutText(out, line);
  return out;
}

bool WireReader::Say(std::string* line) { return Text(line); }

std::string WireReply(uint64_t ticket, const ActionReply& reply) {
  std::string out(1, static_cast<char>(WireKind::kReply));
  Put(out, ticket);
  Put(out, static_cast<uint8_t>(reply.done));
  PutText(out, reply.json);
  return out;
}

bool WireReader::Reply(uint64_t* ticket, ActionReply* reply) {
  uint8_t done = 0;
  if (!(Get(*this, ticket) && Get(*this, &done) && Text(&reply->json))) return false;
  reply->done = done != 0;
  return true;
}

std::string ViewSender::Wire(const PreviewView& view) {
  std::string out(1, static_cast<char>(WireKind::kView));
  Put(out, view.update);
  Put(out, view.frame);
  Put(out, view.width);
  Put(out, view.height);
  Put(out, view.background);
  PutText(out, view.state_json);
  PutText(out, view.variables_json);
  Put(out, static_cast<uint32_t>(view.tiles.size()));
  for (const PreviewTile& tile : view.tiles) {
    Put(out, tile.instance);
    Put(out, tile.x);
    Put(out, tile.y);
    Put(out, tile.width);
    Put(out, tile.height);
    Put(out, tile.frame);
    const auto sent = sent_frames_.find(tile.instance);
    // With frame 5 last sent for an instance, a tile at 5 goes without its picture, and one at 6
    // carries it. An instance not seen before is not known, so its picture goes.
    const bool known = sent != sent_frames_.end() && sent->second == tile.frame;
    // 0: as last sent; 1: nothing drawn; 2: the PNG follows, and the
    // other side has the pixels back from it: a tile's bytes go once, and
    // a whole panel's PNGs fit the channel's ring where its pixels do not.
    const uint8_t pictures = known ? 0 : (tile.png ? 2 : 1);
    Put(out, pictures);
    if (pictures == 2) PutText(out, *tile.png);
    sent_frames_[tile.instance] = tile.frame;
  }
  return out;
}

bool ViewReceiver::Read(const std::string& message, PreviewView* view) {
  WireReader in(message);
  WireKind kind{};
  uint32_t count = 0;
  // The kind is tested before the first field is stored, so another kind of message leaves `view`
  // untouched.
  if (!(in.Kind(&kind) && kind == WireKind::kView && Get(in, &view->update) &&
        Get(in, &view->frame) && Get(in, &view->width) && Get(in, &view->height) &&
        Get(in, &view->background) && in.Text(&view->state_json) &&
        in.Text(&view->variables_json) && Get(in, &count))) {
    return false;
  }
  // Only the tiles of this view are kept: whatever instance numbers a
  // worker sends, the receiver holds no more than one view's pictures.
  std::map<uint32_t, PreviewTile> kept;
  for (uint32_t i = 0; i < count; ++i) {
    PreviewTile tile;
    uint8_t pictures = 0;
    if (!(Get(in, &tile.instance) && Get(in, &tile.x) && Get(in, &tile.y) && Get(in, &tile.width) &&
          Get(in, &tile.height) && Get(in, &tile.frame) && Get(in, &pictures))) {
      return false;
    }
    // A 0 for an instance not held from the last view is no error: the tile just has no picture.
    // Values other than 0 and 2 leave it empty too.
    if (pictures == 0) {
      const auto known = tiles_.find(tile.instance);
      if (known != tiles_.end()) {
        tile.png = known->second.png;
        tile.picture = known->second.picture;
      }
    } else if (pictures == 2) {
      auto png = std::make_shared<std::string>();
      if (!in.Text(png.get())) return false;
      // Bytes the worker's side did not write as a frame: nothing drawn.
      tile.picture = DecodeFramePng(*png);
      if (tile.picture) tile.png = std::move(png);
    }
    // Copied before the move below empties `tile`; the picture and PNG are shared pointers, so
    // their bytes are not copied.
    kept[tile.instance] = tile;
    view->tiles.push_back(std::move(tile));
  }
  // Replaced only after the whole view was read, so a message cut short leaves the earlier tiles
  // for the next one, though `view` may be partly filled.
  tiles_ = std::move(kept);
  return true;
}
