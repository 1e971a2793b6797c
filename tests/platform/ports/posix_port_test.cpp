#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <string>

#include "platform/Clock.h"
#include "platform/ports/ControlLinePort.h"
#include "platform/ports/FtdiLink.h"
#include "platform/ports/PosixSerialPort.h"
#include "line_settings_check.h"

namespace pinwright {
namespace {

// A regular file below /dev (on the shared-memory file system), removed at the end.
class DevFile {
 public:
  DevFile() {
    char name[] = "/dev/shm/pinwright-port-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd >= 0) {
      ::close(fd);
      Path_ = name;
    }
  }
  ~DevFile() {
    if (!Path_.empty()) ::unlink(Path_.c_str());
  }
  const std::string& Path() const { return Path_; }

 private:
  std::string Path_;
};

// A pseudo terminal: a tty that every machine has, to test opening and locking.
class Pty {
 public:
  Pty() {
    char name[128] = "";
    if (::openpty(&Master_, &Slave_, name, nullptr, nullptr) == 0) Path_ = name;
  }
  ~Pty() {
    if (Slave_ >= 0) ::close(Slave_);
    if (Master_ >= 0) ::close(Master_);
  }
  const std::string& Path() const { return Path_; }
  // Whether the terminal is in exclusive mode (what keeps other users out).
  bool Exclusive() const {
    int on = 0;
    return ::ioctl(Slave_, TIOCGEXCL, &on) == 0 && on != 0;
  }

 private:
  int Master_ = -1;
  int Slave_ = -1;
  std::string Path_;
};

struct OpenErrorCase {
  std::string Name;
  PortError Error;
  const char* Text;
};

TEST(PosixSerialPortOpen, ReportsWhyItFails) {
  DevFile file;
  ASSERT_FALSE(file.Path().empty());
  char outside[] = "/tmp/pinwright-port-XXXXXX";
  int fd = ::mkstemp(outside);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const OpenErrorCase cases[] = {
      {"/dev/pinwright-no-such-port", PortError::NoSuchPort, "no such port"},
      {"ttyPINWRIGHT9", PortError::NoSuchPort, "no such port"},
      {"", PortError::NoSuchPort, "no such port"},
      {outside, PortError::NoSuchPort, "no such port"},  // exists, but not a device path
      {"../../tmp/x", PortError::NoSuchPort, "no such port"},
      {file.Path(), PortError::NotASerialPort, "not a serial port"},
      {"/dev/null", PortError::NotASerialPort, "not a serial port"},
      {"/dev/shm", PortError::NotASerialPort, "not a serial port"},
  };
  for (const auto& c : cases) {
    PosixSerialPort port(c.Name);
    EXPECT_FALSE(port.Open()) << c.Name;
    EXPECT_FALSE(port.IsOpen()) << c.Name;
    EXPECT_EQ(port.LastError(), c.Error) << c.Name;
    EXPECT_EQ(port.LastErrorText(), c.Text) << c.Name;
    EXPECT_EQ(port.FileDescriptor(), -1) << c.Name;
  }
  ::unlink(outside);
}

TEST(PosixSerialPortOpen, PermissionDeniedNamesTheGroupAndTheCommandToJoinIt) {
  EXPECT_EQ(PortErrorText(PortError::PermissionDenied, EACCES, "uucp"),
            "permission denied (the user must be a member of the group \"uucp\": "
            "sudo usermod -aG uucp $USER, then log in again)");
  EXPECT_EQ(PortErrorText(PortError::PermissionDenied, EACCES),
            "permission denied (the user must be a member of the group \"dialout\": "
            "sudo usermod -aG dialout $USER, then log in again)");
}

TEST(PosixSerialPortOpen, AnUnreadableDeviceIsRefusedWithThatText) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: every file can be opened";
  DevFile file;
  ASSERT_FALSE(file.Path().empty());
  ASSERT_EQ(::chmod(file.Path().c_str(), 0), 0);
  PosixSerialPort port(file.Path());
  EXPECT_FALSE(port.Open());
  EXPECT_EQ(port.LastError(), PortError::PermissionDenied);
  EXPECT_EQ(port.LastErrorText(), PortErrorText(PortError::PermissionDenied, EACCES, SerialPortGroup(file.Path())));
}

// The group named is the one that owns the device, except root's group or none at all.
TEST(PosixSerialPortOpen, TheGroupToJoinIsTheDevicesOwnUnlessThatIsRoots) {
  EXPECT_EQ(SerialPortGroup("/dev/pinwright-no-such-port"), "dialout");
  EXPECT_EQ(SerialPortGroup(""), "dialout");
  DevFile file;
  ASSERT_FALSE(file.Path().empty());
  struct stat st {};
  ASSERT_EQ(::stat(file.Path().c_str(), &st), 0);
  if (st.st_gid == 0) {
    EXPECT_EQ(SerialPortGroup(file.Path()), "dialout");
  }
  // Give the file a group other than root's: one of ours, or (as root) any that exists.
  gid_t other = ::getegid();
  if (other == 0) {
    const group* g = ::getgrnam("dialout");
    if (g == nullptr) g = ::getgrnam("daemon");
    if (g == nullptr) GTEST_SKIP() << "no group other than root's";
    other = g->gr_gid;
    ASSERT_EQ(::chown(file.Path().c_str(), static_cast<uid_t>(-1), other), 0);
  }
  const group* expected = ::getgrgid(other);
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(SerialPortGroup(file.Path()), expected->gr_name);
}

TEST(PosixSerialPortOpen, IsExclusiveUntilClosed) {
  Pty pty;
  ASSERT_FALSE(pty.Path().empty());
  PosixSerialPort first(pty.Path());
  ASSERT_TRUE(first.Open()) << first.LastErrorText();
  EXPECT_EQ(first.LastError(), PortError::None);
  EXPECT_EQ(first.LastErrorText(), "");
  EXPECT_TRUE(pty.Exclusive());
  EXPECT_TRUE(first.Open());  // already open: stays open on the same descriptor
  int fd = first.FileDescriptor();

  PosixSerialPort second(pty.Path());
  EXPECT_FALSE(second.Open());
  EXPECT_EQ(second.LastError(), PortError::InUse);
  EXPECT_EQ(second.LastErrorText(), "in use by another program");
  EXPECT_FALSE(ProbeSerialPort(pty.Path()));
  EXPECT_EQ(first.FileDescriptor(), fd);

  first.Close();
  first.Close();  // harmless twice
  EXPECT_FALSE(first.IsOpen());
  // Someone else still holds the terminal open: the exclusive mode must not outlast us.
  EXPECT_FALSE(pty.Exclusive());
  EXPECT_TRUE(second.Open()) << second.LastErrorText();
  second.Close();
  EXPECT_TRUE(ProbeSerialPort(pty.Path()));
  EXPECT_TRUE(second.Open());  // the probe let go of it again
}

TEST(PosixSerialPortOpen, DestructorReleasesThePort) {
  Pty pty;
  ASSERT_FALSE(pty.Path().empty());
  {
    PosixSerialPort first(pty.Path());
    ASSERT_TRUE(first.Open());
  }
  PosixSerialPort second(pty.Path());
  EXPECT_TRUE(second.Open()) << second.LastErrorText();
}

TEST(PosixSerialPortLines, ClosedPortReachesNothing) {
  VirtualClock clock;
  ScopedClock scoped(clock);
  PosixSerialPort port("/dev/pinwright-no-such-port");
  uint32_t status = 0xDEAD;
  LineSettings settings;
  settings.BaudRate = 1234;
  EXPECT_FALSE(port.SetRTS(true));
  EXPECT_FALSE(port.SetDTR(false));
  EXPECT_FALSE(port.SetBreak(true));
  EXPECT_FALSE(port.SetModemLines(true, true));
  EXPECT_FALSE(port.SetsModemLinesTogether());
  EXPECT_FALSE(port.GetModemStatus(status));
  EXPECT_EQ(status, 0xDEADu);
  EXPECT_FALSE(port.GetLineSettings(settings));
  EXPECT_EQ(settings.BaudRate, 1234u);
  EXPECT_FALSE(port.SetLineSettings(LineSettings{}));
  EXPECT_EQ(clock.LineOperations(), 0u);
}

// A pseudo terminal keeps speed, stop bits and handshakes but always reports eight data
// bits without parity; the 16550 test checks those.
TEST(PosixSerialPortSettings, RoundTripThroughTermios) {
  Pty pty;
  ASSERT_FALSE(pty.Path().empty());
  PosixSerialPort port(pty.Path());
  ASSERT_TRUE(port.Open()) << port.LastErrorText();
  ExpectLineSettingsRoundTrip(port, {
      {9600, 8, 0, 2, 0},  // what the bus writes
      {115200, 8, 0, 0, LS_CTS_FLOW},
      {300, 8, 0, 2, LS_XON_IN | LS_XON_OUT},
      {4800, 8, 0, 0, LS_PARITY_CHECK},
  });
}

TEST(PosixSerialPortSettings, RefusesWhatTheLineCannotDo) {
  Pty pty;
  ASSERT_FALSE(pty.Path().empty());
  PosixSerialPort port(pty.Path());
  ASSERT_TRUE(port.Open()) << port.LastErrorText();
  ASSERT_TRUE(port.SetLineSettings({9600, 8, 0, 2, 0}));
  const LineSettings bad[] = {
      {1234, 8, 0, 0, 0}, {9600, 4, 0, 0, 0}, {9600, 9, 0, 0, 0}, {9600, 8, 5, 0, 0}, {9600, 8, 0, 3, 0},
  };
  for (const auto& s : bad) EXPECT_FALSE(port.SetLineSettings(s));
  LineSettings got;
  ASSERT_TRUE(port.GetLineSettings(got));
  EXPECT_EQ(got.BaudRate, 9600u);
  EXPECT_EQ(got.StopBits, 2);
}

TEST(PortList, IsSortedWithoutCaseAndEndsWithTheSimulatedPorts) {
  auto ports = ListSystemSerialPorts();
  // The kernel's names first, then the lasting names under /dev/serial/by-id/; each part sorted.
  auto byId = [](const SerialPortInfo& p) { return p.Name.rfind("/dev/serial/by-id/", 0) == 0; };
  EXPECT_TRUE(std::is_partitioned(ports.begin(), ports.end(), [&](const SerialPortInfo& p) { return !byId(p); }));
  for (size_t i = 1; i < ports.size(); ++i) {
    if (byId(ports[i - 1]) != byId(ports[i])) continue;
    EXPECT_LE(::strcasecmp(ports[i - 1].Name.c_str(), ports[i].Name.c_str()), 0);
  }
  for (const auto& p : ports) {
    EXPECT_NE(p.Name, "SIM");
    EXPECT_EQ(p.Device.rfind("/dev/", 0), 0u) << p.Device;
    EXPECT_EQ(PortDevicePath(p.Name), p.Device) << p.Name;
    EXPECT_EQ(p.Name.find("pts"), std::string::npos) << "pseudo terminals are not serial ports";
    EXPECT_NE(p.Name, "console");
    EXPECT_NE(p.Name, "tty0");
  }
  // Then the FTDI adapters libftdi finds (none on a machine without them), then the two
  // simulated targets.
  auto withSim = ListSerialPortsWithSim();
  ASSERT_EQ(withSim.size(), ports.size() + ListFtdiAdapters().size() + 2);
  EXPECT_EQ(withSim[withSim.size() - 2].Name, "SIM");
  EXPECT_EQ(withSim.back().Name, "ftdi:SIM");
  EXPECT_EQ(withSim.back().Device, "");
}

TEST(PortList, LastingNamesLeadToListedPortsWithTheAdapterModel) {
  // A folder like /dev/serial/by-id: links to two "devices", one of them no listed port, and
  // a link to nothing.
  char dir[] = "/tmp/pinwright-by-id-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::filesystem::path root = dir;
  std::filesystem::create_directories(root / "by-id");
  for (const char* dev : {"ttyUSB0", "ttyACM0", "ttyUSB9"}) std::ofstream(root / dev) << "";
  std::filesystem::create_symlink("../ttyUSB0", root / "by-id" / "usb-FTDI_TTL232R-3V3_FT9ABCDE-if00-port0");
  std::filesystem::create_symlink("../ttyACM0", root / "by-id" / "usb-Arduino_Uno_7563-if00");
  std::filesystem::create_symlink("../ttyUSB9", root / "by-id" / "usb-Unlisted_Adapter-if00-port0");
  std::filesystem::create_symlink("../ttyGONE", root / "by-id" / "usb-Gone_Adapter-if00-port0");
  const std::vector<SerialPortInfo> ports = {
      {"ttyACM0", (root / "ttyACM0").string(), ""},  // no model known: taken from the name
      {"ttyUSB0", (root / "ttyUSB0").string(), "FT232R USB UART"},
  };
  const auto named = ListPortsById(ports, (root / "by-id").string());
  ASSERT_EQ(named.size(), 2u);
  const std::string folder = (root / "by-id").string() + "/";
  EXPECT_EQ(named[0].Name, folder + "usb-Arduino_Uno_7563-if00");
  EXPECT_EQ(named[0].Device, named[0].Name);
  EXPECT_EQ(named[0].Model, "Arduino Uno 7563, ttyACM0");
  EXPECT_EQ(named[1].Name, folder + "usb-FTDI_TTL232R-3V3_FT9ABCDE-if00-port0");
  EXPECT_EQ(named[1].Model, "FT232R USB UART, ttyUSB0");
  // No such folder (no udev, no adapter): nothing.
  EXPECT_TRUE(ListPortsById(ports, (root / "none").string()).empty());
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace pinwright
