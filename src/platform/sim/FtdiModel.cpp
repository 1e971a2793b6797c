#include "FtdiModel.h"

#include <algorithm>
#include <utility>

#include "Clock.h"
#include "SimulatedChips.h"
#include "SimWiring.h"
#include "SimulatedTarget.h"

namespace pinwright {

namespace {

// Lets time pass on the active clock up to `until` (nanoseconds), as the bus waits; a
// clock that does not move ends the wait. With several targets on the processors a USB
// frame is slept, as the system's driver waits for it.
void PassTime(int64_t until) { WaitUntilNanoseconds(ActiveClock(), until); }

}  // namespace

FtdiModel::FtdiModel(std::shared_ptr<SimulatedTarget> target) : Target_(std::move(target)) {}

bool FtdiModel::Fail(PortError kind, std::string text) {
  OpenError_ = kind;
  ErrorText_ = std::move(text);
  return false;
}

bool FtdiModel::Open(const std::string& /*serial*/, int index) {
  if (Absent_ || Unplugged_ || index > 0) return Fail(PortError::NoSuchPort, "no such adapter");
  if (Open_) return Fail(PortError::InUse, "in use by another program");
  if (AccessDenied_) {
    const FtdiOpenRefusal why = FtdiOpenFailure(usberror::Access);
    return Fail(why.Kind, why.Text);
  }
  if (HangsAtOpen_) {
    // The reset, then the rate: neither is answered.
    PassTime(ActiveClock().Nanoseconds() + 2 * static_cast<int64_t>(UsbTimeoutMs_) * 1'000'000);
    const FtdiOpenRefusal why = FtdiOpenFailure(usberror::Timeout);
    return Fail(why.Kind, why.Text);
  }
  // A file that is no simulated chip is the user's: no chip comes up over it.
  if (!Target_->Ready()) return Fail(PortError::Other, Target_->LoadProblem());
  // The same cable as behind "SIM".
  SimWiring wiring;
  std::string why;
  if (!SimWiringFromEnvironment(wiring, why)) return Fail(PortError::Other, why);
  if (Target_->Wiring() != wiring) Target_->SetWiring(wiring);
  Open_ = true;
  Outputs_ = 0;
  Pending_.clear();
  OpenError_ = PortError::None;
  ErrorText_.clear();
  return true;
}

void FtdiModel::Close() {
  if (!Open_) return;
  Open_ = false;
  Pending_.clear();
  // Out of bit-bang mode the pins are a serial port's again: lines off, no break.
  Outputs_ = 0;
  if (!Unplugged_) {
    Target_->ReleaseLines();
    Target_->SaveIfChanged();
  }
}

void FtdiModel::SaveState() {
  if (Open_ && !Unplugged_) Target_->SaveIfChanged();
}

bool FtdiModel::SetBitMode(uint8_t outputs) {
  if (!Open_ || Unplugged_) return Fail(PortError::Other, "USB device unavailable");
  Outputs_ = outputs;
  return true;
}

bool FtdiModel::SetBaudRate(int baud) {
  if (!Open_ || Unplugged_) return Fail(PortError::Other, "USB device unavailable");
  if (baud <= 0) return Fail(PortError::Other, "clock rate cannot be set");
  Baud_ = baud;
  return true;
}

int64_t FtdiModel::StateNs() const { return 1'000'000'000LL / (static_cast<int64_t>(Baud_) * kFtdiStatesPerBaud); }

void FtdiModel::Unplug() {
  if (Unplugged_) return;
  Unplugged_ = true;
  UnpluggedAt_ = ActiveClock().Nanoseconds();
  Pending_.clear();
  // No power on the adapter: its lines drop.
  Target_->ReleaseLines();
}

void FtdiModel::PlugIn() {
  Unplugged_ = false;
  UnplugAfter_ = -1;
  UnplugAfterStates_ = -1;
  Open_ = false;
}

bool FtdiModel::Transfer() {
  if (Unplugged_) return false;
  if (UnplugAfter_ == 0) {
    Unplug();
    return false;
  }
  if (UnplugAfter_ > 0) --UnplugAfter_;
  if (SilentAfter_ == 0) Silent_ = true;
  if (SilentAfter_ >= 0) --SilentAfter_;
  return true;
}

bool FtdiModel::Write(const uint8_t* states, size_t n) {
  if (!Open_ || !Transfer()) return Fail(PortError::Other, FtdiTransferFailure(usberror::NoDevice, "USB transfer failed"));
  ++Count_.Writes;
  Count_.StatesWritten += n;
  if (Count_.WriteSizes.size() < kKeptWriteSizes) Count_.WriteSizes.push_back(n);
  Pending_.insert(Pending_.end(), states, states + n);
  return true;
}

uint8_t FtdiModel::PinsNow() {
  const uint32_t status = Target_->ModemStatus();
  // Undriven pins read high; an input line that is on is a low pin.
  uint8_t in = 0xFF;
  if (status & MS_CTS_ON) in &= static_cast<uint8_t>(~ftdipin::CTS);
  if (status & MS_DSR_ON) in &= static_cast<uint8_t>(~ftdipin::DSR);
  if (status & MS_RING_ON) in &= static_cast<uint8_t>(~ftdipin::RI);
  if (status & MS_RLSD_ON) in &= static_cast<uint8_t>(~ftdipin::DCD);
  return static_cast<uint8_t>((Pins_ & Outputs_) | (in & ~Outputs_));
}

void FtdiModel::Apply(uint8_t state) {
  const uint8_t was = Pins_;
  Pins_ = state;
  auto low = [&](uint8_t pin) { return (Outputs_ & pin) && !(state & pin); };
  auto changed = [&](uint8_t pin) { return (Outputs_ & pin) && ((was ^ state) & pin); };
  // RESET first, data before clock: what the pins do together the target takes in this order.
  if (changed(ftdipin::TXD)) Target_->SetBreak(low(ftdipin::TXD));
  if (changed(ftdipin::DTR)) Target_->SetDTR(low(ftdipin::DTR));
  if (changed(ftdipin::RTS)) Target_->SetRTS(low(ftdipin::RTS));
}

bool FtdiModel::Read(uint8_t* samples, size_t n) {
  if (!Open_ || !Transfer()) return Fail(PortError::Other, FtdiTransferFailure(usberror::NoDevice, "USB transfer failed"));
  ++Count_.Reads;
  Clock& clock = ActiveClock();
  if (Silent_ || Outputs_ == 0) {
    PassTime(clock.Nanoseconds() + kReadTimeoutNs);
    return Fail(PortError::Other, FtdiTransferFailure(usberror::Timeout, "USB read failed"));
  }
  // The round trip's wait, then the states at the pins' pace, each sampled before it applies.
  PassTime(clock.Nanoseconds() + TransferCostNs_);
  const int64_t start = clock.Nanoseconds();
  const int64_t period = StateNs();
  const size_t count = std::min(n, Pending_.size());
  for (size_t i = 0; i < count; ++i) {
    if (UnplugAfterStates_ == 0) {
      Unplug();
      return Fail(PortError::Other, FtdiTransferFailure(usberror::NoDevice, "USB transfer failed"));
    }
    if (UnplugAfterStates_ > 0) --UnplugAfterStates_;
    samples[i] = PinsNow();
    Apply(Pending_[i]);
    PassTime(start + static_cast<int64_t>(i + 1) * period);
  }
  Pending_.erase(Pending_.begin(), Pending_.begin() + static_cast<std::ptrdiff_t>(count));
  Count_.SamplesRead += count;
  if (count < n) {
    // More samples asked for than states written: the chip never sends them.
    PassTime(clock.Nanoseconds() + kReadTimeoutNs);
    return Fail(PortError::Other, FtdiTransferFailure(usberror::Timeout, "USB read failed"));
  }
  return true;
}

void FtdiModel::Reset() {
  Close();
  Unplugged_ = false;
  UnplugAfter_ = -1;
  UnplugAfterStates_ = -1;
  Silent_ = false;
  SilentAfter_ = -1;
  Absent_ = false;
  HangsAtOpen_ = false;
  AccessDenied_ = false;
  UsbTimeoutMs_ = kLibftdiDefaultTimeoutMs;
  TransferCostNs_ = kDefaultTransferCostNs;
  Pins_ = 0xFF;
  Baud_ = 9600;
  OpenError_ = PortError::None;
  ErrorText_.clear();
  Count_ = Counters{};
}

// --- the shared model ------------------------------------------------------------------

std::shared_ptr<FtdiModel> SharedFtdiModel() {
  static std::shared_ptr<FtdiModel> model = std::make_shared<FtdiModel>(SharedSimulatedTarget());
  return model;
}

namespace {
// Each port gets its own link object; they all reach the one model, as several handles
// would reach one adapter (the model refuses a second open).
class SharedModelLink final : public FtdiLink {
 public:
  explicit SharedModelLink(int chip) : Model_(SimulatedFtdiModel(chip)) {}
  ~SharedModelLink() override { Close(); }
  void SetUsbTimeoutMs(int ms) override { Model_->SetUsbTimeoutMs(ms); }
  bool Open(const std::string& serial, int index) override {
    Mine_ = Model_->Open(serial, index);
    return Mine_;
  }
  void Close() override {
    if (Mine_) Model_->Close();
    Mine_ = false;
  }
  bool SetBitMode(uint8_t outputs) override { return Mine_ && Model_->SetBitMode(outputs); }
  bool SetBaudRate(int baud) override { return Mine_ && Model_->SetBaudRate(baud); }
  bool Write(const uint8_t* states, size_t n) override { return Mine_ && Model_->Write(states, n); }
  bool Read(uint8_t* samples, size_t n) override { return Mine_ && Model_->Read(samples, n); }
  void SaveState() override {
    if (Mine_) Model_->SaveState();
  }
  PortError OpenError() const override { return Model_->OpenError(); }
  std::string ErrorText() const override { return Model_->ErrorText(); }

 private:
  std::shared_ptr<FtdiModel> Model_;
  bool Mine_ = false;
};
}  // namespace

std::unique_ptr<FtdiLink> CreateFtdiModelLink(int chip) { return std::make_unique<SharedModelLink>(chip); }

}  // namespace pinwright
