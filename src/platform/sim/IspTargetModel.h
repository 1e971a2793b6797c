#pragma once
// The pin-level half of a simulated target: the serial adapter's wiring in front of the
// chip and the framing of the serial programming interface, shared by every chip model.
// A chip model derives from it and says how long a frame is, what the chip shifts out in
// each byte slot and what a complete frame does.
//
// Adapter wiring (all at pin level), by default (SimWiring.h names others):
//   RESET = TxD break (break on = RESET high, not inverted)
//   SCK   = RTS, inverted (SCK high while RTS is cleared)
//   MOSI  = DTR, inverted (MOSI high while DTR is cleared)
//   MISO  = CTS, inverted (the CTS bit of the status word is set while MISO is low)
// The inputs MISO is not on are never on.
//
// Serial interface: MOSI is sampled on the rising edge of SCK, MISO changes on the
// falling edge, most significant bit first, so a byte's first bit is on MISO before the
// first rising edge of its slot. Bits are counted from the moment RESET goes high and
// frames are cut by that count alone, so a frame that is off by a bit is misread; one
// extra clock pulse moves the frame boundary by one bit. Either edge of RESET starts the
// interface afresh and ends programming mode. SCK must be low when RESET goes high: a chip
// that sees it high then ignores the clock until RESET changes again (so a cable with SCK
// inverted does not pass for the right one).
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "SimWiring.h"

namespace pinwright {

class IspTargetModel {
 public:
  virtual ~IspTargetModel() = default;

  // --- Lines, as the adapter's serial port drives them ---
  void SetRTS(bool on);
  void SetDTR(bool on);
  void SetBreak(bool on);
  // RTS and DTR at one instant. The chip samples MOSI at a rising SCK edge after both
  // have changed.
  void SetModemLines(bool rts, bool dtr);
  // The modem-status word: the MISO line's bit while MISO is at the level that sets it
  // (low on the default cable), nothing else.
  uint32_t ModemStatus();
  bool RTS() const { return Lines_[0]; }
  bool DTR() const { return Lines_[1]; }
  bool Break() const { return Lines_[2]; }
  // The adapter lets go of its lines (port closed): RTS and DTR off, no break.
  void ReleaseLines();

  // --- The cable ---
  const SimWiring& Wiring() const { return Wiring_; }
  // Another cable; the interface starts afresh, as after a RESET edge.
  void SetWiring(const SimWiring& wiring);

  // --- Pins, as the chip sees them ---
  bool ResetPin() const { return Pin(Wiring_.Reset, Wiring_.ResetInverted); }
  bool SckPin() const { return Pin(Wiring_.Sck, Wiring_.SckInverted); }
  bool MosiPin() const { return Pin(Wiring_.Mosi, Wiring_.MosiInverted); }
  bool MisoPin() const;

  bool InProgrammingMode() const { return ProgMode_; }
  // Bits clocked in since RESET last went high.
  uint64_t BitsSinceReset() const { return BitsSinceReset_; }

  // --- Pin faults ---
  // The target stops answering: MISO held at this level (empty: answering again).
  void SetMisoStuck(std::optional<bool> level) { MisoStuck_ = level; }
  // The target comes out of reset late: after every rising edge of RESET it misses the
  // first `clocks` rising edges of SCK, so its frames start that many bits after the bus's.
  void SetLateStart(int clocks);

  // --- Observation ---
  // Called with the bytes of every complete frame while RESET is high.
  std::function<void(const std::vector<uint8_t>& frame)> OnFrame;

 protected:
  // The length of the frame whose first bytes are `frame` (empty at a frame's start).
  virtual size_t FrameLength(const std::vector<uint8_t>& frame) const = 0;
  // The byte the chip shifts out in `slot` of the frame received so far.
  virtual uint8_t SlotOutput(const std::vector<uint8_t>& frame, size_t slot) = 0;
  // A whole frame has been received.
  virtual void FrameComplete(const std::vector<uint8_t>& frame) = 0;
  // Brings the chip's own time-driven state up to the clock's present time; called before
  // every line change and status read.
  virtual void Settle() {}

  void EnterProgrammingMode() { ProgMode_ = true; }
  // Lines idle, out of programming mode, no pin faults, no OnFrame.
  void ResetPins();
  void ClearPinFaults();

 private:
  bool Pin(SimLine line, bool inverted) const { return Lines_[static_cast<size_t>(line)] != inverted; }
  // The adapter's lines at one instant: a RESET edge restarts the interface, else an SCK
  // edge while RESET is high clocks a bit.
  void SetLines(bool rts, bool dtr, bool brk);
  void SckRising();
  void SckFalling();
  void ByteReceived(uint8_t b);
  // Out of programming mode, no bit of a frame received.
  void RestartInterface();

  std::array<bool, 3> Lines_{};  // RTS, DTR, break
  SimWiring Wiring_;

  bool ProgMode_ = false;
  uint64_t BitsSinceReset_ = 0;
  uint8_t InShift_ = 0;
  int InBits_ = 0;  // bits of the present byte received so far
  std::vector<uint8_t> Frame_;
  uint8_t OutByte_ = 0;
  bool MisoOut_ = true;

  std::optional<bool> MisoStuck_;
  int LateStart_ = 0;
  int ClocksToMiss_ = 0;
  bool SckHighAtReset_ = false;
};

}  // namespace pinwright
