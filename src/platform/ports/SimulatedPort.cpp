#include "SimulatedPort.h"

#include "Clock.h"
#include "SignalRecorder.h"
#include "SimulatedChips.h"
#include "SimWiring.h"
#include "SimulatedTarget.h"

namespace pinwright {

namespace {

class SimulatedPort final : public ControlLinePort {
 public:
  explicit SimulatedPort(std::string name) : Name_(std::move(name)) {}
  ~SimulatedPort() override { Close(); }

  // The cable is read at every opening, so that a malformed PINWRIGHT_SIM_WIRING fails
  // the opening with its reason instead of leaving a cable nobody asked for.
  bool Open() override {
    SimWiring wiring;
    if (!SimWiringFromEnvironment(wiring, Error_)) return false;
    if (!Target_) {
      auto target = SimulatedChip(SimulatedChipNumber(Name_));
      // A file that is no simulated chip is the user's: no chip comes up over it.
      if (!target->Ready()) {
        Error_ = target->LoadProblem();
        return false;
      }
      Target_ = std::move(target);
    }
    Error_.clear();
    if (Target_->Wiring() != wiring) Target_->SetWiring(wiring);
    return true;
  }
  bool IsOpen() const override { return Target_ != nullptr; }
  void Close() override {
    if (!Target_) return;
    // Closing the device drops the adapter's lines, as the serial driver does.
    Target_->ReleaseLines();
    Target_->SaveIfChanged();
    Target_.reset();
  }
  void SaveState() override {
    if (Target_) Target_->SaveIfChanged();
  }

  bool GetLineSettings(LineSettings& settings) override {
    if (!Target_) return false;
    settings = Settings_;
    return true;
  }
  bool SetLineSettings(const LineSettings& settings) override {
    if (!Target_) return false;
    Settings_ = settings;
    return true;
  }

  bool SetRTS(bool on) override {
    if (!Target_) return false;
    ActiveClock().LineOperation();
    Target_->SetRTS(on);
    Record(RecSignal::RTS, on);
    return true;
  }
  bool SetDTR(bool on) override {
    if (!Target_) return false;
    ActiveClock().LineOperation();
    Target_->SetDTR(on);
    Record(RecSignal::DTR, on);
    return true;
  }
  bool SetModemLines(bool rts, bool dtr) override {
    if (!Target_) return false;
    ActiveClock().LineOperation();
    Target_->SetModemLines(rts, dtr);
    Record(RecSignal::RTS, rts);
    Record(RecSignal::DTR, dtr);
    return true;
  }
  bool SetsModemLinesTogether() const override { return true; }
  bool SetBreak(bool on) override {
    if (!Target_) return false;
    ActiveClock().LineOperation();
    Target_->SetBreak(on);
    Record(RecSignal::TXD, on);
    return true;
  }
  bool GetModemStatus(uint32_t& status) override {
    if (!Target_) return false;
    ActiveClock().LineOperation();
    status = Target_->ModemStatus();
    RecordModemStatus(status);
    return true;
  }

  const std::string& Name() const override { return Name_; }
  PortError LastError() const override { return Error_.empty() ? PortError::None : PortError::Other; }
  std::string LastErrorText() const override { return Error_; }

 private:
  static void Record(RecSignal signal, bool level) {
    if (SignalRecorder* rec = ActiveRecorder()) rec->Level(signal, level);
  }

  std::string Name_;
  std::string Error_;  // why the last Open failed
  std::shared_ptr<SimulatedTarget> Target_;
  // What a freshly opened port reports: the settings the bus writes are stored and read back.
  LineSettings Settings_;
};

}  // namespace

std::unique_ptr<ControlLinePort> CreateSimulatedPort(const std::string& name) {
  return std::make_unique<SimulatedPort>(name);
}

}  // namespace pinwright
