// The decoding of a recording against what really went over the lines: the frames the
// simulated chip received and the bytes the bus read back.
#include <gtest/gtest.h>

#include "platform/SysCalls.h"

#include <string>
#include <vector>

#include "AVRProgTool.h"
#include "Clock.h"
#include "SignalDecode.h"
#include "SignalTrace.h"
#include "SimulatedTarget.h"

namespace pinwright {
namespace {

using Frame = std::vector<uint8_t>;

// Over the simulated serial adapter and the FTDI model, folded and one line per call.
class Decode : public ::testing::TestWithParam<std::tuple<const char*, bool>> {
 protected:
  void SetUp() override {
    if (!sys::getenv("PINWRIGHT_SIM_FILE")) sys::setenv("PINWRIGHT_SIM_FILE", "/tmp/pinwright-test-bus-decode.bin");
    ResetSharedSimulatedTarget(SimStart::Erased);
    Target = SharedSimulatedTarget();
    Target->SetFilePath("");
    for (size_t i = 0; i < Target->ProgMem().size(); ++i) Target->ProgMem()[i] = static_cast<uint8_t>(i * 31 + 7);
    Bus.SetPort(std::get<0>(GetParam()));
    Bus.SetDevice(9);
    Bus.SetFoldLines(std::get<1>(GetParam()));
    Bus.SetShortStateDelay(0);
    ASSERT_TRUE(Bus.Open());
    Target->OnFrame = [this](const Frame& f) { Received.push_back(f); };
    StartTrace();
  }
  void TearDown() override {
    StopTrace();
    Bus.Close();
    Target->OnFrame = nullptr;
    ResetSharedSimulatedTarget(SimStart::Erased);
  }

  VirtualClock Clock{1000, 0};
  ScopedClock UseClock{Clock};
  TsISPBus Bus{nullptr};
  std::shared_ptr<SimulatedTarget> Target;
  std::vector<Frame> Received;
};

INSTANTIATE_TEST_SUITE_P(Ports, Decode,
                         ::testing::Combine(::testing::Values("SIM", "ftdi:SIM"), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param)[0] == 'S' ? "Sim" : "Ftdi") +
                                  (std::get<1>(info.param) ? "Folded" : "OneLinePerCall");
                         });

TEST_P(Decode, TheFramesAreTheBytesTheChipGotAndTheBusRead) {
  ASSERT_TRUE(Bus.ProgEnable());
  ASSERT_EQ(Bus.ReadSignature() & 0xFFFF, 0x1E73);
  TPageBuffer page{};
  ASSERT_TRUE(Bus.ReadMemPage(3, page));
  const uint16_t one = Bus.ReadMemByte(0x123);
  TPageBuffer data{};
  for (size_t i = 0; i < 32; ++i) data[i] = static_cast<uint16_t>(0x40 + i);
  ASSERT_TRUE(Bus.WriteDataPage(1, data));

  const TDecoding d = DecodeTrace(Trace(), Bus.Device());
  ASSERT_EQ(d.Frames.size(), Received.size());
  for (size_t i = 0; i < Received.size(); ++i) {
    const TDecodedFrame& f = d.Frames[i];
    ASSERT_TRUE(f.Complete) << i;
    Frame mosi;
    for (const TDecodedByte& b : f.Bytes) mosi.push_back(b.Mosi);
    EXPECT_EQ(mosi, Received[i]) << "frame " << i << " " << f.Name;
    for (size_t k = 1; k < f.Bytes.size(); ++k) EXPECT_LE(f.Bytes[k - 1].End, f.Bytes[k].Start);
  }
  EXPECT_EQ(d.Frames[0].Name, "programming enable");
  EXPECT_EQ(d.Frames[1].Name, "programming enable");  // the signature read enables first
  EXPECT_EQ(d.Frames[2].Name, "read signature");
  EXPECT_EQ(d.StoppedAnswering, -1);
  // The page read: its 64 answer bytes are the bytes the bus returned.
  const TDecodedFrame& read = d.Frames[5];
  EXPECT_EQ(read.Name, "read program page");
  ASSERT_EQ(read.Bytes.size(), 67u);
  for (size_t i = 0; i < 64; ++i) {
    ASSERT_TRUE(read.Bytes[3 + i].MisoSampled);
    EXPECT_EQ(read.Bytes[3 + i].Miso, page[i] & 0xFF) << i;
  }
  EXPECT_FALSE(read.Bytes[0].MisoSampled);  // nothing is read while an instruction byte goes out
  EXPECT_EQ(d.Frames[6].Name, "read program byte");
  EXPECT_EQ(d.Frames[6].Bytes[3].Miso, one);
  EXPECT_EQ(d.Frames[7].Name, "write data page");
  EXPECT_NE(DecodingText(d).find("read program page"), std::string::npos);
}

TEST_P(Decode, MarksWhereTheTargetStoppedAnswering) {
  ASSERT_TRUE(Bus.ProgEnable());
  // The target goes quiet: every enable after this is lost, 33 of them, each retry after a
  // RESET pulse and with one clock pulse more before its frame than the one before.
  Target->SetMisoStuck(true);
  EXPECT_FALSE(Bus.ProgEnable());
  const TDecoding d = DecodeTrace(Trace(), Bus.Device());
  ASSERT_EQ(d.Frames.size(), 34u);
  for (const TDecodedFrame& f : d.Frames) {
    ASSERT_EQ(f.Bytes.size(), 4u);
    EXPECT_EQ(f.Bytes[0].Mosi, 0xAC);  // in step although the bus gave extra pulses before each
    EXPECT_EQ(f.Bytes[1].Mosi, 0x53);
  }
  EXPECT_FALSE(d.Frames[0].EchoWrong);
  EXPECT_TRUE(d.Frames[1].EchoWrong);
  EXPECT_EQ(d.StoppedAnswering, 1);
  EXPECT_NE(DecodingText(d).find("the target stopped answering here"), std::string::npos);
}

}  // namespace
}  // namespace pinwright
