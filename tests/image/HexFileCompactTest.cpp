// The compact line store: a file loaded by a component that sizes and parses at once
// (read twice, data records kept as references to the buffer) must end exactly as the
// same text loaded line by line, and its lines must read the same after the buffer
// changes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

// Texts whose records the writer would not make (or not in this order): each must keep
// the text the file has.
struct TextCase {
  std::string what;
  std::string text;
};

std::vector<TextCase> TrickyTexts() {
  using test::Record;
  const std::string end = ":00000001FF\r\n";
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Only the checksum digits in lower case (EB).
  std::string lowSum = Record(0x10, 0, {1, 2});
  lowSum.replace(lowSum.size() - 2, 2, lower(lowSum.substr(lowSum.size() - 2)));
  return {
      {"in order, with a shorter last record",
       Record(0, 0, {1, 2, 3, 4}) + "\n" + Record(4, 0, {5, 6, 7, 8}) + "\n" + Record(8, 0, {9}) + "\n" + end},
      {"lower-case digits between", Record(0, 0, {1, 2}) + "\n" + lower(Record(2, 0, {0xAB, 0xCD})) + "\n" +
                                        Record(4, 0, {3, 4}) + "\n" + end},
      {"a checksum in lower case", Record(0, 0, {1, 2}) + "\r\n" + lowSum + "\r\n" + Record(0x12, 0, {3}) + "\r\n" + end},
      // The second record overwrites bytes the first one set: the first line must keep its text.
      {"overlapping", Record(0, 0, {1, 2, 3, 4}) + "\n" + Record(2, 0, {9, 9}) + "\n" + end},
      {"descending", Record(8, 0, {1, 2}) + "\n" + Record(4, 0, {3, 4}) + "\n" + Record(0, 0, {5, 6}) + "\n" + end},
      {"the same record twice", Record(0, 0, {1, 2}) + "\n" + Record(0, 0, {1, 2}) + "\n" + end},
      {"records of different lengths", Record(0, 0, {1, 2, 3, 4}) + "\r\n" + Record(4, 0, {5, 6}) + "\r\n" +
                                           Record(6, 0, {7, 8, 9, 10, 11, 12}) + "\r\n" + end},
      {"across a segment", Record(0xFFF8, 0, {1, 2, 3, 4, 5, 6, 7, 8}) + "\n" + ":020000021000EC\n" +
                               Record(0, 0, {9, 10}) + "\n" + Record(2, 0, {11}) + "\n" + end},
      {"a record past FFFF", Record(0xFFFC, 0, {1, 2, 3, 4, 5, 6, 7, 8}) + "\n" + end},
      {"lines after the end record", Record(0, 0, {1}) + "\n" + end + Record(1, 0, {2}) + "\nrubbish\n"},
      {"a break in the middle", Record(0, 0, {1, 2}) + "\n" + Record(2, 0, {3, 4}) + "\n\n" + end},
      {"CR breaks", Record(0, 0, {1, 2}) + "\r" + Record(2, 0, {3, 4}) + "\r" + end},
  };
}

TEST_F(CompactLines, RecordsThatAreNotTheWritersOwnStayText) {
  for (const TextCase& c : TrickyTexts()) ExpectSameAsLineByLine(c.what, c.text);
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

// One component loaded from a file (sized and parsed at once, records kept as
// references) and one from the same text in memory (lines kept as text), changed alike.
struct Side {
  THexFile hex{nullptr};
  THexFile other{nullptr};  // a second component that lines may be copied into
  std::optional<THexLines> kept;  // a list of its own that lines may be copied or moved into
  std::function<void()> load;
  std::vector<int> progress;
  std::string error;

  void Run(const std::function<void()>& f) {
    try {
      f();
    } catch (const EHexFileError& e) {
      error += std::string(e.what()) + "; ";
    }
  }
  // What a change may have touched: all of it as text and bytes.
  struct View {
    std::vector<std::string> lines, kept, other;
    std::string text, error;
    std::vector<int> progress;
    std::vector<uint8_t> bin, used;
    THexPending pending;
    bool operator==(const View&) const = default;
  };
  View Look() const {
    View v;
    v.lines = hex.HexLines();
    if (kept) v.kept = *kept;
    v.other = other.HexLines();
    v.text = hex.Text();
    v.error = error;
    v.progress = progress;
    const auto bin = hex.DataBinBuffer();
    const auto used = hex.DataUsedBuffer();
    v.bin.assign(bin.begin(), bin.end());
    v.used.assign(used.begin(), used.end());
    v.pending = hex.Pending();
    return v;
  }
};

std::ostream& operator<<(std::ostream& os, const Side::View& v) {
  os << v.lines.size() << " lines, " << v.kept.size() << " kept, " << v.other.size() << " in the other, "
     << v.bin.size() << " bytes, pending " << int(v.pending) << ", progress";
  for (int p : v.progress) os << ' ' << p;
  os << ", error '" << v.error << "'\n";
  for (const std::string& l : v.lines) os << "  " << l << "\n";
  if (!v.kept.empty()) os << " kept:\n";
  for (const std::string& l : v.kept) os << "  " << l << "\n";
  return os;
}

void FlipBytes(THexFile& hex) {
  const int32_t n = hex.DataSize();
  for (int32_t i : {0, n / 2, n - 1}) {
    if (i >= 0 && i < n) hex.SetDataBin(i, static_cast<uint8_t>(hex.DataBin(i) ^ 0xA5));
  }
}

std::string Pattern(int32_t n) {
  std::string s(static_cast<size_t>(std::max(n, 0)), '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i * 7 + 3);
  return s;
}

TEST_F(CompactLines, LinesReadAsTheFileAfterEveryKindOfChange) {
  struct Change {
    const char* what;
    std::function<void(Side&)> apply;
  };
  const Change changes[] = {
      {"none", [](Side&) {}},
      {"bytes changed", [](Side& s) { FlipBytes(s.hex); }},
      {"a byte marked unused", [](Side& s) { if (s.hex.DataSize() > 0) s.hex.SetDataUsed(0, false); }},
      {"other bytes of the same size from a stream",
       [](Side& s) {
         std::istringstream in(Pattern(s.hex.DataSize()));
         s.hex.LoadFromStream(in);
       }},
      {"bytes of another size from a stream",
       [](Side& s) {
         std::istringstream in(Pattern(s.hex.DataSize() + 3));
         s.hex.LoadFromStream(in);
       }},
      {"another buffer size", [](Side& s) { s.hex.SetDataSize(s.hex.DataSize() + 1); }},
      {"the same buffer size", [](Side& s) { s.hex.SetDataSize(s.hex.DataSize()); }},
      {"another fill byte, parsed again",
       [](Side& s) {
         s.hex.SetUnusedBytes(0x11);
         s.hex.SetPending(hpParse);
       }},
      {"parsed again, then bytes changed",
       [](Side& s) {
         s.hex.SetPending(hpParse);
         s.hex.Update();
         FlipBytes(s.hex);
       }},
      {"checksums ignored, parsed again",
       [](Side& s) {
         s.hex.SetIgnoreCRC(true);
         s.hex.SetPending(hpParse);
       }},
      {"another line length", [](Side& s) { s.hex.SetHexLineLen(7); }},
      {"lines cleared", [](Side& s) {
         s.hex.HexLines().clear();
         s.hex.SetPending(hpParse);
       }},
      {"a line added", [](Side& s) { s.hex.HexLines().push_back(":00000001FF"); }},
      {"loaded again with progress suppressed",
       [](Side& s) {
         s.hex.SetAutoUpdate(true);
         s.hex.SetSuppressProgress(true);
         s.load();
         s.hex.SetAutoUpdate(false);
         FlipBytes(s.hex);
       }},
      {"lines copied out, then bytes changed",
       [](Side& s) {
         s.kept.emplace(s.hex.HexLines());
         FlipBytes(s.hex);
       }},
      {"lines moved out, then bytes changed",
       [](Side& s) {
         s.kept.emplace(std::move(s.hex.HexLines()));
         FlipBytes(s.hex);
       }},
      {"lines assigned to a list, then bytes changed",
       [](Side& s) {
         s.kept.emplace();
         *s.kept = s.hex.HexLines();
         FlipBytes(s.hex);
       }},
      {"lines copied into another component, then bytes changed",
       [](Side& s) {
         s.other.HexLines() = s.hex.HexLines();
         FlipBytes(s.hex);
       }},
      {"lines moved into another component, then bytes changed",
       [](Side& s) {
         s.other.HexLines() = std::move(s.hex.HexLines());
         FlipBytes(s.hex);
       }},
  };

  std::vector<TextCase> texts = TrickyTexts();
  for (const auto& entry : fs::directory_iterator(fs::path(PINWRIGHT_FIXTURES) / "hex"))
    texts.push_back({entry.path().filename().string(), test::ReadBytes(entry.path().string())});
  {
    // Linear address records and runs of 16-byte records, past the first 64 KiB.
    THexFile gen(nullptr);
    gen.SetHexfileVersion(hv32Bit);
    const test::Image img = test::RandomImage(0x14000, 11);
    gen.SetDataSize(static_cast<int32_t>(img.bin.size()));
    for (size_t i = 0; i < img.bin.size(); ++i) {
      if (img.used[i]) gen.SetDataBin(static_cast<int32_t>(i), img.bin[i]);
    }
    gen.Update();
    texts.push_back({"a written image", gen.Text()});
  }

  const std::string path = (dir_ / "in.hex").string();
  for (const TextCase& t : texts) {
    test::WriteBytes(path, t.text);
    for (const Change& c : changes) {
      SCOPED_TRACE(t.what + ": " + c.what);
      Side file, string;
      file.load = [&] { file.hex.LoadFromFile(path); };
      string.load = [&] { string.hex.LoadFromString(t.text); };
      for (Side* s : {&file, &string}) {
        s->hex.SetUnusedBytes(0x5A);
        s->hex.SetAutoDataSize(true);
        s->hex.SetAutoUpdate(true);
        s->hex.OnLoadSaveProgress = [s](TComponent*, uint8_t pct, bool&) { s->progress.push_back(pct); };
        s->Run(s->load);
        s->hex.SetAutoUpdate(false);
        s->Run([&] { c.apply(*s); });
      }
      EXPECT_EQ(file.Look(), string.Look());
      for (Side* s : {&file, &string}) s->Run([&] { s->hex.Update(); });
      EXPECT_EQ(file.Look(), string.Look()) << "after the update";
    }
  }
}

#ifdef __linux__
// A reading that fails half-way, as a failing disk does: the progress handler of the
// parsing reading puts a folder under the file's descriptor, so the next read fails.
TEST_F(CompactLines, AReadingThatFailsLeavesTheImageThatWasThere) {
  // 400 KiB, every byte used: about 1 MiB of text, several chunks of reading.
  THexFile gen(nullptr);
  gen.SetHexfileVersion(hv32Bit);
  std::istringstream bytes(Pattern(400 * 1024));
  gen.LoadFromStream(bytes);
  for (int32_t i = 0; i < gen.DataSize(); ++i) gen.SetDataUsed(i, true);
  gen.Update();
  const std::string big = (dir_ / "big.hex").string();
  const std::string small = (dir_ / "small.hex").string();
  test::WriteBytes(big, gen.Text());
  test::WriteBytes(small, test::Record(0, 0, {1, 2, 3, 4}) + "\n:00000001FF\n");

  THexFile hex(nullptr);
  hex.SetAutoDataSize(true);
  hex.SetAutoUpdate(true);
  hex.LoadFromFile(small);
  hex.SetAutoUpdate(false);
  hex.SetDataBin(1, 0x77);  // an edit not yet written out
  hex.SetAutoUpdate(true);  // and the component sizes and parses again
  const std::vector<std::string> lines = hex.HexLines();
  const std::vector<uint8_t> bin(hex.DataBinBuffer().begin(), hex.DataBinBuffer().end());
  const THexPending pending = hex.Pending();

  const std::string target = fs::canonical(big).string();
  bool broken = false;
  hex.OnLoadSaveProgress = [&](TComponent*, uint8_t, bool&) {
    if (broken) return;
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      if (fs::read_symlink(fd.path(), ec).string() != target) continue;
      const int folder = ::open("/", O_RDONLY | O_DIRECTORY);
      ASSERT_GE(::dup2(folder, std::stoi(fd.path().filename().string())), 0);
      ::close(folder);
      broken = true;
    }
  };
  EXPECT_THROW(hex.LoadFromFile(big), EHexFileIOError);
  ASSERT_TRUE(broken);
  EXPECT_EQ(hex.HexLines(), lines);
  EXPECT_EQ(std::vector<uint8_t>(hex.DataBinBuffer().begin(), hex.DataBinBuffer().end()), bin);
  EXPECT_EQ(hex.Pending(), pending);
  EXPECT_EQ(hex.HexfileVersion(), hv16Bit);
  EXPECT_FALSE(hex.Updating());
  // And the component still loads the file once it reads again.
  hex.OnLoadSaveProgress = nullptr;
  hex.LoadFromFile(big);
  EXPECT_EQ(hex.HexLines(), gen.HexLines());
}
#endif

}  // namespace
}  // namespace pinwright
