// The Windows port layer against the real 16550 behind COM1 (Wine's COM1 is /dev/ttyS0).
// The test run puts the UART into loopback from the Linux side first and says in a
// report file whether that worked; without it the cases skip. Wine takes the UART out of
// loopback when it lets go of the port, so the cases run in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Clock.h"
#include "platform/ports/ControlLinePort.h"
#include "platform/ports/WindowsSerialPort.h"
#include "platform/ports/line_settings_check.h"

#include <windows.h>

namespace pinwright {
namespace {

// Empty when COM1 loops, else why the cases cannot run here.
std::string LoopbackUnavailable() {
  std::ifstream in(PINWRIGHT_LOOPBACK_REPORT);
  std::string line;
  if (!std::getline(in, line)) return "the 16550 was not put into loopback";
  return line == "on" ? "" : line;
}

class Com1Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = LoopbackUnavailable(); !why.empty()) GTEST_SKIP() << "no COM1 loopback test: " << why;
    if (!Port.Open()) {
      if (Port.LastError() == PortError::InUse) GTEST_SKIP() << "COM1 is in use by another program";
      FAIL() << "COM1: " << Port.LastErrorText();
    }
  }
  WindowsSerialPort Port{"COM1"};
};

TEST_F(Com1Loopback, RtsReachesCtsAndDtrReachesDsr) {
  ASSERT_TRUE(Port.SetLineSettings({9600, 8, 0, 2, 0}));
  VirtualClock clock;
  ScopedClock scoped(clock);
  struct Step {
    bool Rts, Dtr;
  };
  const Step steps[] = {{true, false}, {false, true}, {true, true}, {false, false}, {true, false}};
  for (const auto& s : steps) {
    ASSERT_TRUE(Port.SetRTS(s.Rts));
    ASSERT_TRUE(Port.SetDTR(s.Dtr));
    uint32_t status = 0;
    ASSERT_TRUE(Port.GetModemStatus(status));
    EXPECT_EQ((status & MS_CTS_ON) != 0, s.Rts) << "RTS " << s.Rts << " DTR " << s.Dtr;
    EXPECT_EQ((status & MS_DSR_ON) != 0, s.Dtr) << "RTS " << s.Rts << " DTR " << s.Dtr;
  }
  EXPECT_EQ(clock.LineOperations(), 3u * std::size(steps));
  EXPECT_TRUE(Port.SetBreak(true));
  EXPECT_TRUE(Port.SetBreak(false));
  EXPECT_EQ(clock.LineOperations(), 3u * std::size(steps) + 2);
}

TEST_F(Com1Loopback, LineSettingsRoundTrip) {
  ExpectLineSettingsRoundTrip(Port, {
      {115200, 7, 1, 0, 0},
      {19200, 8, 2, 0, LS_CTS_FLOW},
      // (Wine does not read the parity check back, so no case has it.)
      {9600, 8, 0, 2, 0},
  });
}

bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

TEST_F(Com1Loopback, IsListedFromTheDeviceMapAndExclusive) {
  auto ports = ListSystemSerialPorts();
  auto it = std::find_if(ports.begin(), ports.end(), [](const SerialPortInfo& p) { return p.Name == "COM1"; });
  ASSERT_NE(it, ports.end());
  EXPECT_EQ(it->Device, "\\\\.\\COM1");
  WindowsSerialPort second("COM1");
  bool opened = second.Open();
  if (opened && UnderWine()) GTEST_SKIP() << "Wine does not refuse a second open of a serial device without sharing";
  EXPECT_FALSE(opened);
  EXPECT_EQ(second.LastErrorText(), "in use by another program");
}

}  // namespace
}  // namespace pinwright
