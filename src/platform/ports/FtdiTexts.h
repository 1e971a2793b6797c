#pragma once
// What a failed USB call means for the user of an FTDI adapter, from libusb's error code
// (libftdi passes it on from its bulk transfers; the open's is asked of libusb directly).
// The link over libftdi and the adapter model say the same words.
#include <string>

#include "ControlLinePort.h"

namespace pinwright {

// libusb's error codes as its interface fixes them (LibftdiLink.cpp checks them).
namespace usberror {
constexpr int Io = -1;
constexpr int Access = -3;
constexpr int NoDevice = -4;
constexpr int Busy = -6;
constexpr int Timeout = -7;
}  // namespace usberror

// How long every USB call of an adapter may take, from the open on: a silent adapter ends
// an action within two seconds. libftdi's own default, until it is told, is five seconds.
constexpr int kFtdiUsbTimeoutMs = 300;
constexpr int kLibftdiDefaultTimeoutMs = 5000;

// A transfer that failed: "the adapter was unplugged", "the adapter stopped answering", or
// `what` with libusb's reason.
std::string FtdiTransferFailure(int usbError, const std::string& what);

struct FtdiOpenRefusal {
  PortError Kind = PortError::Other;
  std::string Text;
};
// An open that failed; a refused permission names the rule that grants it.
FtdiOpenRefusal FtdiOpenFailure(int usbError);

}  // namespace pinwright
