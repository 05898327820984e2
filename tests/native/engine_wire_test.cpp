// The preview's views across the worker's channel: a tile's PNG crosses
// once and the other side has its pixels back; a tile left out of a view
// is no longer kept, so that whatever instance numbers a worker sends, the
// supervisor holds no more than the last view's pictures.
#include "host/preview/engine_wire.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/picture/png_writer.h"

namespace {

Picture Filled(int32_t width, int32_t height, uint8_t shade) {
  Picture picture(width, height);
  for (size_t i = 0; i < picture.rgb.size(); ++i) {
    picture.rgb[i] = static_cast<uint8_t>(shade + i % 7);
  }
  return picture;
}

PreviewTile Tile(uint32_t instance, uint64_t frame, const Picture& picture) {
  return PreviewTile{.instance = instance,
                     .x = 0,
                     .y = 0,
                     .width = picture.width,
                     .height = picture.height,
                     .frame = frame,
                     .png = std::make_shared<const std::string>(EncodePng(picture)),
                     .picture = std::make_shared<const Picture>(picture)};
}

TEST(EngineWire, ATileCrossesOnceAndAnUnsentOneIsNotKept) {
  const Picture one = Filled(6, 4, 10), seven = Filled(5, 3, 90);
  ViewSender sender;
  ViewReceiver receiver;

  PreviewView first;
  first.frame = 1;
  first.tiles = {Tile(1, 1, one), Tile(7, 1, seven)};
  PreviewView got;
  const std::string whole = sender.Wire(first);
  ASSERT_TRUE(receiver.Read(whole, &got)) << "the first view: expected it read";
  ASSERT_EQ(got.tiles.size(), 2u) << "the first view's tiles";
  ASSERT_NE(got.tiles[1].picture, nullptr) << "#7 in the first view: expected its pixels";
  EXPECT_EQ(got.tiles[1].picture->rgb, seven.rgb) << "#7 in the first view: its pixels back";

  // The same frames again: the pictures stay behind, the receiver has them.
  const std::string again = sender.Wire(first);
  // Each PNG went with its 4-byte length.
  EXPECT_EQ(again.size() + first.tiles[0].png->size() + first.tiles[1].png->size() + 2 * 4,
            whole.size())
      << "the same tiles again: expected the first view's bytes less both PNGs";
  PreviewView got_again;
  ASSERT_TRUE(receiver.Read(again, &got_again)) << "the same view again";
  ASSERT_NE(got_again.tiles[0].picture, nullptr) << "#1 as last sent: expected its pixels kept";
  EXPECT_EQ(got_again.tiles[0].picture->rgb, one.rgb) << "#1 as last sent";

  // A view without #7, then one that says #7 is as last sent: nothing kept.
  PreviewView without;
  without.frame = 2;
  without.tiles = {Tile(1, 1, one)};
  PreviewView got_without;
  ASSERT_TRUE(receiver.Read(sender.Wire(without), &got_without)) << "the view without #7";
  PreviewView back;
  back.frame = 3;
  back.tiles = {Tile(1, 1, one), Tile(7, 1, seven)};
  ViewSender claims_sent;  // a sender that believes #7 went before
  claims_sent.Wire(first);
  PreviewView got_back;
  ASSERT_TRUE(receiver.Read(claims_sent.Wire(back), &got_back)) << "the view with #7 again";
  ASSERT_EQ(got_back.tiles.size(), 2u) << "the view with #7 again";
  EXPECT_EQ(got_back.tiles[1].picture, nullptr)
      << "#7 said as last sent after a view without it: expected no picture but got one";
  EXPECT_NE(got_back.tiles[0].picture, nullptr) << "#1, in every view: expected its pixels kept";
}

}  // namespace
