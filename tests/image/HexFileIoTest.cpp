// Files: line breaks written, atomic replacement, clear errors; and the files
// exchanged with GNU objcopy.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <random>

#include "HexTestUtil.h"

namespace pinwright {
namespace {

namespace fs = std::filesystem;

class HexFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(PINWRIGHT_TEST_OUTPUT) / "hexfile" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  size_t EntriesInDir() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
  fs::path dir_;
};

// Where two byte strings first differ ("" when equal); keeps failures short.
std::string Difference(const std::string& got, const std::string& want) {
  if (got == want) return "";
  size_t k = 0;
  while (k < got.size() && k < want.size() && got[k] == want[k]) ++k;
  return "sizes " + std::to_string(got.size()) + "/" + std::to_string(want.size()) + ", first difference at " +
         std::to_string(k);
}

std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EHexFileIOError& e) {
    return std::string("io: ") + e.what();
  } catch (const EHexFileError& e) {
    return e.what();
  }
  return "";
}

TEST_F(HexFiles, SaveWritesCrLfAfterEveryLine) {
  THexFile hex(nullptr);
  hex.SetDataSize(16);
  hex.SetDataBin(0, 0x0C);
  hex.Update();
  hex.SaveToFile(Path("a.hex"));
  EXPECT_EQ(test::ReadBytes(Path("a.hex")), ":010000000CF3\r\n:00000001FF\r\n");
  // The lines are written as they stand, not regenerated.
  hex.SetDataBin(1, 0x0D);
  hex.SaveToFile(Path("a.hex"));
  EXPECT_EQ(test::ReadBytes(Path("a.hex")), ":010000000CF3\r\n:00000001FF\r\n");
  EXPECT_EQ(EntriesInDir(), 1u);  // no temporary file left behind
}

TEST_F(HexFiles, LoadSaveLoadKeepsTheLines) {
  THexFile hex(nullptr);
  hex.LoadFromFile(test::HexFixture("mixed_breaks.hex"));
  hex.SaveToFile(Path("b.hex"));
  THexFile back(nullptr);
  back.LoadFromFile(Path("b.hex"));
  EXPECT_EQ(back.HexLines(), hex.HexLines());
  EXPECT_EQ(back.HexLines().size(), 4u);
}

TEST_F(HexFiles, SaveIntoAMissingFolderRaisesAClearError) {
  THexFile hex(nullptr);
  hex.HexLines() = {":00000001FF"};
  const std::string target = Path("no/such/dir/x.hex");
  const std::string msg = ErrorOf([&] { hex.SaveToFile(target); });
  EXPECT_NE(msg.find("io: Cannot create file \"" + target + "\""), std::string::npos) << msg;
  EXPECT_EQ(EntriesInDir(), 0u);
}

TEST_F(HexFiles, SaveOntoAFolderFailsAndLeavesNoTrace) {
  THexFile hex(nullptr);
  hex.HexLines() = {":00000001FF"};
  fs::create_directory(Path("d.hex"));
  EXPECT_NE(ErrorOf([&] { hex.SaveToFile(Path("d.hex")); }).find("Cannot create file"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(Path("d.hex")));
  EXPECT_EQ(EntriesInDir(), 1u);
}

TEST_F(HexFiles, SaveKeepsModeAndLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "permission bits and symbolic links of the other systems";
#endif
  THexFile hex(nullptr);
  hex.HexLines() = {":00000001FF"};
  test::WriteBytes(Path("real.hex"), "old");
  ::chmod(Path("real.hex").c_str(), 0640);
  fs::create_symlink("real.hex", Path("link.hex"));
  hex.SaveToFile(Path("link.hex"));
  EXPECT_TRUE(fs::is_symlink(Path("link.hex")));
  EXPECT_EQ(test::ReadBytes(Path("real.hex")), ":00000001FF\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(Path("real.hex").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(HexFiles, AWriteProtectedFileIsNotReplaced) {
#ifndef _WIN32
  if (::geteuid() == 0) GTEST_SKIP() << "root writes to any file";
#endif
  THexFile hex(nullptr);
  hex.HexLines() = {":00000001FF"};
  test::WriteBytes(Path("ro.hex"), "keep");
  ::chmod(Path("ro.hex").c_str(), 0444);
  EXPECT_NE(ErrorOf([&] { hex.SaveToFile(Path("ro.hex")); }).find("Cannot create file"), std::string::npos);
  EXPECT_EQ(test::ReadBytes(Path("ro.hex")), "keep");
  ::chmod(Path("ro.hex").c_str(), 0644);  // Windows removes no read-only file with its folder
}

TEST_F(HexFiles, LoadErrorsNameTheFile) {
  THexFile hex(nullptr);
  hex.HexLines() = {"kept"};
  const std::string missing = Path("missing.hex");
  EXPECT_NE(ErrorOf([&] { hex.LoadFromFile(missing); }).find("io: Cannot open file \"" + missing + "\""), std::string::npos);
  // A folder: opened and not readable here; on Windows it cannot even be opened.
#ifdef _WIN32
  EXPECT_NE(ErrorOf([&] { hex.LoadFromFile(dir_.string()); }).find("io: Cannot open file"), std::string::npos);
#else
  EXPECT_NE(ErrorOf([&] { hex.LoadFromFile(dir_.string()); }).find("io: Cannot read file"), std::string::npos);
#endif
  EXPECT_EQ(hex.HexLines(), std::vector<std::string>{"kept"});
}

TEST_F(HexFiles, ManyLinesLoadWithoutQuadraticWork) {
  // 200 000 records, LF only and no final break: a correctness check on a
  // file large enough that per-line copying of the rest would show.
  std::string text;
  for (unsigned k = 0; k < 200000; ++k) text += test::Record(k & 0xFFFF, 0, {static_cast<uint8_t>(k)}) + "\n";
  text.pop_back();
  test::WriteBytes(Path("big.hex"), text);
  THexFile hex(nullptr);
  hex.SetIgnoreCRC(true);
  hex.SetDataSize(0x10000);
  hex.LoadFromFile(Path("big.hex"));
  EXPECT_EQ(hex.HexLines().size(), 200000u);
  hex.Update();
  EXPECT_EQ(hex.DataBin(0xFFFF), static_cast<uint8_t>(0x2FFFF));  // the last record for FFFF wins
}

TEST_F(HexFiles, BreaksSplitAcrossReadsAreOneBreak) {
  // A file is read piece by piece; a CR LF may fall on both sides of a piece.
  for (const std::string brk : {"\r\n", "\r\r", "\n\r", "\r", "\n\n"}) {
    for (int shift = -2; shift <= 2; ++shift) {
      std::string text = ":";
      text.append(static_cast<size_t>((1 << 20) - 2 + shift), 'x');
      text += brk + ":00000001FF" + brk;
      test::WriteBytes(Path("split.hex"), text);
      THexFile fromFile(nullptr), fromText(nullptr);
      fromFile.LoadFromFile(Path("split.hex"));
      fromText.LoadFromString(text);
      ASSERT_EQ(fromFile.HexLines(), fromText.HexLines()) << testing::PrintToString(brk) << " " << shift;
      ASSERT_EQ(fromFile.HexLines().size(), brk == "\r\n" || brk.size() == 1 ? 2u : 4u);
    }
  }
}

// ---- GNU binutils

bool HaveObjcopy() { return std::system("objcopy --version >/dev/null 2>&1") == 0; }

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST_F(HexFiles, ReadsWhatObjcopyWrites) {
  if (!HaveObjcopy()) GTEST_SKIP() << "objcopy not installed";
  for (size_t size : {size_t{1}, size_t{4096}, size_t{0x10000}, size_t{0x2345F}}) {
    const std::string bytes = RandomBytes(size, static_cast<uint32_t>(size));
    test::WriteBytes(Path("in.bin"), bytes);
    const std::string cmd = "objcopy -I binary -O ihex '" + Path("in.bin") + "' '" + Path("out.hex") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    THexFile hex(nullptr);
    hex.SetAutoDataSize(true);
    hex.SetAutoUpdate(true);
    hex.LoadFromFile(Path("out.hex"));
    ASSERT_EQ(hex.DataSize(), static_cast<int32_t>(size));
    std::ostringstream out;
    hex.SaveToStream(out, hex.DataSize());
    EXPECT_EQ(Difference(out.str(), bytes), "") << size;
    for (int32_t i = 0; i < hex.DataSize(); ++i) ASSERT_TRUE(hex.DataUsed(i));
  }
}

TEST_F(HexFiles, ObjcopyReadsWhatWeWrite) {
  if (!HaveObjcopy()) GTEST_SKIP() << "objcopy not installed";
  for (THexfileVersion version : {hv16Bit, hv32Bit}) {
    // Gaps and 64 KiB boundaries; objcopy fills gaps with 00 and starts at
    // the lowest used address.
    const test::Image img = test::RandomImage(0x120000, 77 + version);
    THexFile hex(nullptr);
    hex.SetHexfileVersion(version);
    hex.SetDataSize(static_cast<int32_t>(img.bin.size()));
    size_t lo = img.bin.size(), hi = 0;
    for (size_t a = 0; a < img.bin.size(); ++a) {
      if (!img.used[a]) continue;
      hex.SetDataBin(static_cast<int32_t>(a), img.bin[a]);
      lo = std::min(lo, a);
      hi = a + 1;
    }
    hex.Update();
    hex.SaveToFile(Path("w.hex"));
    const std::string cmd = "objcopy -I ihex -O binary '" + Path("w.hex") + "' '" + Path("w.bin") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string want;
    for (size_t a = lo; a < hi; ++a) want += img.used[a] ? static_cast<char>(img.bin[a]) : '\0';
    EXPECT_EQ(Difference(test::ReadBytes(Path("w.bin")), want), "") << version << " lowest " << lo;
  }
}

}  // namespace
}  // namespace pinwright
