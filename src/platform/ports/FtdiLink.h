#pragma once
// The calls the FTDI port makes into libftdi, behind one small interface: the real one
// talks to an adapter over USB, the model (sim/FtdiModel.h) behaves as the chip's
// synchronous bit-bang mode does with the simulated target wired to its pins.
//
// Synchronous bit-bang: every byte written is put on the pins as one pin state, and for
// every byte written the chip returns one byte read from the pins just before that state
// was applied. The pins carry the lines they have in serial mode (FT232R D0..D7,
// FT2232/FT232H ADBUS0..7):
//   bit 0 TXD, 1 RXD, 2 RTS#, 3 CTS#, 4 DTR#, 5 DSR#, 6 DCD#, 7 RI#
// and, as in serial mode, a line that is "on" is a low pin.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ControlLinePort.h"

namespace pinwright {

namespace ftdipin {
constexpr uint8_t TXD = 0x01;
constexpr uint8_t RXD = 0x02;
constexpr uint8_t RTS = 0x04;
constexpr uint8_t CTS = 0x08;
constexpr uint8_t DTR = 0x10;
constexpr uint8_t DSR = 0x20;
constexpr uint8_t DCD = 0x40;
constexpr uint8_t RI = 0x80;
// The pins the port drives; the others are inputs.
constexpr uint8_t Outputs = TXD | RTS | DTR;
}  // namespace ftdipin

// The pin-state clock in bit-bang mode is 16 ticks of the baud generator, and libftdi
// multiplies the rate it is given by 4 once bit-bang is on: pin states per second are 64
// times the number passed to SetBaudRate.
constexpr int kFtdiStatesPerBaud = 64;

class FtdiLink {
 public:
  virtual ~FtdiLink() = default;

  // How long each USB call may take from the next Open on (the open's own calls included).
  virtual void SetUsbTimeoutMs(int ms) { (void)ms; }
  // Opens the adapter with this serial number, or, when `serial` is empty, the index-th
  // FTDI adapter found (counting from 0). False with ErrorText() and OpenError() set.
  virtual bool Open(const std::string& serial, int index) = 0;
  // Leaves bit-bang mode (the adapter is a serial port again) and closes. Safe when closed.
  virtual void Close() = 0;
  // Synchronous bit-bang with the pins of `outputs` driven and the others read.
  virtual bool SetBitMode(uint8_t outputs) = 0;
  // libftdi's baud rate; see kFtdiStatesPerBaud.
  virtual bool SetBaudRate(int baud) = 0;
  // Queues pin states for the pins; the chip clocks them out as it can.
  virtual bool Write(const uint8_t* states, size_t n) = 0;
  // Reads n samples, one per state written, in order; gives up (false) when they do not
  // all come within about a second.
  virtual bool Read(uint8_t* samples, size_t n) = 0;

  // See ControlLinePort::SaveState: the model saves its simulated chip; USB keeps nothing.
  virtual void SaveState() {}

  virtual PortError OpenError() const = 0;
  // Why the last call failed, for the user.
  virtual std::string ErrorText() const = 0;
};

// The link over libftdi.
std::unique_ptr<FtdiLink> CreateLibftdiLink();

struct FtdiAdapterInfo {
  int Index = 0;            // position among the FTDI adapters found
  std::string Serial;       // empty when the adapter has none
  std::string Description;  // the product string, such as "FT232R USB UART"
};

// The FTDI adapters (vendor 0403) libftdi finds; empty when there are none or USB cannot
// be searched.
std::vector<FtdiAdapterInfo> ListFtdiAdapters();

}  // namespace pinwright
