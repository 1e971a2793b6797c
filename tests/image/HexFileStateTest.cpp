// Pending, AutoUpdate, AutoDataSize, the update bracket, progress events and
// the index checks.
#include <gtest/gtest.h>

#include <sstream>

#include "HexTestUtil.h"

namespace pinwright {
namespace {

using Lines = std::vector<std::string>;
using Percents = std::vector<int>;

// Record k holds the single byte k at address k, so DataLines(3) fills addresses 0 to 2. No end
// record is added; a test that wants one appends it.
std::string DataLines(int n) {
  std::string text;
  for (int k = 0; k < n; ++k) text += test::Record(static_cast<unsigned>(k), 0, {static_cast<uint8_t>(k)}) + "\r\n";
  return text;
}

// Runs one Update, which parses or generates depending on Pending, and returns the percentages
// reported. cancelAt counts events from 1, so 2 cancels during the second event; the default -1
// matches no count and lets the run finish.
Percents Collect(THexFile& hex, int cancelAt = -1) {
  // The handler stays installed in hex after this function returns, so it shares ownership of the
  // list instead of referring to a local.
  auto out = std::make_shared<Percents>();
  hex.OnLoadSaveProgress = [out, cancelAt](TComponent*, uint8_t pct, bool& cancel) {
    out->push_back(pct);
    if (static_cast<int>(out->size()) == cancelAt) cancel = true;
  };
  hex.Update();
  return *out;
}

TEST(HexState, ConstructionDefaults) {
  TComponent owner(nullptr);
  THexFile hex(&owner);
  EXPECT_EQ(hex.Owner(), &owner);
  EXPECT_EQ(hex.HexfileVersion(), hv16Bit);
  EXPECT_EQ(hex.DataSize(), 0);
  EXPECT_EQ(hex.HexLineLen(), 16);
  EXPECT_EQ(hex.UnusedBytes(), 0);
  EXPECT_EQ(hex.Pending(), hpNone);
  EXPECT_FALSE(hex.AutoUpdate() || hex.AutoDataSize() || hex.IgnoreCRC() || hex.Updating() || hex.SuppressProgress());
  EXPECT_TRUE(hex.HexLines().empty());
  EXPECT_FALSE(hex.OnLoadSaveProgress);
}

TEST(HexState, IndexChecksOnReadsAndWrites) {
  THexFile hex(nullptr);
  hex.SetDataSize(8);
  // With 8 bytes the valid indices are 0 to 7: one value below, the first one past the end, and
  // one far outside.
  for (int32_t i : {-1, 8, 1 << 30}) {
    // Turns the outcome into text, so a call that fails to throw shows up as "no error" in the
    // comparison.
    auto message = [](auto f) {
      try {
        f();
      } catch (const EHexFileError& e) {
        return std::string(e.what());
      }
      return std::string("no error");
    };
    EXPECT_EQ(message([&] { hex.SetDataBin(i, 1); }), hexmsg::DataBinIndex) << i;
    EXPECT_EQ(message([&] { (void)hex.DataBin(i); }), hexmsg::DataBinIndex) << i;
    EXPECT_EQ(message([&] { hex.SetDataUsed(i, true); }), hexmsg::DataUsedIndex) << i;
    EXPECT_EQ(message([&] { (void)hex.DataUsed(i); }), hexmsg::DataUsedIndex) << i;
  }
  // hpParse comes from SetDataSize. A successful write would have moved it to hpGenerate, as the
  // next test shows.
  EXPECT_EQ(hex.Pending(), hpParse);  // the failed writes changed nothing
}

TEST(HexState, ResizingAndPending) {
  THexFile hex(nullptr);
  hex.SetUnusedBytes(0xFF);
  hex.SetDataSize(4);
  EXPECT_EQ(hex.Pending(), hpParse);
  // A write makes the buffer the newer side: it marks the byte used and turns Pending from hpParse
  // to hpGenerate.
  hex.SetDataBin(1, 0x42);
  EXPECT_EQ(hex.Pending(), hpGenerate);
  EXPECT_TRUE(hex.DataUsed(1));
  EXPECT_EQ(hex.DataBin(0), 0xFF);
  // The same size keeps bytes, flags and Pending.
  hex.SetDataSize(4);
  EXPECT_EQ(hex.DataBin(1), 0x42);
  EXPECT_TRUE(hex.DataUsed(1));
  EXPECT_EQ(hex.Pending(), hpGenerate);
  // A new size starts empty; the lines are the master again.
  hex.SetDataSize(5);
  EXPECT_EQ(hex.DataBin(1), 0xFF);
  EXPECT_FALSE(hex.DataUsed(1));
  EXPECT_EQ(hex.Pending(), hpParse);
  // A negative size is taken as 0 and raises no error.
  hex.SetDataSize(-7);
  EXPECT_EQ(hex.DataSize(), 0);
  EXPECT_TRUE(hex.DataBinBuffer().empty());
}

TEST(HexState, AutoUpdateAndTheBracket) {
  THexFile hex(nullptr);
  hex.SetDataSize(4);
  hex.SetAutoUpdate(true);  // parses the (empty) lines at once
  EXPECT_EQ(hex.Pending(), hpNone);
  hex.SetDataBin(0, 0xAB);
  // The write regenerates the lines at once. Checksum: 01 + AB = AC, and 100 - AC = 54 hex.
  EXPECT_EQ(hex.HexLines(), (Lines{":01000000AB54", ":00000001FF"}));
  hex.BeginUpdate();
  hex.SetDataBin(1, 0xCD);
  EXPECT_EQ(hex.HexLines().size(), 2u);
  // The file has two lines before and after regeneration, so it is Pending that shows the work
  // still waiting for EndUpdate.
  EXPECT_EQ(hex.Pending(), hpGenerate);
  hex.EndUpdate();
  EXPECT_EQ(hex.HexLines(), (Lines{":02000000ABCD86", ":00000001FF"}));
  // A file loaded with AutoUpdate is parsed at once.
  hex.LoadFromString(":0100020077860000\r\n");
  // The count field is 01, so the record ends at checksum 86 (01 + 02 + 77 = 7A) and the trailing
  // 0000 is ignored. Byte 0 loses its used flag because a parse starts from an empty buffer.
  EXPECT_EQ(hex.DataBin(2), 0x77);
  EXPECT_FALSE(hex.DataUsed(0));
}

TEST(HexState, HexLineLenRegeneratesOrMarks) {
  THexFile hex(nullptr);
  hex.SetDataSize(4);
  for (int32_t i = 0; i < 4; ++i) hex.SetDataBin(i, static_cast<uint8_t>(i));
  hex.Update();
  // Update left Pending at hpNone, so without AutoUpdate a new line length just marks the lines as
  // outdated.
  hex.SetHexLineLen(2);
  EXPECT_EQ(hex.Pending(), hpGenerate);
  hex.LoadFromString(":00000001FF");
  hex.SetHexLineLen(3);
  EXPECT_EQ(hex.Pending(), hpParse);  // the lines stay the master
  hex.SetAutoUpdate(true);            // parses: no used byte
  hex.SetDataBin(0, 9);
  hex.SetDataBin(1, 8);
  // With AutoUpdate on, the new length rewrites the lines immediately: two used bytes at length 1
  // give two data records. The four bytes written at the start are gone because the parse above
  // cleared them.
  hex.SetHexLineLen(1);
  EXPECT_EQ(hex.HexLines(), (Lines{":0100000009F6", ":0100010008F6", ":00000001FF"}));
}

TEST(HexState, AutoDataSizeParsesAlsoWhenTheSizeStays) {
  THexFile hex(nullptr);
  hex.SetAutoDataSize(true);
  hex.SetAutoUpdate(true);
  hex.LoadFromFile(test::HexFixture("four_bytes.hex"));
  EXPECT_EQ(hex.DataSize(), 4);
  EXPECT_EQ(hex.DataBin(1), 0x94);
  // Also four bytes long, so the automatic resize has nothing to change. The parse must run all
  // the same, or DataBin(1) would keep 94 from the first file.
  hex.LoadFromString(":0400000001020304F2\r\n:00000001FF\r\n");
  EXPECT_EQ(hex.DataSize(), 4);
  EXPECT_EQ(hex.Pending(), hpNone);
  EXPECT_EQ(hex.DataBin(1), 0x02);
}

TEST(HexState, AutoDataSizeOnSizesTheBuffer) {
  THexFile hex(nullptr);
  hex.LoadFromFile(test::HexFixture("ext_base_only.hex"));
  hex.SetAutoDataSize(true);
  // The size comes from the extended base in the file, although its one data byte sits at address
  // 0.
  EXPECT_EQ(hex.DataSize(), 0x20000);
  EXPECT_EQ(hex.Pending(), hpParse);  // no AutoUpdate: nothing parsed yet
}

TEST(HexState, ABrokenFileLeavesTheLinesInCharge) {
  THexFile hex(nullptr);
  hex.SetDataSize(0x40);
  hex.LoadFromFile(test::HexFixture("bad_checksum_line3.hex"));
  EXPECT_THROW(hex.Update(), EHexFileError);
  EXPECT_FALSE(hex.Updating());
  // A failed parse does not count as done: Pending stays hpParse, so the half-filled buffer cannot
  // be taken for the newer side.
  EXPECT_EQ(hex.Pending(), hpParse);
  // Automatic updates still work afterwards.
  hex.LoadFromString(":00000001FF");
  hex.SetAutoUpdate(true);
  EXPECT_EQ(hex.Pending(), hpNone);
  hex.SetDataBin(0, 1);
  // The one-byte record also shows that the bytes 9 and 8 stored by the failed parse are gone; a
  // used byte 1 would have made this a longer record.
  EXPECT_EQ(hex.HexLines().front(), ":0100000001FE");
}

TEST(HexStreams, LoadFromStreamFlagsAndSize) {
  THexFile hex(nullptr);
  hex.SetDataSize(4);
  hex.SetDataUsed(2, true);
  std::istringstream same(std::string("\x01\x02\x03\x04", 4));
  hex.LoadFromStream(same);
  // Loading a binary makes the buffer the master, so the lines have to be generated from it.
  EXPECT_EQ(hex.Pending(), hpGenerate);
  EXPECT_EQ(hex.DataBin(3), 4);
  EXPECT_TRUE(hex.DataUsed(2));  // unchanged size keeps the flags
  // Loading bytes does not mark them as used; byte 2 has its flag from the explicit SetDataUsed.
  EXPECT_FALSE(hex.DataUsed(3));
  std::istringstream longer(std::string("\x09\x08\x07\x06\x05", 5));
  longer.seekg(3);  // read from position 0 whatever the stream's position
  hex.LoadFromStream(longer);
  EXPECT_EQ(hex.DataSize(), 5);
  EXPECT_EQ(hex.DataBin(0), 9);
  EXPECT_FALSE(hex.DataUsed(2));  // a new size clears them
}

TEST(HexStreams, SaveToStreamCount) {
  THexFile hex(nullptr);
  hex.SetUnusedBytes(0xEE);
  hex.SetDataSize(6);
  hex.SetDataBin(0, 0x11);
  std::ostringstream out;
  hex.SaveToStream(out, 3);
  // The count runs from address 0 over used and unused bytes alike, so the gaps appear as the
  // UnusedBytes value.
  EXPECT_EQ(out.str(), std::string("\x11\xEE\xEE", 3));
  std::ostringstream all;
  hex.SaveToStream(all, 6);
  EXPECT_EQ(all.str().size(), 6u);
  for (int32_t bad : {7, -1}) {
    std::ostringstream o;
    try {
      hex.SaveToStream(o, bad);
      ADD_FAILURE() << bad;
    } catch (const EHexFileError& e) {
      EXPECT_STREQ(e.what(), hexmsg::DataBinIndex);
    }
    // The count is checked before anything is written, so a rejected call leaves the stream
    // untouched.
    EXPECT_TRUE(o.str().empty());
  }
}

TEST(HexProgress, ParsingReportsChangesOnlyAndRoundsHalvesToEven) {
  THexFile hex(nullptr);
  hex.SetDataSize(16);
  hex.LoadFromString(DataLines(9));  // n - 1 = 8: 12.5 -> 12, 37.5 -> 38, 62.5 -> 62, 87.5 -> 88
  // The last line already reports 100, and the closing event does not repeat it.
  EXPECT_EQ(Collect(hex), (Percents{0, 12, 25, 38, 50, 62, 75, 88, 100}));
}

TEST(HexProgress, NoEventForTheEndRecordButAClosing100) {
  THexFile hex(nullptr);
  hex.SetDataSize(16);
  hex.LoadFromString(DataLines(2) + ":00000001FF\r\n");
  // Three lines make n - 1 = 2, so the data lines report 0 and 50. The end record counts towards
  // the total but sends nothing itself; the 100 is the closing event.
  EXPECT_EQ(Collect(hex), (Percents{0, 50, 100}));
}

TEST(HexProgress, OneLineOrOneByteIs100) {
  THexFile hex(nullptr);
  hex.SetDataSize(1);
  hex.LoadFromString(DataLines(1));
  // Here n - 1 is 0, which cannot serve as a divisor; a single step is reported as 100. The write
  // below switches the second run to generating, where the same holds for one byte.
  EXPECT_EQ(Collect(hex), Percents{100});
  hex.SetDataBin(0, 1);
  EXPECT_EQ(Collect(hex), Percents{100});
}

TEST(HexProgress, GeneratingReportsEachPercentOnceAndNoClosingEvent) {
  THexFile hex(nullptr);
  hex.SetDataSize(1000);
  hex.SetDataBin(0, 1);
  const Percents p = Collect(hex);
  // Progress follows positions in the buffer, not used bytes: one used byte among 1000 still gives
  // all the values 0 to 100.
  ASSERT_EQ(p.size(), 101u);
  for (int k = 0; k <= 100; ++k) EXPECT_EQ(p[static_cast<size_t>(k)], k);
}

TEST(HexProgress, CancelWhileGeneratingStillEndsTheFile) {
  THexFile hex(nullptr);
  hex.SetDataSize(300);
  for (int32_t i = 0; i < 300; ++i) hex.SetDataBin(i, 0x55);
  // Byte i reports i * 100 / 299 rounded: bytes 0 and 1 give 0, byte 2 gives 0.67 and so 1.
  const Percents p = Collect(hex, 2);  // cancel at the second event: 1 % after byte 2
  EXPECT_EQ(p, (Percents{0, 1}));
  // The byte being handled at the cancel is still written, hence three data bytes, and the end
  // record follows. Checksum: 03 + 3 * 55 = 102, low byte 02, giving FE.
  EXPECT_EQ(hex.HexLines(), (Lines{":03000000555555FE", ":00000001FF"}));
  EXPECT_EQ(hex.Pending(), hpNone);
}

TEST(HexProgress, CancelWhileParsingKeepsWhatWasReadAndReports100) {
  THexFile hex(nullptr);
  hex.SetDataSize(16);
  hex.LoadFromString(DataLines(5));
  EXPECT_EQ(Collect(hex, 2), (Percents{0, 25, 100}));
  EXPECT_TRUE(hex.DataUsed(1));
  EXPECT_FALSE(hex.DataUsed(2));
  // A cancelled run counts as finished, unlike one that raised an error, so the remaining lines
  // are not picked up by a later Update.
  EXPECT_EQ(hex.Pending(), hpNone);
}

TEST(HexProgress, ResizeParsesSilentlyUnlessAutoDataSize) {
  THexFile hex(nullptr);
  Percents seen;
  hex.OnLoadSaveProgress = [&](TComponent* sender, uint8_t pct, bool&) {
    EXPECT_EQ(sender, &hex);
    seen.push_back(pct);
  };
  hex.LoadFromString(DataLines(3));
  // Without this the parse into an empty buffer would fail: a data record whose bytes do not fit
  // is reported as a checksum error.
  hex.SetIgnoreCRC(true);
  hex.SetAutoUpdate(true);  // parses into no buffer, with progress
  EXPECT_EQ(seen, (Percents{0, 50, 100}));
  seen.clear();
  hex.SetDataSize(8);
  EXPECT_TRUE(seen.empty());
  // The resize mutes progress just for its own parse and must put the setting back afterwards.
  EXPECT_FALSE(hex.SuppressProgress());
  hex.SetAutoDataSize(true);  // size 3 now, parsed with progress
  EXPECT_EQ(seen, (Percents{0, 50, 100}));
  seen.clear();
  hex.SetSuppressProgress(true);
  // AutoUpdate is still on, so this write regenerates the lines, now without events.
  hex.SetDataBin(0, 1);
  EXPECT_TRUE(seen.empty());
}

TEST(HexProgress, AHandlerThatShrinksTheBufferCannotBreakTheRun) {
  THexFile hex(nullptr);
  hex.SetDataSize(100);
  for (int32_t i = 0; i < 100; ++i) hex.SetDataBin(i, 1);
  hex.OnLoadSaveProgress = [&](TComponent*, uint8_t pct, bool&) {
    if (pct == 10) {
      hex.OnLoadSaveProgress = nullptr;
      // The buffer drops from 100 to 20 bytes in the middle of generating, so the running loop
      // cannot rely on the size it started with.
      hex.SetDataSize(20);
    }
  };
  hex.Update();
  // Just the end record is pinned; how many data bytes make it into the lines is left open.
  EXPECT_EQ(hex.HexLines().back(), ":00000001FF");
}

TEST(HexProgress, AHandlerThatThrowsLeavesTheOldLines) {
  THexFile hex(nullptr);
  hex.SetDataSize(64);
  hex.SetDataBin(0, 1);
  hex.Update();
  const Lines before = hex.HexLines();
  hex.SetDataBin(1, 2);
  hex.OnLoadSaveProgress = [](TComponent*, uint8_t pct, bool&) {
    // With 64 bytes this fires at byte 32 (3200 / 63 = 50.8), after both used bytes have been
    // passed.
    if (pct >= 50) throw std::runtime_error("stop");
  };
  EXPECT_THROW(hex.Update(), std::runtime_error);
  // New lines replace the old ones only once a run completes. Pending stays hpGenerate, so a later
  // Update can try again.
  EXPECT_EQ(hex.HexLines(), before);
  EXPECT_FALSE(hex.Updating());
  EXPECT_EQ(hex.Pending(), hpGenerate);
}

}  // namespace
}  // namespace pinwright
