#include "IspTargetModel.h"

#include <algorithm>
#include <utility>

#include "ControlLinePort.h"

namespace pinwright {

void IspTargetModel::SetRTS(bool on) {
  Settle();
  SetLines(on, Lines_[1], Lines_[2]);
}

void IspTargetModel::SetDTR(bool on) {
  Settle();
  SetLines(Lines_[0], on, Lines_[2]);
}

void IspTargetModel::SetModemLines(bool rts, bool dtr) {
  Settle();
  SetLines(rts, dtr, Lines_[2]);
}

void IspTargetModel::SetBreak(bool on) {
  Settle();
  SetLines(Lines_[0], Lines_[1], on);
}

void IspTargetModel::SetLines(bool rts, bool dtr, bool brk) {
  const bool resetWas = ResetPin();
  const bool sckWas = SckPin();
  Lines_ = {rts, dtr, brk};
  if (ResetPin() != resetWas) {
    // Either edge of RESET starts the serial interface afresh.
    RestartInterface();
    ClocksToMiss_ = ResetPin() ? LateStart_ : 0;
    SckHighAtReset_ = ResetPin() && SckPin();
    OutByte_ = SlotOutput(Frame_, 0);
    MisoOut_ = (OutByte_ & 0x80) != 0;
    return;
  }
  if (!ResetPin() || SckHighAtReset_) return;
  if (!sckWas && SckPin()) SckRising();
  if (sckWas && !SckPin()) SckFalling();
}

void IspTargetModel::SetWiring(const SimWiring& wiring) {
  Settle();
  Wiring_ = wiring;
  RestartInterface();
  // Under RESET already: nothing is clocked in before RESET changes.
  SckHighAtReset_ = ResetPin();
}

uint32_t IspTargetModel::ModemStatus() {
  Settle();
  static constexpr uint32_t kBits[] = {MS_CTS_ON, MS_DSR_ON, MS_RING_ON, MS_RLSD_ON};
  return MisoPin() != Wiring_.MisoInverted ? kBits[static_cast<size_t>(Wiring_.Miso)] : 0;
}

void IspTargetModel::ReleaseLines() {
  // All at one instant: the chip leaves reset before it could see SCK rise with RTS.
  Settle();
  SetLines(false, false, false);
}

bool IspTargetModel::MisoPin() const {
  if (MisoStuck_) return *MisoStuck_;
  // Outside reset the pin is a port pin with its pull-up.
  if (!ResetPin()) return true;
  return MisoOut_;
}

void IspTargetModel::SetLateStart(int clocks) { LateStart_ = std::max(0, clocks); }

void IspTargetModel::SckRising() {
  if (ClocksToMiss_ > 0) {
    --ClocksToMiss_;
    return;
  }
  ++BitsSinceReset_;
  InShift_ = static_cast<uint8_t>((InShift_ << 1) | (MosiPin() ? 1 : 0));
  if (++InBits_ == 8) {
    InBits_ = 0;
    ByteReceived(InShift_);
    InShift_ = 0;
  }
}

void IspTargetModel::SckFalling() {
  if (InBits_ == 0) {
    // A byte slot has just ended: the next slot's byte goes out, first bit now.
    OutByte_ = SlotOutput(Frame_, Frame_.size());
    MisoOut_ = (OutByte_ & 0x80) != 0;
  } else {
    MisoOut_ = ((OutByte_ >> (7 - InBits_)) & 1) != 0;
  }
}

void IspTargetModel::ByteReceived(uint8_t b) {
  Frame_.push_back(b);
  if (Frame_.size() < FrameLength(Frame_)) return;
  std::vector<uint8_t> frame;
  frame.swap(Frame_);
  if (OnFrame) OnFrame(frame);
  FrameComplete(frame);
}

void IspTargetModel::ResetPins() {
  Lines_ = {};
  Wiring_ = SimWiring{};
  RestartInterface();
  OutByte_ = 0;
  MisoOut_ = true;
  ClearPinFaults();
  OnFrame = nullptr;
}

void IspTargetModel::RestartInterface() {
  ProgMode_ = false;
  BitsSinceReset_ = 0;
  InShift_ = 0;
  InBits_ = 0;
  Frame_.clear();
  SckHighAtReset_ = false;
}

void IspTargetModel::ClearPinFaults() {
  MisoStuck_.reset();
  LateStart_ = 0;
  ClocksToMiss_ = 0;
}

}  // namespace pinwright
