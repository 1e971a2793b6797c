// Against the real kernel driver: a 16550 loops its outputs back to its inputs when
// asked, so the port layer's line operations can be checked end to end.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include "platform/SysCalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/Clock.h"
#include "platform/ports/ControlLinePort.h"
#include "platform/ports/PosixSerialPort.h"
#include "line_settings_check.h"
#include "platform/SignalRecorder.h"
#include "Uart16550Loopback.h"

namespace pinwright {
namespace {

constexpr const char* kDevice = "/dev/ttyS0";

constexpr int kLoop = test::Uart16550Loopback::kLoop;
using Loopback = test::Uart16550Loopback;

TEST(Loopback16550, RtsReachesCtsAndDtrReachesDsr) {
  Loopback loop;
  if (std::string why = loop.Start(); !why.empty()) GTEST_SKIP() << "no 16550 loopback test: " << why;

  PosixSerialPort port("COM1");
  ASSERT_EQ(port.DevicePath(), kDevice);
  if (!port.Open()) {
    if (port.LastError() == PortError::InUse) GTEST_SKIP() << kDevice << " is in use by another program";
    FAIL() << port.LastErrorText();
  }
  ASSERT_TRUE(port.SetLineSettings({9600, 8, 0, 2, 0}));

  VirtualClock clock;
  ScopedClock scoped(clock);
  struct Step {
    bool Rts, Dtr;
  };
  const Step steps[] = {{true, false}, {false, true}, {true, true}, {false, false}, {true, false}};
  for (const auto& s : steps) {
    ASSERT_TRUE(port.SetRTS(s.Rts));
    ASSERT_TRUE(port.SetDTR(s.Dtr));
    uint32_t status = 0;
    ASSERT_TRUE(port.GetModemStatus(status));
    EXPECT_EQ((status & MS_CTS_ON) != 0, s.Rts) << "RTS " << s.Rts << " DTR " << s.Dtr;
    EXPECT_EQ((status & MS_DSR_ON) != 0, s.Dtr) << "RTS " << s.Rts << " DTR " << s.Dtr;
    EXPECT_EQ(status & ~(MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON), 0u);
  }
  EXPECT_EQ(clock.LineOperations(), 3u * std::size(steps));
  EXPECT_TRUE(port.SetBreak(true));
  EXPECT_TRUE(port.SetBreak(false));
  EXPECT_EQ(clock.LineOperations(), 3u * std::size(steps) + 2);
}

// Both modem lines in one TIOCMSET: the levels arrive together, and loopback and OUT2
// (which the driver keeps for its interrupt) stay as they were.
TEST(Loopback16550, BothModemLinesInOneCallKeepTheOtherControlBits) {
  Loopback loop;
  if (std::string why = loop.Start(); !why.empty()) GTEST_SKIP() << "no 16550 loopback test: " << why;
  PosixSerialPort port("COM1");
  if (!port.Open()) {
    if (port.LastError() == PortError::InUse) GTEST_SKIP() << kDevice << " is in use by another program";
    FAIL() << port.LastErrorText();
  }
  ASSERT_TRUE(port.SetLineSettings({9600, 8, 0, 2, 0}));
  ASSERT_TRUE(port.SetsModemLinesTogether());
  constexpr int kOut1 = 0x2000, kOut2 = 0x4000;
  auto controlBits = [&] {
    int bits = 0;
    EXPECT_EQ(::ioctl(port.FileDescriptor(), TIOCMGET, &bits), 0);
    return bits & (kOut1 | kOut2 | kLoop);
  };
  const int before = controlBits();
  ASSERT_TRUE(before & kLoop);

  VirtualClock clock;
  ScopedClock scoped(clock);
  const std::pair<bool, bool> steps[] = {{true, false}, {false, true}, {true, true}, {false, false}};
  for (const auto& [rts, dtr] : steps) {
    SCOPED_TRACE(testing::Message() << "RTS " << rts << " DTR " << dtr);
    ASSERT_TRUE(port.SetModemLines(rts, dtr));
    uint32_t status = 0;
    ASSERT_TRUE(port.GetModemStatus(status));
    EXPECT_EQ((status & MS_CTS_ON) != 0, rts);
    EXPECT_EQ((status & MS_DSR_ON) != 0, dtr);
    // A single call in between keeps the copy the next combined call starts from.
    ASSERT_TRUE(port.SetRTS(!rts));
    ASSERT_TRUE(port.GetModemStatus(status));
    EXPECT_EQ((status & MS_DSR_ON) != 0, dtr);
  }
  EXPECT_EQ(clock.LineOperations(), 4u * std::size(steps));
  EXPECT_EQ(controlBits(), before);
}

TEST(Loopback16550, RawLinesAreRecorded) {
  Loopback loop;
  if (std::string why = loop.Start(); !why.empty()) GTEST_SKIP() << "no 16550 loopback test: " << why;
  PosixSerialPort port(kDevice);
  if (!port.Open()) GTEST_SKIP() << kDevice << ": " << port.LastErrorText();
  ASSERT_TRUE(port.SetDTR(false));
  // Carrier detect follows OUT2, which the driver sets as it likes.
  uint32_t before = 0;
  ASSERT_TRUE(port.GetModemStatus(before));
  const char dcd = (before & MS_RLSD_ON) ? '1' : '0';

  std::string path = std::string(PINWRIGHT_TEST_OUTPUT) + "/loopback-" + std::to_string(pinwright::sys::getpid()) + ".vcd";
  VirtualClock clock(100, 1000);
  ScopedClock scoped(clock);
  ASSERT_TRUE(StartRecording(path));
  uint32_t status = 0;
  port.SetRTS(true);
  port.SetRTS(true);  // no change: not written again
  port.GetModemStatus(status);
  port.GetModemStatus(status);  // the same levels: not written again
  port.SetBreak(true);
  port.SetRTS(false);
  StopRecording();

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string body = text.str().substr(text.str().find("$end\n", text.str().find("$dumpvars")) + 5);
  // The identifiers run from A in the order RESET SCK MOSI MISO RTS DTR TXD CTS DSR RI DCD.
  EXPECT_EQ(body, std::string("#1000\n1E\n"
                               "#3000\n1H\n0I\n0J\n") +
                       dcd + "K\n"
                       "#5000\n1G\n"
                       "#6000\n0E\n");
  std::remove(path.c_str());
}

TEST(Loopback16550, LineSettingsRoundTrip) {
  Loopback loop;
  if (std::string why = loop.Start(); !why.empty()) GTEST_SKIP() << "no 16550 here: " << why;
  PosixSerialPort port(kDevice);
  if (!port.Open()) GTEST_SKIP() << kDevice << ": " << port.LastErrorText();
  ExpectLineSettingsRoundTrip(port, {
      {115200, 7, 1, 0, 0},
      {19200, 8, 2, 0, LS_CTS_FLOW},
      {300, 5, 3, 2, LS_XON_IN | LS_XON_OUT},
      {4800, 6, 4, 0, LS_PARITY_CHECK},
      {9600, 8, 0, 2, 0},  // what the bus writes, and what is left behind
  });
}

TEST(Loopback16550, AppearsAsCom1InThePortList) {
  Loopback loop;
  if (std::string why = loop.Start(); !why.empty()) GTEST_SKIP() << "no 16550 here: " << why;
  auto ports = ListSystemSerialPorts();
  auto it = std::find_if(ports.begin(), ports.end(), [](const SerialPortInfo& p) { return p.Name == "COM1"; });
  ASSERT_NE(it, ports.end());
  EXPECT_EQ(it->Device, kDevice);
}

}  // namespace
}  // namespace pinwright
