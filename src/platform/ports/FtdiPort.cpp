#include "FtdiPort.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "Clock.h"
#include "FtdiModel.h"
#include "FtdiTexts.h"
#include "SimulatedChips.h"

namespace pinwright {

namespace {

constexpr char kPrefix[] = "ftdi:";
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;

uint32_t StatusOf(uint8_t sample) {
  uint32_t status = 0;
  // As in serial mode, an input that is on is a low pin.
  if (!(sample & ftdipin::CTS)) status |= MS_CTS_ON;
  if (!(sample & ftdipin::DSR)) status |= MS_DSR_ON;
  if (!(sample & ftdipin::RI)) status |= MS_RING_ON;
  if (!(sample & ftdipin::DCD)) status |= MS_RLSD_ON;
  return status;
}

}  // namespace

FtdiPortName ParseFtdiPortName(const std::string& name) {
  FtdiPortName p;
  if (name.size() <= kPrefixLength || name.compare(0, kPrefixLength, kPrefix) != 0) return p;
  const std::string rest = name.substr(kPrefixLength);
  if (const int chip = SimulatedChipNumber(name); chip >= 0) {
    p.Valid = p.Simulated = true;
    p.SimChip = chip;
    return p;
  }
  const bool digits = std::all_of(rest.begin(), rest.end(), [](unsigned char c) { return std::isdigit(c); });
  if (digits && rest.size() <= 3) {
    p.Valid = true;
    p.Index = std::stoi(rest);
    return p;
  }
  // Serial numbers are short strings of letters and digits; nothing else is looked for.
  const bool plain = rest.size() <= 64 && std::all_of(rest.begin(), rest.end(), [](unsigned char c) {
                       return std::isalnum(c) || c == '-' || c == '_';
                     });
  if (!plain) return p;
  p.Valid = true;
  p.Serial = rest;
  return p;
}

bool IsFtdiPortName(const std::string& name) { return ParseFtdiPortName(name).Valid; }

FtdiPort::FtdiPort(std::string name, std::unique_ptr<FtdiLink> link)
    : Name_(std::move(name)), Parsed_(ParseFtdiPortName(Name_)), Link_(std::move(link)) {}

FtdiPort::~FtdiPort() { Close(); }

bool FtdiPort::Open() {
  if (IsOpen()) return true;
  Error_ = PortError::None;
  ErrorText_.clear();
  if (!Parsed_.Valid || !Link_) {
    Error_ = PortError::NoSuchPort;
    ErrorText_ = "no such port";
    return false;
  }
  Link_->SetUsbTimeoutMs(kFtdiUsbTimeoutMs);
  if (!Link_->Open(Parsed_.Serial, Parsed_.Index)) {
    Error_ = Link_->OpenError();
    ErrorText_ = Link_->ErrorText();
    if (Error_ == PortError::None) Error_ = PortError::Other;
    return false;
  }
  Open_ = true;
  Lost_ = false;
  AppliedBaud_ = 0;
  Pins_ = ftdipin::Outputs;
  if (!Link_->SetBitMode(ftdipin::Outputs) || !ApplyRate() || !Exchange({Pins_})) {
    Error_ = PortError::NotASerialPort;
    ErrorText_ = "no synchronous bit-bang mode (" + Link_->ErrorText() + ")";
    Link_->Close();
    Open_ = false;
    Lost_ = false;
    return false;
  }
  return true;
}

void FtdiPort::Close() {
  if (!Open_) return;
  Batching_ = false;
  Link_->Close();
  Open_ = false;
  Lost_ = false;
}

bool FtdiPort::GetLineSettings(LineSettings& settings) {
  if (!Open_ || Lost_) return false;
  settings = Settings_;
  return true;
}

bool FtdiPort::SetLineSettings(const LineSettings& settings) {
  if (!Open_ || Lost_) return false;
  // Kept for the bus to read back; in bit-bang mode no character is framed.
  Settings_ = settings;
  return true;
}

bool FtdiPort::SetLine(uint8_t pin, bool on) { return SetPins(pin, on ? pin : 0); }

bool FtdiPort::SetModemLines(bool rts, bool dtr) {
  return SetPins(ftdipin::RTS | ftdipin::DTR, static_cast<uint8_t>((rts ? ftdipin::RTS : 0) | (dtr ? ftdipin::DTR : 0)));
}

bool FtdiPort::SetPins(uint8_t mask, uint8_t on) {
  if (!Open_ || Lost_) return false;
  Pins_ = static_cast<uint8_t>((Pins_ & ~mask) | (mask & ~on));
  if (Batching_) {
    Queue_.push_back(Pins_);
    return true;
  }
  return Exchange({Pins_});
}

bool FtdiPort::GetModemStatus(uint32_t& status) {
  if (!Open_ || Lost_) return false;
  if (Batching_) {
    // Not known before the batch comes back; the bus marks a sample instead.
    status = 0;
    return true;
  }
  // The present state once more, to get a sample of the inputs.
  if (!Exchange({Pins_})) return false;
  status = StatusOf(Samples_[0]);
  return true;
}

void FtdiPort::SetStatePeriodUs(int32_t us) {
  us = std::max<int32_t>(1, us);
  if (us == PeriodUs_) return;
  PeriodUs_ = us;
  if (Open_ && !Lost_ && !ApplyRate()) LoseAdapter();
}

bool FtdiPort::ApplyRate() {
  const int64_t us = std::max<int32_t>(1, PeriodUs_);
  int64_t rate = std::min<int64_t>(kFtdiFastestStateRate, 1'000'000 / us);
  int64_t repeat = 1;
  if (rate < kFtdiSlowestStateRate) {
    repeat = (kFtdiSlowestStateRate * us + 999'999) / 1'000'000;
    rate = repeat * 1'000'000 / us;
  }
  Rate_ = static_cast<int>(rate);
  Repeat_ = static_cast<int>(repeat);
  const int baud = std::max(1, static_cast<int>(std::lround(static_cast<double>(rate) / kFtdiStatesPerBaud)));
  if (baud == AppliedBaud_) return true;
  if (!Link_->SetBaudRate(baud)) return false;
  AppliedBaud_ = baud;
  return true;
}

int64_t FtdiPort::StateNs() const {
  const int64_t baud = std::max(1, AppliedBaud_);
  return 1'000'000'000LL * Repeat_ / (baud * kFtdiStatesPerBaud);
}

void FtdiPort::BeginBatch() {
  Batching_ = Open_ && !Lost_;
  Queue_.clear();
  SampleAt_.clear();
}

void FtdiPort::HoldBatch(int64_t us) {
  if (!Batching_ || us <= 0) return;
  const int64_t n = (us * 1000 + StateNs() - 1) / StateNs();
  Queue_.insert(Queue_.end(), static_cast<size_t>(n), Pins_);
}

size_t FtdiPort::MarkSample() {
  SampleAt_.push_back(Queue_.size());
  return SampleAt_.size() - 1;
}

bool FtdiPort::EndBatch() {
  const bool was = Batching_;
  Batching_ = false;
  BatchSamples_.clear();
  if (!was || !Open_ || Lost_) return false;
  // A sample is taken before a state: one after the last state needs one more state.
  if (!SampleAt_.empty() && SampleAt_.back() >= Queue_.size()) Queue_.push_back(Pins_);
  if (Queue_.empty()) return true;
  Out_.clear();
  Out_.reserve(Queue_.size() * static_cast<size_t>(Repeat_));
  for (uint8_t s : Queue_) Out_.insert(Out_.end(), static_cast<size_t>(Repeat_), s);
  BatchStartNs_ = ActiveClock().Nanoseconds();
  if (!Exchange(Out_)) return false;
  BatchSamples_.reserve(SampleAt_.size());
  for (size_t at : SampleAt_) BatchSamples_.push_back(Samples_[at * static_cast<size_t>(Repeat_)]);
  return true;
}

uint32_t FtdiPort::SampleStatus(size_t i) const {
  // A lost batch has no samples: every input reads off.
  return i < BatchSamples_.size() ? StatusOf(BatchSamples_[i]) : 0;
}

bool FtdiPort::Exchange(const std::vector<uint8_t>& states) {
  if (Lost_) return false;
  Samples_.resize(states.size());
  if (!Link_->Write(states.data(), states.size()) || !Link_->Read(Samples_.data(), Samples_.size())) {
    LoseAdapter();
    return false;
  }
  return true;
}

void FtdiPort::LoseAdapter() {
  Lost_ = true;
  Batching_ = false;
  Error_ = PortError::Other;
  ErrorText_ = Link_->ErrorText();
  if (ErrorText_.empty()) ErrorText_ = "the adapter stopped answering";
  Link_->Close();
}

std::unique_ptr<ControlLinePort> CreateFtdiPort(const std::string& name) {
  const FtdiPortName p = ParseFtdiPortName(name);
  return std::make_unique<FtdiPort>(name, p.Simulated ? CreateFtdiModelLink(p.SimChip) : CreateLibftdiLink());
}

}  // namespace pinwright
