#pragma once
// Linux only: holds /dev/ttyS0 open beside the port layer (without its lock) and keeps the
// UART in loopback mode (its outputs wired to its inputs inside the chip) for as long as
// it lives. Every test of any program that loops the UART takes the same file lock first,
// so that two of them never change its lines or its loopback bit under each other.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace pinwright::test {

class Uart16550Loopback {
 public:
  static constexpr const char* kDevice = "/dev/ttyS0";
  static constexpr int kLoop = 0x8000;  // TIOCM_LOOP

  Uart16550Loopback() = default;
  Uart16550Loopback(const Uart16550Loopback&) = delete;
  Uart16550Loopback& operator=(const Uart16550Loopback&) = delete;

  // Empty when it worked, else why the test cannot run here.
  std::string Start() {
    Lock_ = ::open("/tmp/pinwright-ttyS0-loopback.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (Lock_ >= 0) ::flock(Lock_, LOCK_EX);
    Fd_ = ::open(kDevice, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (Fd_ < 0) return std::string(kDevice) + " cannot be opened: " + std::strerror(errno);
    serial_struct ss{};
    if (::ioctl(Fd_, TIOCGSERIAL, &ss) != 0) return std::string(kDevice) + " is not a serial port of the 8250 driver";
    if (ss.type != PORT_16550A && ss.type != PORT_16550 && ss.type != PORT_16650 && ss.type != PORT_16750) {
      return std::string(kDevice) + " is not a 16550 (UART type " + std::to_string(ss.type) + ")";
    }
    int bits = kLoop;
    if (::ioctl(Fd_, TIOCMBIS, &bits) != 0) return "the loopback bit cannot be set";
    int now = 0;
    if (::ioctl(Fd_, TIOCMGET, &now) != 0 || !(now & kLoop)) return "the UART does not report loopback mode";
    Looping_ = true;
    return "";
  }
  ~Uart16550Loopback() {
    if (Fd_ >= 0) {
      if (Looping_) {
        int bits = kLoop;
        ::ioctl(Fd_, TIOCMBIC, &bits);
      }
      ::close(Fd_);
    }
    if (Lock_ >= 0) ::close(Lock_);
  }

 private:
  int Fd_ = -1;
  int Lock_ = -1;
  bool Looping_ = false;
};

}  // namespace pinwright::test
