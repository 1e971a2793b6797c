// Broken input of every kind: each file either parses or raises one of the
// component's texts, and what parses survives a trip through the writer.
// A few thousand mutations of the fixture files with a fixed seed, so every
// build (the sanitizer build included) runs the same inputs.
#include <gtest/gtest.h>

#include <filesystem>

#include "HexFuzzCheck.h"
#include "HexTestUtil.h"

namespace pinwright {
namespace {

std::vector<std::string> Seeds() {
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(PINWRIGHT_FIXTURES) + "/hex")) {
    seeds.push_back(test::ReadBytes(entry.path().string()));
  }
  std::sort(seeds.begin(), seeds.end());  // directory order differs between machines
  // A written image with gaps and several 64 KiB blocks.
  const test::Image img = test::RandomImage(0x24000, 5);
  THexFile hex(nullptr);
  hex.SetDataSize(static_cast<int32_t>(img.bin.size()));
  for (size_t a = 0; a < img.bin.size(); ++a) {
    if (img.used[a]) hex.SetDataBin(static_cast<int32_t>(a), img.bin[a]);
  }
  hex.SetHexLineLen(64);
  hex.Update();
  seeds.push_back(hex.Text());
  return seeds;
}

std::string Mutate(std::string s, std::mt19937& rng) {
  static const std::string alphabet = "0123456789ABCDEFabcdef:\r\n\0Gz \x80\xff";
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < steps; ++k) {
    switch (rng() % 9) {
      case 0:  // one byte changed to anything
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng());
        break;
      case 1:  // one character of the format's alphabet inserted
        s.insert(pick(s.size() + 1), 1, alphabet[pick(alphabet.size())]);
        break;
      case 2:  // a piece cut out
        if (!s.empty()) {
          const size_t at = pick(s.size());
          s.erase(at, 1 + pick(std::min<size_t>(s.size() - at, 40)));
        }
        break;
      case 3:  // a piece repeated
        if (!s.empty()) {
          const size_t at = pick(s.size());
          s.insert(at, s.substr(at, 1 + pick(60)));
        }
        break;
      case 4:  // a digit pair pushed to an extreme
        if (s.size() > 2) s.replace(pick(s.size() - 2), 2, (rng() & 1) ? "FF" : "00");
        break;
      case 5: {  // an extended address record anywhere
        const unsigned v = rng() & 0xFFFF;
        s.insert(pick(s.size() + 1),
                 "\r\n" + test::Record(0, (rng() & 1) ? 4 : 2, {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}) + "\r\n");
        break;
      }
      case 6: {  // a valid data record anywhere
        std::string record = "\n";
        record += test::Record(rng() & 0xFFFF, 0, {static_cast<uint8_t>(rng()), 0x5A});
        record += "\n";
        s.insert(pick(s.size() + 1), record);
        break;
      }
      case 7:  // cut short
        s.resize(pick(s.size() + 1));
        break;
      default:  // a long line of digits
        s.insert(pick(s.size() + 1), std::string(1 + pick(3000), "0F"[rng() & 1]));
        break;
    }
  }
  return s;
}

TEST(HexRobust, FixturesUnderEverySetting) {
  for (const std::string& seed : Seeds()) {
    for (int cfg = 0; cfg < 256; cfg += 7) {
      const std::string input = std::string(1, static_cast<char>(cfg)) + seed;
      try {
        test::CheckHexInput(input);
      } catch (const std::exception& e) {
        FAIL() << e.what() << " cfg " << cfg << " input " << testing::PrintToString(seed.substr(0, 200));
      }
    }
  }
}

TEST(HexRobust, MutatedFiles) {
  const std::vector<std::string> seeds = Seeds();
  std::mt19937 rng(20261222);
  int parsed = 0;
  const int runs = 4000;
  for (int k = 0; k < runs; ++k) {
    std::string input(1, static_cast<char>(rng()));
    input += Mutate(seeds[rng() % seeds.size()], rng);
    try {
      parsed += test::CheckHexInput(input) ? 1 : 0;
    } catch (const std::exception& e) {
      FAIL() << e.what() << " run " << k << " input " << testing::PrintToString(input.substr(0, 300));
    }
  }
  // Both outcomes must be exercised, or the mutations tell nothing.
  EXPECT_GT(parsed, runs / 20);
  EXPECT_LT(parsed, runs - runs / 20);
}

TEST(HexRobust, ErrorsAreTheComponentsOwnTexts) {
  const std::vector<std::string> texts = {hexmsg::ColonExpected, hexmsg::BadEndRecord, hexmsg::BadBlock,
                                          hexmsg::DataBinIndex, hexmsg::DataUsedIndex};
  std::mt19937 rng(7);
  const std::vector<std::string> seeds = Seeds();
  for (int k = 0; k < 500; ++k) {
    THexFile hex(nullptr);
    hex.SetDataSize(0x100);
    try {
      hex.LoadFromString(Mutate(seeds[rng() % seeds.size()], rng));
      hex.Update();
    } catch (const EHexFileError& e) {
      const std::string msg = e.what();
      const bool known = std::find(texts.begin(), texts.end(), msg) != texts.end() ||
                         msg.rfind(hexmsg::BadChecksum, 0) == 0;
      EXPECT_TRUE(known) << msg;
    }
  }
}

}  // namespace
}  // namespace pinwright
