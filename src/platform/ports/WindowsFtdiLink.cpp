// FTDI adapters in bit-bang mode need libftdi, which the Windows build does not have yet:
// an "ftdi:" port there says so when it is opened, and the port list shows none.
#include "FtdiLink.h"

namespace pinwright {

namespace {

class UnavailableFtdiLink final : public FtdiLink {
 public:
  bool Open(const std::string&, int) override { return false; }
  void Close() override {}
  bool SetBitMode(uint8_t) override { return false; }
  bool SetBaudRate(int) override { return false; }
  bool Write(const uint8_t*, size_t) override { return false; }
  bool Read(uint8_t*, size_t) override { return false; }
  PortError OpenError() const override { return PortError::NoSuchPort; }
  std::string ErrorText() const override { return "FTDI adapters are not supported in the Windows build"; }
};

}  // namespace

std::unique_ptr<FtdiLink> CreateLibftdiLink() { return std::make_unique<UnavailableFtdiLink>(); }

std::vector<FtdiAdapterInfo> ListFtdiAdapters() { return {}; }

}  // namespace pinwright
