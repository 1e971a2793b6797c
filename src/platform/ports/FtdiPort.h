#pragma once
// "ftdi:..." ports: an FTDI adapter (FT232R, FT2232C/D/H channel A, FT232H) in
// synchronous bit-bang mode through libftdi, its pins carrying the lines they carry in
// serial mode with the same polarity, so a cable and its stored wiring work on either.
//
// Names: "ftdi:" followed by the adapter's serial number ("ftdi:A50285BI") or by its
// index among the FTDI adapters found ("ftdi:0", one to three digits). "ftdi:SIM" is the
// model of such an adapter with the simulated target wired to it (sim/FtdiModel.h), and
// "ftdi:SIM:1" to "ftdi:SIM:16" the same in front of a numbered chip (sim/SimulatedChips.h).
//
// Outside a batch every line operation is one USB round trip, like a control-line change
// of a serial port; inside a batch (LineBatching) the line changes of a frame go out as
// one buffer. Once a transfer fails the adapter counts as lost: the port closes it and
// every later operation fails at once, until the port is opened again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ControlLinePort.h"
#include "FtdiLink.h"
#include "LineBatching.h"

namespace pinwright {

// The fastest pin-state rate the port asks for: a microsecond per state, so SCK runs at
// 500 kHz at most, within what an AT89S5253 on its usual 11.0592 or 12 MHz crystal takes
// (a sixteenth of the crystal) and within what a full-speed FT232R streams both ways.
constexpr int kFtdiFastestStateRate = 1'000'000;
// The slowest rate the baud generator gives reliably; longer states repeat a pin state.
constexpr int kFtdiSlowestStateRate = 3'000;

struct FtdiPortName {
  bool Valid = false;
  bool Simulated = false;  // "ftdi:SIM", "ftdi:SIM:1" to "ftdi:SIM:16"
  int SimChip = 0;         // the simulated chip's number (0: the shared one)
  std::string Serial;      // empty when an index was given
  int Index = -1;
};
// Splits a port name; Valid is false for anything that is not an "ftdi:" name.
FtdiPortName ParseFtdiPortName(const std::string& name);
bool IsFtdiPortName(const std::string& name);

class FtdiPort final : public ControlLinePort, public LineBatching {
 public:
  // The port of that name, using `link` to reach the adapter.
  FtdiPort(std::string name, std::unique_ptr<FtdiLink> link);
  ~FtdiPort() override;

  // ControlLinePort
  bool Open() override;
  // A lost adapter's port is no longer open: opening it again opens the adapter anew.
  bool IsOpen() const override { return Open_ && !Lost_; }
  void Close() override;
  bool GetLineSettings(LineSettings& settings) override;
  bool SetLineSettings(const LineSettings& settings) override;
  bool SetRTS(bool on) override { return SetLine(ftdipin::RTS, on); }
  bool SetDTR(bool on) override { return SetLine(ftdipin::DTR, on); }
  bool SetBreak(bool on) override { return SetLine(ftdipin::TXD, on); }
  bool GetModemStatus(uint32_t& status) override;
  // Both in one pin state.
  bool SetModemLines(bool rts, bool dtr) override;
  bool SetsModemLinesTogether() const override { return true; }
  void SaveState() override {
    if (Link_ && IsOpen()) Link_->SaveState();
  }
  const std::string& Name() const override { return Name_; }
  PortError LastError() const override { return Error_; }
  std::string LastErrorText() const override { return ErrorText_; }

  // LineBatching
  void SetStatePeriodUs(int32_t us) override;
  void BeginBatch() override;
  void HoldBatch(int64_t us) override;
  size_t MarkSample() override;
  size_t QueuedStates() const override { return Queue_.size(); }
  bool EndBatch() override;
  uint32_t SampleStatus(size_t i) const override;
  int64_t BatchStartNs() const override { return BatchStartNs_; }
  int64_t StateNs() const override;
  bool Lost() const override { return Lost_; }

  // The pin states per second and the repeats per state in use (for tests).
  int StateRate() const { return Rate_; }
  int Repeats() const { return Repeat_; }

 private:
  bool SetLine(uint8_t pin, bool on);
  // The pins of `mask` to the levels of `on` (a line that is on is a low pin), as one state.
  bool SetPins(uint8_t mask, uint8_t on);
  // Writes the states, reads one sample per state into Samples_.
  bool Exchange(const std::vector<uint8_t>& states);
  bool ApplyRate();
  void LoseAdapter();

  std::string Name_;
  FtdiPortName Parsed_;
  std::unique_ptr<FtdiLink> Link_;
  bool Open_ = false;
  bool Lost_ = false;
  PortError Error_ = PortError::None;
  std::string ErrorText_;
  LineSettings Settings_;

  // Lines off, no break: every driven pin high.
  uint8_t Pins_ = ftdipin::Outputs;
  int32_t PeriodUs_ = 10;
  int Rate_ = 0;     // pin states per second asked of the adapter
  int Repeat_ = 1;   // adapter states per pin state
  int AppliedBaud_ = 0;

  bool Batching_ = false;
  std::vector<uint8_t> Queue_;         // pin states of the batch
  std::vector<size_t> SampleAt_;       // for each marked sample, the state it precedes
  std::vector<uint8_t> Out_;           // what goes to the adapter (states repeated)
  std::vector<uint8_t> Samples_;       // what came back
  std::vector<uint8_t> BatchSamples_;  // the marked samples of the last batch
  int64_t BatchStartNs_ = 0;
};

// The port for an "ftdi:" name: over libftdi, or over the model for "ftdi:SIM".
std::unique_ptr<ControlLinePort> CreateFtdiPort(const std::string& name);

}  // namespace pinwright
