#include <gtest/gtest.h>

#include "platform/ports/ControlLinePort.h"

namespace pinwright {
namespace {

#ifndef _WIN32
struct NameCase {
  const char* Name;
  const char* Path;
};
#endif

#ifndef _WIN32  // the Windows names are tested with the Windows port
TEST(PortDevicePath, MapsNamesToDevices) {
  const NameCase cases[] = {
      {"COM1", "/dev/ttyS0"},
      {"COM3", "/dev/ttyS2"},
      {"COM9", "/dev/ttyS8"},
      {"com2", "/dev/ttyS1"},
      {"ttyUSB0", "/dev/ttyUSB0"},
      {"ttyACM0", "/dev/ttyACM0"},
      {"ttyS12", "/dev/ttyS12"},
      {"/dev/ttyUSB1", "/dev/ttyUSB1"},
      {"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
      {"SIM", ""},
      // Refused: nothing but device nodes may be reached through a port name.
      {"", ""},
      {"COM0", "/dev/COM0"},
      {"..", ""},
      {".", ""},
      {"../etc/passwd", ""},
      {"/etc/passwd", ""},
      {"/tmp/ttyS0", ""},
      {"/dev/", ""},
      {"/dev", ""},
      {"/dev/../etc/passwd", ""},
      {"/dev/./ttyS0", ""},
      {"/dev//ttyS0", ""},
      {"/dev/ttyS0/", ""},
      {"/devx/ttyS0", ""},
      {"dev/ttyS0", ""},
      {"tty USB0", ""},
      {"ttyUSB0;rm", ""},
      {"COM1 ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PortDevicePath(c.Name), c.Path) << "name \"" << c.Name << "\"";
  }
}
#endif

TEST(PortFactory, InstalledFactoryIsUsedAndCanBeRemoved) {
  std::string asked;
  SetPortFactory([&](const std::string& name) -> std::unique_ptr<ControlLinePort> {
    asked = name;
    return CreateSystemSerialPort("/dev/pinwright-none");
  });
  auto port = CreateControlLinePort("COM4");
  EXPECT_EQ(asked, "COM4");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->Name(), "/dev/pinwright-none");

  SetPortFactory({});
  asked.clear();
  port = CreateControlLinePort("COM4");
  EXPECT_EQ(asked, "");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->Name(), "COM4");
  EXPECT_FALSE(port->IsOpen());
}

TEST(PortFactory, ProbeOfSimNeedsNoPort) {
  // The probe must not create the simulated target just to say it is there.
  bool created = false;
  SetPortFactory([&](const std::string&) -> std::unique_ptr<ControlLinePort> {
    created = true;
    return nullptr;
  });
  EXPECT_TRUE(ProbeSerialPort("SIM"));
  EXPECT_FALSE(created);
  EXPECT_FALSE(ProbeSerialPort("COM5"));  // a factory that gives nothing
  EXPECT_TRUE(created);
  SetPortFactory({});
}

}  // namespace
}  // namespace pinwright
