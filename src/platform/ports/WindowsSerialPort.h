#pragma once
// The Windows serial port ("COM1", "COM12", ... as \\.\COMn), used for its control lines only.
#include <string>

#include "ControlLinePort.h"

namespace pinwright {

class WindowsSerialPort final : public ControlLinePort {
 public:
  explicit WindowsSerialPort(std::string name);
  ~WindowsSerialPort() override;
  WindowsSerialPort(const WindowsSerialPort&) = delete;
  WindowsSerialPort& operator=(const WindowsSerialPort&) = delete;

  bool Open() override;
  bool IsOpen() const override { return Handle_ != nullptr; }
  void Close() override;

  bool GetLineSettings(LineSettings& settings) override;
  bool SetLineSettings(const LineSettings& settings) override;

  bool SetRTS(bool on) override;
  bool SetDTR(bool on) override;
  bool SetBreak(bool on) override;
  bool GetModemStatus(uint32_t& status) override;

  const std::string& Name() const override { return Name_; }
  PortError LastError() const override { return Error_; }
  std::string LastErrorText() const override;

  // "\\.\COM3" for "COM3"; empty when the name is no COM port name.
  const std::string& DevicePath() const { return Path_; }
  // The open handle as a number (0 when closed), for hardware tests and benchmarks.
  void* Handle() const { return Handle_; }

 private:
  bool Escape(unsigned long function);

  std::string Name_;
  std::string Path_;
  void* Handle_ = nullptr;
  PortError Error_ = PortError::None;
  unsigned long SystemError_ = 0;
};

// The short text for an open failure; systemError is GetLastError() where one is known.
std::string PortErrorText(PortError error, unsigned long systemError = 0);

}  // namespace pinwright
