#include "WindowsSerialPort.h"

#include <windows.h>

#include <string_view>
#include <utility>

#include "Clock.h"
#include "SignalRecorder.h"
#include "WindowsText.h"

namespace pinwright {

namespace {

void RecordLevel(RecSignal signal, bool level) {
  if (SignalRecorder* rec = ActiveRecorder()) rec->Level(signal, level);
}

HANDLE H(void* h) { return static_cast<HANDLE>(h); }

}  // namespace

const char* SystemPortNames() { return "COM1, COM2, ... (any number)"; }

std::unique_ptr<ControlLinePort> CreateSystemSerialPort(const std::string& name) {
  return std::make_unique<WindowsSerialPort>(name);
}

std::string PortDevicePath(const std::string& name) {
  // "COM" and a number, in any letter case as Windows takes them, also in the device form
  // the port list shows ("\\.\COM12") and with the colon of DOS habit ("COM3:"); nothing
  // else, so that a name from the command line or the settings reaches no other device or file.
  std::string_view com = name;
  if (com.starts_with("\\\\.\\")) com.remove_prefix(4);
  else if (com.ends_with(':')) com.remove_suffix(1);
  if (com.size() < 4 || com.size() > 6) return "";
  for (size_t i = 0; i < 3; ++i)
    if ((com[i] & ~0x20) != "COM"[i]) return "";
  if (com[3] == '0') return "";
  for (size_t i = 3; i < com.size(); ++i)
    if (com[i] < '0' || com[i] > '9') return "";
  return "\\\\.\\" + std::string(com);
}

std::string PortErrorText(PortError error, unsigned long systemError) {
  switch (error) {
    case PortError::None: return "";
    case PortError::NoSuchPort: return "no such port";
    // Windows refuses a port another program holds with "access denied", not as busy.
    case PortError::PermissionDenied: return "access denied (in use by another program?)";
    case PortError::InUse: return "in use by another program";
    case PortError::NotASerialPort: return "not a serial port";
    case PortError::Other: break;
  }
  return systemError ? SystemErrorText(systemError) : std::string("cannot be opened");
}

WindowsSerialPort::WindowsSerialPort(std::string name) : Name_(std::move(name)), Path_(PortDevicePath(Name_)) {}

WindowsSerialPort::~WindowsSerialPort() { Close(); }

bool WindowsSerialPort::Open() {
  if (Handle_) return true;
  if (Path_.empty()) {
    Error_ = PortError::NoSuchPort;
    SystemError_ = ERROR_FILE_NOT_FOUND;
    return false;
  }
  // No sharing: while it is open no other program gets the port.
  HANDLE h = ::CreateFileW(Widen(Path_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    SystemError_ = ::GetLastError();
    switch (SystemError_) {
      case ERROR_FILE_NOT_FOUND:
      case ERROR_PATH_NOT_FOUND:
      case ERROR_BAD_UNIT:
      case ERROR_DEV_NOT_EXIST:
        Error_ = PortError::NoSuchPort;
        break;
      case ERROR_ACCESS_DENIED:
        Error_ = PortError::PermissionDenied;
        break;
      case ERROR_SHARING_VIOLATION:
      case ERROR_BUSY:
        Error_ = PortError::InUse;
        break;
      default:
        Error_ = PortError::Other;
        break;
    }
    return false;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(h, &dcb)) {
    SystemError_ = ::GetLastError();
    ::CloseHandle(h);
    Error_ = PortError::NotASerialPort;
    return false;
  }
  Handle_ = h;
  Error_ = PortError::None;
  SystemError_ = 0;
  return true;
}

void WindowsSerialPort::Close() {
  if (!Handle_) return;
  ::CloseHandle(H(Handle_));
  Handle_ = nullptr;
}

bool WindowsSerialPort::GetLineSettings(LineSettings& settings) {
  if (!Handle_) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(H(Handle_), &dcb)) return false;
  LineSettings s;
  s.BaudRate = dcb.BaudRate;
  s.ByteSize = dcb.ByteSize;
  s.Parity = dcb.Parity;
  s.StopBits = dcb.StopBits;
  s.Flags = 0;
  if (dcb.fParity) s.Flags |= LS_PARITY_CHECK;
  if (dcb.fOutxCtsFlow) s.Flags |= LS_CTS_FLOW;
  if (dcb.fOutX) s.Flags |= LS_XON_OUT;
  if (dcb.fInX) s.Flags |= LS_XON_IN;
  settings = s;
  return true;
}

bool WindowsSerialPort::SetLineSettings(const LineSettings& settings) {
  if (!Handle_) return false;
  if (settings.ByteSize < 5 || settings.ByteSize > 8 || settings.Parity > 4 || settings.StopBits > 2) return false;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!::GetCommState(H(Handle_), &dcb)) return false;
  dcb.BaudRate = settings.BaudRate;
  dcb.ByteSize = settings.ByteSize;
  dcb.Parity = settings.Parity;
  dcb.StopBits = settings.StopBits;
  // Binary transfers only (Windows knows no other); the program drives RTS and DTR itself,
  // so the driver's own handshakes stay off unless asked for.
  dcb.fBinary = TRUE;
  dcb.fParity = (settings.Flags & LS_PARITY_CHECK) != 0;
  dcb.fOutxCtsFlow = (settings.Flags & LS_CTS_FLOW) != 0;
  dcb.fRtsControl = dcb.fOutxCtsFlow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = (settings.Flags & LS_XON_OUT) != 0;
  dcb.fInX = (settings.Flags & LS_XON_IN) != 0;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  return ::SetCommState(H(Handle_), &dcb) != 0;
}

bool WindowsSerialPort::Escape(unsigned long function) {
  if (!Handle_) return false;
  ActiveClock().LineOperation();
  return ::EscapeCommFunction(H(Handle_), function) != 0;
}

bool WindowsSerialPort::SetRTS(bool on) {
  bool ok = Escape(on ? SETRTS : CLRRTS);
  if (ok) RecordLevel(RecSignal::RTS, on);
  return ok;
}

bool WindowsSerialPort::SetDTR(bool on) {
  bool ok = Escape(on ? SETDTR : CLRDTR);
  if (ok) RecordLevel(RecSignal::DTR, on);
  return ok;
}

bool WindowsSerialPort::SetBreak(bool on) {
  bool ok = Escape(on ? SETBREAK : CLRBREAK);
  if (ok) RecordLevel(RecSignal::TXD, on);
  return ok;
}

bool WindowsSerialPort::GetModemStatus(uint32_t& status) {
  if (!Handle_) return false;
  ActiveClock().LineOperation();
  DWORD bits = 0;
  if (!::GetCommModemStatus(H(Handle_), &bits)) return false;
  status = bits & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
  if (SignalRecorder* rec = ActiveRecorder()) {
    rec->Level(RecSignal::CTS, status & MS_CTS_ON);
    rec->Level(RecSignal::DSR, status & MS_DSR_ON);
    rec->Level(RecSignal::RI, status & MS_RING_ON);
    rec->Level(RecSignal::DCD, status & MS_RLSD_ON);
  }
  return true;
}

std::string WindowsSerialPort::LastErrorText() const { return PortErrorText(Error_, SystemError_); }

}  // namespace pinwright
