// The wiring search against the simulated target behind cables of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "SimFixture.h"
#include "bus/SignalDecode.h"
#include "operations/WiringSearch.h"
#include "platform/SignalTrace.h"
#include "platform/ports/ControlLinePort.h"
#include "platform/sim/SimWiring.h"

namespace pinwright::testing {
namespace {

// The simulated cable and the same cable in the bus's terms.
struct Cable {
  SimWiring Sim;
  TWiring Bus;
};

Cable MakeCable(int outputs, int misoLine, int inversions) {
  static const SimLine kSim[3] = {SimLine::RTS, SimLine::DTR, SimLine::TXD};
  static const TsDataOut kBus[3] = {csRTS, csDTR, csTXD};
  static const int kOrders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  const int* o = kOrders[outputs];
  Cable c;
  c.Sim.Reset = kSim[o[0]];
  c.Sim.Sck = kSim[o[1]];
  c.Sim.Mosi = kSim[o[2]];
  c.Sim.Miso = static_cast<SimInput>(misoLine);
  c.Sim.ResetInverted = (inversions & 1) != 0;
  c.Sim.SckInverted = (inversions & 2) != 0;
  c.Sim.MosiInverted = (inversions & 4) != 0;
  c.Sim.MisoInverted = (inversions & 8) != 0;
  c.Bus = TWiring{kBus[o[0]], kBus[o[1]], kBus[o[2]], static_cast<TsDataIn>(misoLine), c.Sim.ResetInverted,
                  c.Sim.SckInverted, c.Sim.MosiInverted, c.Sim.MisoInverted};
  return c;
}

// RTS looped to CTS, DTR to DSR and carrier detect.
class LoopbackPlug final : public ControlLinePort {
 public:
  bool Open() override { return Open_ = true; }
  bool IsOpen() const override { return Open_; }
  void Close() override { Open_ = false; }
  bool GetLineSettings(LineSettings& s) override { return s = Settings_, Open_; }
  bool SetLineSettings(const LineSettings& s) override { return Settings_ = s, Open_; }
  bool SetRTS(bool on) override { return Rts_ = on, Open_; }
  bool SetDTR(bool on) override { return Dtr_ = on, Open_; }
  bool SetBreak(bool) override { return Open_; }
  bool GetModemStatus(uint32_t& status) override {
    status = (Rts_ ? MS_CTS_ON : 0) | (Dtr_ ? MS_DSR_ON | MS_RLSD_ON : 0);
    return Open_;
  }
  const std::string& Name() const override { return Name_; }
  PortError LastError() const override { return PortError::None; }
  std::string LastErrorText() const override { return {}; }

 private:
  bool Open_ = false, Rts_ = false, Dtr_ = false;
  LineSettings Settings_;
  std::string Name_ = "LOOP";
};

class WiringSearchFixture : public SimFixture {
 protected:
  void SetUp() override {
    SimFixture::SetUp();
    for (size_t i = 0; i < Sim->ProgMem().size(); ++i) Sim->ProgMem()[i] = static_cast<uint8_t>(i * 13 + 1);
    for (size_t i = 0; i < Sim->DataMem().size(); ++i) Sim->DataMem()[i] = static_cast<uint8_t>(i * 7 + 3);
    for (size_t i = 0; i < Sim->UserSig().size(); ++i) Sim->UserSig()[i] = static_cast<uint8_t>(i + 0x40);
    Sim->SetFuses(0x05);
    Sim->SetLockBits(0x02);
  }
  void TearDown() override {
    StopTrace();
    sys::unsetenv(kSimWiringVariable);
    SimFixture::TearDown();
  }

  // Puts the cable behind the port: the port reads it when it opens.
  void UseCable(const SimWiring& wiring) {
    sys::setenv(kSimWiringVariable, FormatSimWiring(wiring).c_str());
    Bus.Close();
    ASSERT_TRUE(Bus.Open());
  }
};

class WiringSearchCables : public WiringSearchFixture, public ::testing::WithParamInterface<int> {};

// Every output assignment with each MISO line; the sixteen inversion patterns spread over them.
TEST_P(WiringSearchCables, FindsExactlyTheCableAndSendsNothingButEnableAndSignature) {
  const int n = GetParam();
  const Cable cable = MakeCable(n / 4, n % 4, (n * 5) % 16);
  UseCable(cable.Sim);
  const std::vector<uint8_t> prog = SimProg(), data = SimData(), user = SimUser();
  const uint8_t fuses = Sim->Fuses(), locks = Sim->LockBits();
  std::vector<std::vector<uint8_t>> received;
  Sim->OnFrame = [&](const std::vector<uint8_t>& frame) { received.push_back(frame); };

  StartTrace();
  TWiringSearch search(Bus);
  search.All = true;
  const TSearchReport report = search.Run({});
  const TDecoding decoding = DecodeTrace(Trace(), Bus.Device());
  StopTrace();
  Sim->OnFrame = nullptr;

  ASSERT_EQ(report.End, TSearchEnd::Found) << report.Text();
  ASSERT_EQ(report.Matches.size(), 1u) << report.Text();
  EXPECT_EQ(report.Matches[0].Wiring, cable.Bus) << DescribeWiring(report.Matches[0].Wiring);
  EXPECT_EQ(report.Matches[0].Signature, 0x1E73);
  EXPECT_EQ(report.OutputsTried, 48);
  // RESET is released and the bus keeps the wiring it had.
  EXPECT_FALSE(Sim->ResetPin());
  EXPECT_EQ(WiringOf(Bus), TWiring{});

  // Only enables and signature reads went out, and the chip kept every byte.
  ASSERT_FALSE(decoding.Frames.empty());
  for (const TDecodedFrame& f : decoding.Frames)
    EXPECT_TRUE(f.Name == "programming enable" || f.Name == "read signature") << f.Name;
  EXPECT_EQ(SimProg(), prog);
  EXPECT_EQ(SimData(), data);
  EXPECT_EQ(SimUser(), user);
  EXPECT_EQ(Sim->Fuses(), fuses);
  EXPECT_EQ(Sim->LockBits(), locks);
  // What reached the chip through the right wiring was enables and signature reads too.
  for (const auto& frame : received) {
    if (!Sim->InProgrammingMode()) continue;
    EXPECT_TRUE(frame[0] == 0xAC || frame[0] == 0x28) << std::hex << int{frame[0]};
  }

  // The wiring found works.
  ApplyWiring(Bus, report.Matches[0].Wiring);
  EXPECT_EQ(Bus.ReadSignature() & 0xFFFF, 0x1E73);
}

INSTANTIATE_TEST_SUITE_P(EveryAssignment, WiringSearchCables, ::testing::Range(0, 24));

TEST_F(WiringSearchFixture, StopsAtThePresetThenTheStoredWiringThenGoesOn) {
  const Cable cable = MakeCable(3, 1, 6);
  UseCable(cable.Sim);
  TWiringSearch search(Bus);
  // The cable as the first preset: one probe.
  TSearchReport report = search.Run({cable.Bus});
  ASSERT_EQ(report.End, TSearchEnd::Found);
  EXPECT_EQ(report.OutputsTried, 1);
  EXPECT_EQ(report.Matches.size(), 1u);
  // As the bus's own wiring after another preset: two.
  ApplyWiring(Bus, cable.Bus);
  report = search.Run({MakeCable(0, 0, 0).Bus});
  EXPECT_EQ(report.OutputsTried, 2);
  EXPECT_EQ(WiringOf(Bus), cable.Bus);
  // Nothing known about it: found among the rest, and stopped there.
  ApplyWiring(Bus, TWiring{});
  report = search.Run({});
  ASSERT_EQ(report.End, TSearchEnd::Found);
  EXPECT_LT(report.OutputsTried, 48);
  EXPECT_EQ(report.Matches[0].Wiring, cable.Bus);
}

TEST_F(WiringSearchFixture, SaysWhatWasSeenWhenNothingAnswers) {
  // No target: MISO never moves.
  Sim->SetMisoStuck(true);
  TWiringSearch search(Bus);
  TSearchReport report = search.Run({});
  EXPECT_EQ(report.End, TSearchEnd::NoInputChange);
  EXPECT_EQ(report.OutputsTried, 48);
  EXPECT_NE(report.Text().find("no input line ever changed"), std::string::npos) << report.Text();
  Sim->SetMisoStuck(std::nullopt);

  // A loopback plug instead of a target: the inputs follow the outputs, never as the echo.
  SetPortFactory([](const std::string& name) -> std::unique_ptr<ControlLinePort> {
    if (name == "LOOP") return std::make_unique<LoopbackPlug>();
    return CreateDefaultControlLinePort(name);
  });
  Bus.SetPort("LOOP");
  report = search.Run({});
  SetPortFactory({});
  EXPECT_EQ(report.End, TSearchEnd::NoEcho) << report.Text();
  EXPECT_NE(report.Text().find("inputs changed but never echoed"), std::string::npos);
}

TEST_F(WiringSearchFixture, CancelEndsTheSearchAndKeepsTheBusWiring) {
  Sim->SetMisoStuck(true);
  const TWiring own = MakeCable(2, 2, 9).Bus;
  ApplyWiring(Bus, own);
  TWiringSearch search(Bus);
  int calls = 0;
  search.OnProgress = [&](int done, int total, const TWiring&) {
    EXPECT_EQ(done, calls);
    EXPECT_EQ(total, 48);
    return ++calls <= 3;
  };
  const TSearchReport report = search.Run({});
  EXPECT_EQ(report.End, TSearchEnd::Cancelled);
  EXPECT_EQ(report.OutputsTried, 3);
  EXPECT_EQ(WiringOf(Bus), own);
  EXPECT_FALSE(Sim->ResetPin());
}

TEST(WiringCandidates, PresetsThenStoredThenEveryOtherOnce) {
  const TWiring preset{csRTS, csTXD, csDTR, csRing, true, false, true, false};
  const TWiring stored{};
  const auto list = TWiringSearch::Candidates({preset, preset}, stored);
  ASSERT_EQ(list.size(), 384u);
  EXPECT_EQ(list[0], preset);
  EXPECT_EQ(list[1], stored);
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j) ASSERT_FALSE(list[i] == list[j]) << i << " " << j;
}

}  // namespace
}  // namespace pinwright::testing
