// Writing HEX lines from the byte buffer, and round trips image -> lines -> image.
#include <gtest/gtest.h>

#include <sstream>

#include "HexTestUtil.h"

namespace pinwright {
namespace {

using Lines = std::vector<std::string>;
const std::string kEnd = ":00000001FF";

void Mark(THexFile& hex, int32_t from, const std::vector<uint8_t>& bytes) {
  for (size_t k = 0; k < bytes.size(); ++k) hex.SetDataBin(from + static_cast<int32_t>(k), bytes[k]);
}

TEST(HexGenerate, FourByteRecord) {
  THexFile hex(nullptr);
  hex.SetDataSize(16);
  Mark(hex, 0, {0x0C, 0x94, 0x2A, 0x00});
  EXPECT_EQ(hex.Pending(), hpGenerate);
  hex.Update();
  EXPECT_EQ(hex.HexLines(), (Lines{":040000000C942A0032", kEnd}));
  EXPECT_EQ(hex.Pending(), hpNone);
}

TEST(HexGenerate, NoUsedByteGivesOnlyTheEndRecord) {
  for (int32_t size : {0, 1, 0x30000}) {
    THexFile hex(nullptr);
    hex.SetDataSize(size);
    hex.HexLines() = {"old"};
    hex.SetPending(hpGenerate);
    hex.Update();
    EXPECT_EQ(hex.HexLines(), Lines{kEnd}) << size;
  }
}

struct BoundaryCase {
  THexfileVersion version;
  std::string ext;
};

class HexBoundary : public ::testing::TestWithParam<BoundaryCase> {};

// Used bytes FFF8..10007: no data record spans the 64 KiB boundary.
TEST_P(HexBoundary, FFF8To10007) {
  THexFile hex(nullptr);
  hex.SetHexfileVersion(GetParam().version);
  hex.SetDataSize(0x20000);
  std::vector<uint8_t> bytes(16);
  for (int k = 0; k < 16; ++k) bytes[static_cast<size_t>(k)] = static_cast<uint8_t>(0x10 * k + k);
  Mark(hex, 0xFFF8, bytes);
  hex.Update();
  const Lines want{test::Record(0xFFF8, 0, {bytes.begin(), bytes.begin() + 8}), GetParam().ext,
                   test::Record(0x0000, 0, {bytes.begin() + 8, bytes.end()}), kEnd};
  EXPECT_EQ(hex.HexLines(), want);
}

INSTANTIATE_TEST_SUITE_P(Versions, HexBoundary,
                         ::testing::Values(BoundaryCase{hv16Bit, ":020000021000EC"}, BoundaryCase{hv32Bit, ":020000040001F9"}));

// Parsing a file with an 02 or 04 record and writing it again gives the file back.
TEST(HexGenerate, ExtendedRecordsFor10000Hex) {
  for (const char* name : {"segment_1000.hex", "linear_0001.hex"}) {
    THexFile hex(nullptr);
    hex.SetDataSize(0x20000);
    hex.LoadFromFile(test::HexFixture(name));
    const Lines original = hex.HexLines();
    hex.Update();
    hex.SetPending(hpGenerate);
    hex.Update();
    EXPECT_EQ(hex.HexLines(), original) << name;
  }
}

TEST(HexGenerate, EmptyBlocksGetNoExtendedRecord) {
  THexFile hex(nullptr);
  hex.SetDataSize(0x40000);
  Mark(hex, 0x0003, {1});
  Mark(hex, 0x30000, {2});
  hex.Update();
  EXPECT_EQ(hex.HexLines(), (Lines{test::Record(3, 0, {1}), ":020000023000CC", test::Record(0, 0, {2}), kEnd}));
}

TEST(HexGenerate, GapsEndRecordsAndRecordsStartAtTheFirstUsedByte) {
  THexFile hex(nullptr);
  hex.SetDataSize(0x100);
  std::vector<uint8_t> run(40);
  for (size_t k = 0; k < run.size(); ++k) run[k] = static_cast<uint8_t>(k);
  Mark(hex, 5, run);       // 16 + 16 + 8
  Mark(hex, 0x50, {0xEE});  // alone after a gap
  hex.Update();
  const Lines want{test::Record(0x05, 0, {run.begin(), run.begin() + 16}),
                   test::Record(0x15, 0, {run.begin() + 16, run.begin() + 32}),
                   test::Record(0x25, 0, {run.begin() + 32, run.end()}), test::Record(0x50, 0, {0xEE}), kEnd};
  EXPECT_EQ(hex.HexLines(), want);
}

// Segment records cannot reach past 1 MiB; from there the writer uses linear
// records, so the file stays well-formed and reads back to the same image.
TEST(HexGenerate, SegmentModeSwitchesToLinearAboveOneMiB) {
  THexFile hex(nullptr);
  hex.SetHexfileVersion(hv16Bit);
  hex.SetDataSize(0x120000);
  Mark(hex, 0xF0000, {0x11});
  Mark(hex, 0x110000, {0x22});
  hex.Update();
  // The segment is cleared first, for readers that add both bases.
  EXPECT_EQ(hex.HexLines(), (Lines{":02000002F0000C", test::Record(0, 0, {0x11}), ":020000020000FC", ":020000040011E9",
                                   test::Record(0, 0, {0x22}), kEnd}));
  THexFile back(nullptr);
  back.SetDataSize(0x120000);
  back.LoadFromString(hex.Text());
  back.Update();
  EXPECT_EQ(back.DataBin(0xF0000), 0x11);
  EXPECT_EQ(back.DataBin(0x110000), 0x22);
  EXPECT_TRUE(back.DataUsed(0x110000));
}

TEST(HexGenerate, LineLengthsOutsideTheRecordFormatAreClamped) {
  struct Case {
    int32_t len;
    size_t records;  // data records for 600 used bytes
  };
  for (const Case c : {Case{1, 600}, Case{255, 3}, Case{0, 600}, Case{-3, 600}, Case{300, 3}, Case{1000, 3}}) {
    THexFile hex(nullptr);
    hex.SetHexLineLen(c.len);
    hex.SetDataSize(600);
    for (int32_t i = 0; i < 600; ++i) hex.SetDataBin(i, static_cast<uint8_t>(i));
    hex.Update();
    EXPECT_EQ(hex.HexLines().size(), c.records + 1) << c.len;
    THexFile back(nullptr);
    back.SetDataSize(600);
    back.LoadFromString(hex.Text());
    back.Update();
    for (int32_t i = 0; i < 600; ++i) ASSERT_EQ(back.DataBin(i), static_cast<uint8_t>(i)) << c.len;
  }
}

struct RoundTripCase {
  THexfileVersion version;
  int32_t lineLen;
  uint32_t size;
};

class HexRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(HexRoundTrip, ImageLinesImage) {
  const RoundTripCase c = GetParam();
  const test::Image img = test::RandomImage(c.size, c.size + static_cast<uint32_t>(c.lineLen));
  THexFile hex(nullptr);
  hex.SetHexfileVersion(c.version);
  hex.SetHexLineLen(c.lineLen);
  hex.SetDataSize(static_cast<int32_t>(c.size));
  std::string bytes(img.bin.begin(), img.bin.end());
  std::istringstream in(bytes);
  hex.LoadFromStream(in);
  for (uint32_t a = 0; a < c.size; ++a) hex.SetDataUsed(static_cast<int32_t>(a), img.used[a] != 0);
  hex.Update();

  THexFile back(nullptr);
  back.SetUnusedBytes(0xFF);
  back.SetAutoDataSize(true);
  back.SetAutoUpdate(true);
  back.LoadFromString(hex.Text());
  ASSERT_EQ(back.Pending(), hpNone);
  // The buffer ends at the last used byte (or the last extended base).
  ASSERT_LE(back.DataSize(), static_cast<int32_t>(c.size));
  for (uint32_t a = 0; a < c.size; ++a) {
    const bool used = a < static_cast<uint32_t>(back.DataSize()) && back.DataUsed(static_cast<int32_t>(a));
    ASSERT_EQ(used, img.used[a] != 0) << a;
    if (used) {
      ASSERT_EQ(back.DataBin(static_cast<int32_t>(a)), img.bin[a]) << a;
    } else if (a < static_cast<uint32_t>(back.DataSize())) {
      ASSERT_EQ(back.DataBin(static_cast<int32_t>(a)), 0xFF) << a;
    }
  }
  // And the lines come out the same again.
  back.SetDataSize(static_cast<int32_t>(c.size));
  back.Update();
  back.SetHexfileVersion(c.version);
  back.SetHexLineLen(c.lineLen);
  back.SetPending(hpGenerate);
  back.Update();
  EXPECT_EQ(back.HexLines(), hex.HexLines());
}

INSTANTIATE_TEST_SUITE_P(Images, HexRoundTrip,
                         ::testing::Values(RoundTripCase{hv16Bit, 16, 0x30011}, RoundTripCase{hv32Bit, 16, 0x30011},
                                           RoundTripCase{hv16Bit, 1, 0x20000}, RoundTripCase{hv32Bit, 255, 0x50000},
                                           RoundTripCase{hv16Bit, 32, 0x110005}, RoundTripCase{hv32Bit, 7, 1}));

}  // namespace
}  // namespace pinwright
