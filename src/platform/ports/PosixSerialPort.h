#pragma once
// The operating system's serial port, used for its control lines only.
#include <string>

#include "ControlLinePort.h"

namespace pinwright {

class PosixSerialPort final : public ControlLinePort {
 public:
  explicit PosixSerialPort(std::string name);
  ~PosixSerialPort() override;
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  bool Open() override;
  bool IsOpen() const override { return Fd_ >= 0; }
  void Close() override;

  bool GetLineSettings(LineSettings& settings) override;
  bool SetLineSettings(const LineSettings& settings) override;

  bool SetRTS(bool on) override;
  bool SetDTR(bool on) override;
  bool SetBreak(bool on) override;
  bool GetModemStatus(uint32_t& status) override;
  // One TIOCMSET from the copy of the modem-control register, so OUT1, OUT2 and loopback
  // keep their state.
  bool SetModemLines(bool rts, bool dtr) override;
  bool SetsModemLinesTogether() const override { return Mcr_ >= 0; }

  const std::string& Name() const override { return Name_; }
  PortError LastError() const override { return Error_; }
  std::string LastErrorText() const override;

  // The device the name reaches; empty when the name was refused.
  const std::string& DevicePath() const { return Path_; }
  // The open descriptor, or -1 (for hardware tests and benchmarks).
  int FileDescriptor() const { return Fd_; }

 private:
  bool ModemBits(unsigned long request, int bits);
  void ReadModemControl();
  void NoteModemLine(int bit, bool on);
  void Fail(PortError error, int err);

  std::string Name_;
  std::string Path_;
  int Fd_ = -1;
  // The output bits of the modem-control register as last read or written; -1 when the
  // driver cannot tell them (no single-call setting then).
  int Mcr_ = -1;
  PortError Error_ = PortError::None;
  int Errno_ = 0;
  std::string Group_;  // the device's group, after a refused permission
};

// The short text for an open failure; err is the system's error number where one is known.
// A refused permission names the group to join (empty: "dialout") and the command that joins it.
std::string PortErrorText(PortError error, int err = 0, const std::string& group = {});
// The group whose members may open the device: the one that owns it, or "dialout" when that is
// root's group or cannot be found (joining root's group is no advice to give).
std::string SerialPortGroup(const std::string& devicePath);

}  // namespace pinwright
