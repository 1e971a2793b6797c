// The compact line store: a file loaded by a component that sizes and parses at once
// (read twice, data records kept as references to the buffer) must end exactly as the
// same text loaded line by line, and its lines must read the same after the buffer
// changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>

#include "HexTestUtil.h"

namespace pinwright {
namespace {

namespace fs = std::filesystem;

// Everything the component shows after a load.
struct Outcome {
  std::string error;
  std::vector<std::string> lines;
  std::vector<uint8_t> bin, used;
  std::vector<int> progress;
  THexPending pending = hpNone;
  THexfileVersion version = hv16Bit;
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "error '" << o.error << "', " << o.lines.size() << " lines, " << o.bin.size() << " bytes, "
            << o.progress.size() << " progress events, pending " << int(o.pending);
}

// cancelAt: the percentage at which the progress handler cancels (none: never).
Outcome Load(THexFile& hex, const std::function<void()>& load, std::optional<int> cancelAt) {
  Outcome o;
  hex.SetUnusedBytes(0x5A);
  hex.SetAutoDataSize(true);
  hex.SetAutoUpdate(true);
  hex.OnLoadSaveProgress = [&](TComponent*, uint8_t pct, bool& cancel) {
    o.progress.push_back(pct);
    if (cancelAt && pct >= *cancelAt) cancel = true;
  };
  try {
    load();
  } catch (const EHexFileError& e) {
    o.error = e.what();
  }
  hex.OnLoadSaveProgress = nullptr;
  o.lines = hex.HexLines();
  const auto bin = hex.DataBinBuffer();
  const auto used = hex.DataUsedBuffer();
  o.bin.assign(bin.begin(), bin.end());
  o.used.assign(used.begin(), used.end());
  o.pending = hex.Pending();
  o.version = hex.HexfileVersion();
  return o;
}

class CompactLines : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(PINWRIGHT_TEST_OUTPUT) / "hexcompact" /
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // Loads the text from a file and from memory into fresh components and compares.
  void ExpectSameAsLineByLine(const std::string& name, const std::string& text, std::optional<int> cancelAt = {}) {
    SCOPED_TRACE(name);
    const std::string path = (dir_ / "in.hex").string();
    test::WriteBytes(path, text);
    THexFile file(nullptr), string(nullptr);
    const Outcome a = Load(file, [&] { file.LoadFromFile(path); }, cancelAt);
    const Outcome b = Load(string, [&] { string.LoadFromString(text); }, cancelAt);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.lines, b.lines);
    if (a.bin.empty()) return;
    // A change of the buffer leaves the lines as they were until the next update.
    file.SetAutoUpdate(false);
    string.SetAutoUpdate(false);
    file.SetDataBin(0, static_cast<uint8_t>(a.bin[0] ^ 0xFF));
    string.SetDataBin(0, static_cast<uint8_t>(b.bin[0] ^ 0xFF));
    EXPECT_EQ(file.HexLines(), a.lines);
    file.Update();
    string.Update();
    EXPECT_EQ(file.HexLines(), string.HexLines());
  }
  fs::path dir_;
};

TEST_F(CompactLines, EveryFixtureLoadsAsLineByLine) {
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(PINWRIGHT_FIXTURES) / "hex")) {
    ExpectSameAsLineByLine(entry.path().filename().string(), test::ReadBytes(entry.path().string()));
    ++files;
  }
  EXPECT_GT(files, 20u);
}

TEST_F(CompactLines, RecordsThatAreNotTheWritersOwnStayText) {
  using test::Record;
  const std::string end = ":00000001FF\r\n";
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"in order, with a shorter last record",
       Record(0, 0, {1, 2, 3, 4}) + "\n" + Record(4, 0, {5, 6, 7, 8}) + "\n" + Record(8, 0, {9}) + "\n" + end},
      {"lower-case digits between", Record(0, 0, {1, 2}) + "\n" + lower(Record(2, 0, {0xAB, 0xCD})) + "\n" +
                                        Record(4, 0, {3, 4}) + "\n" + end},
      // The second record overwrites bytes the first one set: the first line must keep its text.
      {"overlapping", Record(0, 0, {1, 2, 3, 4}) + "\n" + Record(2, 0, {9, 9}) + "\n" + end},
      {"descending", Record(8, 0, {1, 2}) + "\n" + Record(4, 0, {3, 4}) + "\n" + Record(0, 0, {5, 6}) + "\n" + end},
      {"the same record twice", Record(0, 0, {1, 2}) + "\n" + Record(0, 0, {1, 2}) + "\n" + end},
      {"across a segment", Record(0xFFF8, 0, {1, 2, 3, 4, 5, 6, 7, 8}) + "\n" + ":020000021000EC\n" +
                               Record(0, 0, {9, 10}) + "\n" + Record(2, 0, {11}) + "\n" + end},
      {"a record past FFFF", Record(0xFFFC, 0, {1, 2, 3, 4, 5, 6, 7, 8}) + "\n" + end},
      {"lines after the end record", Record(0, 0, {1}) + "\n" + end + Record(1, 0, {2}) + "\nrubbish\n"},
      {"a break in the middle", Record(0, 0, {1, 2}) + "\n" + Record(2, 0, {3, 4}) + "\n\n" + end},
  };
  for (const Case& c : cases) ExpectSameAsLineByLine(c.what, c.text);
}

TEST_F(CompactLines, ALargeImageAndACancelledLoad) {
  // What the writer makes of 300 KiB: linear address records, 16-byte data records.
  THexFile gen(nullptr);
  gen.SetHexfileVersion(hv32Bit);
  const test::Image img = test::RandomImage(300 * 1024, 7);
  gen.SetDataSize(static_cast<int32_t>(img.bin.size()));
  for (size_t i = 0; i < img.bin.size(); ++i) {
    if (img.used[i]) gen.SetDataBin(static_cast<int32_t>(i), img.bin[i]);
  }
  gen.Update();
  const std::string text = gen.Text();
  ExpectSameAsLineByLine("whole", text);
  ExpectSameAsLineByLine("cancelled at half", text, 50);
}

TEST(CompactLinesCopies, ACopyKeepsItsTextWhenTheBufferChanges) {
  const std::string path = (fs::path(PINWRIGHT_TEST_OUTPUT) / "hexcompact-copy.hex").string();
  test::WriteBytes(path, test::Record(0, 0, {1, 2, 3}) + "\n:00000001FF\n");
  THexFile hex(nullptr);
  hex.SetAutoDataSize(true);
  hex.SetAutoUpdate(true);
  hex.LoadFromFile(path);
  const THexLines copy = hex.HexLines();
  std::istringstream bytes("\x07\x08\x09");
  hex.SetAutoUpdate(false);
  hex.LoadFromStream(bytes);
  EXPECT_EQ(copy, (std::vector<std::string>{test::Record(0, 0, {1, 2, 3}), ":00000001FF"}));
  EXPECT_EQ(hex.HexLines(), copy);
  fs::remove(path);
}

}  // namespace
}  // namespace pinwright
