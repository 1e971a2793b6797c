#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "support/IniTools.h"
#include "support/MiniReg.h"

namespace pinwright {
namespace {

using testing::TempDir;

const std::string kKey = "SOFTWARE\\Veltmar\\Pinwright";

// Every case runs on the in-memory store and on the REGEDIT4 file store.
struct StoreKind {
  const char* Name;
  bool File;
};

class RegistryHelpers : public ::testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override {
    std::unique_ptr<RegistryStore> store;
    if (GetParam().File) {
      store = std::make_unique<FileRegistryStore>(Dir.Path());
    } else {
      auto memory = std::make_unique<MemoryRegistryStore>();
      Memory = memory.get();
      store = std::move(memory);
    }
    Scoped = std::make_unique<ScopedRegistryStore>(std::move(store));
    SetRegRootKey(HKEY_CURRENT_USER);
  }
  void TearDown() override {
    Scoped.reset();
    SetRegRootKey(HKEY_CURRENT_USER);
  }
  RegistryStore& Store() { return Scoped->Store(); }
  // Makes every further write fail, the way each store fails.
  void BreakWrites() {
    if (Memory) {
      Memory->SetFailWrites(true);
    } else {
      testing::WriteText(Dir / "blocker", "");
      Scoped.reset();
      Scoped = std::make_unique<ScopedRegistryStore>(std::make_unique<FileRegistryStore>(Dir / "blocker/x"));
    }
  }

  TempDir Dir;
  MemoryRegistryStore* Memory = nullptr;
  std::unique_ptr<ScopedRegistryStore> Scoped;
};

// What was stored, written through the raw layer.
struct Stored {
  enum Kind { None, Text, Number, Bytes };
  Stored(Kind k = None, std::string s = {}, uint32_t n = 0) : K(k), S(std::move(s)), N(n) {}
  Kind K;
  std::string S;
  uint32_t N;
};

// "B0", "B1", ...: one value per case.
std::string CaseName(char kind, int i) {
  std::string name(1, kind);
  name += std::to_string(i);
  return name;
}

void Put(const Stored& s, const std::string& name) {
  const std::string path = kKey + "\\" + name;
  switch (s.K) {
    case Stored::None: break;
    case Stored::Text: ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, path, s.S)); break;
    case Stored::Number: ASSERT_TRUE(RegWriteDWord(HKEY_CURRENT_USER, path, s.N)); break;
    case Stored::Bytes: ASSERT_TRUE(RegWriteValue(HKEY_CURRENT_USER, path, REG_BINARY, s.S.data(),
                                                  static_cast<uint32_t>(s.S.size()))); break;
  }
}

TEST_P(RegistryHelpers, BooleanReadsAcrossStoredKinds) {
  struct Case {
    Stored S;
    bool Default, Expected;
  };
  const std::vector<Case> cases = {
      {{Stored::Text, "1"}, false, true},
      {{Stored::Text, "0"}, true, false},
      {{Stored::Text, "true"}, true, false},
      {{Stored::Text, "11"}, true, false},
      {{Stored::Text, ""}, true, false},
      {{Stored::Number, "", 1}, false, false},
      {{Stored::Number, "", 1}, true, true},
      {{Stored::Bytes, "1"}, true, true},
      {{Stored::None}, true, true},
      {{Stored::None}, false, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = CaseName('B', i++);
    Put(c.S, name);
    EXPECT_EQ(RegBoolValue(kKey, name, !c.Expected, c.Default, false), c.Expected) << name;
  }
}

TEST_P(RegistryHelpers, IntegerReadsAcrossStoredKinds) {
  struct Case {
    Stored S;
    int32_t Default, Expected;
  };
  const std::vector<Case> cases = {
      {{Stored::Number, "", 100}, -1, 100},
      {{Stored::Number, "", 0}, -1, 0},
      {{Stored::Number, "", 0xFFFFFFFFu}, 7, -1},
      {{Stored::Number, "", 0x80000000u}, 7, INT32_MIN},
      {{Stored::Text, "5"}, 9, 9},
      {{Stored::Bytes, "\x05\x00\x00\x00"}, 9, 9},
      {{Stored::None}, 42, 42},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = CaseName('I', i++);
    Put(c.S, name);
    EXPECT_EQ(RegIntValue(kKey, name, 12345, c.Default, false), c.Expected) << name;
  }
}

TEST_P(RegistryHelpers, StringReadsAcrossStoredKinds) {
  struct Case {
    Stored S;
    std::string Expected;
  };
  const std::vector<Case> cases = {
      {{Stored::Text, "COM3"}, "COM3"},
      {{Stored::Text, ""}, ""},  // an existing empty string is not the default
      {{Stored::Text, "C:\\dir\\\"quoted\".hex"}, "C:\\dir\\\"quoted\".hex"},
      {{Stored::Number, "", 5}, "default"},
      {{Stored::Bytes, "abc"}, "default"},
      {{Stored::None}, "default"},
  };
  int i = 0;
  for (const auto& c : cases) {
    const std::string name = CaseName('S', i++);
    Put(c.S, name);
    EXPECT_EQ(RegStrValue(kKey, name, "value", "default", false), c.Expected) << name;
  }
}

TEST_P(RegistryHelpers, WritesStoreTheRightKindAndReturnTheValue) {
  EXPECT_TRUE(RegBoolValue(kKey, "Flag", true, false, true));
  EXPECT_FALSE(RegBoolValue(kKey, "Off", false, true, true));
  EXPECT_EQ(RegIntValue(kKey, "Left", -100, 0, true), -100);
  EXPECT_EQ(RegStrValue(kKey, "Port", "COM1", "x", true), "COM1");
  EXPECT_EQ(RegStrValue(kKey, "Empty", "", "x", true), "");

  std::string text;
  uint32_t n = 0;
  EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, kKey + "\\Flag", text));
  EXPECT_EQ(text, "1");
  EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, kKey + "\\Off", text));
  EXPECT_EQ(text, "0");
  EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, kKey + "\\Left", text));
  EXPECT_TRUE(RegReadDWord(HKEY_CURRENT_USER, kKey + "\\Left", n));
  EXPECT_EQ(n, static_cast<uint32_t>(-100));
  std::vector<uint8_t> data;
  uint32_t size = 0;
  ASSERT_TRUE(RegReadValue(HKEY_CURRENT_USER, kKey + "\\Port", REG_SZ, data, size));
  EXPECT_EQ(size, 5u);  // the characters and the NUL
  EXPECT_EQ(data, (std::vector<uint8_t>{'C', 'O', 'M', '1', 0}));
  EXPECT_EQ(RegStrValue(kKey, "Empty", "v", "d", false), "");
  EXPECT_EQ(RegIntValue(kKey, "Left", 0, 0, false), -100);
}

TEST_P(RegistryHelpers, AWriteCreatesEveryKeyOfItsPath) {
  EXPECT_FALSE(Store().KeyExists(HKEY_CURRENT_USER, "SOFTWARE"));
  EXPECT_EQ(RegIntValue(kKey, "Left", 100, 0, true), 100);
  for (std::string key : {"SOFTWARE", "SOFTWARE\\Veltmar", kKey.c_str()})
    EXPECT_TRUE(Store().KeyExists(HKEY_CURRENT_USER, key)) << key;
}

TEST_P(RegistryHelpers, AFailedWriteReturnsTheDefault) {
  BreakWrites();
  EXPECT_FALSE(RegBoolValue(kKey, "Flag", true, false, true));
  EXPECT_EQ(RegIntValue(kKey, "Left", 100, 7, true), 7);
  EXPECT_EQ(RegStrValue(kKey, "Port", "COM1", "COM9", true), "COM9");
  EXPECT_EQ(RegIntValue(kKey, "Left", 0, 7, false), 7);
}

TEST_P(RegistryHelpers, APathWithoutABackslashFailsAndCreatesNothing) {
  std::string text = "stale";
  uint32_t n = 99;
  EXPECT_FALSE(RegWriteString(HKEY_CURRENT_USER, "NoBackslash", "x"));
  EXPECT_FALSE(RegWriteDWord(HKEY_CURRENT_USER, "NoBackslash", 1));
  EXPECT_FALSE(RegReadString(HKEY_CURRENT_USER, "NoBackslash", text));
  EXPECT_EQ(text, "");
  EXPECT_FALSE(RegReadDWord(HKEY_CURRENT_USER, "NoBackslash", n));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(Store().KeyExists(HKEY_CURRENT_USER, "NoBackslash"));
  if (Memory) {
    EXPECT_EQ(Memory->KeyCount(), 0u);
  } else {
    EXPECT_FALSE(std::filesystem::exists(Dir / "HKEY_CURRENT_USER.reg"));
  }
}

TEST_P(RegistryHelpers, ATrailingBackslashAddressesTheDefaultValue) {
  ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, kKey + "\\", "default text"));
  std::string text;
  EXPECT_TRUE(RegReadString(HKEY_CURRENT_USER, kKey + "\\", text));
  EXPECT_EQ(text, "default text");
  EXPECT_EQ(RegStrValue(kKey, "", "", "d", false), "default text");
}

TEST_P(RegistryHelpers, TheRootKeyChoosesWhereValuesLive) {
  EXPECT_EQ(RegRootKey(), HKEY_CURRENT_USER);
  SetRegRootKey(HKEY_LOCAL_MACHINE);
  EXPECT_EQ(RegIntValue(kKey, "Left", 5, 0, true), 5);
  EXPECT_EQ(RegIntValue(kKey, "Left", 0, -1, false), 5);
  SetRegRootKey(HKEY_CURRENT_USER);
  EXPECT_EQ(RegIntValue(kKey, "Left", 0, -1, false), -1);
  SetRegRootKey(0x12345678);  // no such root: reads and writes give the default
  EXPECT_EQ(RegIntValue(kKey, "Left", 5, -2, true), -2);
  EXPECT_EQ(RegIntValue(kKey, "Left", 0, -3, false), -3);
}

INSTANTIATE_TEST_SUITE_P(Stores, RegistryHelpers,
                         ::testing::Values(StoreKind{"Memory", false}, StoreKind{"File", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(LastCharPos, FindsTheLastOccurrence) {
  struct Case {
    char Ch;
    std::string S;
    int Expected;
  };
  const std::vector<Case> cases = {
      {'\\', "a\\b\\c", 4}, {'\\', "abc", 0}, {'\\', "", 0}, {'\\', "\\", 1}, {'x', "x", 1}, {'b', "abab", 4},
  };
  for (const auto& c : cases) EXPECT_EQ(LastCharPos(c.Ch, c.S), c.Expected) << c.S;
}

}  // namespace
}  // namespace pinwright
