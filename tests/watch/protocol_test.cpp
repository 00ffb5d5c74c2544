// The frames of the console watch: what the node encodes the watcher decodes to the same screen, in any pieces;
// a broken stream is refused; the keys a watcher sends reach the keyboard queue as pairs.
#include "watch/protocol.h"

#include <cstring>
#include <functional>

#include "pc/keyboard.h"
#include "support/fixture.h"
#include "watch/server.h"

namespace {

// Each cell is two bytes, the character and then its attribute, hence the step of 2. The 7 is also
// the default of Put, so a plain Put changes only the character byte.
WatchedScreen Blank() {
  WatchedScreen s;
  for (int i = 0; i < kScreenBytes; i += 2) {
    s.cells[i] = ' ';
    s.cells[i + 1] = 7;
  }
  return s;
}

// Cells count from 0 along the rows of 80, so 80 * 24 is the start of row 25. There is no range
// check: the cell must be below kScreenCells.
void Put(WatchedScreen& s, int cell, char ch, uint8_t attr = 7) {
  s.cells[cell * 2] = static_cast<uint8_t>(ch);
  s.cells[cell * 2 + 1] = attr;
}

// The fields are compared one by one, since a memcmp of the whole struct would also compare any
// padding between them.
bool SameScreen(const WatchedScreen& a, const WatchedScreen& b) {
  return std::memcmp(a.cells, b.cells, kScreenBytes) == 0 && a.cursorX == b.cursorX && a.cursorY == b.cursorY &&
         a.cursorVisible == b.cursorVisible;
}

// A change made to a blank screen and the frame it must cost; with kind 0 no frame is expected and
// bytes is not looked at.
struct ChangeCase {
  const char* name;
  std::function<void(WatchedScreen&)> change;
  char kind;    // of the frame, 0 for none
  size_t bytes; // the frame's length
};

class ChangesFrameTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangesFrameTest, TakesTheWatcherFromShownToNow) {
  const ChangeCase& c = GetParam();
  WatchedScreen shown = Blank(), now = Blank();
  c.change(now);
  std::string frame = EncodeChangesFrame(shown, now);
  if (c.kind == 0) {
    // With nothing changed there is no frame to apply, so the rest of the test does not concern
    // this case.
    EXPECT_EQ(frame, "");
    return;
  }
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame[0], c.kind);
  EXPECT_EQ(frame.size(), c.bytes);
  FrameReader reader;
  WatchedScreen seen;
  // A changes frame only makes sense on top of a screen, so the watcher first gets the old one
  // whole. The result 1 is the number of frames completed.
  ASSERT_EQ(FramesApply(reader, EncodeScreenFrame(shown).data(), EncodeScreenFrame(shown).size(), seen), 1);
  EXPECT_EQ(FramesApply(reader, frame.data(), frame.size(), seen), 1);
  EXPECT_TRUE(SameScreen(seen, now));
}

// The part that both kinds of frame carry: three header bytes (the kind and a two-byte length) and
// three for the cursor.
constexpr size_t kHead = kFrameHeaderBytes + kFrameCursorBytes;
// A run costs 4 bytes plus 2 for each cell. Cells 10 and 13 as one run take 4 + 8 = 12, the same
// as two runs of 6, and the tie goes to one run; for cells 10 and 14 one run would take 14, so two
// are sent. An attribute alone still costs a full cell.
INSTANTIATE_TEST_SUITE_P(
    Watch, ChangesFrameTest,
    ::testing::Values(ChangeCase{"NothingChanged", [](WatchedScreen&) {}, 0, 0},
                      ChangeCase{"CursorOnly", [](WatchedScreen& s) { s.cursorX = 40; }, 'C', kHead},
                      ChangeCase{"CursorHidden", [](WatchedScreen& s) { s.cursorVisible = false; }, 'C', kHead},
                      ChangeCase{"OneCell", [](WatchedScreen& s) { Put(s, 1999, 'x', 0x1E); }, 'C', kHead + 4 + 2},
                      ChangeCase{"AttributeOnly", [](WatchedScreen& s) { s.cells[1] = 0x70; }, 'C', kHead + 4 + 2},
                      // Two unchanged cells between cost what a second run header costs: one run of four cells.
                      ChangeCase{"NearCellsOneRun", [](WatchedScreen& s) { Put(s, 10, 'a'), Put(s, 13, 'b'); }, 'C',
                                 kHead + 4 + 8},
                      ChangeCase{"FarCellsTwoRuns", [](WatchedScreen& s) { Put(s, 10, 'a'), Put(s, 14, 'b'); }, 'C',
                                 kHead + 2 * (4 + 2)},
                      ChangeCase{"EveryCellIsTheWholeScreen",
                                 [](WatchedScreen& s) {
                                   // As a single run this would be 4 + 4000 bytes, more than the
                                   // 4000 of the plain screen.
                                   for (int i = 0; i < kScreenCells; ++i) Put(s, i, 'z', 0x4F);
                                 },
                                 'S', kHead + kScreenBytes},
                      ChangeCase{"EveryOtherCellIsTheWholeScreen",
                                 [](WatchedScreen& s) {
                                   // Gaps of one cell are bridged, which gives one run of cells 0
                                   // to 1998: 4 + 2 * 1999 = 4002 bytes, again more than the whole
                                   // screen.
                                   for (int i = 0; i < kScreenCells; i += 2) Put(s, i, 'z');
                                 },
                                 'S', kHead + kScreenBytes},
                      ChangeCase{"EveryFourthCellIsRuns",
                                 [](WatchedScreen& s) {
                                   // Gaps of three cells are not bridged, so there are 500 runs of
                                   // 6 bytes: 3000, less than the whole screen.
                                   for (int i = 0; i < kScreenCells; i += 4) Put(s, i, 'z');
                                 },
                                 'C', kHead + 500 * (4 + 2)}),
    [](const ::testing::TestParamInfo<ChangeCase>& c) { return std::string(c.param.name); });

TEST(WatchFrames, BytesInAnyPiecesGiveTheSameScreen) {
  WatchedScreen first = Blank(), second = Blank();
  first.cursorX = 5;
  // Row 25 is the last one accepted; the second screen moves the cursor back, so the changes frame
  // carries a cursor move, a hidden cursor and a cell.
  first.cursorY = 25;
  Put(first, 0, 'N');
  Put(second, 0, 'N');
  Put(second, 80 * 24, 'S', 0x70);
  second.cursorVisible = false;
  std::string stream = EncodeScreenFrame(first) + EncodeChangesFrame(first, second);
  FrameReader reader;
  WatchedScreen seen;
  int frames = 0;
  // A call that completes no frame adds 0. The reader has to be the same one throughout, since it
  // keeps the unfinished bytes between calls.
  for (char b : stream) frames += FramesApply(reader, &b, 1, seen);
  EXPECT_EQ(frames, 2);
  EXPECT_TRUE(SameScreen(seen, second));
  EXPECT_TRUE(reader.pending.empty());
}

// A payload after a valid whole screen: the frame of that kind with the payload given.
std::string FrameWith(char kind, const std::string& payload) {
  std::string f(1, kind);
  // The length goes low byte first and covers the payload only: a screen with its cursor is 4003
  // bytes, sent as A3 0F. Two bytes allow at most 65535.
  f += static_cast<char>(payload.size() & 0xFF);
  f += static_cast<char>(payload.size() >> 8);
  return f + payload;
}
// The four-byte head of a run, first cell and count, both low byte first: Run(1999, 2) gives CF 07
// 02 00. The braces build the string byte by byte, so zero bytes are kept.
std::string Run(int first, int cells) {
  return std::string{static_cast<char>(first & 0xFF), static_cast<char>(first >> 8), static_cast<char>(cells & 0xFF),
                     static_cast<char>(cells >> 8)};
}

struct BadCase {
  const char* name;
  bool afterScreen; // sent after a valid whole screen
  std::string frame;
};

class BrokenStreamTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BrokenStreamTest, IsRefusedAndLeavesTheScreen) {
  const BadCase& c = GetParam();
  WatchedScreen shown = Blank();
  // The mark makes the screen differ from a blank one, so a refusal that cleared the watcher's
  // screen would be noticed.
  Put(shown, 7, 'k');
  FrameReader reader;
  WatchedScreen seen;
  if (c.afterScreen) {
    std::string screen = EncodeScreenFrame(shown);
    ASSERT_EQ(FramesApply(reader, screen.data(), screen.size(), seen), 1);
  }
  EXPECT_EQ(FramesApply(reader, c.frame.data(), c.frame.size(), seen), kFramesBad);
  // Without an earlier screen there is nothing that could have been kept, so only the refusal
  // counts.
  if (c.afterScreen) {
    EXPECT_TRUE(SameScreen(seen, shown)) << "nothing of a broken frame is applied";
  }
}

// Column 1, row 1, visible: a valid cursor, so that the cases using it are refused for what
// follows.
const std::string kCursor = "\x01\x01\x01";
// The limits are column 1 to 80, row 1 to 25 and cells 0 to 1999, each tried just outside.
// ColumnZero gives its length because a plain literal would end at the zero byte. A kind not known
// is refused only as the first frame; after a screen it is skipped.
INSTANTIATE_TEST_SUITE_P(
    Watch, BrokenStreamTest,
    ::testing::Values(BadCase{"ChangesBeforeTheScreen", false, FrameWith('C', kCursor)},
                      BadCase{"UnknownKindFirst", false, FrameWith('Z', "")},
                      BadCase{"ScreenTooShort", false, FrameWith('S', kCursor + std::string(3999, ' '))},
                      BadCase{"ScreenTooLong", true, FrameWith('S', kCursor + std::string(4001, ' '))},
                      BadCase{"NoCursor", true, FrameWith('C', "\x01\x01")},
                      BadCase{"ColumnZero", true, FrameWith('C', std::string("\x00\x01\x01", 3))},
                      BadCase{"Row26", true, FrameWith('C', "\x01\x1a\x01")},
                      BadCase{"Column81", true, FrameWith('C', "\x51\x01\x01")},
                      BadCase{"RunPastTheLastCell", true, FrameWith('C', kCursor + Run(1999, 2) + "aabb")},
                      BadCase{"RunStartsBeyondTheScreen", true, FrameWith('C', kCursor + Run(2000, 1) + "aa")},
                      BadCase{"RunOfNoCells", true, FrameWith('C', kCursor + Run(5, 0))},
                      BadCase{"RunLongerThanThePayload", true, FrameWith('C', kCursor + Run(5, 3) + "aabb")},
                      BadCase{"HalfARunHeader", true, FrameWith('C', kCursor + "\x05\x00")},
                      BadCase{"HugeRunCount", true, FrameWith('C', kCursor + Run(0, 0xFFFF) + "aa")}),
    [](const ::testing::TestParamInfo<BadCase>& c) { return std::string(c.param.name); });

TEST(WatchFrames, AFrameOfAKindNotKnownIsSkipped) {
  WatchedScreen shown = Blank(), later = Blank();
  Put(later, 3, 'q');
  std::string stream = EncodeScreenFrame(shown) + FrameWith('Q', "anything at all") + EncodeChangesFrame(shown, later);
  FrameReader reader;
  WatchedScreen seen;
  // The skipped frame counts too: the screen, the unknown one and the changes. Its length field is
  // what lets the reader find the frame behind it.
  EXPECT_EQ(FramesApply(reader, stream.data(), stream.size(), seen), 3);
  EXPECT_TRUE(SameScreen(seen, later));
}

class WatcherKeysTest : public DoorTest {};

// Peeking leaves the queue as it is. A 0 is a real entry, the first half of an extended key, so
// only a negative value ends the loop.
std::vector<int> QueuedKeys() {
  std::vector<int> keys;
  for (int i = 0; KeyboardPeek(i) >= 0; ++i) keys.push_back(KeyboardPeek(i));
  return keys;
}

TEST_F(WatcherKeysTest, AnExtendedKeyWaitsForItsScanCode) {
  WatcherKeys keys;
  const uint8_t first[] = {'h', 'i', 0};
  WatcherKeysTake(keys, first, sizeof first);
  EXPECT_EQ(QueuedKeys(), (std::vector<int>{'h', 'i'})) << "the 0 alone is not put in the queue";
  // The held 0 lives in the WatcherKeys object, so both calls must use the same one. The first
  // byte here completes that pair, the two zeros after it form a pair that is thrown away, and 27
  // is an ordinary key.
  const uint8_t second[] = {kScanAltC, 0, 0, 27};
  WatcherKeysTake(keys, second, sizeof second);
  EXPECT_EQ(QueuedKeys(), (std::vector<int>{'h', 'i', 0, kScanAltC, 27})) << "0 and 0 is dropped";
}

TEST_F(WatcherKeysTest, AFullQueueTakesNoMoreAndLeavesTheRestWhole) {
  WatcherKeys keys;
  std::vector<uint8_t> many(254, 'a');
  ASSERT_EQ(WatcherKeysTake(keys, many.data(), many.size()), 254u);
  // One place left is the case that matters: enough for a plain key, too little for a pair.
  ASSERT_EQ(KeyboardRoom(), 1);
  const uint8_t rest[] = {0, kScanAltI, 'b'};
  EXPECT_EQ(WatcherKeysTake(keys, rest, sizeof rest), 1u) << "the 0 taken, its scan code not: no room for both";
  std::vector<int> queued = QueuedKeys();
  ASSERT_EQ(queued.size(), 254u) << "no half of a pair in the queue";
  EXPECT_EQ(queued.back(), 'a');
  KeyboardRead();
  KeyboardRead();
  // The sender offers again from the first byte not taken. Two reads raised the room from 1 to 3,
  // just enough for the pair and the b.
  EXPECT_EQ(WatcherKeysTake(keys, rest + 1, 2), 2u) << "once the door has read, the rest follows in order";
  queued = QueuedKeys();
  EXPECT_EQ(std::vector<int>(queued.end() - 3, queued.end()), (std::vector<int>{0, kScanAltI, 'b'}));
  EXPECT_EQ(KeyboardRoom(), 0);
  EXPECT_EQ(WatcherKeysTake(keys, rest + 2, 1), 0u) << "a full queue takes nothing";
}

} // namespace
