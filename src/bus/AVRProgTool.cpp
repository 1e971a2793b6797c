#include "AVRProgTool.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Clock.h"
#include "ControlLinePort.h"
#include "DebugChannel.h"
#include "Format.h"
#include "LineBatching.h"
#include "SignalRecorder.h"

namespace pinwright {

namespace {

constexpr uint32_t kLineSpeed = 9600;
constexpr uint8_t kTwoStopBits = 2;
// A counter that has not moved for this many readings is taken as stuck, so a wait
// on a platform without a working counter ends instead of hanging.
constexpr int kStuckReadings = 1'000'000;

uint8_t Byte3(uint32_t t) { return static_cast<uint8_t>(t >> 24); }
uint8_t Byte2(uint32_t t) { return static_cast<uint8_t>(t >> 16); }
uint8_t Byte1(uint32_t t) { return static_cast<uint8_t>(t >> 8); }
uint8_t Byte0(uint32_t t) { return static_cast<uint8_t>(t); }

// Rounds to the nearest integer, halves to even, whatever rounding mode is in force.
long double RoundHalfEven(long double v) {
  long double floor = std::floor(v);
  long double diff = v - floor;
  if (diff < 0.5L) return floor;
  if (diff > 0.5L) return floor + 1;
  return std::fmod(floor, 2.0L) == 0 ? floor : floor + 1;
}

// The empty routine ShortDelay calls; kept out of line so the loop really runs.
[[gnu::noinline]] void EmptyCall() { asm volatile("" ::: "memory"); }

bool Inverted(TsState s) { return s == csLow; }

void Record(RecSignal signal, bool level) {
  if (SignalRecorder* rec = ActiveRecorder()) rec->Level(signal, level);
}

bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// ---------------------------------------------------------------- construction

TsISPBus::TsISPBus(TComponent* owner) : TComponent(owner) {
  DebugClear();
  InitTiming();
}

TsISPBus::~TsISPBus() {
  if (Handle_) Handle_->Close();
  Handle_.reset();
  if (SignalRecorder* rec = ActiveRecorder()) rec->Flush();
}

// ---------------------------------------------------------------- device table

void TsISPBus::SetDevice(int value) {
  if (value < 0 || value >= static_cast<int>(AVRTypes.size()) || value == Device_) return;
  Device_ = value;
  // The mode was entered with another device's enable instruction.
  LeaveProgMode();
}

void TsISPBus::GetDeviceList(std::vector<std::string>& list) const {
  list.clear();
  for (const tAVRType& t : AVRTypes) list.emplace_back(t.Name);
}

std::string TsISPBus::DeviceName() const { return Row().Name; }
uint32_t TsISPBus::ProgMemSize() const { return Row().ProgMemSize; }
uint32_t TsISPBus::DataMemSize() const { return Row().DataMemSize; }
uint32_t TsISPBus::UserSigSize() const { return Row().UserSigSize; }
uint32_t TsISPBus::ProgPageSize() const { return Row().ProgPageSize; }
uint32_t TsISPBus::DataPageSize() const { return Row().DataPageSize; }
uint32_t TsISPBus::UserPageSize() const { return Row().UserPageSize; }

// ---------------------------------------------------------------- line mapping

// Other wiring or polarity: the lines no longer mean what they meant when the target
// entered programming mode.
template <typename T>
void TsISPBus::SetLine(T& field, T value) {
  if (field == value) return;
  field = value;
  LeaveProgMode();
}

void TsISPBus::SetResetPIN(int value) {
  if (value >= csnone && value <= csTXD) SetLine(ResetPIN_, static_cast<TsDataOut>(value));
}
void TsISPBus::SetSCKPin(int value) {
  if (value >= csnone && value <= csTXD) SetLine(SCKPin_, static_cast<TsDataOut>(value));
}
void TsISPBus::SetMOSIPin(int value) {
  if (value >= csnone && value <= csTXD) SetLine(MOSIPin_, static_cast<TsDataOut>(value));
}
void TsISPBus::SetMISOPin(int value) {
  if (value >= csCTS && value <= csRLSD) SetLine(MISOPin_, static_cast<TsDataIn>(value));
}
void TsISPBus::SetResetState(int value) {
  if (value >= csLow && value <= csVCC) SetLine(ResetState_, static_cast<TsState>(value));
}
void TsISPBus::SetSCKState(int value) {
  if (value >= csLow && value <= csVCC) SetLine(SCKState_, static_cast<TsState>(value));
}
void TsISPBus::SetMOSIState(int value) {
  if (value >= csLow && value <= csVCC) SetLine(MOSIState_, static_cast<TsState>(value));
}
void TsISPBus::SetMISOState(int value) {
  if (value >= csLow && value <= csVCC) SetLine(MISOState_, static_cast<TsState>(value));
}

// ---------------------------------------------------------------- port

void TsISPBus::SetPort(const std::string& value) {
  if (value == Port_) return;
  Port_ = value;
  if (Opened_) {
    Close();
    Open();
  }
}

void TsISPBus::ShowOpenWarning(const std::string& text) {
  if (OnShowWarning) {
    OnShowWarning(text);
  } else {
    DebugOutput(text);
  }
}

bool TsISPBus::Open() {
  // Opened afresh, the lines start idle with RESET released; a port that stays open keeps
  // its lines, but is given them idle all the same below.
  LeaveProgMode();
  bool gotHandle = Handle_ && Handle_->IsOpen();
  if (!Opened_ || !gotHandle) {
    Handle_ = CreateControlLinePort(Port_);
    LineLevel_.fill(-1);
    gotHandle = Handle_ && Handle_->Open();
    LastOpenErrorText_.clear();
    if (!gotHandle) {
      LastOpenErrorText_ = Handle_ ? Handle_->LastErrorText() : std::string("no such port");
      if (LastOpenErrorText_.empty()) LastOpenErrorText_ = "cannot be opened";
    }
  }

  LineSettings settings;
  if (gotHandle && Handle_->GetLineSettings(settings)) {
    Opened_ = true;
    LastOpenErrorText_.clear();
    settings.BaudRate = kLineSpeed;
    settings.ByteSize = 8;
    settings.Parity = 0;
    settings.StopBits = kTwoStopBits;
    settings.Flags = 0;
    Handle_->SetLineSettings(settings);
  } else {
    if (gotHandle && LastOpenErrorText_.empty()) LastOpenErrorText_ = "line settings cannot be read";
    if (ShowErrors_) ShowOpenWarning("Error opening " + Port_ + " ");
    Opened_ = false;
    // A handle that is no use for the lines is not kept.
    if (Handle_) Handle_->Close();
    Handle_.reset();
  }

  Batch_ = Opened_ ? dynamic_cast<LineBatching*>(Handle_.get()) : nullptr;
  LineCallFailed_ = false;
  if (Opened_) {
    SetSCK(true);
    SetMOSI(true);
    ReleaseReset();
    if (OnOpenDevice) OnOpenDevice(this);
  }
  if (!gotHandle) ErrorState_ = OpenError;
  return Opened_;
}

void TsISPBus::Close() {
  LeaveProgMode();
  if (Opened_ || Handle_) {
    if (Handle_) Handle_->Close();
    Handle_.reset();
  }
  Opened_ = false;
  Batch_ = nullptr;
  LineLevel_.fill(-1);
  if (SignalRecorder* rec = ActiveRecorder()) rec->Flush();
  if (OnCloseDevice) OnCloseDevice(this);
}

void TsISPBus::SavePortState() {
  if (Opened_ && Handle_) Handle_->SaveState();
}

void TsISPBus::ListRegistryCOMPorts(std::vector<std::string>& list) const {
  list.clear();
  for (const SerialPortInfo& p : ListSerialPortsWithSim()) list.push_back(p.Name);
  std::stable_sort(list.begin(), list.end(), LessNoCase);
}

bool TsISPBus::COMPortExists(const std::string& name) const {
  std::vector<std::string> list;
  ListRegistryCOMPorts(list);
  return std::find(list.begin(), list.end(), name) != list.end();
}

const std::vector<std::string>& TsISPBus::COMPorts() {
  PortList_.clear();
  if (FixedCOMPorts_) {
    ListRegistryCOMPorts(PortList_);
  } else {
    for (int n = 1; n <= 9; ++n) {
      std::string name = "COM" + std::to_string(n);
      if (ProbeSerialPort(name)) PortList_.push_back(name);
    }
  }
  return PortList_;
}

void TsISPBus::RefreshCOMPorts() { COMPorts(); }

void TsISPBus::TimeoutTimerExpired() {
  if (!TimeoutTimerEnabled_) return;
  TimeoutTimerEnabled_ = false;
  DoReceiveTout();
}

void TsISPBus::DoReceiveTout() {
  if (OnReceiveTout) OnReceiveTout(this);
}

// ---------------------------------------------------------------- line primitives

void TsISPBus::SetOutputLine(TsDataOut line, bool value) {
  if (!Opened_ || !Handle_ || FrameCut_) return;
  LineLevel_[line] = value ? 1 : 0;
  switch (line) {
    case csRTS:
      LineCall(Handle_->SetRTS(value));
      break;
    case csDTR:
      LineCall(Handle_->SetDTR(value));
      break;
    case csTXD:
      LineCall(Handle_->SetBreak(value));
      break;
    case csnone:
      break;
  }
}

bool TsISPBus::SetPortLine(TsDataOut line, bool on) {
  if (!Opened_ || !Handle_ || line == csnone) return false;
  LeaveProgMode();
  LineLevel_[line] = on ? 1 : 0;
  switch (line) {
    case csRTS: return Handle_->SetRTS(on);
    case csDTR: return Handle_->SetDTR(on);
    case csTXD: return Handle_->SetBreak(on);
    case csnone: break;
  }
  return false;
}

bool TsISPBus::ReadPortInputs(uint32_t& status) {
  status = 0;
  return Opened_ && Handle_ && Handle_->GetModemStatus(status);
}

bool TsISPBus::GetInputLine(TsDataIn line) {
  if (!Opened_ || !Handle_ || FrameCut_) return false;
  uint32_t status = 0;
  const bool read = Handle_->GetModemStatus(status);
  LineCall(read);
  if (!read) return false;
  return StatusBit(line, status);
}

void TsISPBus::LineCall(bool reached) {
  if (!reached && !(Batch_ && Batch_->Lost())) LineCallFailed_ = true;
}

std::string TsISPBus::LineCallFailedText() const {
  if (!LineCallFailed()) return "";
  return Port_ + ": the port's control lines cannot be set";
}

bool TsISPBus::StatusBit(TsDataIn line, uint32_t status) {
  switch (line) {
    case csCTS:
      return (status & MS_CTS_ON) != 0;
    case csDSR:
      return (status & MS_DSR_ON) != 0;
    case csRing:
      return (status & MS_RING_ON) != 0;
    case csRLSD:
      return (status & MS_RLSD_ON) != 0;
  }
  return false;
}

void TsISPBus::SetSCK(bool value) {
  // A slow clock makes a long stream: it goes out in pieces, each back well within time.
  if (Batching_ && BatchIsLong()) OutsideBatch({});
  SetOutputLine(SCKPin_, value != Inverted(SCKState_));
  if (Opened_ && SCKPin_ != csnone) RecordLevel(RecSignal::SCK, value);
}

void TsISPBus::SetMOSI(bool value) {
  SetOutputLine(MOSIPin_, value != Inverted(MOSIState_));
  if (Opened_ && MOSIPin_ != csnone) RecordLevel(RecSignal::MOSI, value);
}

bool TsISPBus::MosiIs(bool value) const {
  return MOSIPin_ != csnone && LineLevel_[MOSIPin_] == (value != Inverted(MOSIState_) ? 1 : 0);
}

bool TsISPBus::CanFold() const {
  if (!FoldLines_ || !Opened_ || !Handle_ || !Handle_->SetsModemLinesTogether()) return false;
  return (SCKPin_ == csRTS && MOSIPin_ == csDTR) || (SCKPin_ == csDTR && MOSIPin_ == csRTS);
}

// SCK to logical 0 and MOSI to `mosi` in one port call; recorded edge first, so that a
// signal viewer shows MOSI changing with SCK already low.
void TsISPBus::FallWithMOSI(bool mosi) {
  // Decided at every edge: the host may have closed the port or opened another one in a
  // wait of this byte (it works while the bus asks about a Cancel).
  if (!CanFold()) {
    SetSCK(false);
    SetMOSI(mosi);
    return;
  }
  if (FrameCut_) return;
  // SCK and MOSI are RTS and DTR, in one order or the other.
  LineLevel_[SCKPin_] = Inverted(SCKState_) ? 1 : 0;
  LineLevel_[MOSIPin_] = mosi != Inverted(MOSIState_) ? 1 : 0;
  LineCall(Handle_->SetModemLines(LineLevel_[csRTS] == 1, LineLevel_[csDTR] == 1));
  RecordLevel(RecSignal::SCK, false);
  RecordLevel(RecSignal::MOSI, mosi);
}

bool TsISPBus::GetMISO() {
  if (Batching_) {
    // Known once the batch is back: the sample just before the next state (the falling edge).
    const size_t k = Batch_->MarkSample();
    MisoSamples_.push_back(k);
    PendingRecords_.push_back({Batch_->QueuedStates(), RecSignal::MISO, false, static_cast<int>(k)});
    return false;
  }
  bool level = false;
  if (Opened_ && Handle_) {
    uint32_t status = 0;
    if (Handle_->GetModemStatus(status)) {
      level = StatusBit(MISOPin_, status);
      if (StatusSink_) StatusSink_->push_back(status);
    }
  }
  level = level != Inverted(MISOState_);
  if (Opened_) {
    if (SignalRecorder* rec = ActiveRecorder()) rec->Sample(RecSignal::MISO, level);
  }
  return level;
}

void TsISPBus::RecordLevel(RecSignal signal, bool level) {
  if (!Batching_) {
    Record(signal, level);
  } else if (ActiveRecorder()) {
    const size_t queued = Batch_->QueuedStates();
    PendingRecords_.push_back({queued > 0 ? queued - 1 : 0, signal, level, -1});
  }
}

void TsISPBus::AssertReset() { SetResetLine(true); }

void TsISPBus::ReleaseReset() {
  LeaveProgMode();
  SetResetLine(false);
}

void TsISPBus::SetResetLine(bool asserted) {
  SetOutputLine(ResetPIN_, asserted != Inverted(ResetState_));
  if (Opened_ && ResetPIN_ != csnone) RecordLevel(RecSignal::RESET, asserted);
  StateDelay(DataTime_);
}

// ---------------------------------------------------------------- timing

void TsISPBus::InitTiming() {
  int64_t f = ActiveClock().Frequency();
  if (f != 0) {
    TickPeriod_ = (1.0 / static_cast<double>(f)) * 1'000'000'000.0;
  } else {
    TickPeriod_ = 270.0;
  }
}

void TsISPBus::WaitMicroseconds(int64_t n) {
  // Inside a batch a wait is pin states held. A wait the user may cancel is waited on the
  // host between two batches, and no batch grows past such a wait's length, so that every
  // buffer comes back in time and a Cancel is heard.
  if (Batching_) {
    if (n > kCancellableWaitUs) {
      OutsideBatch([&] { WaitMicroseconds(n); });
      return;
    }
    if (BatchIsLong()) OutsideBatch({});
    if (Batching_) Batch_->HoldBatch(n);
    return;
  }
  // With the adapter gone, or the frame cut short by a Cancel, there is nothing to wait for.
  if (LinkLost() || FrameCut_) return;
  if (CancelHeard_ && AskCancel()) return;
  // Short waits are not asked about one by one; a clock made of many of them is.
  if (n <= kCancellableWaitUs && InFrame_ && CancelQuery) {
    ShortWaitsUs_ += std::max<int64_t>(n, 0);
    if (ShortWaitsUs_ >= kCancellableWaitUs && AskCancel()) return;
  }
  Clock& clock = ActiveClock();
  int64_t start = clock.Count();
  // 64-bit ticks: a nanosecond counter passes 2^31 after about two seconds.
  auto ticksFor = [this](int64_t us) {
    const double ticks = (1.0 / TickPeriod_) * 1000.0 * static_cast<double>(us);
    return static_cast<int64_t>(RoundHalfEven(std::clamp(ticks, -4.0e18, 4.0e18)));
  };
  const int64_t limit = ticksFor(n);
  const bool cancellable = n > kCancellableWaitUs && CancelQuery;
  if (cancellable && AskCancel()) return;
  const int64_t queryEvery = ticksFor(kCancelQueryUs);
  if (WaitsMaySleep() && n * 1000 >= kSleepingWaitNs) {
    // Several targets share the processors: the most of a long wait is slept, its end
    // busy waited as always. A wait the user may cancel sleeps in steps of the query.
    for (;;) {
      const double leftNs = static_cast<double>(limit - (clock.Count() - start)) * TickPeriod_;
      if (leftNs <= 2.0 * kSleepMarginNs) break;
      int64_t nap = static_cast<int64_t>(leftNs) - kSleepMarginNs;
      if (cancellable) nap = std::min<int64_t>(nap, kCancelQueryUs * 1000);
      clock.Sleep(nap);
      if (cancellable && AskCancel()) return;
      if (LinkLost()) return;
    }
  }
  int64_t lastQuery = start;
  int64_t last = start;
  int same = 0;
  for (;;) {
    int64_t now = clock.Count();
    if (now - start > limit) return;
    if (cancellable && now - lastQuery >= queryEvery) {
      if (AskCancel()) return;
      lastQuery = now;
    }
    if (now == last) {
      if (++same >= kStuckReadings) return;
    } else {
      last = now;
      same = 0;
    }
  }
}

void TsISPBus::StateDelay(int32_t n) {
  if (n <= 1) {
    ShortDelay();
  } else {
    WaitMicroseconds(n);
  }
}

void TsISPBus::WaitMilliseconds(int32_t n) {
  if (n >= 1) {
    WaitMicroseconds(static_cast<int64_t>(n) * 1000);
  } else {
    StateDelay(10);
  }
}

void TsISPBus::ShortDelay() {
  if (Batching_) return;  // shorter than any pin state
  for (int32_t i = 0; i < ShortStateDelay_; ++i) EmptyCall();
  for (int32_t i = 0; i < ShortStateDelay_; ++i) EmptyCall();
}

// 64 clock pulses with the present SCKPulseDiff; the measured half-period in
// microseconds, rounded halves to even.
long double TsISPBus::MeasureHalfPeriod() {
  SetSCK(false);
  AssertReset();
  Clock& clock = ActiveClock();
  const int64_t start = clock.Count();
  {
    // On an adapter that streams its pins this measures the stream, its USB round trip included.
    TFrame frame(*this);
    for (int i = 0; i < 64; ++i) {
      SetMOSI(false);
      SetSCK(true);
      StateDelay(SCKPulseDiff_);
      SetSCK(false);
      StateDelay(SCKPulseDiff_);
    }
  }
  const int64_t end = clock.Count();
  ReleaseReset();
  return RoundHalfEven((static_cast<long double>(end - start) / (1000.0L / TickPeriod_)) / 128.0L);
}

void TsISPBus::Calibrate() {
  if (!Opened_) Open();
  if (ProgEnable()) {
    SCKPulseDiff_ = 0;
    const long double diff = static_cast<long double>(SCKPulse_) - MeasureHalfPeriod();
    SCKPulseDiff_ = diff < 0 ? 0 : static_cast<int32_t>(std::min<long double>(diff, INT32_MAX));
  }
  ResetTarget();
}

bool TsISPBus::CheckSCKPulse() {
  if (!Opened_) Open();
  bool reached = false;
  if (ProgEnable()) reached = MeasureHalfPeriod() >= static_cast<long double>(SCKPulse_);
  ResetTarget();
  return reached;
}

// ---------------------------------------------------------------- transfer

void TsISPBus::SendByte(uint8_t b, bool next) {
  if (InFrame_ && OnFrame) Slots_.push_back({true, b});
  if (CanFold()) {
    // A frame's first bit needs a MOSI change of its own unless the slot before set it.
    const bool first = (b & 0x80) != 0;
    if (!MosiIs(first)) SetMOSI(first);
    for (int pos = 7; pos >= 0; --pos) {
      const bool bit = ((b >> pos) & 1) != 0;
      const bool following = pos > 0 ? ((b >> (pos - 1)) & 1) != 0 : next;
      SetSCK(true);
      StateDelay(SCKPulseDiff_);
      if (following != bit) {
        FallWithMOSI(following);
      } else {
        SetSCK(false);
      }
      StateDelay(SCKPulseDiff_);
    }
    return;
  }
  bool previous = false;
  bool bit = false;
  for (int pos = 1; pos <= 8; ++pos) {
    bit = (b & 0x80) != 0;
    if (pos == 1 || bit != previous) SetMOSI(bit);
    SetSCK(true);
    StateDelay(SCKPulseDiff_);
    b = static_cast<uint8_t>(b << 1);
    previous = bit;
    SetSCK(false);
    StateDelay(SCKPulseDiff_);
  }
  if (bit) SetMOSI(false);
}

uint8_t TsISPBus::ReceiveByte(bool next) {
  // MOSI stays as it is (low) for the whole slot; with folding the last falling edge
  // may set the first bit of the byte sent next.
  const bool prime = next && CanFold();
  uint8_t result = 0;
  for (int i = 0; i < 8; ++i) {
    SetSCK(true);
    StateDelay(SCKPulseDiff_);
    result = static_cast<uint8_t>(result << 1);
    if (GetMISO()) result |= 1;
    if (prime && i == 7) {
      FallWithMOSI(true);
    } else {
      SetSCK(false);
    }
    StateDelay(SCKPulseDiff_);
  }
  if (InFrame_) Received_.push_back(result);
  if (InFrame_ && OnFrame) Slots_.push_back({false, result});
  return result;
}

void TsISPBus::SendBytes(const uint8_t* bytes, size_t count, bool next) {
  for (size_t i = 0; i < count; ++i) SendByte(bytes[i], i + 1 < count ? (bytes[i + 1] & 0x80) != 0 : next);
}

void TsISPBus::SendBytes(std::initializer_list<uint8_t> bytes, bool next) {
  SendBytes(bytes.begin(), bytes.size(), next);
}

// ---------------------------------------------------------------- frames

bool TsISPBus::LinkLost() const { return Opened_ && Batch_ && Batch_->Lost(); }

std::string TsISPBus::LinkLostText() const {
  if (!LinkLost()) return "";
  return Port_ + ": " + Handle_->LastErrorText();
}

TsISPBus::TFrame::TFrame(TsISPBus& bus) : Bus_(bus) {
  Bus_.InFrame_ = true;
  Bus_.FrameCut_ = false;
  // Cancelled before: the frame is not begun (AskCancel cuts it).
  if (Bus_.CancelHeard_) Bus_.AskCancel();
  Bus_.Received_.clear();
  Bus_.Slots_.clear();
  Bus_.MisoSamples_.clear();
  Bus_.MisoBits_.clear();
  Bus_.PendingRecords_.clear();
  Bus_.StartBatch();
}

TsISPBus::TFrame::~TFrame() {
  if (!Ended_) End();
}

bool TsISPBus::TFrame::End() {
  if (Ended_) return Ok_;
  Ended_ = true;
  Bus_.InFrame_ = false;
  bool ok = true;
  if (Bus_.Batching_) {
    Bus_.Batching_ = false;
    ok = Bus_.SendBatch();
    // Each byte received is the eight MISO samples taken while it was clocked in.
    for (size_t j = 0; j < Bus_.Received_.size(); ++j) {
      uint8_t value = 0;
      for (size_t b = 8 * j; b < 8 * j + 8 && b < Bus_.MisoBits_.size(); ++b) {
        value = static_cast<uint8_t>(value << 1 | (Bus_.MisoBits_[b] ? 1 : 0));
      }
      Bus_.Received_[j] = value;
    }
  }
  // A frame cut short by a Cancel received nothing.
  const bool cut = Bus_.FrameCut_;
  Bus_.FrameCut_ = false;
  Ok_ = ok && !cut && !Bus_.LinkLost();
  // The chip holds part of an instruction: released, it starts its serial interface afresh,
  // and the next action enters programming mode from a RESET edge instead of sending its
  // frames out of step (a read one bit off can be a write).
  if (cut && !Bus_.LinkLost()) Bus_.ReleaseReset();
  if (Bus_.OnFrame && !Bus_.Slots_.empty()) {
    // Inside a batch the bytes received are known only now.
    size_t next = 0;
    for (TFrameSlot& slot : Bus_.Slots_)
      if (!slot.Sent) slot.Byte = next < Bus_.Received_.size() ? Bus_.Received_[next++] : 0xFF;
    Bus_.OnFrame(Bus_.Slots_);
  }
  return Ok_;
}

bool TsISPBus::AskCancel() {
  ShortWaitsUs_ = 0;
  CancelHeard_ = CancelQuery && CancelQuery();
  if (CancelHeard_ && InFrame_) FrameCut_ = true;
  return CancelHeard_;
}

uint8_t TsISPBus::TFrame::In(size_t i) const { return i < Bus_.Received_.size() ? Bus_.Received_[i] : 0xFF; }

bool TsISPBus::SendBatch() {
  LineBatching& batch = *Batch_;
  const bool ok = batch.EndBatch();
  // The adapter's lines dropped with it.
  if (!ok) LeaveProgMode();
  auto sampled = [&](size_t k) { return StatusBit(MISOPin_, batch.SampleStatus(k)) != Inverted(MISOState_); };
  for (size_t k : MisoSamples_) {
    MisoBits_.push_back(sampled(k));
    if (StatusSink_) StatusSink_->push_back(batch.SampleStatus(k));
  }
  if (SignalRecorder* rec = ActiveRecorder(); rec && ok) {
    const int64_t start = batch.BatchStartNs();
    const int64_t state = batch.StateNs();
    for (const TPendingRecord& r : PendingRecords_) {
      const int64_t t = start + static_cast<int64_t>(r.State) * state;
      if (r.Sample >= 0) {
        rec->SampleAt(r.Signal, sampled(static_cast<size_t>(r.Sample)), t);
      } else {
        rec->LevelAt(r.Signal, r.Level, t);
      }
    }
  }
  MisoSamples_.clear();
  PendingRecords_.clear();
  return ok;
}

bool TsISPBus::BatchIsLong() const {
  return static_cast<int64_t>(Batch_->QueuedStates()) * Batch_->StateNs() >= kCancellableWaitUs * 1000;
}

void TsISPBus::StartBatch() {
  Batching_ = Opened_ && Batch_ && !Batch_->Lost() && !FrameCut_;
  if (!Batching_) return;
  // A pin state is a wait that no Cancel ends: none is longer than one the user may cancel.
  Batch_->SetStatePeriodUs(static_cast<int32_t>(std::min<int64_t>(SCKPulse_, kCancellableWaitUs)));
  Batch_->BeginBatch();
}

void TsISPBus::OutsideBatch(const std::function<void()>& work) {
  Batching_ = false;
  if (!SendBatch()) return;
  // The host may have closed the port or opened another one meanwhile (it works while
  // the bus asks it about a Cancel): the rest of the frame goes to the port open now.
  // A batch as long as a wait the user may cancel is asked about as that wait is.
  if (work) {
    work();
  } else {
    AskCancel();
  }
  StartBatch();
}

void TsISPBus::ResetTarget() {
  if (!Opened_) Open();
  Step(Format("reset: RESET for %d ms, then the target runs", ResetTime_));
  ReleaseReset();
  AssertReset();
  WaitMilliseconds(ResetTime_);
  ReleaseReset();
}

bool TsISPBus::ProgEnable() {
  SetMOSI(false);
  SetSCK(false);
  AssertReset();
  WaitMilliseconds(50);
  const uint32_t t = Row().ProgEnableCmd;
  // A chip that took an enable whose echo the bus did not see (MISO on the wrong line or
  // of the wrong polarity) is in programming mode: an enable sent to it one bit out of step
  // would be another instruction, a write even. So every retry starts from a RESET edge,
  // where the chip listens for an enable and nothing else, and attempt k gives k clock
  // pulses before its frame: a chip that misses the first clocks after RESET (k of them)
  // gets the enable in step.
  bool leftUntold = false;
  int attempts = 0;
  uint8_t r = 0;
  for (;;) {
    {
      TFrame frame(*this);
      for (int i = 0; i < attempts; ++i) {
        SetSCK(true);
        StateDelay(2);
        SetSCK(false);
        StateDelay(2);
      }
      SendBytes({Byte3(t), Byte2(t)});
      ReceiveByte((Byte0(t) & 0x80) != 0);
      SendByte(Byte0(t));
      if (!frame.End()) break;
      r = frame.In(0);
    }
    ++attempts;
    if (r == Byte2(t) || attempts == kEnableAttempts) break;
    // Each retry costs a RESET pulse and its wait: the user may stop the search between two.
    if (AskCancel()) break;
    // The pulse takes a chip out of programming mode, and this call puts it back in or
    // tells at its end that it is out: a caller that held the mode sees no change between.
    if (ProgMode_) {
      ProgMode_ = false;
      leftUntold = true;
    }
    SetMOSI(false);  // SCK is low after every frame
    SetResetLine(false);
    WaitMilliseconds(1);
    SetResetLine(true);
    WaitMilliseconds(kRetryResetWaitMs);
  }
  WaitMilliseconds(1);
  LastProgEnableOk_ = r == Byte2(t) && !LinkLost();
  if (OnStep)
    Step(LastProgEnableOk_ ? Format("programming enable: answered (attempt %d)", attempts)
                           : Format("programming enable: no answer after %d attempts (echo %.2x, not %.2x)",
                                         attempts, static_cast<unsigned>(r), static_cast<unsigned>(Byte2(t))));
  if (LastProgEnableOk_) {
    ProgMode_ = true;
  } else if (leftUntold) {
    if (OnProgModeLeft) OnProgModeLeft(this);
  } else {
    LeaveProgMode();
  }
  return LastProgEnableOk_;
}

void TsISPBus::LeaveProgMode() {
  if (!ProgMode_) return;
  ProgMode_ = false;
  if (OnProgModeLeft) OnProgModeLeft(this);
}

bool TsISPBus::ProbeEnable() {
  if (!Opened_) return false;
  ReleaseReset();
  WaitMilliseconds(1);
  SetMOSI(false);
  SetSCK(false);
  AssertReset();
  WaitMilliseconds(50);
  const uint32_t t = Row().ProgEnableCmd;
  TFrame frame(*this);
  SendBytes({Byte3(t), Byte2(t)});
  ReceiveByte((Byte0(t) & 0x80) != 0);
  SendByte(Byte0(t));
  if (!frame.End()) return false;
  return frame.In(0) == Byte2(t);
}

// ---------------------------------------------------------------- instructions

void TsISPBus::EraseChip() {
  const uint32_t t = Row().ChipEraseCmd;
  Step("chip erase");
  {
    TFrame frame(*this);
    SendBytes({Byte3(t), Byte2(t), Byte1(t), Byte0(t)});
  }
  WaitMilliseconds(100);
}

int32_t TsISPBus::ReadSignature() {
  ProgEnable();
  if (Device_ != 9) return -1;
  const uint32_t t = Row().ReadSignatureCmd;
  int errors = 0;
  uint32_t sig = 0xFFFFFFFF;
  const uint8_t addresses[3] = {Byte2(t), Byte1(t), Byte0(t)};
  for (int i = 0; i < 3; ++i) {
    TFrame frame(*this);
    SendByte(Byte3(t));
    ReceiveByte((addresses[i] & 0x80) != 0);
    SendByte(addresses[i]);
    ReceiveByte();
    if (!frame.End()) return -1;
    if (frame.In(0) != Byte3(t)) ++errors;
    const uint8_t d = frame.In(1);
    if (i < 2) {
      sig = (sig << 8) + d;
    } else if (d != 0xFF) {
      ++errors;
    }
  }
  if (errors != 0) {
    Step("read signature: no answer");
    return -1;
  }
  if (OnStep) Step(Format("read signature: %.4x", static_cast<unsigned>(sig & 0xFFFF)));
  return static_cast<int32_t>(sig);
}

uint16_t TsISPBus::ReadMemByte(uint32_t address) {
  if (Device_ != 9) return 0xFFFF;
  return ReadByteFrame({Byte3(Row().ReadMemByteCmd), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
}

uint16_t TsISPBus::ReadDataByte(uint32_t address) {
  if (Device_ != 9) return 0xFFFF;
  return ReadByteFrame({Byte3(Row().ReadDataByteCmd), static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
}

bool TsISPBus::ReadPages(uint32_t pageSize, uint32_t cmd, uint8_t mask, int page, int count, TPageBuffer* buffers) {
  if (pageSize == 0 || pageSize > TPageBuffer{}.size() || count <= 0) return false;
  if (Device_ != 9) return false;
  // The cells past the page stay as they are.
  for (int k = 0; k < count; ++k) std::fill_n(buffers[k].begin(), pageSize, uint16_t{0xFFFF});
  if (OnStep) {
    const char* memory = cmd == Row().ReadDataPageCmd ? "data" : "program";
    Step(count == 1 ? Format("read %s page %d", memory, page) : Format("read %s pages %d to %d", memory, page, page + count - 1));
  }
  TFrame frame(*this);
  for (int k = 0; k < count; ++k) {
    const uint16_t a = static_cast<uint16_t>(pageSize * static_cast<uint32_t>(page + k));
    SendBytes({Byte3(cmd), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a & mask)});
    for (uint32_t i = 0; i < pageSize; ++i) ReceiveByte();
  }
  if (!frame.End()) return false;
  for (int k = 0; k < count; ++k) {
    for (uint32_t i = 0; i < pageSize; ++i)
      buffers[k][i] = static_cast<uint16_t>(0xFF00 | frame.In(static_cast<size_t>(k) * pageSize + i));
  }
  return true;
}

bool TsISPBus::ReadMemPage(int page, TPageBuffer& buffer) { return ReadMemPages(page, 1, &buffer); }

bool TsISPBus::ReadDataPage(int page, TPageBuffer& buffer) { return ReadDataPages(page, 1, &buffer); }

bool TsISPBus::ReadMemPages(int page, int count, TPageBuffer* buffers) {
  return ReadPages(Row().ProgPageSize, Row().ReadMemPageCmd, 0xC0, page, count, buffers);
}

bool TsISPBus::ReadDataPages(int page, int count, TPageBuffer* buffers) {
  return ReadPages(Row().DataPageSize, Row().ReadDataPageCmd, 0xE0, page, count, buffers);
}

bool TsISPBus::BatchesLines() const { return Opened_ && Batch_ && !Batch_->Lost(); }

// An instruction that sends `out` and receives one byte; 0xFFFF when the adapter was lost.
uint16_t TsISPBus::ReadByteFrame(std::initializer_list<uint8_t> out) {
  TFrame frame(*this);
  SendBytes(out);
  ReceiveByte();
  return frame.End() ? frame.In(0) : 0xFFFF;
}

bool TsISPBus::WritePageAndPoll(TPolledMemory memory, std::array<uint8_t, 3> head, const TPageBuffer& data,
                                uint32_t count, int32_t settleMs, std::array<uint8_t, 3> poll, uint8_t expected) {
  // At most 31 polls, a match counting within the first 30.
  constexpr int kMostPolls = 31;
  constexpr int kCountedPolls = 30;
  std::array<uint8_t, 3 + std::tuple_size_v<TPageBuffer>> bytes{head[0], head[1], head[2]};
  count = std::min<uint32_t>(count, static_cast<uint32_t>(data.size()));
  for (uint32_t i = 0; i < count; ++i) bytes[3 + i] = static_cast<uint8_t>(data[i]);
  int& learned = BatchedPolls_[memory];
  int n = 0;
  uint8_t value = 0;
  {
    TFrame frame(*this);
    SendBytes(bytes.data(), 3 + count);
    // On a port that batches its lines the first polls go out in the page's buffer, the
    // waits before them held as pin states: as many as the last page of this memory took.
    const int batched = Batching_ ? learned : 0;
    if (batched > 0 && settleMs > 0) WaitMilliseconds(settleMs);
    for (int k = 0; k < batched; ++k) {
      WaitMilliseconds(1);
      SendBytes(poll.data(), poll.size());
      ReceiveByte();
    }
    if (!frame.End()) return false;
    for (int k = 0; k < batched && value != expected; ++k) {
      ++n;
      value = frame.In(static_cast<size_t>(k));
    }
    if (batched == 0 && settleMs > 0) WaitMilliseconds(settleMs);
  }
  // Then, or on any other port from the first, one poll a frame.
  while ((n == 0 || value != expected) && n < kMostPolls) {
    WaitMilliseconds(1);
    ++n;
    value = static_cast<uint8_t>(ReadByteFrame({poll[0], poll[1], poll[2]}));
    if (LinkLost()) return false;
  }
  const bool ok = value == expected && n <= kCountedPolls;
  if (ok) learned = n;
  if (OnStep) {
    static const char* const kMemory[] = {"program", "data", "user signature"};
    Step(ok ? Format("write %s page at %.4x: read back after %d polls", kMemory[memory], (head[1] << 8) | head[2], n)
            : Format("write %s page at %.4x: not read back in %d polls", kMemory[memory], (head[1] << 8) | head[2], n));
  }
  return ok;
}

bool TsISPBus::WriteMemPage(int page, const TPageBuffer& buffer) {
  const uint32_t p = Row().ProgPageSize;
  if (p == 0 || p > buffer.size()) return false;
  if (IsBlankPage(buffer, static_cast<uint8_t>(p))) return true;
  if (Device_ != 9) return false;
  const uint16_t a = static_cast<uint16_t>(p * static_cast<uint32_t>(page));
  const uint32_t pollAddress = static_cast<uint32_t>(a) + p - 1;
  return WritePageAndPoll(kPollProgram,
                          {Byte3(Row().WriteMemPageCmd), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a & 0xC0)},
                          buffer, p, 0,
                          {Byte3(Row().ReadMemByteCmd), static_cast<uint8_t>(pollAddress >> 8),
                           static_cast<uint8_t>(pollAddress)},
                          static_cast<uint8_t>(buffer[p - 1]));
}

bool TsISPBus::WriteDataPage(int page, const TPageBuffer& buffer) {
  const uint32_t p = Row().DataPageSize;
  if (p == 0 || p > buffer.size()) return false;
  if (IsBlankPage(buffer, static_cast<uint8_t>(p))) return true;
  if (Device_ != 9) return false;
  const uint16_t a = static_cast<uint16_t>(p * static_cast<uint32_t>(page));
  DebugOutput(FormatLower("%.4x", static_cast<unsigned>(a)));
  return WritePageAndPoll(kPollData,
                          {Byte3(Row().WriteDataPageCmd), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a & 0xE0)},
                          buffer, p, 0,
                          {Byte3(Row().ReadDataByteCmd), static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)},
                          static_cast<uint8_t>(buffer[0]));
}

uint8_t TsISPBus::ReadUserSigByte(uint32_t address) {
  if (Device_ != 9) return 0xFF;
  const uint32_t t = Row().ReadUserSigByteCmd;
  return static_cast<uint8_t>(ReadByteFrame({Byte3(t), Byte2(t), static_cast<uint8_t>(address & Byte1(t))}));
}

bool TsISPBus::ReadUserPage(int /*page*/, TPageBuffer& buffer) {
  const uint32_t p = Row().UserPageSize;
  if (p == 0 || p > buffer.size()) return false;
  if (Device_ != 9) return false;
  const uint32_t t = Row().ReadUserPageCmd;
  TFrame frame(*this);
  SendBytes({Byte3(t), Byte2(t), Byte1(t)});
  for (uint32_t i = 0; i < p; ++i) ReceiveByte();
  if (!frame.End()) return false;
  for (uint32_t i = 0; i < p; ++i) buffer[i] = static_cast<uint16_t>((buffer[i] & 0xFF00) | frame.In(i));
  return true;
}

bool TsISPBus::WriteUserPage(int /*page*/, const TPageBuffer& buffer) {
  const uint32_t p = Row().UserPageSize;
  if (p == 0 || p > buffer.size()) return false;
  if (Device_ != 9) return false;
  const uint32_t t = Row().WriteUserPageCmd;
  const uint32_t r = Row().ReadUserSigByteCmd;
  return WritePageAndPoll(kPollUser, {Byte3(t), Byte2(t), Byte1(t)}, buffer, p, 8,
                          {Byte3(r), Byte2(r), static_cast<uint8_t>(0 & Byte1(r))}, static_cast<uint8_t>(buffer[0]));
}

uint16_t TsISPBus::ReadConfig(uint32_t t) {
  if (Device_ != 9) return 0xFFFF;
  const uint16_t value = ReadByteFrame({Byte3(t), Byte2(t), Byte1(t)});
  const uint16_t masked = value == 0xFFFF ? value : static_cast<uint16_t>(value & Byte0(t));
  if (OnStep) {
    const char* what = t == Row().ReadUserFusesCmd ? "fuses" : "lock bits";
    Step(value == 0xFFFF ? Format("read %s: adapter lost", what)
                         : Format("read %s: %.2x", what, static_cast<unsigned>(masked)));
  }
  return masked;
}

// The second byte of a fuse or lock-bit write is the instruction's fixed bits
// (0001 for the fuses, 11100 for the lock bits) followed by the selection, whose width
// is the mask of the matching read. Sending the selection alone would give a byte the
// chip cannot tell from the other write, and nothing would be written.
bool TsISPBus::WriteConfig(uint32_t t, uint32_t readCmd, uint16_t value) {
  if (Device_ != 9) return false;
  const uint8_t selection = Byte0(readCmd);
  const uint8_t second = static_cast<uint8_t>((Byte2(t) & ~selection) | (value & Byte2(t) & selection));
  if (OnStep)
    Step(Format("write %s: %.2x", t == Row().WriteUserFusesCmd ? "fuses" : "lock bits", static_cast<unsigned>(value)));
  TFrame frame(*this);
  SendBytes({Byte3(t), second, Byte1(t), Byte0(t)});
  return frame.End();
}

uint16_t TsISPBus::ReadUserFuses() { return ReadConfig(Row().ReadUserFusesCmd); }
bool TsISPBus::WriteUserFuses(uint16_t value) { return WriteConfig(Row().WriteUserFusesCmd, Row().ReadUserFusesCmd, value); }
uint16_t TsISPBus::ReadLockBits() { return ReadConfig(Row().ReadLockBitsCmd); }
bool TsISPBus::WriteLockBits(uint16_t value) { return WriteConfig(Row().WriteLockBitsCmd, Row().ReadLockBitsCmd, value); }

bool TsISPBus::IsBlankPage(const TPageBuffer& buffer, uint8_t count) const {
  if (!CleverWrite_) return false;
  for (size_t i = 0; i < count && i < buffer.size(); ++i) {
    if (Device_ == 9) {
      if ((buffer[i] & 0xFF) != 0xFF) return false;
    } else if (buffer[i] != 0xFFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace pinwright
