#include "FtdiTexts.h"

namespace pinwright {

namespace {

const char* UsbReason(int usbError) {
  switch (usbError) {
    case usberror::Io: return "input/output error";
    case usberror::Access: return "access denied";
    case usberror::NoDevice: return "no such device";
    case usberror::Busy: return "resource busy";
    case usberror::Timeout: return "timed out";
    default: return "error";
  }
}

}  // namespace

std::string FtdiTransferFailure(int usbError, const std::string& what) {
  switch (usbError) {
    case usberror::NoDevice: return "the adapter was unplugged";
    case usberror::Timeout: return "the adapter stopped answering";
    default: return what + ": " + UsbReason(usbError);
  }
}

FtdiOpenRefusal FtdiOpenFailure(int usbError) {
  switch (usbError) {
    case usberror::Access:
      // The usual first error: without the udev rule only root may open the USB device.
      return {PortError::PermissionDenied,
              "permission denied (the adapter's USB device is not open to this user: add the udev rule "
              "SUBSYSTEM==\"usb\", ATTR{idVendor}==\"0403\", TAG+=\"uaccess\" in "
              "/etc/udev/rules.d/70-ftdi-bitbang.rules, then unplug and replug the adapter)"};
    case usberror::Busy: return {PortError::InUse, "in use by another program"};
    case usberror::NoDevice: return {PortError::NoSuchPort, "the adapter was unplugged"};
    case usberror::Timeout: return {PortError::Other, "the adapter stopped answering"};
    default: return {PortError::Other, std::string("cannot be opened: ") + UsbReason(usbError)};
  }
}

}  // namespace pinwright
