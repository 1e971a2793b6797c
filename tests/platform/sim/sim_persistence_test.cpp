// The simulated target's memory file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "platform/SysCalls.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Clock.h"
#include "SimulatedTarget.h"
#include "sim_wire.h"

namespace pinwright {
namespace {

namespace fs = std::filesystem;
using simtest::SimWire;

constexpr int64_t kMs = 1'000'000;

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : Name_(name) {
    if (const char* old = pinwright::sys::getenv(name)) Old_ = old;
    if (value) {
      pinwright::sys::setenv(name, value->c_str());
    } else {
      pinwright::sys::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (Old_) {
      pinwright::sys::setenv(Name_, Old_->c_str());
    } else {
      pinwright::sys::unsetenv(Name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* Name_;
  std::optional<std::string> Old_;
};

class SimPersistence : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pinwright-sim-XXXXXX").string();
    ASSERT_NE(pinwright::sys::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    file = (dir / "chip.bin").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Enters programming mode and writes program page 2 and data page 1 through the lines.
  static void WriteThroughTheLines(SimulatedTarget& t, VirtualClock& clock) {
    SimWire wire = SimWire::To(t);
    wire.Idle();
    wire.BeginReset();
    ASSERT_EQ(wire.Enable(), 0x53);
    std::vector<uint8_t> page(64);
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 3);
    wire.WritePage(0x50, 0x00, 0x80, page);
    clock.Advance(4 * kMs);
    wire.WritePage(0xD0, 0x00, 0x20, std::vector<uint8_t>(32, 0x5D));
    clock.Advance(4 * kMs);
    wire.Frame({0xAC, 0x16, 0x00, 0x00});
    wire.Frame({0xAC, 0xE3, 0x00, 0x00});
    ASSERT_FALSE(t.Busy());
  }

  static void ExpectWritten(SimulatedTarget& t) {
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(t.ProgMem()[0x80 + i], static_cast<uint8_t>(i * 3)) << i;
    EXPECT_EQ(t.ProgMem()[0x7F], 0xFF);
    EXPECT_EQ(t.DataMem()[0x20], 0x5D);
    EXPECT_EQ(t.DataMem()[0x3F], 0x5D);
    EXPECT_EQ(t.DataMem()[0x40], 0xFF);
    EXPECT_EQ(t.Fuses(), 0x06);
    EXPECT_EQ(t.LockBits(), 0x03);
  }

  static bool IsErased(SimulatedTarget& t) {
    auto ff = [](const auto& m) { return std::all_of(m.begin(), m.end(), [](uint8_t b) { return b == 0xFF; }); };
    return ff(t.ProgMem()) && ff(t.DataMem()) && ff(t.UserSig()) &&
           t.Fuses() == SimulatedTarget::kFreshFuses && t.LockBits() == SimulatedTarget::kErasedLockBits;
  }

  VirtualClock clock{0, 0};
  ScopedClock scoped{clock};
  fs::path dir;
  std::string file;
};

TEST_F(SimPersistence, WritesAreSavedHalfASecondAfterTheFirstUnsavedOneAndWhenTheModelGoesAway) {
  {
    SimulatedTarget first(file);
    EXPECT_TRUE(IsErased(first));
    WriteThroughTheLines(first, clock);
    // Kept in memory: the file does not exist yet.
    EXPECT_FALSE(fs::exists(file));
    SimWire wire = SimWire::To(first);
    // The first write completed at 4 ms; the clock stands at 8 ms.
    clock.Advance(SimulatedTarget::kSaveIntervalNs - 5 * kMs);
    wire.Frame({0x24, 0x00, 0x00, 0x00});
    EXPECT_FALSE(fs::exists(file));
    // Half a second after the first write, the next frame saves.
    clock.Advance(1 * kMs);
    wire.Frame({0x24, 0x00, 0x00, 0x00});
    {
      SimulatedTarget meanwhile(file);
      ExpectWritten(meanwhile);
    }
    // A later change waits for its own half second.
    wire.Frame({0xAC, 0x1A, 0x00, 0x00});
    clock.Advance(SimulatedTarget::kSaveIntervalNs - 1 * kMs);
    wire.Frame({0x24, 0x00, 0x00, 0x00});
    EXPECT_EQ(SimulatedTarget(file).Fuses(), 0x06);
    clock.Advance(1 * kMs);
    wire.Frame({0x24, 0x00, 0x00, 0x00});
    EXPECT_EQ(SimulatedTarget(file).Fuses(), 0x0A);
    wire.Frame({0xAC, 0x16, 0x00, 0x00});
  }
  SimulatedTarget second(file);
  ExpectWritten(second);
}

TEST_F(SimPersistence, AWriteCycleStillRunningIsFinishedAndSavedWhenTheModelGoesAway) {
  {
    SimulatedTarget t(file);
    SimWire wire = SimWire::To(t);
    wire.Idle();
    wire.BeginReset();
    ASSERT_EQ(wire.Enable(), 0x53);
    wire.WritePage(0x52, 0x00, 0x00, std::vector<uint8_t>(64, 0x42));
    ASSERT_TRUE(t.Busy());
  }
  SimulatedTarget again(file);
  EXPECT_EQ(again.UserSig()[0], 0x42);
  EXPECT_EQ(again.UserSig()[63], 0x42);
}

TEST_F(SimPersistence, FolderIsCreatedPrivateAndNoTemporaryFileIsLeft) {
  const std::string deep = (dir / "state" / "pinwright" / "sim.bin").string();
  SimulatedTarget t(deep);
  t.ProgMem()[0] = 0x00;
  t.SetFuses(1);
  ASSERT_TRUE(t.Save());
  struct stat st{};
  ASSERT_EQ(sys::stat((dir / "state" / "pinwright").string().c_str(), &st), 0);
#ifndef _WIN32  // no permission bits there
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir / "state" / "pinwright")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>({"sim.bin"}));
  SimulatedTarget back(deep);
  EXPECT_EQ(back.ProgMem()[0], 0x00);
  EXPECT_EQ(back.Fuses(), 1);
}

struct DamageCase {
  const char* Name;
  // Turns a good file into a damaged one.
  void (*Damage)(const std::string& path);
  const char* Reason;  // part of the refusal's text
};

void Truncate(const std::string& p) { fs::resize_file(p, fs::file_size(p) - 1); }
void Lengthen(const std::string& p) { std::ofstream(p, std::ios::app | std::ios::binary) << 'x'; }
void Empty(const std::string& p) { std::ofstream(p, std::ios::trunc | std::ios::binary); }
void Garbage(const std::string& p) {
  auto n = fs::file_size(p);
  std::ofstream out(p, std::ios::trunc | std::ios::binary);
  for (uintmax_t i = 0; i < n; ++i) out.put(static_cast<char>(i * 7));
}
void FlipOneByte(const std::string& p) {
  std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(1000);
  f.put('\x01');
}
void MakeFolder(const std::string& p) {
  fs::remove(p);
  fs::create_directory(p);
}

std::string Contents(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SimDamagedFile : public SimPersistence, public ::testing::WithParamInterface<DamageCase> {};

// A file that is there but no chip's file is the user's: never read as an erased chip
// (the next save would overwrite it), refused with what is wrong, left as it is.
TEST_P(SimDamagedFile, IsRefusedWithItsReasonAndNeverOverwritten) {
  {
    SimulatedTarget t(file);
    t.ProgMem().fill(0x12);
    t.SetLockBits(2);
    ASSERT_TRUE(t.Save());
  }
  const uintmax_t good = fs::file_size(file);
  GetParam().Damage(file);
  const bool folder = fs::is_directory(file);
  const std::string before = folder ? "" : Contents(file);
  SimulatedTarget t(file);
  EXPECT_FALSE(t.Load());
  EXPECT_FALSE(t.Ready());
  const std::string& why = t.LoadProblem();
  EXPECT_NE(why.find(file), std::string::npos) << why;
  EXPECT_NE(why.find(GetParam().Reason), std::string::npos) << why;
  if (!folder && before.size() != good) {
    EXPECT_NE(why.find(std::to_string(before.size()) + " bytes long, where a simulated chip's file is " +
                       std::to_string(good)),
              std::string::npos)
        << why;
  }
  EXPECT_TRUE(IsErased(t));
  t.SetFuses(3);
  EXPECT_FALSE(t.Save());
  EXPECT_FALSE(t.SaveError().empty());
  if (folder) {
    EXPECT_TRUE(fs::is_directory(file));
    return;
  }
  EXPECT_EQ(Contents(file), before);
  // Once the user has removed it, the chip is there again, erased, and saves.
  fs::remove(file);
  EXPECT_TRUE(t.Ready());
  EXPECT_TRUE(t.LoadProblem().empty());
  WriteThroughTheLines(t, clock);
  ASSERT_TRUE(t.Flush());
  SimulatedTarget back(file);
  ExpectWritten(back);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimDamagedFile,
                         ::testing::Values(DamageCase{"Empty", Empty, "0 bytes long"},
                                           DamageCase{"OneByteShort", Truncate, "bytes long"},
                                           DamageCase{"OneByteLong", Lengthen, "bytes long"},
                                           DamageCase{"Garbage", Garbage, "not a simulated chip's file"},
                                           DamageCase{"OneByteChanged", FlipOneByte, "checksum"},
                                           DamageCase{"AFolder", MakeFolder, "folder"}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(SimPersistence, AMissingFileIsAnErasedChipThatTheFirstSaveCreates) {
  SimulatedTarget t(file);
  EXPECT_FALSE(t.Load());
  EXPECT_TRUE(t.Ready());
  EXPECT_TRUE(t.LoadProblem().empty());
  EXPECT_TRUE(IsErased(t));
  WriteThroughTheLines(t, clock);
  ASSERT_TRUE(t.Flush());
  SimulatedTarget back(file);
  ExpectWritten(back);
}

TEST_F(SimPersistence, AFileThatTookTheChipsPlaceMeanwhileIsNotOverwritten) {
  SimulatedTarget t(file);
  t.SetFuses(3);
  ASSERT_TRUE(t.Save());
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << "the user's notes\n"; }
  t.SetFuses(5);
  EXPECT_FALSE(t.Save());
  EXPECT_NE(t.SaveError().find("17 bytes long"), std::string::npos) << t.SaveError();
  EXPECT_NE(t.SaveError().find("left as it is"), std::string::npos) << t.SaveError();
  EXPECT_EQ(Contents(file), "the user's notes\n");
}

TEST_F(SimPersistence, SaveToAnImpossiblePlaceFailsQuietly) {
  { std::ofstream(dir / "plain") << "x"; }
  SimulatedTarget t((dir / "plain" / "chip.bin").string());
  t.SetFuses(3);
  EXPECT_FALSE(t.Save());
  EXPECT_EQ(t.Fuses(), 3);
}

TEST_F(SimPersistence, AModelWithoutAFileSavesNothing) {
  SimulatedTarget t;
  EXPECT_TRUE(IsErased(t));
  EXPECT_TRUE(t.FilePath().empty());
  t.SetFuses(2);
  EXPECT_TRUE(t.Save());
  EXPECT_FALSE(t.Load());
}

struct PathCase {
  const char* Name;
  std::optional<std::string> SimFile, StateHome, Home;
  std::string Expected;
};

class SimDefaultPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(SimDefaultPath, FollowsTheEnvironment) {
  const PathCase& c = GetParam();
  ScopedEnv a("PINWRIGHT_SIM_FILE", c.SimFile), b("XDG_STATE_HOME", c.StateHome), h("HOME", c.Home);
  ScopedEnv w("LOCALAPPDATA", std::nullopt);  // Windows' own place would come before HOME
  EXPECT_EQ(SimulatedTarget::DefaultFilePath(), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimDefaultPath,
    ::testing::Values(
        PathCase{"SimFile", "/tmp/x.bin", "/s", "/h", "/tmp/x.bin"},
        PathCase{"StateHome", std::nullopt, "/s", "/h", "/s/pinwright/sim-at89s5253.bin"},
        PathCase{"EmptySimFile", "", "/s", "/h", "/s/pinwright/sim-at89s5253.bin"},
        PathCase{"Home", std::nullopt, std::nullopt, "/h", "/h/.local/state/pinwright/sim-at89s5253.bin"},
        PathCase{"RelativeStateHome", std::nullopt, "rel", "/h", "/h/.local/state/pinwright/sim-at89s5253.bin"},
        PathCase{"Nowhere", std::nullopt, std::nullopt, std::nullopt, ""}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace pinwright
