#include "PosixSerialPort.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "Clock.h"
#include "Format.h"
#include "SignalRecorder.h"

namespace pinwright {

namespace {

bool IsPlainDeviceName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  }
  return true;
}

// A path below /dev/ with no "." or ".." component and no empty one, so that a name
// given on the command line or in the settings cannot reach anything but a device node.
bool IsDevicePath(const std::string& path) {
  constexpr std::string_view kDev = "/dev/";
  if (path.size() <= kDev.size() || path.compare(0, kDev.size(), kDev) != 0) return false;
  size_t start = kDev.size();
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part) {
      if (c < 0x20 || c == 0x7F) return false;
    }
    start = end + 1;
  }
  return true;
}

struct BaudEntry {
  uint32_t Rate;
  speed_t Code;
};

constexpr BaudEntry kBauds[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},       {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},     {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},   {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedCode(uint32_t rate, speed_t& code) {
  for (const auto& e : kBauds) {
    if (e.Rate == rate) {
      code = e.Code;
      return true;
    }
  }
  return false;
}

uint32_t SpeedRate(speed_t code) {
  for (const auto& e : kBauds) {
    if (e.Code == code) return e.Rate;
  }
  return 0;
}

void RecordLevel(RecSignal signal, bool level) {
  if (SignalRecorder* rec = ActiveRecorder()) rec->Level(signal, level);
}

}  // namespace

const char* SystemPortNames() { return "COM1..COM9, ttyUSB0, /dev/..."; }

std::unique_ptr<ControlLinePort> CreateSystemSerialPort(const std::string& name) {
  return std::make_unique<PosixSerialPort>(name);
}

std::string PortDevicePath(const std::string& name) {
  if (name == "SIM") return "";
  // "COM1".."COM9", in any letter case as Windows takes them.
  if (name.size() == 4 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
      (name[2] == 'M' || name[2] == 'm') && name[3] >= '1' && name[3] <= '9') {
    return "/dev/ttyS" + std::string(1, static_cast<char>(name[3] - 1));
  }
  if (name.find('/') != std::string::npos) return IsDevicePath(name) ? name : "";
  return IsPlainDeviceName(name) ? "/dev/" + name : "";
}

std::string PortErrorText(PortError error, int err, const std::string& group) {
  switch (error) {
    case PortError::None:
      return "";
    case PortError::NoSuchPort:
      return "no such port";
    case PortError::PermissionDenied: {
      // What a new user needs most: the group to join and how (it counts from the next login).
      const std::string name = group.empty() ? std::string("dialout") : group;
      return "permission denied (the user must be a member of the group \"" + name +
             "\": sudo usermod -aG " + name + " $USER, then log in again)";
    }
    case PortError::InUse:
      return "in use by another program";
    case PortError::NotASerialPort:
      return "not a serial port";
    case PortError::Other:
      break;
  }
  return err ? std::string(std::strerror(err)) : std::string("cannot be opened");
}

std::string SerialPortGroup(const std::string& devicePath) {
  struct stat st {};
  if (devicePath.empty() || ::stat(devicePath.c_str(), &st) != 0 || st.st_gid == 0) return "dialout";
  group g{};
  group* found = nullptr;
  char buf[4096];
  if (::getgrgid_r(st.st_gid, &g, buf, sizeof buf, &found) != 0 || found == nullptr || !found->gr_name ||
      !*found->gr_name)
    return "dialout";
  return found->gr_name;
}

PosixSerialPort::PosixSerialPort(std::string name) : Name_(std::move(name)), Path_(PortDevicePath(Name_)) {}

PosixSerialPort::~PosixSerialPort() { Close(); }

void PosixSerialPort::Fail(PortError error, int err) {
  Error_ = error;
  Errno_ = err;
}

bool PosixSerialPort::Open() {
  if (Fd_ >= 0) return true;
  if (Path_.empty()) {
    Fail(PortError::NoSuchPort, ENOENT);
    return false;
  }
  int fd = ::open(Path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    switch (err) {
      case ENOENT:
      case ENODEV:
      case ENXIO:
        Fail(PortError::NoSuchPort, err);
        break;
      case EACCES:
      case EPERM:
      case EROFS:
        Fail(PortError::PermissionDenied, err);
        Group_ = SerialPortGroup(Path_);
        break;
      case EBUSY:
        Fail(PortError::InUse, err);
        break;
      case EISDIR:
        Fail(PortError::NotASerialPort, err);
        break;
      default:
        Fail(PortError::Other, err);
        break;
    }
    return false;
  }
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) {
    int err = errno;
    ::close(fd);
    Fail(err == ENOTTY || err == EINVAL ? PortError::NotASerialPort : PortError::Other, err);
    return false;
  }
  // TIOCEXCL keeps other users out; root passes it, so the advisory lock keeps two
  // programs (or two instances of this one) from sharing the port even then.
  if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
    int err = errno;
    ::close(fd);
    Fail(PortError::Other, err);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    Fail(err == EWOULDBLOCK ? PortError::InUse : PortError::Other, err);
    return false;
  }
  Fd_ = fd;
  ReadModemControl();
  Fail(PortError::None, 0);
  return true;
}

// The bits TIOCMSET writes; everything else TIOCMGET reports is a status input. The C
// library's headers leave out OUT1, OUT2 and loopback (the kernel's values).
constexpr int kOut1 = 0x2000, kOut2 = 0x4000, kLoop = 0x8000;
constexpr int kModemControlBits = TIOCM_RTS | TIOCM_DTR | kOut1 | kOut2 | kLoop;

void PosixSerialPort::ReadModemControl() {
  int bits = 0;
  Mcr_ = ::ioctl(Fd_, TIOCMGET, &bits) == 0 ? (bits & kModemControlBits) : -1;
}

void PosixSerialPort::NoteModemLine(int bit, bool on) {
  if (Mcr_ >= 0) Mcr_ = on ? (Mcr_ | bit) : (Mcr_ & ~bit);
}

void PosixSerialPort::Close() {
  if (Fd_ < 0) return;
  // The exclusive mode belongs to the terminal, not to this descriptor: it would outlast
  // the close while anyone else holds the device open. Closing releases the lock. The
  // lines stay as they are unless the line settings still ask for a hang-up on close.
  ::ioctl(Fd_, TIOCNXCL);
  ::close(Fd_);
  Fd_ = -1;
  Mcr_ = -1;
}

bool PosixSerialPort::GetLineSettings(LineSettings& settings) {
  if (Fd_ < 0) return false;
  termios tio{};
  if (::tcgetattr(Fd_, &tio) != 0) return false;
  LineSettings s;
  s.BaudRate = SpeedRate(cfgetospeed(&tio));
  switch (tio.c_cflag & CSIZE) {
    case CS5: s.ByteSize = 5; break;
    case CS6: s.ByteSize = 6; break;
    case CS7: s.ByteSize = 7; break;
    default: s.ByteSize = 8; break;
  }
  if (!(tio.c_cflag & PARENB)) {
    s.Parity = 0;
  } else if (tio.c_cflag & CMSPAR) {
    s.Parity = (tio.c_cflag & PARODD) ? 3 : 4;
  } else {
    s.Parity = (tio.c_cflag & PARODD) ? 1 : 2;
  }
  s.StopBits = (tio.c_cflag & CSTOPB) ? 2 : 0;
  s.Flags = 0;
  if (tio.c_iflag & INPCK) s.Flags |= LS_PARITY_CHECK;
  if (tio.c_cflag & CRTSCTS) s.Flags |= LS_CTS_FLOW;
  if (tio.c_iflag & IXON) s.Flags |= LS_XON_OUT;
  if (tio.c_iflag & IXOFF) s.Flags |= LS_XON_IN;
  settings = s;
  return true;
}

bool PosixSerialPort::SetLineSettings(const LineSettings& settings) {
  if (Fd_ < 0) return false;
  speed_t speed{};
  if (!SpeedCode(settings.BaudRate, speed)) return false;
  if (settings.ByteSize < 5 || settings.ByteSize > 8 || settings.Parity > 4 || settings.StopBits > 2) return false;
  termios tio{};
  if (::tcgetattr(Fd_, &tio) != 0) return false;
  // Raw bytes, modem lines ignored for the port's own state, and no hang-up on close:
  // the program drives RTS and DTR itself and leaves them as they are when it lets go.
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
  static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
  tio.c_cflag |= kSizes[settings.ByteSize - 5];
  switch (settings.Parity) {
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  // One and a half stop bits exist only with five data bits, where the UART gives them for CSTOPB.
  if (settings.StopBits != 0) tio.c_cflag |= CSTOPB;
  if (settings.Flags & LS_PARITY_CHECK) tio.c_iflag |= INPCK;
  if (settings.Flags & LS_CTS_FLOW) tio.c_cflag |= CRTSCTS;
  if (settings.Flags & LS_XON_OUT) tio.c_iflag |= IXON;
  if (settings.Flags & LS_XON_IN) tio.c_iflag |= IXOFF;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, speed);
  cfsetospeed(&tio, speed);
  const bool ok = ::tcsetattr(Fd_, TCSANOW, &tio) == 0;
  // Leaving a zero line speed raises RTS and DTR in the driver: the copy is read anew.
  ReadModemControl();
  return ok;
}

bool PosixSerialPort::ModemBits(unsigned long request, int bits) {
  if (Fd_ < 0) return false;
  ActiveClock().LineOperation();
  return ::ioctl(Fd_, request, &bits) == 0;
}

bool PosixSerialPort::SetRTS(bool on) {
  bool ok = ModemBits(on ? TIOCMBIS : TIOCMBIC, TIOCM_RTS);
  if (ok) {
    NoteModemLine(TIOCM_RTS, on);
    RecordLevel(RecSignal::RTS, on);
  }
  return ok;
}

bool PosixSerialPort::SetDTR(bool on) {
  bool ok = ModemBits(on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR);
  if (ok) {
    NoteModemLine(TIOCM_DTR, on);
    RecordLevel(RecSignal::DTR, on);
  }
  return ok;
}

bool PosixSerialPort::SetModemLines(bool rts, bool dtr) {
  if (Mcr_ < 0) return ControlLinePort::SetModemLines(rts, dtr);
  int bits = Mcr_ & ~(TIOCM_RTS | TIOCM_DTR);
  if (rts) bits |= TIOCM_RTS;
  if (dtr) bits |= TIOCM_DTR;
  if (!ModemBits(TIOCMSET, bits)) return false;
  Mcr_ = bits;
  RecordLevel(RecSignal::RTS, rts);
  RecordLevel(RecSignal::DTR, dtr);
  return true;
}

bool PosixSerialPort::SetBreak(bool on) {
  if (Fd_ < 0) return false;
  ActiveClock().LineOperation();
  bool ok = ::ioctl(Fd_, on ? TIOCSBRK : TIOCCBRK) == 0;
  if (ok) RecordLevel(RecSignal::TXD, on);
  return ok;
}

bool PosixSerialPort::GetModemStatus(uint32_t& status) {
  if (Fd_ < 0) return false;
  ActiveClock().LineOperation();
  int bits = 0;
  if (::ioctl(Fd_, TIOCMGET, &bits) != 0) return false;
  uint32_t s = 0;
  if (bits & TIOCM_CTS) s |= MS_CTS_ON;
  if (bits & TIOCM_DSR) s |= MS_DSR_ON;
  if (bits & TIOCM_RNG) s |= MS_RING_ON;
  if (bits & TIOCM_CAR) s |= MS_RLSD_ON;
  status = s;
  RecordModemStatus(s);
  return true;
}

std::string PosixSerialPort::LastErrorText() const { return PortErrorText(Error_, Errno_, Group_); }

}  // namespace pinwright
