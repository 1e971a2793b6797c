// Reading HEX files: a table of small fixture files, each with the buffer it
// must produce or the message it must raise.
#include <gtest/gtest.h>

#include <map>

#include "HexTestUtil.h"

namespace pinwright {
namespace {

using test::HexFixture;

const std::string kChecksumLine = hexmsg::BadChecksum;

struct ParseCase {
  const char* file;
  int32_t dataSize;
  bool ignoreCRC;
  std::string error;                                  // empty: parses
  std::map<int32_t, std::vector<uint8_t>> used;       // runs of used bytes afterwards
  std::string scanError;                              // empty: ScanDataSize returns scan
  int32_t scan;
  int version;                                        // expected HexfileVersion, -1: unchanged
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c) { return os << c.file << (c.ignoreCRC ? " (IgnoreCRC)" : ""); }

class HexParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(HexParseTable, BufferAndScan) {
  const ParseCase& c = GetParam();
  THexFile hex(nullptr);
  hex.SetUnusedBytes(0x5A);
  hex.SetIgnoreCRC(c.ignoreCRC);
  // Start from the version a file should not leave behind, so a change shows.
  const THexfileVersion start = c.version == hv16Bit ? hv32Bit : hv16Bit;
  hex.SetHexfileVersion(start);
  hex.SetDataSize(c.dataSize);
  hex.LoadFromFile(HexFixture(c.file));
  EXPECT_EQ(hex.Pending(), hpParse);

  std::string error;
  try {
    hex.Update();
  } catch (const EHexFileError& e) {
    error = e.what();
  }
  EXPECT_EQ(error, c.error);
  EXPECT_FALSE(hex.Updating());

  std::vector<uint8_t> wantBin(static_cast<size_t>(c.dataSize), 0x5A), wantUsed(static_cast<size_t>(c.dataSize), 0);
  for (const auto& [at, bytes] : c.used) {
    for (size_t k = 0; k < bytes.size(); ++k) {
      wantBin.at(at + k) = bytes[k];
      wantUsed.at(at + k) = 1;
    }
  }
  const auto bin = hex.DataBinBuffer();
  const auto used = hex.DataUsedBuffer();
  EXPECT_EQ(std::vector<uint8_t>(bin.begin(), bin.end()), wantBin);
  EXPECT_EQ(std::vector<uint8_t>(used.begin(), used.end()), wantUsed);
  EXPECT_EQ(hex.HexfileVersion(), c.version < 0 ? start : static_cast<THexfileVersion>(c.version));

  std::string scanError;
  int32_t scan = -1;
  try {
    scan = hex.ScanDataSize();
  } catch (const EHexFileError& e) {
    scanError = e.what();
  }
  EXPECT_EQ(scanError, c.scanError);
  if (c.scanError.empty()) {
    EXPECT_EQ(scan, c.scan);
  }
}

using B = std::vector<uint8_t>;

INSTANTIATE_TEST_SUITE_P(
    Fixtures, HexParseTable,
    ::testing::Values(
        ParseCase{"end_only.hex", 16, false, "", {}, "", 0, -1},
        ParseCase{"four_bytes.hex", 16, false, "", {{0, B{0x0C, 0x94, 0x2A, 0x00}}}, "", 4, -1},
        // The end record must match exactly: case and length included.
        ParseCase{"end_lowercase.hex", 16, false, hexmsg::BadEndRecord, {{0, B{1, 2}}}, hexmsg::BadEndRecord, 0, -1},
        ParseCase{"end_long.hex", 16, false, hexmsg::BadEndRecord, {{0, B{1, 2}}}, hexmsg::BadEndRecord, 0, -1},
        ParseCase{"lowercase_digits.hex", 32, false, "", {{0x10, B{0xAB, 0xCD, 0xEF}}}, "", 0x13, -1},
        ParseCase{"no_end.hex", 16, false, "", {{0, B{1, 2, 3, 4, 5}}}, "", 5, -1},
        ParseCase{"after_end_junk.hex", 16, false, "", {{0, B{7}}}, "", 1, -1},
        ParseCase{"type03.hex", 16, false, hexmsg::BadBlock, {}, hexmsg::BadBlock, 0, -1},
        ParseCase{"type05.hex", 16, false, hexmsg::BadBlock, {}, hexmsg::BadBlock, 0, -1},
        ParseCase{"type_not_hex.hex", 16, false, hexmsg::BadBlock, {}, hexmsg::BadBlock, 0, -1},
        ParseCase{"binary_junk.hex", 16, false, hexmsg::BadBlock, {}, hexmsg::BadBlock, 0, -1},
        ParseCase{"no_colon.hex", 16, false, hexmsg::ColonExpected, {{0, B{1}}}, hexmsg::ColonExpected, 0, -1},
        ParseCase{"empty_line.hex", 16, false, hexmsg::ColonExpected, {{0, B{1}}}, hexmsg::ColonExpected, 0, -1},
        // Bytes stored before the error stay; the line number is 1-based.
        ParseCase{"bad_checksum_line3.hex", 0x40, false, kChecksumLine + "3", {{0, B{9, 8}}, {0x20, B{1, 2, 3, 4}}},
                  kChecksumLine + "3", 0, -1},
        ParseCase{"segment_1000.hex", 0x20000, false, "", {{0, B{0x11}}, {0x10000, B{0x22, 0x33}}}, "", 0x10002, hv16Bit},
        ParseCase{"linear_0001.hex", 0x20000, false, "", {{0, B{0x11}}, {0x10000, B{0x22, 0x33}}}, "", 0x10002, hv32Bit},
        // No wrap at 64 KiB: the record continues at 10000 hex.
        ParseCase{"runs_past_ffff.hex", 0x20000, false, "",
                  {{0xFFF8, B{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}}, "", 0x10008, -1},
        ParseCase{"lf_breaks.hex", 16, false, "", {{0, B{1, 2, 3}}}, "", 3, -1},
        ParseCase{"cr_breaks.hex", 16, false, "", {{0, B{1, 2, 3}}}, "", 3, -1},
        ParseCase{"mixed_breaks.hex", 16, false, "", {{0, B{1, 2, 3, 4}}}, "", 4, -1},
        ParseCase{"nul_stops.hex", 16, false, "", {{0, B{1, 2}}}, "", 2, -1},
        ParseCase{"nul_midline.hex", 16, false, hexmsg::BadBlock, {{0, B{1, 2}}}, hexmsg::BadBlock, 0, -1},
        // Bytes past the buffer end the record and fail its checksum, also
        // when the dropped bytes happen to sum to zero.
        ParseCase{"past_buffer.hex", 32, false, kChecksumLine + "1", {{0x1C, B{1, 2, 3, 4}}}, "", 0x24, -1},
        ParseCase{"past_buffer_zero_tail.hex", 32, false, kChecksumLine + "1", {{0x1E, B{0xAA, 0xBB}}}, "", 0x24, -1},
        ParseCase{"past_buffer.hex", 32, true, "", {{0x1C, B{1, 2, 3, 4}}}, "", 0x24, -1},
        // A linear address of 4 GiB: nothing is allocated for it.
        ParseCase{"linear_4gib.hex", 64, false, kChecksumLine + "2", {}, hexmsg::DataBinIndex, 0, hv32Bit},
        ParseCase{"segment_ffff.hex", 16, false, kChecksumLine + "2", {}, "", 0x100002, hv16Bit},
        // IgnoreCRC: the byte count follows from the line length; the scan
        // still uses the count field.
        ParseCase{"ignorecrc_wrong_count.hex", 0x100, true, "", {{0x40, B{0xA1, 0xB2, 0xC3}}}, "", 0x45, -1},
        ParseCase{"ignorecrc_wrong_count.hex", 0x100, false, kChecksumLine + "1", {{0x40, B{0xA1, 0xB2, 0xC3, 0x77, 0xFF}}},
                  kChecksumLine + "1", 0, -1},
        // The extended base counts even without data after it.
        ParseCase{"ext_base_only.hex", 16, false, "", {{0, B{1}}}, "", 0x20000, hv32Bit},
        ParseCase{"short_record.hex", 16, false, kChecksumLine + "1", {{0, B{1, 0xFF, 0xFF, 0xFF}}}, kChecksumLine + "1",
                  0, -1}));

TEST(HexParse, LowerCaseDigitsAcceptedInEveryFieldButTheEndRecord) {
  THexFile hex(nullptr);
  hex.SetDataSize(0x20000);
  hex.LoadFromString(":020000040001f9\n:02fffe00abcd89\n:00000001FF\n");
  hex.Update();
  EXPECT_EQ(hex.DataBin(0x1FFFE), 0xAB);
  EXPECT_EQ(hex.DataBin(0x1FFFF), 0xCD);
}

TEST(HexParse, LinesAfterTheEndRecordAreNeverRead) {
  THexFile hex(nullptr);
  hex.SetDataSize(4);
  hex.LoadFromString(":00000001FF\r\n:0100000011EE\r\n");
  hex.Update();
  EXPECT_FALSE(hex.DataUsed(0));
}

TEST(HexParse, EmptyBufferRejectsEveryDataRecord) {
  THexFile hex(nullptr);
  hex.LoadFromString(":0100000011EE\r\n:00000001FF\r\n");
  EXPECT_THROW(hex.Update(), EHexFileError);
  hex.SetIgnoreCRC(true);
  EXPECT_NO_THROW(hex.Update());
  EXPECT_EQ(hex.DataSize(), 0);
}

TEST(HexParse, LineBreaksAndFinalLine) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\rb\r", {"a", "", "b"}},
      {"a\n\r\nb", {"a", "", "b"}},
      {"a\r\n\nb", {"a", "", "b"}},
      {std::string("a\r\nb\0c\r\nd", 9), {"a", "b"}},
  };
  for (const Case& c : cases) {
    THexFile hex(nullptr);
    hex.LoadFromString(c.text);
    EXPECT_EQ(hex.HexLines(), c.lines) << testing::PrintToString(c.text);
  }
}

TEST(HexParse, HugeLinesAreBounded) {
  // A megabyte of hex digits in one record line: the count field bounds the work.
  std::string line = ":FF000000" + std::string(1 << 20, 'A');
  THexFile hex(nullptr);
  hex.SetDataSize(0x200);
  hex.LoadFromString(line);
  EXPECT_THROW(hex.Update(), EHexFileError);
  // With IgnoreCRC the length decides: bytes beyond the buffer are dropped.
  hex.SetIgnoreCRC(true);
  hex.Update();
  EXPECT_EQ(hex.DataBin(0x1FF), 0xAA);
  EXPECT_THROW(hex.DataBin(0x200), EHexFileError);
  // Nine million FF bytes in one record, all inside the buffer: more than a
  // running sum of them would hold in 32 bits (the sanitizer build checks).
  const int32_t many = 9'000'000;
  hex.SetDataSize(many);
  hex.LoadFromString(":FF000000" + std::string(2 * static_cast<size_t>(many) + 2, 'F'));
  hex.Update();
  EXPECT_EQ(hex.DataBin(many - 1), 0xFF);
  EXPECT_TRUE(hex.DataUsed(many - 1));
}

TEST(HexParse, ScanDataSizeLimitsTheBuffer) {
  THexFile hex(nullptr);
  // Needed just above the largest buffer the component makes.
  const int64_t base = (static_cast<int64_t>(THexFile::MaxDataSize) >> 16);
  hex.LoadFromString(test::Record(0, 4, {static_cast<uint8_t>(base >> 8), static_cast<uint8_t>(base)}) + "\n" +
                     test::Record(0, 0, {1}) + "\n");
  try {
    hex.ScanDataSize();
    FAIL() << "no error";
  } catch (const EHexFileError& e) {
    EXPECT_STREQ(e.what(), hexmsg::DataBinIndex);
  }
  hex.SetAutoUpdate(false);
  EXPECT_THROW(hex.SetAutoDataSize(true), EHexFileError);
  EXPECT_EQ(hex.DataSize(), 0);
  EXPECT_THROW(hex.SetDataSize(THexFile::MaxDataSize + 1), EHexFileError);
  EXPECT_EQ(hex.DataSize(), 0);
}

}  // namespace
}  // namespace pinwright
