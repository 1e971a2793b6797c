// The "SIM" port and the shared model behind it.
#include <gtest/gtest.h>
#include "platform/SysCalls.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Clock.h"
#include "ControlLinePort.h"
#include "SignalRecorder.h"
#include "SimulatedPort.h"
#include "SimulatedTarget.h"
#include "platform/sim/sim_wire.h"

namespace pinwright {
namespace {

namespace fs = std::filesystem;
using simtest::SimWire;

constexpr int64_t kMs = 1'000'000;

class SimPort : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "pinwright-simport-XXXXXX").string();
    ASSERT_NE(pinwright::sys::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    file = (dir / "chip.bin").string();
    if (const char* old = pinwright::sys::getenv("PINWRIGHT_SIM_FILE")) oldFile = old;
    pinwright::sys::setenv("PINWRIGHT_SIM_FILE", file.c_str());
    ResetSharedSimulatedTarget(SimStart::Erased);
    port = CreateSimulatedPort("SIM");
  }
  void TearDown() override {
    port.reset();
    if (oldFile) {
      pinwright::sys::setenv("PINWRIGHT_SIM_FILE", oldFile->c_str());
    } else {
      pinwright::sys::unsetenv("PINWRIGHT_SIM_FILE");
    }
    ResetSharedSimulatedTarget(SimStart::Erased);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  VirtualClock clock{0, 0};
  ScopedClock scoped{clock};
  fs::path dir;
  std::string file;
  std::optional<std::string> oldFile;
  std::unique_ptr<ControlLinePort> port;
};

TEST_F(SimPort, AClosedPortReachesNothing) {
  EXPECT_FALSE(port->IsOpen());
  uint32_t status = 0x1234;
  LineSettings ls;
  EXPECT_FALSE(port->SetRTS(true));
  EXPECT_FALSE(port->SetDTR(true));
  EXPECT_FALSE(port->SetBreak(true));
  EXPECT_FALSE(port->SetModemLines(true, true));
  EXPECT_FALSE(port->GetModemStatus(status));
  EXPECT_FALSE(port->GetLineSettings(ls));
  EXPECT_FALSE(port->SetLineSettings(ls));
  EXPECT_EQ(status, 0x1234u);
  EXPECT_EQ(clock.LineOperations(), 0u);
  EXPECT_FALSE(SharedSimulatedTarget()->Break());
  port->Close();  // harmless when not open
}

TEST_F(SimPort, OpensAlwaysAndStoresTheLineSettings) {
  EXPECT_EQ(port->Name(), "SIM");
  ASSERT_TRUE(port->Open());
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(port->LastError(), PortError::None);
  LineSettings ls;
  ls.BaudRate = 9600;
  ls.ByteSize = 8;
  ls.StopBits = 2;
  ls.Flags = 0;
  EXPECT_TRUE(port->SetLineSettings(ls));
  LineSettings back;
  back.BaudRate = 1;
  EXPECT_TRUE(port->GetLineSettings(back));
  EXPECT_EQ(back.BaudRate, 9600u);
  EXPECT_EQ(back.StopBits, 2);
}

TEST_F(SimPort, EveryLineOperationDrivesTheSharedModelAndCountsOnTheClock) {
  ASSERT_TRUE(port->Open());
  auto target = SharedSimulatedTarget();
  EXPECT_TRUE(port->SetRTS(true));
  EXPECT_TRUE(target->RTS());
  EXPECT_FALSE(target->SckPin());
  EXPECT_TRUE(port->SetDTR(true));
  EXPECT_FALSE(target->MosiPin());
  EXPECT_TRUE(port->SetBreak(true));
  EXPECT_TRUE(target->ResetPin());
  uint32_t status = 0;
  EXPECT_TRUE(port->GetModemStatus(status));
  EXPECT_EQ(status & ~MS_CTS_ON, 0u);  // only CTS is wired
  EXPECT_EQ(clock.LineOperations(), 4u);
  // Both modem lines in one operation.
  EXPECT_TRUE(port->SetsModemLinesTogether());
  EXPECT_TRUE(port->SetModemLines(false, false));
  EXPECT_TRUE(target->SckPin());
  EXPECT_TRUE(target->MosiPin());
  EXPECT_EQ(clock.LineOperations(), 5u);
}

// SCK falling with the next bit's MOSI level at one instant, as the bus folds them: the
// chip takes each bit at the rising edge that follows.
TEST_F(SimPort, BothModemLinesAtOnceClockTheSameFrame) {
  ASSERT_TRUE(port->Open());
  auto target = SharedSimulatedTarget();
  std::vector<std::vector<uint8_t>> frames;
  target->OnFrame = [&](const std::vector<uint8_t>& f) { frames.push_back(f); };
  SimWire wire = SimWire::To(*port);
  wire.Idle();
  wire.BeginReset();
  const uint8_t frame[] = {0xAC, 0x53, 0x00, 0x00};
  for (uint8_t b : frame) {
    for (int bit = 7; bit >= 0; --bit) {
      // MOSI is low between bytes, so the first bit of each goes with the falling edge before.
      if (bit == 7) port->SetModemLines(false, !((b >> 7) & 1));
      port->SetRTS(false);  // SCK high
      const bool next = bit > 0 && ((b >> (bit - 1)) & 1);
      port->SetModemLines(true, !next);  // SCK low, next MOSI level
    }
  }
  target->OnFrame = nullptr;
  EXPECT_EQ(frames, (std::vector<std::vector<uint8_t>>{{0xAC, 0x53, 0x00, 0x00}}));
  EXPECT_TRUE(target->InProgrammingMode());
}

TEST_F(SimPort, TheWholeConversationWorksThroughThePortAndCloseSaves) {
  clock.SetLineCost(500);  // time passes with every line change
  ASSERT_TRUE(port->Open());
  SimWire wire = SimWire::To(*port);
  wire.Idle();
  wire.BeginReset();
  ASSERT_EQ(wire.Enable(), 0x53);
  EXPECT_EQ(wire.Frame({0x28, 0x00, 0x30, 0x00}), std::vector<uint8_t>({0xFF, 0x28, 0xFF, 0x1E}));
  wire.WritePage(0xD0, 0x00, 0x00, std::vector<uint8_t>(32, 0x66));
  clock.Advance(4 * kMs);
  EXPECT_EQ(wire.ReadByte(0xA0, 0x00, 0x1F), 0x66);

  auto target = SharedSimulatedTarget();
  EXPECT_TRUE(target->InProgrammingMode());
  port->Close();
  // The adapter lets go of its lines: RESET falls and programming mode ends.
  EXPECT_FALSE(target->InProgrammingMode());
  EXPECT_FALSE(target->Break());
  SimulatedTarget fromFile(file);
  EXPECT_EQ(fromFile.DataMem()[0x1F], 0x66);
}

// A chip file of the wrong length is the user's, not an erased chip: both port kinds of
// the simulated target refuse to open, name the file and its length, and leave it alone;
// once it is gone the chip opens, erased.
TEST_F(SimPort, AChipFileOfTheWrongLengthIsRefusedAtOpenAndKept) {
  for (const char* name : {"SIM", "ftdi:SIM"}) {
    SCOPED_TRACE(name);
    { std::ofstream(file, std::ios::binary | std::ios::trunc) << "0123456789"; }
    ResetSharedSimulatedTarget(SimStart::FromFile);
    auto p = CreateDefaultControlLinePort(name);
    EXPECT_FALSE(p->Open());
    EXPECT_EQ(p->LastError(), PortError::Other);
    const std::string why = p->LastErrorText();
    EXPECT_NE(why.find(file), std::string::npos) << why;
    EXPECT_NE(why.find("10 bytes long, where a simulated chip's file is"), std::string::npos) << why;
    p->Close();
    SharedSimulatedTarget()->SetFuses(2);
    EXPECT_FALSE(SharedSimulatedTarget()->Flush());
    EXPECT_EQ(fs::file_size(file), 10u);

    fs::remove(file);
    ASSERT_TRUE(p->Open());
    EXPECT_EQ(SharedSimulatedTarget()->Fuses(), SimulatedTarget::kFreshFuses);
    p->Close();
  }
}

TEST_F(SimPort, TheFactoryGivesTheSimulatedPortForSIM) {
  auto sim = CreateDefaultControlLinePort("SIM");
  ASSERT_TRUE(sim);
  EXPECT_EQ(sim->Name(), "SIM");
  ASSERT_TRUE(sim->Open());
  EXPECT_TRUE(sim->SetBreak(true));
  EXPECT_TRUE(SharedSimulatedTarget()->Break());
}

TEST_F(SimPort, ResetKeepsTheSharedObjectAndRereadsTheFileName) {
  auto before = SharedSimulatedTarget();
  EXPECT_EQ(before->FilePath(), file);
  before->SetFuses(0x09);
  before->SetMisoStuck(true);
  const std::string other = (dir / "other.bin").string();
  pinwright::sys::setenv("PINWRIGHT_SIM_FILE", other.c_str());
  ResetSharedSimulatedTarget(SimStart::FromFile);
  EXPECT_EQ(SharedSimulatedTarget(), before);
  EXPECT_EQ(before->FilePath(), other);
  EXPECT_EQ(before->Fuses(), SimulatedTarget::kFreshFuses);  // other.bin does not exist
  EXPECT_FALSE(before->MisoPin() && before->ResetPin());
  // The change made before the reset went to the first file.
  SimulatedTarget first(file);
  EXPECT_EQ(first.Fuses(), 0x09);

  pinwright::sys::setenv("PINWRIGHT_SIM_FILE", file.c_str());
  ResetSharedSimulatedTarget(SimStart::FromFile);
  EXPECT_EQ(before->Fuses(), 0x09);
  ResetSharedSimulatedTarget(SimStart::Erased);
  EXPECT_EQ(before->Fuses(), SimulatedTarget::kFreshFuses);
}

// Reads a dump into: signal name -> list of (time, value) in the order written.
std::map<std::string, std::vector<std::pair<long, char>>> ReadDump(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::string> names;  // id -> name
  std::map<std::string, std::vector<std::pair<long, char>>> out;
  std::string line;
  long now = 0;
  bool body = false;
  while (std::getline(in, line)) {
    if (line.rfind("$var", 0) == 0) {
      std::istringstream ss(line);
      std::string var, wire, width, id, name;
      ss >> var >> wire >> width >> id >> name;
      names[id] = name;
    } else if (line.rfind("$enddefinitions", 0) == 0) {
      body = true;
    } else if (body && !line.empty() && line[0] == '#') {
      now = std::stol(line.substr(1));
    } else if (body && !line.empty() && (line[0] == '0' || line[0] == '1')) {
      out[names[line.substr(1)]].push_back({now, line[0]});
    }
  }
  return out;
}

TEST_F(SimPort, RecordsTheRawLines) {
  const std::string vcd = (dir / "lines.vcd").string();
  ASSERT_TRUE(StartRecording(vcd));
  clock.SetLineCost(1000);
  ASSERT_TRUE(port->Open());
  SimWire wire = SimWire::To(*port);
  wire.Idle();
  wire.BeginReset();
  const uint8_t answer = wire.Enable();
  StopRecording();
  EXPECT_EQ(answer, 0x53);

  auto dump = ReadDump(vcd);
  ASSERT_FALSE(dump["TXD"].empty());
  EXPECT_EQ(dump["TXD"].back().second, '1');
  // RTS: idle, then low for the reset, then twice per bit of the frame; only changes are written.
  EXPECT_EQ(dump["RTS"].size(), 2u + 2u * 32u);
  // The helper reads the status once per bit; the status lines, too, are written only when
  // they change. MISO is high except for the answer 53h (01010011) in the third slot, and
  // CTS is on while MISO is low: off at the first read, then a change at every edge of 53h.
  std::string cts;
  for (auto& [t, v] : dump["CTS"]) cts += v;
  EXPECT_EQ(cts, "0101010");
  ASSERT_EQ(dump["DSR"].size(), 1u);
  EXPECT_EQ(dump["DSR"][0].second, '0');
  EXPECT_EQ(dump["RI"].size(), 1u);
  EXPECT_EQ(dump["DCD"].size(), 1u);
  // Changes carry the clock's time: every line operation costs 1 us here.
  for (size_t i = 1; i < dump["CTS"].size(); ++i) EXPECT_LT(dump["CTS"][i - 1].first, dump["CTS"][i].first);
}

}  // namespace
}  // namespace pinwright
