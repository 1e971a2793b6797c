// FtdiLink over libftdi (libusb underneath).
#include <ftdi.h>
#include <libusb.h>

#include <chrono>
#include <string>
#include <sys/time.h>

#include "FtdiLink.h"
#include "FtdiTexts.h"

namespace pinwright {

namespace {

static_assert(usberror::Io == LIBUSB_ERROR_IO && usberror::Access == LIBUSB_ERROR_ACCESS &&
              usberror::NoDevice == LIBUSB_ERROR_NO_DEVICE && usberror::Busy == LIBUSB_ERROR_BUSY &&
              usberror::Timeout == LIBUSB_ERROR_TIMEOUT);

// A silent adapter must end the action within two seconds: every USB call gives up after
// kFtdiUsbTimeoutMs, and a frame when its samples have not all come back a second after the
// time its states take; leaving bit-bang mode then costs at most one more call.
constexpr auto kFrameDeadline = std::chrono::milliseconds(1000);

// The FTDI adapters libftdi knows (vendor 0403, the FT232R, FT2232, FT4232, FT232H and
// FT-X product numbers); the caller frees the list.
int FindAll(ftdi_context* ctx, ftdi_device_list** list) { return ftdi_usb_find_all(ctx, list, 0, 0); }

std::string Text(ftdi_context* ctx, const char* what) {
  const char* s = ctx ? ftdi_get_error_string(ctx) : nullptr;
  return std::string(what) + (s && *s ? std::string(": ") + s : std::string());
}

class LibftdiLink final : public FtdiLink {
 public:
  ~LibftdiLink() override { Close(); }

  void SetUsbTimeoutMs(int ms) override { UsbTimeoutMs_ = ms; }

  bool Open(const std::string& serial, int index) override {
    Close();
    Ctx_ = ftdi_new();
    if (!Ctx_) return Fail(PortError::Other, "libftdi cannot start");
    // Before the open, which already resets the adapter and sets its rate: an adapter that
    // enumerates but does not answer is refused in well under two seconds, not libftdi's five.
    Ctx_->usb_read_timeout = UsbTimeoutMs_;
    Ctx_->usb_write_timeout = UsbTimeoutMs_;
    // The serial driver lets go of the adapter while it is ours and takes it back after, so
    // it is a serial port (ttyUSB0) again once the port is closed.
    Ctx_->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    ftdi_device_list* list = nullptr;
    int found = FindAll(Ctx_, &list);
    if (found < 0) {
      Fail(PortError::Other, Text(Ctx_, "USB cannot be searched"));
      ftdi_list_free(&list);
      Release();
      return false;
    }
    libusb_device* chosen = nullptr;
    int i = 0;
    for (ftdi_device_list* d = list; d; d = d->next, ++i) {
      if (serial.empty()) {
        if (i == index) chosen = d->dev;
      } else {
        char sn[128] = "";
        if (ftdi_usb_get_strings(Ctx_, d->dev, nullptr, 0, nullptr, 0, sn, sizeof sn) == 0 && serial == sn) {
          chosen = d->dev;
        }
      }
      if (chosen) break;
    }
    if (!chosen) {
      ftdi_list_free(&list);
      Release();
      return Fail(PortError::NoSuchPort, "no such adapter");
    }
    const int rc = ftdi_usb_open_dev(Ctx_, chosen);
    if (rc < 0) {
      // libftdi says only "libusb_open() failed" (-4) or "unable to claim device" (-5):
      // libusb tells the reason, the usual first one being a permission the udev rule gives.
      FtdiOpenRefusal why{PortError::Other, Text(Ctx_, "cannot be opened")};
      if (rc == -5) why = {PortError::InUse, "in use by another program"};
      if (rc == -4) {
        libusb_device_handle* handle = nullptr;
        const int e = libusb_open(chosen, &handle);
        if (e == 0) {
          libusb_close(handle);
        } else {
          why = FtdiOpenFailure(e);
        }
      }
      // The reset (-6) or the rate (-7) the open sends was not taken.
      if (rc == -6 || rc == -7) why.Text = "the adapter stopped answering (" + Text(Ctx_, "cannot be opened") + ")";
      ftdi_list_free(&list);
      Release();
      return Fail(why.Kind, why.Text);
    }
    ftdi_list_free(&list);
    Opened_ = true;
    // Samples come back as soon as the chip has them instead of after 16 ms.
    if (ftdi_set_latency_timer(Ctx_, 1) < 0 || ftdi_tcioflush(Ctx_) < 0) {
      std::string why = Text(Ctx_, "cannot be set up");
      Close();
      return Fail(PortError::Other, why);
    }
    return true;
  }

  void Close() override {
    if (Ctx_ && Opened_) {
      ftdi_disable_bitbang(Ctx_);
      ftdi_usb_close(Ctx_);
    }
    Opened_ = false;
    Release();
  }

  bool SetBitMode(uint8_t outputs) override {
    if (!Ctx_ || ftdi_set_bitmode(Ctx_, outputs, BITMODE_SYNCBB) < 0) {
      return Fail(PortError::Other, Text(Ctx_, "synchronous bit-bang mode cannot be set"));
    }
    return true;
  }

  bool SetBaudRate(int baud) override {
    if (!Ctx_ || ftdi_set_baudrate(Ctx_, baud) < 0) return Fail(PortError::Other, Text(Ctx_, "clock rate cannot be set"));
    Baud_ = baud;
    return true;
  }

  bool Write(const uint8_t* states, size_t n) override {
    if (!Ctx_ || !Opened_) return Fail(PortError::Other, "not open");
    // Submitted, not waited for: the chip takes more states only while its samples are
    // read, which Read does.
    Pending_ = ftdi_write_data_submit(Ctx_, const_cast<unsigned char*>(states), static_cast<int>(n));
    // libftdi leaves its error text as it was here: the adapter is asked what is wrong.
    if (!Pending_) return Fail(PortError::Other, WhyNot("USB write failed"));
    return true;
  }

  bool Read(uint8_t* samples, size_t n) override {
    if (!Ctx_ || !Opened_) return Fail(PortError::Other, "not open");
    // A second beyond the time the states take at the clock set, twice over.
    const auto streamNs = static_cast<int64_t>(n) * 2'000'000'000LL / (static_cast<int64_t>(Baud_) * kFtdiStatesPerBaud);
    const auto deadline = std::chrono::steady_clock::now() + kFrameDeadline + std::chrono::nanoseconds(streamNs);
    size_t got = 0;
    bool ok = true;
    while (got < n) {
      int r = ftdi_read_data(Ctx_, samples + got, static_cast<int>(n - got));
      if (r < 0) {
        ok = Fail(PortError::Other, FtdiTransferFailure(r, "USB read failed"));
        break;
      }
      got += static_cast<size_t>(r);
      if (got < n && std::chrono::steady_clock::now() > deadline) {
        ok = Fail(PortError::Other, "the adapter stopped answering");
        break;
      }
    }
    if (Pending_) {
      if (ok) {
        if (ftdi_transfer_data_done(Pending_) < 0) ok = Fail(PortError::Other, WhyNot("USB write failed"));
      } else {
        timeval to{0, 200'000};
        ftdi_transfer_data_cancel(Pending_, &to);
      }
      Pending_ = nullptr;
    }
    return ok;
  }

  PortError OpenError() const override { return Error_; }
  std::string ErrorText() const override { return ErrorText_; }

 private:
  // Why a transfer failed whose libusb code libftdi does not pass on: a request for the modem
  // status fails the same way (unplugged, not answering) or, when it works, says nothing more.
  std::string WhyNot(const std::string& what) {
    unsigned char status[2];
    const int e = Ctx_ && Ctx_->usb_dev ? libusb_control_transfer(Ctx_->usb_dev, FTDI_DEVICE_IN_REQTYPE,
                                                                  SIO_POLL_MODEM_STATUS_REQUEST, 0, Ctx_->index,
                                                                  status, 2, UsbTimeoutMs_)
                                        : usberror::NoDevice;
    return e < 0 ? FtdiTransferFailure(e, what) : what;
  }

  bool Fail(PortError kind, std::string text) {
    Error_ = kind;
    ErrorText_ = std::move(text);
    return false;
  }
  void Release() {
    if (Ctx_) ftdi_free(Ctx_);
    Ctx_ = nullptr;
  }

  ftdi_context* Ctx_ = nullptr;
  int UsbTimeoutMs_ = kFtdiUsbTimeoutMs;
  bool Opened_ = false;
  ftdi_transfer_control* Pending_ = nullptr;
  int Baud_ = 9600;
  PortError Error_ = PortError::None;
  std::string ErrorText_;
};

}  // namespace

std::unique_ptr<FtdiLink> CreateLibftdiLink() { return std::make_unique<LibftdiLink>(); }

std::vector<FtdiAdapterInfo> ListFtdiAdapters() {
  std::vector<FtdiAdapterInfo> out;
  ftdi_context* ctx = ftdi_new();
  if (!ctx) return out;
  ftdi_device_list* list = nullptr;
  if (FindAll(ctx, &list) > 0) {
    int i = 0;
    for (ftdi_device_list* d = list; d; d = d->next, ++i) {
      char desc[128] = "", sn[128] = "";
      FtdiAdapterInfo info;
      info.Index = i;
      // The strings need the device opened; one in use by another program still counts.
      if (ftdi_usb_get_strings(ctx, d->dev, nullptr, 0, desc, sizeof desc, sn, sizeof sn) == 0) {
        info.Description = desc;
        info.Serial = sn;
      }
      out.push_back(std::move(info));
    }
  }
  ftdi_list_free(&list);
  ftdi_free(ctx);
  return out;
}

}  // namespace pinwright
