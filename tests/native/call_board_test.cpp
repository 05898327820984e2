// The call board: what the worker's writer leaves on it, read back the way
// the supervisor reads it, and the boards no honest worker leaves.
#include "host/core/worker/call_board.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A board as a file holds it, the writer working on it as on its mapping.
struct Board {
  // Zeroed bytes already read as a whole, idle board. This member must stay above writer, because
  // members are initialised in declaration order and writer is given bytes.data(); resizing the
  // vector later would leave that pointer dangling.
  std::vector<unsigned char> bytes = std::vector<unsigned char>(kBoardFileBytes, 0);
  BoardWriter writer{bytes.data()};

  // Covers the whole file's bytes without copying them, so a view taken earlier shows later writes
  // too.
  std::string_view View() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  // Forges a field behind the writer's back, low byte first: PutWord(8, 50) leaves 50, 0, 0, 0 in
  // bytes 8 to 11. The tests use offset 0 for the sequence, 4 for the calls' count and 8 for the
  // depth. Nothing checks the range, so at + 3 must lie inside bytes.
  void PutWord(size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
  }
  // The sequence is sampled first and handed to ReadBoard to compare with. Nothing writes in
  // between here, so a test that needs a moved sequence calls ReadBoard itself.
  BoardReading Read() const { return ReadBoard(View(), BoardSequence(View())); }
};

const char* KindName(BoardReading::Kind kind) {
  switch (kind) {
    case BoardReading::Kind::kWhole:
      return "whole";
    case BoardReading::Kind::kTorn:
      return "torn";
    case BoardReading::Kind::kMalformed:
      return "malformed";
  }
  return "?";
}

// The steps run in order on one board, so each row's expected state builds on the rows above it;
// inserting or reordering rows changes what the later ones must expect.
TEST(CallBoard, WhatTheWriterLeavesReadsBackAfterEveryChange) {
  // Each step, and the board it leaves: depth, threads, who was called
  // last and for what; whether the calls' count moves (begins and ends do,
  // a thread count does not).
  struct Step {
    const char* what;
    // Selects the writer call, and with it which input columns count: module and action for
    // kBegins, threads for kThreads, none for kEnds.
    enum { kBegins, kEnds, kThreads } change;
    const char* module;
    const char* action;
    // The new total handed to Threads, not a difference: 1 when the thread starts, 0 when it ends.
    uint32_t threads;
    uint32_t depth;
    const char* module_after;
    const char* action_after;
    uint32_t threads_after;
    bool calls_move;
  } steps[] = {
      {"A's update begins", Step::kBegins, "A.gau", "service 6 (preupdate)", 0, 1, "A.gau",
       "service 6 (preupdate)", 0, true},
      {"a nested call into B begins", Step::kBegins, "B.gau", "the value callback of element 0", 0,
       2, "B.gau", "the value callback of element 0", 0, true},
      {"a thread of a module starts", Step::kThreads, "", "", 1, 2, "B.gau",
       "the value callback of element 0", 1, false},
      {"B's call ends: the names stay", Step::kEnds, "", "", 0, 1, "B.gau",
       "the value callback of element 0", 1, true},
      {"A's call ends", Step::kEnds, "", "", 0, 0, "B.gau", "the value callback of element 0", 1,
       true},
      {"the thread ends", Step::kThreads, "", "", 0, 0, "B.gau", "the value callback of element 0",
       0, false},
      {"an end with nothing in flight keeps depth 0", Step::kEnds, "", "", 0, 0, "B.gau",
       "the value callback of element 0", 0, true},
      {"a shorter name replaces a longer one whole", Step::kBegins, "C", "x", 0, 1, "C", "x", 0,
       true},
  };
  Board board;
  BoardReading before = board.Read();
  ASSERT_EQ(before.kind, BoardReading::Kind::kWhole)
      << "an empty board: expected whole but got " << KindName(before.kind) << " " << before.why;
  EXPECT_EQ(before.depth, 0u) << "an empty board's depth";
  for (const Step& step : steps) {
    switch (step.change) {
      case Step::kBegins:
        board.writer.CallBegins(step.module, step.action);
        break;
      case Step::kEnds:
        board.writer.CallEnds();
        break;
      case Step::kThreads:
        board.writer.Threads(step.threads);
        break;
    }
    const BoardReading after = board.Read();
    ASSERT_EQ(after.kind, BoardReading::Kind::kWhole)
        << step.what << ": expected a whole board but got " << KindName(after.kind) << " "
        << after.why;
    EXPECT_EQ(after.depth, step.depth) << step.what << ": depth";
    EXPECT_EQ(after.module, step.module_after) << step.what << ": module";
    EXPECT_EQ(after.action, step.action_after) << step.what << ": action";
    EXPECT_EQ(after.threads, step.threads_after) << step.what << ": threads";
    // Even a change that leaves the depth and names as they were must move the sequence, since
    // that is how a reader notices that the board changed under it.
    EXPECT_NE(after.sequence, before.sequence)
        << step.what << ": expected the sequence to move from " << before.sequence;
    // Comparing two bools checks both directions: the count must move on a begin or an end, and
    // must stay put on a thread change.
    EXPECT_EQ(after.calls != before.calls, step.calls_move)
        << step.what << ": calls went from " << before.calls << " to " << after.calls;
    // The next step is measured against this one, not against the empty board.
    before = after;
  }
}

TEST(CallBoard, NamesLongerThanTheirFieldAreCutAndStillEnd) {
  Board board;
  const std::string module(kBoardModuleBytes + 10, 'm');
  const std::string action(kBoardActionBytes * 2, 'a');
  board.writer.CallBegins(module, action);
  const BoardReading reading = board.Read();
  ASSERT_EQ(reading.kind, BoardReading::Kind::kWhole)
      << "names past their fields: expected whole but got " << KindName(reading.kind) << " "
      << reading.why;
  // One byte of the field is kept for the NUL, so a name of kBoardModuleBytes + 10 characters
  // comes back as its first kBoardModuleBytes - 1.
  EXPECT_EQ(reading.module, module.substr(0, kBoardModuleBytes - 1)) << "the module's name";
  EXPECT_EQ(reading.action, action.substr(0, kBoardActionBytes - 1)) << "the action";
}

TEST(CallBoard, ReadWhileWrittenIsTorn) {
  Board board;
  board.writer.CallBegins("A.gau", "update");
  const uint32_t sequence = BoardSequence(board.View());
  // Odd: the writer is between its two marks.
  board.PutWord(0, sequence + 1);
  // The odd number is both on the board and passed in, so the two agree and only the oddness can
  // make the reading torn.
  BoardReading reading = ReadBoard(board.View(), sequence + 1);
  EXPECT_EQ(reading.kind, BoardReading::Kind::kTorn)
      << "an odd sequence: expected torn but got " << KindName(reading.kind);
  // Even both times but moved in between: a change came and went.
  board.PutWord(0, sequence);
  // Here both numbers are even, so only their difference can make it torn.
  reading = ReadBoard(board.View(), sequence + 2);
  EXPECT_EQ(reading.kind, BoardReading::Kind::kTorn)
      << "a sequence that moved during the reading: expected torn but got "
      << KindName(reading.kind);
}

TEST(CallBoard, BoardsNoHonestWorkerLeavesAreMalformed) {
  struct Case {
    const char* what;
    void (*forge)(Board&);
    // Counted from the board's start. Cutting happens after the forging, and kBoardBytes is the
    // shortest length the table expects to read as whole.
    size_t keep;  // bytes of the board read
    BoardReading::Kind kind;
  } cases[] = {
      {"cut one byte short", [](Board&) {}, kBoardBytes - 1, BoardReading::Kind::kMalformed},
      {"cut to nothing", [](Board&) {}, 0, BoardReading::Kind::kMalformed},
      {"as deep as the deepest", [](Board& b) { b.PutWord(8, kBoardDeepest); }, kBoardBytes,
       BoardReading::Kind::kWhole},
      {"one deeper than the deepest", [](Board& b) { b.PutWord(8, kBoardDeepest + 1); },
       kBoardBytes, BoardReading::Kind::kMalformed},
      {"depth with every bit set", [](Board& b) { b.PutWord(8, 0xFFFFFFFF); }, kBoardBytes,
       BoardReading::Kind::kMalformed},
      {"the module's name without its NUL",
       [](Board& b) { std::memset(&b.bytes[kBoardModuleAt], 'm', kBoardModuleBytes); }, kBoardBytes,
       BoardReading::Kind::kMalformed},
      {"the module's name ending in the field's last byte",
       [](Board& b) { std::memset(&b.bytes[kBoardModuleAt], 'm', kBoardModuleBytes - 1); },
       kBoardBytes, BoardReading::Kind::kWhole},
      {"the action without its NUL",
       [](Board& b) { std::memset(&b.bytes[kBoardActionAt], 'a', kBoardActionBytes); }, kBoardBytes,
       BoardReading::Kind::kMalformed},
      {"a call in flight into no module",
       [](Board& b) {
         // It takes both changes: an empty module name at depth 0 is what a fresh board has, and
         // that reads as whole.
         b.PutWord(8, 1);
         b.bytes[kBoardModuleAt] = 0;
       },
       kBoardBytes, BoardReading::Kind::kMalformed},
  };
  for (const Case& c : cases) {
    Board board;
    // One finished call leaves valid names, depth 0 and an even sequence, so the forged part is
    // the only thing that can spoil the reading.
    board.writer.CallBegins("A.gau", "update");
    board.writer.CallEnds();
    c.forge(board);
    const std::string_view read = board.View().substr(0, c.keep);
    // The sequence comes from the uncut board, so the short rows are judged on their length and
    // not on a sequence read from cut bytes.
    const BoardReading reading = ReadBoard(read, BoardSequence(board.View()));
    EXPECT_EQ(reading.kind, c.kind) << c.what << ": expected " << KindName(c.kind) << " but got "
                                    << KindName(reading.kind) << " " << reading.why;
  }
}

TEST(CallBoard, TheWritersNextChangeOverwritesAForgedBoard) {
  Board board;
  board.writer.CallBegins("A.gau", "update");
  // A module leaves the board odd, deep and calls counted back.
  board.PutWord(0, 7);
  // A writer that counted on from the board would end at 1 call and depth 49; the 2 and 0 expected
  // below can only come from counts it keeps itself.
  board.PutWord(4, 0);
  board.PutWord(8, 50);
  board.writer.CallEnds();
  const BoardReading reading = board.Read();
  ASSERT_EQ(reading.kind, BoardReading::Kind::kWhole)
      << "after the writer's change: expected whole but got " << KindName(reading.kind);
  EXPECT_EQ(reading.depth, 0u) << "the depth after A's end, whatever was forged";
  EXPECT_EQ(reading.calls, 2u) << "the calls' count after one begin and one end";
}

// The held bytes are 100 to 139 of the stream, so 140 is the first offset past them.
TEST(CallBoard, HeldTextIsTakenWhereItFollowsWhatWasTaken) {
  // Held text at offset 100 of the records stream, 40 bytes of it.
  const HeldText held{.offset = 100, .count = 40};
  struct Case {
    const char* what;
    uint64_t taken;
    bool fits;
    // Index into the held text of the first byte still to take: 115 - 100 = 15. It stops at the
    // count, so 500 gives 40 and not 400. Compared only when fits is true.
    uint32_t from;
  } cases[] = {
      {"taken up to where it starts: all of it", 100, true, 0},
      {"its first 15 bytes taken from the records file", 115, true, 15},
      {"its last byte still to take", 139, true, 39},
      {"taken to its end: none", 140, true, 40},
      {"taken past its end: none", 500, true, 40},
      {"records before it not read yet", 99, false, 40},
  };
  for (const Case& c : cases) {
    // A start value no row expects, so a HeldFrom that returns true without setting from is
    // caught.
    uint32_t from = 12345;
    EXPECT_EQ(HeldFrom(held, c.taken, &from), c.fits)
        << c.what << ": expected " << (c.fits ? "to fit" : "not to fit");
    if (c.fits) {
      EXPECT_EQ(from, c.from) << c.what << ": expected to take from " << c.from << " but got "
                              << from;
    }
  }
  uint32_t from = 7;
  // With any bytes held, 10 would fall short of 900 and be refused as a gap; a count of 0 is
  // accepted before that matters.
  EXPECT_TRUE(HeldFrom(HeldText{.offset = 900, .count = 0}, 10, &from))
      << "nothing held fits wherever it says it starts";
  EXPECT_EQ(from, 0u) << "nothing held: nothing to take";
}

TEST(CallBoard, HeldHeaderIsReadAndBounded) {
  // Builds a header by hand, low byte first: the offset in bytes 0 to 7, the count in bytes 8 to
  // 11.
  const auto header = [](uint64_t offset, uint32_t count) {
    std::string bytes(kBoardHeldHeaderBytes, '\0');
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(offset >> (8 * i));
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(count >> (8 * i));
    return bytes;
  };
  HeldText held;
  // The shift binds before the or, giving 0x500000007. Both halves are non-zero, so losing either
  // 32-bit half would show.
  ASSERT_TRUE(ReadHeldHeader(header(uint64_t{5} << 32 | 7, 3), &held)) << "a plain header";
  EXPECT_EQ(held.offset, uint64_t{5} << 32 | 7) << "the offset's 64 bits";
  EXPECT_EQ(held.count, 3u) << "the count";
  // Only the header is passed, so the count is held against kBoardHeldRoom and not against bytes
  // that follow.
  EXPECT_TRUE(ReadHeldHeader(header(0, kBoardHeldRoom), &held)) << "a count filling the room";
  EXPECT_FALSE(ReadHeldHeader(header(0, kBoardHeldRoom + 1), &held)) << "a count past the room";
  // Offset 0 and count 1 are acceptable values, which leaves the length as the only reason to
  // refuse.
  EXPECT_FALSE(ReadHeldHeader(header(0, 1).substr(0, kBoardHeldHeaderBytes - 1), &held))
      << "a header cut short";
}

}  // namespace
