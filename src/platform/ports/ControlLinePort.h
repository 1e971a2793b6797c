#pragma once
// The serial port, used for nothing but its control lines.
//
// One abstract port; CreateControlLinePort() picks the port kind by name (PortFactory.cpp):
// "SIM" gives the simulated target, "ftdi:..." an FTDI adapter in bit-bang mode (FtdiPort.h),
// anything else the operating system's port
// ("COM1".."COM9" are /dev/ttyS0../dev/ttyS8, "ttyUSB0" is /dev/ttyUSB0, "/dev/..." as is).
// Each port kind lives in a file of its own beside this one.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SignalRecorder.h"

namespace pinwright {

// Bits of the modem-status word, as the bus expects them.
constexpr uint32_t MS_CTS_ON = 0x10;
constexpr uint32_t MS_DSR_ON = 0x20;
constexpr uint32_t MS_RING_ON = 0x40;
constexpr uint32_t MS_RLSD_ON = 0x80;

// Line settings the bus reads and writes. Parity: 0 none, 1 odd, 2 even, 3 mark, 4 space.
// StopBits: 0 one, 1 one and a half, 2 two. Flags: 0 = no flow control, no error handling.
// Bits of LineSettings::Flags that the port maps; every other bit reads as zero.
constexpr uint32_t LS_PARITY_CHECK = 0x0002;  // check the parity of received characters
constexpr uint32_t LS_CTS_FLOW = 0x0004;      // RTS/CTS hardware handshake
constexpr uint32_t LS_XON_OUT = 0x0100;       // XON/XOFF on output
constexpr uint32_t LS_XON_IN = 0x0200;        // XON/XOFF on input

// Writes the status inputs of a modem-status word to the signal recording, if one runs.
// Like the outputs they are written when they change; the bus writes MISO at every sample.
inline void RecordModemStatus(uint32_t status) {
  if (SignalRecorder* rec = ActiveRecorder()) {
    rec->Level(RecSignal::CTS, status & MS_CTS_ON);
    rec->Level(RecSignal::DSR, status & MS_DSR_ON);
    rec->Level(RecSignal::RI, status & MS_RING_ON);
    rec->Level(RecSignal::DCD, status & MS_RLSD_ON);
  }
}

struct LineSettings {
  uint32_t BaudRate = 9600;
  uint8_t ByteSize = 8;
  uint8_t Parity = 0;
  uint8_t StopBits = 0;
  uint32_t Flags = 0;
};

// Why an open failed, for the front ends to tell the user.
enum class PortError : uint8_t { None, NoSuchPort, PermissionDenied, InUse, NotASerialPort, Other };

class ControlLinePort {
 public:
  virtual ~ControlLinePort() = default;

  // Opens the port exclusively. False when it cannot be had; LastError() tells why.
  virtual bool Open() = 0;
  virtual bool IsOpen() const = 0;
  // Closes without touching the lines. Safe to call when not open.
  virtual void Close() = 0;

  virtual bool GetLineSettings(LineSettings& settings) = 0;
  virtual bool SetLineSettings(const LineSettings& settings) = 0;

  // Each returns whether the operation reached the device.
  virtual bool SetRTS(bool on) = 0;
  virtual bool SetDTR(bool on) = 0;
  virtual bool SetBreak(bool on) = 0;
  virtual bool GetModemStatus(uint32_t& status) = 0;

  // RTS and DTR to these levels. A port whose driver sets both in one operation says so
  // in SetsModemLinesTogether() and overrides this; the default is the two single calls,
  // RTS first.
  virtual bool SetModemLines(bool rts, bool dtr) {
    const bool a = SetRTS(rts);
    const bool b = SetDTR(dtr);
    return a && b;
  }
  virtual bool SetsModemLinesTogether() const { return false; }

  // Puts what the device behind the port keeps between programs where it outlasts this
  // one (the simulated chip's memory, into its file); the device actions call it when one
  // ends. A real port keeps nothing.
  virtual void SaveState() {}

  // The name given to the factory ("COM1", "SIM", "ttyUSB0").
  virtual const std::string& Name() const = 0;
  virtual PortError LastError() const = 0;
  // A short text for the user: "no such port", "permission denied (...)", "in use by another program", ...
  virtual std::string LastErrorText() const = 0;
};

using PortFactory = std::function<std::unique_ptr<ControlLinePort>(const std::string& name)>;

// Creates (does not open) the port of that name, through the installed factory.
std::unique_ptr<ControlLinePort> CreateControlLinePort(const std::string& name);
// Replaces the factory (tests); an empty function restores the default.
void SetPortFactory(PortFactory factory);
// The default: "SIM" -> simulated target, "ftdi:..." -> FTDI adapter, else the operating system's port.
std::unique_ptr<ControlLinePort> CreateDefaultControlLinePort(const std::string& name);

// The operating system's port of that name (PosixSerialPort.cpp; WindowsSerialPort.cpp on Windows).
std::unique_ptr<ControlLinePort> CreateSystemSerialPort(const std::string& name);
// How the system's serial ports are named, for help texts: "COM1..COM9, ttyUSB0, /dev/...".
const char* SystemPortNames();

// The device path a port name reaches ("COM3" -> "/dev/ttyS2", on Windows \\.\COM3); empty for "SIM".
std::string PortDevicePath(const std::string& name);

struct SerialPortInfo {
  std::string Name;    // "COM1" for /dev/ttyS0..8, else the device name ("ttyUSB0"); "SIM" for the simulated target
  std::string Device;  // "/dev/ttyUSB0"; empty for "SIM"
  std::string Model;   // adapter model where udev knows it, else empty
};

// The system's real serial ports, sorted by name without regard to case, then the names
// under /dev/serial/by-id/ that lead to them (see ListPortsById). "SIM" is not in it.
std::vector<SerialPortInfo> ListSystemSerialPorts();
// The names udev gives USB serial adapters in `folder` (/dev/serial/by-id): they stay the
// same whichever socket the adapter is in. Each link that leads to one of `ports` is listed
// by its full path (Name and Device), its Model the adapter's model and the port it leads
// to ("FT232R USB UART, ttyUSB0"); sorted by name. Other entries are left out.
std::vector<SerialPortInfo> ListPortsById(const std::vector<SerialPortInfo>& ports, const std::string& folder);
// The same, with the FTDI adapters libftdi finds ("ftdi:" + serial number, or index when
// there is none), "SIM" and "ftdi:SIM" appended: what a port selector offers.
std::vector<SerialPortInfo> ListSerialPortsWithSim();
// Tries to open the port for a moment (exclusive); true when it could be had. "SIM" and
// "ftdi:SIM" always can.
bool ProbeSerialPort(const std::string& name);

}  // namespace pinwright
