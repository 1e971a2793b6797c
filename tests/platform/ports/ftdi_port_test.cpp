// The "ftdi:" port kind over the model of an FTDI chip in synchronous bit-bang mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Clock.h"
#include "ControlLinePort.h"
#include "FtdiModel.h"
#include "FtdiPort.h"
#include "FtdiTexts.h"
#include "SimulatedTarget.h"

namespace pinwright {
namespace {

TEST(FtdiPortName, SerialNumbersIndicesAndTheModel) {
  struct Case {
    const char* Name;
    bool Valid;
    bool Simulated;
    const char* Serial;
    int Index;
  };
  const Case cases[] = {
      {"ftdi:0", true, false, "", 0},
      {"ftdi:12", true, false, "", 12},
      {"ftdi:A50285BI", true, false, "A50285BI", -1},
      {"ftdi:1234", true, false, "1234", -1},  // longer than an index: a serial number
      {"ftdi:FT-x_1", true, false, "FT-x_1", -1},
      {"ftdi:SIM", true, true, "", -1},
      {"ftdi:", false, false, "", -1},
      {"FTDI:0", false, false, "", -1},
      {"ftdi:../etc", false, false, "", -1},
      {"ftdi:a b", false, false, "", -1},
      {"SIM", false, false, "", -1},
      {"ttyUSB0", false, false, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const FtdiPortName p = ParseFtdiPortName(c.Name);
    EXPECT_EQ(p.Valid, c.Valid);
    if (!c.Valid) continue;
    EXPECT_EQ(p.Simulated, c.Simulated);
    EXPECT_EQ(p.Serial, c.Serial);
    EXPECT_EQ(p.Index, c.Index);
  }
}

TEST(FtdiPortName, TheFactoryAndThePortListKnowThem) {
  auto port = CreateDefaultControlLinePort("ftdi:SIM");
  EXPECT_NE(dynamic_cast<FtdiPort*>(port.get()), nullptr);
  EXPECT_NE(dynamic_cast<FtdiPort*>(CreateDefaultControlLinePort("ftdi:0").get()), nullptr);
  const auto list = ListSerialPortsWithSim();
  EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const SerialPortInfo& i) { return i.Name == "ftdi:SIM"; }));
  EXPECT_TRUE(ProbeSerialPort("ftdi:SIM"));
}

class FtdiOverModel : public ::testing::Test {
 protected:
  void SetUp() override {
    Target = std::make_shared<SimulatedTarget>();
    auto link = std::make_unique<FtdiModel>(Target);
    Model = link.get();
    Port = std::make_unique<FtdiPort>("ftdi:SIM", std::move(link));
    ASSERT_TRUE(Port->Open());
    Model->ResetCounters();
  }

  VirtualClock Clock{100, 0};
  ScopedClock UseClock{Clock};
  std::shared_ptr<SimulatedTarget> Target;
  FtdiModel* Model = nullptr;
  std::unique_ptr<FtdiPort> Port;
};

// The chip's synchronous mode: one sample per state written, read just before it applies.
TEST_F(FtdiOverModel, EachSampleIsThePinsBeforeItsState) {
  const uint8_t states[] = {0xFF, 0x00 | ftdipin::TXD, 0xFF & ~ftdipin::RTS, 0xFF};
  ASSERT_TRUE(Model->Write(states, 4));
  uint8_t samples[4] = {};
  ASSERT_TRUE(Model->Read(samples, 4));
  const uint8_t o = ftdipin::Outputs;
  // Driven pins read back one state late; the inputs read high (MISO outside reset is high).
  EXPECT_EQ(samples[1] & o, states[0] & o);
  EXPECT_EQ(samples[2] & o, states[1] & o);
  EXPECT_EQ(samples[3] & o, states[2] & o);
  EXPECT_EQ(samples[1] & ftdipin::CTS, ftdipin::CTS);
  EXPECT_EQ(Model->Count().Writes, 1u);
  EXPECT_EQ(Model->Count().Reads, 1u);
  // Fewer states than samples asked for: the chip never sends the rest.
  ASSERT_TRUE(Model->Write(states, 1));
  EXPECT_FALSE(Model->Read(samples, 2));
  EXPECT_EQ(Model->ErrorText(), "the adapter stopped answering");
}

// A line that is on is a low pin, as in serial mode, so the simulated target (wired like a
// serial adapter) sees the same levels through either port kind.
TEST_F(FtdiOverModel, LinesKeepTheirSerialModePolarity) {
  ASSERT_TRUE(Port->SetRTS(true));
  ASSERT_TRUE(Port->SetDTR(false));
  ASSERT_TRUE(Port->SetBreak(true));
  EXPECT_TRUE(Target->RTS());
  EXPECT_FALSE(Target->DTR());
  EXPECT_TRUE(Target->Break());
  EXPECT_TRUE(Target->ResetPin());
  uint32_t status = 0xFFFF;
  Target->SetMisoStuck(false);  // MISO low: CTS on
  ASSERT_TRUE(Port->GetModemStatus(status));
  EXPECT_EQ(status, MS_CTS_ON);
  Target->SetMisoStuck(true);
  ASSERT_TRUE(Port->GetModemStatus(status));
  EXPECT_EQ(status, 0u);
  // Outside a batch every operation is its own round trip.
  EXPECT_EQ(Model->Count().Writes, 5u);
  EXPECT_EQ(Model->Count().Reads, 5u);
}

TEST_F(FtdiOverModel, ABatchIsOneBufferAndItsSamplesComeBackWithIt) {
  Target->SetMisoStuck(false);
  Port->BeginBatch();
  Port->SetRTS(true);
  Port->HoldBatch(25);  // 10 us states: three more
  const size_t first = Port->MarkSample();
  Port->SetRTS(false);
  Target->SetMisoStuck(true);  // not seen: nothing reaches the adapter before EndBatch
  const size_t last = Port->MarkSample();
  EXPECT_EQ(Port->QueuedStates(), 5u);
  EXPECT_EQ(Model->Count().Writes, 0u);
  ASSERT_TRUE(Port->EndBatch());
  // The last sample needs one more state after the last change.
  EXPECT_EQ(Model->Count().WriteSizes, (std::vector<size_t>{6}));
  EXPECT_EQ(Model->Count().Reads, 1u);
  EXPECT_EQ(Port->SampleStatus(first), 0u);  // MISO stuck high by then
  EXPECT_EQ(Port->SampleStatus(last), 0u);
  EXPECT_FALSE(Target->RTS());
  EXPECT_EQ(Port->StateNs(), 9'996);  // 1563 x 64 states a second, the nearest the generator gives
}

TEST_F(FtdiOverModel, TheClockFollowsTheStatePeriod) {
  struct Case {
    int32_t Us;
    int Rate;
    int Repeats;
    int Baud;
  };
  const Case cases[] = {
      {10, 100'000, 1, 1563},    // the default SCKPulse
      {1, 1'000'000, 1, 15625},  // the fastest
      {0, 1'000'000, 1, 15625},
      {200, 5'000, 1, 78},
      {1000, 3'000, 3, 47},  // slower than the generator goes: each state three times
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Us);
    Port->SetStatePeriodUs(c.Us);
    EXPECT_EQ(Port->StateRate(), c.Rate);
    EXPECT_EQ(Port->Repeats(), c.Repeats);
    EXPECT_EQ(Model->Baud(), c.Baud);
  }
  // Repeated states still give one sample per state asked for.
  Port->BeginBatch();
  Port->SetDTR(true);
  Port->MarkSample();
  ASSERT_TRUE(Port->EndBatch());
  EXPECT_EQ(Model->Count().WriteSizes.back(), 6u);
}

TEST_F(FtdiOverModel, AnUnpluggedAdapterFailsEverythingAtOnce) {
  Model->UnplugAfter(1);
  Port->BeginBatch();
  Port->SetRTS(true);
  Port->MarkSample();
  EXPECT_FALSE(Port->EndBatch());  // the write went, the read found no adapter
  EXPECT_TRUE(Port->Lost());
  EXPECT_EQ(Port->LastErrorText(), "the adapter was unplugged");
  const auto transfers = Model->Count().Writes + Model->Count().Reads;
  uint32_t status = 0;
  EXPECT_FALSE(Port->SetRTS(false));
  EXPECT_FALSE(Port->GetModemStatus(status));
  Port->BeginBatch();
  Port->SetDTR(true);
  EXPECT_FALSE(Port->EndBatch());
  EXPECT_EQ(Model->Count().Writes + Model->Count().Reads, transfers);
  EXPECT_FALSE(Port->IsOpen());
  // Plugged in again, the port opens anew, closed in between or not.
  for (bool closeFirst : {false, true}) {
    SCOPED_TRACE(closeFirst);
    Model->Unplug();
    EXPECT_FALSE(Port->SetRTS(false));
    if (closeFirst) Port->Close();
    Model->PlugIn();
    ASSERT_TRUE(Port->Open());
    EXPECT_TRUE(Port->IsOpen());
    EXPECT_TRUE(Port->SetRTS(true));
  }
  EXPECT_FALSE(Port->Lost());
  EXPECT_TRUE(Port->SetRTS(true));
}

// "ftdi:SIM" keeps one model for the whole session: what it notes of the transfers stays
// bounded however long the user works.
TEST_F(FtdiOverModel, TheModelsNotesOfTransfersStayBounded) {
  Model->SetTransferCostNs(0);
  const size_t writes = FtdiModel::kKeptWriteSizes + 1000;
  for (size_t i = 0; i < writes; ++i) ASSERT_TRUE(Port->SetRTS((i & 1) != 0));
  EXPECT_EQ(Model->Count().Writes, writes);
  EXPECT_EQ(Model->Count().WriteSizes.size(), FtdiModel::kKeptWriteSizes);
}

TEST_F(FtdiOverModel, ASilentAdapterGivesUpWithinASecond) {
  Model->SetSilent(true);
  const int64_t start = Clock.Now();
  EXPECT_FALSE(Port->SetRTS(true));
  EXPECT_TRUE(Port->Lost());
  EXPECT_EQ(Port->LastErrorText(), "the adapter stopped answering");
  EXPECT_LE(Clock.Now() - start, 1'100'000'000);
}

TEST_F(FtdiOverModel, OpenFailuresSayWhy) {
  Port->Close();
  Model->SetAbsent(true);
  EXPECT_FALSE(Port->Open());
  EXPECT_EQ(Port->LastError(), PortError::NoSuchPort);
  EXPECT_EQ(Port->LastErrorText(), "no such adapter");
  Model->SetAbsent(false);
  ASSERT_TRUE(Port->Open());
  // The shared model behind "ftdi:SIM" takes one port at a time, as an adapter does.
  auto a = CreateFtdiPort("ftdi:SIM");
  auto b = CreateFtdiPort("ftdi:SIM");
  ASSERT_TRUE(a->Open());
  EXPECT_FALSE(b->Open());
  EXPECT_EQ(b->LastError(), PortError::InUse);
  a->Close();
  EXPECT_TRUE(b->Open());
  b->Close();
}

// What an adapter that fails says: one that enumerates but does not answer is refused within
// two seconds of the open (the USB time-outs are set before the open's own requests), a USB
// device the user may not open names the udev rule, and a write the vanished device refuses
// says that the adapter was unplugged.
TEST_F(FtdiOverModel, OpenRefusalsSayWhyAndInTime) {
  Port->Close();
  struct Case {
    const char* Name;
    void (*Fault)(FtdiModel&, bool);
    PortError Kind;
    const char* TextStart;
    const char* AlsoSays;
  };
  const Case cases[] = {
      {"enumerates, does not answer", [](FtdiModel& m, bool on) { m.SetHangsAtOpen(on); }, PortError::Other,
       "the adapter stopped answering", ""},
      {"no permission", [](FtdiModel& m, bool on) { m.SetAccessDenied(on); }, PortError::PermissionDenied,
       "permission denied",
       "/etc/udev/rules.d/70-ftdi-bitbang.rules"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Model->Reset();
    c.Fault(*Model, true);
    const int64_t start = Clock.Now();
    EXPECT_FALSE(Port->Open());
    EXPECT_LT(Clock.Now() - start, 2'000'000'000);  // within two seconds
    EXPECT_EQ(Port->LastError(), c.Kind);
    EXPECT_EQ(Port->LastErrorText().rfind(c.TextStart, 0), 0u) << Port->LastErrorText();
    EXPECT_NE(Port->LastErrorText().find(c.AlsoSays), std::string::npos) << Port->LastErrorText();
    EXPECT_NE(Port->LastErrorText().find("libusb"), 0u);
    // Put right, the next open works.
    c.Fault(*Model, false);
    EXPECT_TRUE(Port->Open());
    Port->Close();
  }
  // The time-out was the port's, not libftdi's five seconds.
  EXPECT_EQ(Model->UsbTimeoutMs(), kFtdiUsbTimeoutMs);
}

TEST_F(FtdiOverModel, AWriteToAVanishedDeviceSaysItWasUnplugged) {
  Model->UnplugAfter(0);  // the next transfer, a write, finds the device gone
  EXPECT_FALSE(Port->SetRTS(true));
  EXPECT_TRUE(Port->Lost());
  EXPECT_EQ(Port->LastErrorText(), "the adapter was unplugged");
}

TEST(FtdiTexts, LibusbCodesInTheUsersWords) {
  struct Case {
    int Code;
    const char* Transfer;
    PortError OpenKind;
  };
  const Case cases[] = {
      {usberror::NoDevice, "the adapter was unplugged", PortError::NoSuchPort},
      {usberror::Timeout, "the adapter stopped answering", PortError::Other},
      {usberror::Io, "USB write failed: input/output error", PortError::Other},
      {usberror::Busy, "USB write failed: resource busy", PortError::InUse},
      {usberror::Access, "USB write failed: access denied", PortError::PermissionDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(FtdiTransferFailure(c.Code, "USB write failed"), c.Transfer);
    EXPECT_EQ(FtdiOpenFailure(c.Code).Kind, c.OpenKind);
    // Never libftdi's stale text of an earlier call.
    EXPECT_EQ(FtdiTransferFailure(c.Code, "USB write failed").find("all fine"), std::string::npos);
  }
}

}  // namespace
}  // namespace pinwright
