#pragma once
// A model of an FTDI adapter in synchronous bit-bang mode with the simulated target wired
// to its pins the way the simulated serial adapter is wired (RESET on TXD, SCK on RTS#,
// MOSI on DTR#, MISO on CTS#), so the default settings reach it. It stands where libftdi
// stands (FtdiLink) and behaves as the chip does:
//   - every byte written becomes one pin state, clocked out at 64 x the baud rate set
//     (the chip's 16 ticks per state, times libftdi's factor of 4 in bit-bang mode);
//   - for every byte written one sample comes back, read from the pins just before that
//     byte is applied (driven pins read as driven, the inputs as the target drives them);
//   - the states are clocked when their samples are read: time passes on the active clock
//     for each state, and once per round trip for the USB transfer (TransferCostNs).
// Faults: the adapter can be unplugged after a number of transfers, or go silent (it then
// returns no samples, and a read gives up after the link's second).
//
// "ftdi:SIM" ports use the one shared model, bound to the shared simulated target.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FtdiLink.h"
#include "FtdiTexts.h"

namespace pinwright {

class SimulatedTarget;

class FtdiModel final : public FtdiLink {
 public:
  // A USB round trip of a full-speed adapter: the transfers wait for the next 1 ms frame,
  // and the chip's latency timer, at its shortest, sends the samples after 1 ms.
  static constexpr int64_t kDefaultTransferCostNs = 1'000'000;
  // How long a read waits for samples that do not come.
  static constexpr int64_t kReadTimeoutNs = 1'000'000'000;

  explicit FtdiModel(std::shared_ptr<SimulatedTarget> target);

  // FtdiLink. Open takes any serial number and index 0.
  void SetUsbTimeoutMs(int ms) override { UsbTimeoutMs_ = ms; }
  int UsbTimeoutMs() const { return UsbTimeoutMs_; }
  bool Open(const std::string& serial, int index) override;
  void Close() override;
  bool SetBitMode(uint8_t outputs) override;
  bool SetBaudRate(int baud) override;
  bool Write(const uint8_t* states, size_t n) override;
  bool Read(uint8_t* samples, size_t n) override;
  void SaveState() override;
  PortError OpenError() const override { return OpenError_; }
  std::string ErrorText() const override { return ErrorText_; }

  SimulatedTarget& Target() { return *Target_; }
  bool IsOpen() const { return Open_; }
  int Baud() const { return Baud_; }
  // Nanoseconds one pin state lasts at the present rate.
  int64_t StateNs() const;

  // --- cost and faults ---
  int64_t TransferCostNs() const { return TransferCostNs_; }
  void SetTransferCostNs(int64_t ns) { TransferCostNs_ = ns < 0 ? 0 : ns; }
  // Unplugged after `transfers` more USB transfers (writes and reads); negative: never.
  void UnplugAfter(int transfers) { UnplugAfter_ = transfers; }
  // Unplugged after `states` more pin states have been clocked out: in the middle of a
  // buffer, the target seeing the first part of it. Negative: never.
  void UnplugAfterStates(int64_t states) { UnplugAfterStates_ = states; }
  void Unplug();
  bool Unplugged() const { return Unplugged_; }
  // When it was last unplugged (active clock, nanoseconds).
  int64_t UnpluggedAtNs() const { return UnpluggedAt_; }
  // Plugged in again (a later Open works).
  void PlugIn();
  // Present but sending no samples.
  void SetSilent(bool silent) { Silent_ = silent; }
  // Silent from `transfers` more USB transfers on; negative: never.
  void SilentAfter(int transfers) { SilentAfter_ = transfers; }
  bool Silent() const { return Silent_; }
  // Open fails as for an adapter that is not there.
  void SetAbsent(bool absent) { Absent_ = absent; }
  // Listed, but answers nothing: the open's reset and rate requests each wait out the USB
  // time-out in force, and the open fails.
  void SetHangsAtOpen(bool hangs) { HangsAtOpen_ = hangs; }
  // Its USB device may not be opened by this user (no udev rule).
  void SetAccessDenied(bool denied) { AccessDenied_ = denied; }

  // --- what crossed USB ---
  struct Counters {
    uint64_t Writes = 0;        // bulk writes of pin states
    uint64_t Reads = 0;         // bulk reads of samples
    uint64_t StatesWritten = 0;
    uint64_t SamplesRead = 0;
    // The lengths of the first kKeptWriteSizes writes, in order (a model behind "ftdi:SIM"
    // serves a whole session: the list does not grow without end).
    std::vector<size_t> WriteSizes;
  };
  static constexpr size_t kKeptWriteSizes = 1 << 16;
  const Counters& Count() const { return Count_; }
  void ResetCounters() { Count_ = Counters{}; }
  // Everything back to a fresh adapter: closed, no faults, default cost, counters cleared.
  void Reset();

 private:
  bool Transfer();  // counts a transfer; false when that unplugs the adapter
  bool Fail(PortError kind, std::string text);
  uint8_t PinsNow();
  void Apply(uint8_t state);

  std::shared_ptr<SimulatedTarget> Target_;
  bool Open_ = false;
  uint8_t Outputs_ = 0;
  uint8_t Pins_ = 0xFF;
  int Baud_ = 9600;
  std::vector<uint8_t> Pending_;  // written, not yet clocked out
  int64_t TransferCostNs_ = kDefaultTransferCostNs;
  int UnplugAfter_ = -1;
  int64_t UnplugAfterStates_ = -1;
  bool Unplugged_ = false;
  int64_t UnpluggedAt_ = 0;
  bool Silent_ = false;
  int SilentAfter_ = -1;
  bool Absent_ = false;
  bool HangsAtOpen_ = false;
  bool AccessDenied_ = false;
  // libftdi's own until the port says otherwise.
  int UsbTimeoutMs_ = kLibftdiDefaultTimeoutMs;
  PortError OpenError_ = PortError::None;
  std::string ErrorText_;
  Counters Count_;
};

// The model behind every "ftdi:SIM" port, bound to SharedSimulatedTarget().
std::shared_ptr<FtdiModel> SharedFtdiModel();
// A link to the shared model, for an "ftdi:SIM" port, or to the model in front of a
// numbered chip, for "ftdi:SIM:n".
std::unique_ptr<FtdiLink> CreateFtdiModelLink(int chip = 0);

}  // namespace pinwright
