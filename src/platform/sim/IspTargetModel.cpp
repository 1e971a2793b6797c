#include "IspTargetModel.h"

#include <algorithm>
#include <utility>

#include "ControlLinePort.h"

namespace pinwright {

void IspTargetModel::SetRTS(bool on) {
  Settle();
  SetSck(on);
}

void IspTargetModel::SetDTR(bool on) {
  Settle();
  Dtr_ = on;
}

void IspTargetModel::SetModemLines(bool rts, bool dtr) {
  Settle();
  Dtr_ = dtr;
  SetSck(rts);
}

void IspTargetModel::SetSck(bool rts) {
  if (rts == Rts_) return;
  bool sckWasHigh = SckPin();
  Rts_ = rts;
  if (!Break_) return;
  if (!sckWasHigh && SckPin()) SckRising();
  if (sckWasHigh && !SckPin()) SckFalling();
}

void IspTargetModel::SetBreak(bool on) {
  Settle();
  if (on == Break_) return;
  Break_ = on;
  // Either edge of RESET starts the serial interface afresh.
  RestartInterface();
  ClocksToMiss_ = on ? LateStart_ : 0;
  OutByte_ = SlotOutput(Frame_, 0);
  MisoOut_ = (OutByte_ & 0x80) != 0;
}

uint32_t IspTargetModel::ModemStatus() {
  Settle();
  return MisoPin() ? 0 : MS_CTS_ON;
}

void IspTargetModel::ReleaseLines() {
  // All at one instant: the chip leaves reset before it could see SCK rise with RTS.
  SetBreak(false);
  SetRTS(false);
  SetDTR(false);
}

bool IspTargetModel::MisoPin() const {
  if (MisoStuck_) return *MisoStuck_;
  // Outside reset the pin is a port pin with its pull-up.
  if (!Break_) return true;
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
  Rts_ = false;
  Dtr_ = false;
  Break_ = false;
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
}

void IspTargetModel::ClearPinFaults() {
  MisoStuck_.reset();
  LateStart_ = 0;
  ClocksToMiss_ = 0;
}

}  // namespace pinwright
