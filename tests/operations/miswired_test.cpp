// A cable the settings do not match: the chip may well enter programming mode although
// the bus never sees its answer. Whatever the user then does, the enables the bus retries
// must reach the chip as enables only, never one bit out of step as another instruction
// (a data byte written, a fuse changed), and each retry starts from a RESET edge.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "bus/SignalDecode.h"
#include "platform/SignalTrace.h"

namespace pinwright::testing {
namespace {

class Miswired : public SimFixture {
 protected:
  void TearDown() override {
    StopTrace();
    Bus.Close();
    SimFixture::TearDown();
  }

  // The lines as the simulated cable has them.
  void RightWiring() {
    Bus.SetMISOPin(csCTS);
    Bus.SetMISOState(csLow);
    Bus.SetSCKState(csLow);
    Bus.SetMOSIState(csLow);
  }

  struct Contents {
    std::vector<uint8_t> Prog, Data, User;
    uint8_t Fuses = 0, Lock = 0;
  };
  Contents Chip() { return {SimProg(), SimData(), SimUser(), Sim->Fuses(), Sim->LockBits()}; }
};

// The enables decoded, and how many of those that follow an unanswered one do not have
// RESET released and asserted again between the two.
struct Enables {
  size_t Count = 0;
  size_t WithoutResetEdge = 0;
};
Enables CountEnables(const SignalTrace& trace) {
  const TDecoding d = DecodeTrace(trace, 9);
  std::vector<int64_t> released, asserted;
  for (const SignalEvent& e : trace)
    if (e.Signal == RecSignal::RESET) (e.Level ? asserted : released).push_back(e.Ns);
  auto between = [](const std::vector<int64_t>& times, int64_t from, int64_t to) {
    return std::any_of(times.begin(), times.end(), [&](int64_t t) { return t >= from && t <= to; });
  };
  Enables out;
  for (size_t i = 0; i < d.Frames.size(); ++i) {
    const TDecodedFrame& f = d.Frames[i];
    if (f.Name != "programming enable") continue;
    ++out.Count;
    if (i == 0 || d.Frames[i - 1].Name != "programming enable" || !d.Frames[i - 1].EchoWrong) continue;
    const int64_t from = d.Frames[i - 1].End(), to = f.Start();
    if (!between(released, from, to) || !between(asserted, from, to)) ++out.WithoutResetEdge;
  }
  return out;
}

TEST_F(Miswired, NoActionChangesTheChipAndEveryRetryStartsFromAReset) {
  struct Wiring {
    const char* Name;
    std::function<void(TsISPBus&)> Set;
  };
  const Wiring wirings[] = {
      {"MISO on DSR", [](TsISPBus& b) { b.SetMISOPin(csDSR); }},
      {"MISO on RI", [](TsISPBus& b) { b.SetMISOPin(csRing); }},
      {"MISO on DCD", [](TsISPBus& b) { b.SetMISOPin(csRLSD); }},
      {"MISO inverted", [](TsISPBus& b) { b.SetMISOState(csHigh); }},
      {"SCK inverted", [](TsISPBus& b) { b.SetSCKState(csHigh); }},
      {"MOSI inverted", [](TsISPBus& b) { b.SetMOSIState(csHigh); }},
  };
  struct Act {
    const char* Name;
    void (TDeviceActions::*Run)();
  };
  const Act acts[] = {
      {"ProgMode", &TDeviceActions::ProgEnableActExecute},
      {"Read program memory", &TDeviceActions::ReadMemPageActExecute},
      {"Read data memory", &TDeviceActions::ReadDataPageActExecute},
      {"Write program memory", &TDeviceActions::WriteMemPageActExecute},
      {"Write data memory", &TDeviceActions::WriteDataPageActExecute},
      {"Write user signature", &TDeviceActions::WriteUserPageActExecute},
      {"Erase", &TDeviceActions::EraseActExecute},
      {"Erase && Program All", &TDeviceActions::ProgAllActExecute},
      {"Read fuses", &TDeviceActions::ReadUserFusesActExecute},
      {"Write fuses", &TDeviceActions::WriteUserFusesActExecute},
      {"Read lock bits", &TDeviceActions::ReadLockBitsActExecute},
      {"Write lock bits", &TDeviceActions::WriteLockBitsActExecute},
  };
  for (const Wiring& w : wirings) {
    for (const Act& a : acts) {
      SCOPED_TRACE(std::string(w.Name) + " / " + a.Name);
      RightWiring();
      std::copy_n(Pattern(12288, 31).begin(), 12288, Sim->ProgMem().begin());
      std::copy_n(Pattern(2048, 32).begin(), 2048, Sim->DataMem().begin());
      std::copy_n(Pattern(64, 33).begin(), 64, Sim->UserSig().begin());
      Sim->SetFuses(0x05);
      Sim->SetLockBits(0x01);
      // Panes that differ from the chip, to be written if the chip took them.
      LoadPane(mtProgram, Pattern(12288, 41));
      LoadPane(mtData, Pattern(2048, 42));
      LoadPane(mtUser, Pattern(64, 43));
      Data.WriteFuses = Data.WriteLockBits = true;
      Data.FuseMask = 0x0A;
      Data.LockBitMask = 0x06;
      Data.ProgModeActive = false;
      const Contents before = Chip();
      w.Set(Bus);
      StartTrace();
      ClearTrace();
      (Actions.get()->*a.Run)();
      const SignalTrace trace = Trace();
      StopTrace();
      const Contents after = Chip();
      EXPECT_TRUE(after.Prog == before.Prog);
      EXPECT_TRUE(after.Data == before.Data);
      EXPECT_TRUE(after.User == before.User);
      EXPECT_EQ(after.Fuses, before.Fuses);
      EXPECT_EQ(after.Lock, before.Lock);
      EXPECT_FALSE(Data.ProgModeActive);
      // The bus did search (33 attempts per enable), each retry from a RESET edge.
      const Enables enables = CountEnables(trace);
      EXPECT_GE(enables.Count, 33u);
      EXPECT_EQ(enables.WithoutResetEdge, 0u);
    }
  }
}

}  // namespace
}  // namespace pinwright::testing
