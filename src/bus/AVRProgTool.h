#pragma once
// TsISPBus: the in-system programming bus on a serial port's control lines.
//
// RESET, SCK and MOSI are driven on RTS, DTR or TxD (break), MISO is read from one of
// the modem-status inputs. The bus times the clock by busy waiting on the active clock
// and speaks the serial programming instructions of the device selected from AVRTypes.
// Failures are reported by result values, never by exceptions.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Component.h"
#include "SignalRecorder.h"

namespace pinwright {

class ControlLinePort;
class LineBatching;

// Output line carrying RESET, SCK or MOSI; csnone = not connected.
enum TsDataOut : uint8_t { csnone, csRTS, csDTR, csTXD };
// Input line carrying MISO.
enum TsDataIn : uint8_t { csCTS, csDSR, csRing, csRLSD };
// Polarity: csLow inverts, csHigh and csVCC do not.
enum TsState : uint8_t { csLow, csHigh, csVCC };
enum TError : uint8_t { noError, ACKError, BusError, OpenError };

// One device: name, memory geometry and the four-byte instruction templates
// (instruction byte in bits 31-24, sent first). 0xFFFFFFFF marks an instruction the
// device does not have.
struct tAVRType {
  const char* Name;
  uint32_t ProgMemSize;   // AVR rows: 16-bit words; AT89S5253: bytes
  uint32_t DataMemSize;
  uint32_t ProgPageSize;  // 0 = no page mode
  uint32_t DataPageSize;  // 0 = no page mode
  uint32_t Spare;
  uint32_t UserSigSize;   // 0 = none
  uint32_t UserPageSize;  // 0 = no page mode
  uint32_t Signature;
  uint32_t ProgEnableCmd;
  uint32_t ChipEraseCmd;
  uint32_t ReadSignatureCmd;
  uint32_t WriteMemByteCmd;
  uint32_t WriteMemPageCmd;
  uint32_t ReadMemByteCmd;
  uint32_t ReadMemPageCmd;
  uint32_t WriteDataByteCmd;
  uint32_t WriteDataPageCmd;
  uint32_t ReadDataByteCmd;
  uint32_t ReadDataPageCmd;
  uint32_t ReadUserFusesCmd;
  uint32_t WriteUserFusesCmd;
  uint32_t ReadLockBitsCmd;
  uint32_t WriteLockBitsCmd;
  uint32_t ReadUserSigByteCmd;
  uint32_t WriteUserSigByteCmd;
  uint32_t ReadUserPageCmd;
  uint32_t WriteUserPageCmd;
};

namespace avrtable {
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr tAVRType Avr(const char* name, uint32_t prog, uint32_t data, uint32_t progPage, uint32_t sig,
                       uint32_t progEnable) {
  return tAVRType{name,       prog,       data,       progPage,   0,          1,          0,
                  0,          sig,        progEnable, 0xAC800000, 0x3000FFFF, 0x40000000, kNone,
                  0x20000000, kNone,      0xC0000000, kNone,      0xA0000000, kNone,      kNone,
                  kNone,      kNone,      kNone,      kNone,      kNone,      kNone,      kNone};
}
}  // namespace avrtable

// The device table; the bus property Device indexes it.
inline constexpr std::array<tAVRType, 10> AVRTypes = {{
    avrtable::Avr("AT90S1200", 512, 64, 0, 0x001E9001, 0xAC53FF00),
    avrtable::Avr("AT90S2313", 1024, 128, 0, 0x001E9101, 0xAC530000),
    avrtable::Avr("AT90S4433", 2048, 256, 0, 0x001E9203, 0xAC530000),
    avrtable::Avr("AT90S8515", 4096, 512, 0, 0x001E9301, 0xAC530000),
    avrtable::Avr("ATmega8515", 4096, 512, 32, 0x001E9306, 0xAC530000),
    avrtable::Avr("ATmega8", 4096, 512, 32, 0x001E9307, 0xAC530000),
    avrtable::Avr("AT90CAN128", 65536, 4096, 128, 0x001E9781, 0xAC530000),
    avrtable::Avr("ATtiny26", 1024, 128, 16, 0x001E9109, 0xAC530000),
    avrtable::Avr("ATmega128", 65536, 4096, 128, 0x001E9702, 0xAC530000),
    tAVRType{"AT89S5253", 12288,      2048,       64,         32,         1,          64,
             64,          0x00001E73, 0xAC530000, 0xAC800000, 0x28303132, 0x400000FF, 0x500000FF,
             0x200000FF,  0x300000FF, 0xC00000FF, 0xD00000FF, 0xA00000FF, 0xB00000FF, 0x2100000F,
             0xAC1F0000,  0x24000007, 0xACE70000, 0x22003FFF, 0x42003FFF, 0x320000FF, 0x520000FF},
}};

// One page as it passes between the device actions and the bus: one memory byte in the
// low 8 bits of each cell.
using TPageBuffer = std::array<uint16_t, 129>;

class TsISPBus : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TComponent* Sender)>;
  using TByteEvent = std::function<void(TComponent* Sender, uint8_t& Wert)>;

  explicit TsISPBus(TComponent* owner);
  // Closes an open port without driving the lines and without firing OnCloseDevice.
  ~TsISPBus() override;

  // ---- Device table
  int Device() const { return Device_; }
  // Accepts 0 to 9; anything else leaves the selection unchanged.
  void SetDevice(int value);
  void GetDeviceList(std::vector<std::string>& list) const;
  std::string DeviceName() const;
  uint32_t ProgMemSize() const;
  uint32_t DataMemSize() const;
  uint32_t UserSigSize() const;
  uint32_t ProgPageSize() const;
  uint32_t DataPageSize() const;
  uint32_t UserPageSize() const;

  // ---- Line mapping. The setters take numbers as stored in the settings: a value
  // outside the enumeration leaves the property unchanged.
  TsDataOut ResetPIN() const { return ResetPIN_; }
  void SetResetPIN(int value);
  TsDataOut SCKPin() const { return SCKPin_; }
  void SetSCKPin(int value);
  TsDataOut MOSIPin() const { return MOSIPin_; }
  void SetMOSIPin(int value);
  TsDataIn MISOPin() const { return MISOPin_; }
  void SetMISOPin(int value);
  TsState ResetState() const { return ResetState_; }
  void SetResetState(int value);
  TsState SCKState() const { return SCKState_; }
  void SetSCKState(int value);
  TsState MOSIState() const { return MOSIState_; }
  void SetMOSIState(int value);
  TsState MISOState() const { return MISOState_; }
  void SetMISOState(int value);

  // ---- Port
  const std::string& Port() const { return Port_; }
  // A different name (case-sensitive) while open closes and reopens the port.
  void SetPort(const std::string& value);
  bool ShowErrors() const { return ShowErrors_; }
  void SetShowErrors(bool value) { ShowErrors_ = value; }
  TError ErrorState() const { return ErrorState_; }
  bool FixedCOMPorts() const { return FixedCOMPorts_; }
  void SetFixedCOMPorts(bool value) { FixedCOMPorts_ = value; }

  bool Open();
  void Close();
  // Has the open port put away what its device keeps between programs (the simulated
  // chip's file); the device actions call it when one ends.
  void SavePortState();
  // Whether the port is open (the flag Open returns).
  bool IsOpen() const { return Opened_; }
  // Why the last Open failed, for the user ("no such port", ...); empty after a success.
  const std::string& LastOpenErrorText() const { return LastOpenErrorText_; }
  // True once a port that sends its lines in batches (an FTDI adapter) lost its adapter:
  // unplugged, or not answering. Every operation then ends at once, the waits included,
  // until the port is opened again. Always false on a serial port.
  bool LinkLost() const;
  // What happened, for the user: "ftdi:0: the adapter was unplugged".
  std::string LinkLostText() const;
  // True once a call on a control line of the open port failed (a device that is no
  // serial port, a USB serial adapter gone): the lines did not do what the bus asked, so
  // nothing the target answered means anything. Cleared when the port is opened again.
  bool LineCallFailed() const { return Opened_ && LineCallFailed_; }
  // For the user: "/dev/pts/3: the port's control lines cannot be set".
  std::string LineCallFailedText() const;
  // True while the open port sends its lines in batches (an FTDI adapter that is there).
  bool BatchesLines() const;

  void ListRegistryCOMPorts(std::vector<std::string>& list) const;
  bool COMPortExists(const std::string& name) const;
  const std::vector<std::string>& COMPorts();
  void RefreshCOMPorts();

  // ---- Timing
  int32_t SCKPulse() const { return SCKPulse_; }
  void SetSCKPulse(int32_t value) { SCKPulse_ = value; }
  int32_t SCKPulseDiff() const { return SCKPulseDiff_; }
  void SetSCKPulseDiff(int32_t value) { SCKPulseDiff_ = value; }
  int32_t ShortStateDelay() const { return ShortStateDelay_; }
  void SetShortStateDelay(int32_t value) { ShortStateDelay_ = value; }
  int32_t DataTime() const { return DataTime_; }
  void SetDataTime(int32_t value) { DataTime_ = value; }
  int32_t ResetTime() const { return ResetTime_; }
  void SetResetTime(int32_t value) { ResetTime_ = value; }

  void Calibrate();
  bool CheckSCKPulse();

  // ---- Target control
  void ResetTarget();
  bool ProgEnable();
  // What the last ProgEnable returned (also the one inside ReadSignature, Calibrate and
  // CheckSCKPulse); false before the first.
  bool LastProgEnableOk() const { return LastProgEnableOk_; }
  // Whether the target is in programming mode: it answered the last ProgEnable, and since
  // then RESET was not released (ResetTarget, Calibrate, CheckSCKPulse), the port was not
  // closed, opened or changed, no other device, line or polarity was chosen, and the
  // adapter was not lost. Whatever reads or writes the chip must enter it first when false.
  bool InProgMode() const { return ProgMode_ && !LinkLost(); }
  // The wiring search's probe: RESET released for a moment, then asserted with SCK and
  // MOSI low, and one programming-enable frame after the wait ProgEnable makes. There is no
  // second attempt: a chip that did enter programming mode must not get the enable again
  // one bit out of step, which it could take for another instruction (a write). True when
  // the echo came on the MISO line set now.
  bool ProbeEnable();
  // The port's lines themselves, for a line test: an output set to a level (no signal, no
  // polarity; the target leaves programming mode), the modem-status word read. False when
  // the port is not open or the call did not reach it.
  bool SetPortLine(TsDataOut line, bool on);
  bool ReadPortInputs(uint32_t& status);
  // RESET to its released level (the target runs), on the lines set now.
  void LeaveReset() { ReleaseReset(); }
  // While set, the whole modem-status word of every MISO sample is appended here, so that
  // one instruction tells what each input line would have answered (the wiring search).
  void SetStatusSink(std::vector<uint32_t>* sink) { StatusSink_ = sink; }

  // ---- Memory and configuration
  bool CleverWrite() const { return CleverWrite_; }
  void SetCleverWrite(bool value) { CleverWrite_ = value; }
  // When SCK and MOSI sit on RTS and DTR and the port sets both in one call, the falling
  // SCK edge carries the next bit's MOSI level: a sent byte costs 16 line changes instead of
  // up to 25. MOSI still changes only while SCK is low. Off: one line per call, as always.
  bool FoldLines() const { return FoldLines_; }
  void SetFoldLines(bool value) { FoldLines_ = value; }

  void EraseChip();
  int32_t ReadSignature();
  uint16_t ReadMemByte(uint32_t address);
  bool ReadMemPage(int page, TPageBuffer& buffer);
  bool WriteMemPage(int page, const TPageBuffer& buffer);
  // `count` pages from `page` on into buffers[0..count-1], each as the single page read
  // gives it; on a port that batches its lines all in one buffer, a round trip for all.
  bool ReadMemPages(int page, int count, TPageBuffer* buffers);
  bool ReadDataPages(int page, int count, TPageBuffer* buffers);
  uint16_t ReadDataByte(uint32_t address);
  bool ReadDataPage(int page, TPageBuffer& buffer);
  bool WriteDataPage(int page, const TPageBuffer& buffer);
  uint8_t ReadUserSigByte(uint32_t address);
  bool ReadUserPage(int page, TPageBuffer& buffer);
  bool WriteUserPage(int page, const TPageBuffer& buffer);
  uint16_t ReadUserFuses();
  bool WriteUserFuses(uint16_t value);
  uint16_t ReadLockBits();
  bool WriteLockBits(uint16_t value);

  // ---- The timeout window timer. Nothing in the bus starts it; a host that runs
  // timers may enable it and call TimeoutTimerExpired when its interval has passed.
  bool TimeoutTimerEnabled() const { return TimeoutTimerEnabled_; }
  void SetTimeoutTimerEnabled(bool value) { TimeoutTimerEnabled_ = value; }
  uint32_t TimeoutTimerInterval() const { return TimeoutTimerInterval_; }
  // Disables the timer and fires OnReceiveTout; does nothing while the timer is disabled.
  void TimeoutTimerExpired();

  // ---- Events
  TNotifyEvent OnOpenDevice;
  TNotifyEvent OnCloseDevice;
  TNotifyEvent OnReceiveTout;
  // Fired when the target leaves programming mode (InProgMode turns false), in whichever
  // of the ways above.
  TNotifyEvent OnProgModeLeft;
  TByteEvent OnReadByte;   // not fired by any transfer
  TByteEvent OnWriteByte;  // not fired by any transfer
  // Shows the warning of a failed Open when ShowErrors is set; without it the text
  // goes to the debug channel.
  std::function<void(const std::string& text)> OnShowWarning;
  // Asked at the start of every wait longer than kCancellableWaitUs and then about every
  // kCancelQueryUs while it lasts, after shorter waits once they add up to such a wait, and
  // after a batch of pin states that lasts as long; true ends the wait at once. The host lets
  // its window work here and says whether the user cancelled, so that no stored Reset Time,
  // clock width or pulse difference can hold the program. Once it said true, the rest of the
  // frame under way is not sent (the frame fails, and the target never sees a whole
  // instruction) and every later frame and wait ends at once while it goes on saying so.
  std::function<bool()> CancelQuery;
  // Traces for a user who debugs the wiring (the command line's -v and -vv), unset by
  // default: OnStep gets a line for each instruction the bus carries out, with what came
  // back ("programming enable: answered", "read fuses: 0f"); OnFrame gets every frame as
  // it ended, its byte slots in order, each one sent on MOSI or received from MISO.
  struct TFrameSlot {
    bool Sent = false;
    uint8_t Byte = 0;
  };
  std::function<void(const std::string& step)> OnStep;
  std::function<void(const std::vector<TFrameSlot>& slots)> OnFrame;
  // Forgets a Cancel heard: the next frames and waits run again (a new action begins).
  void ForgetCancel() {
    CancelHeard_ = false;
    ShortWaitsUs_ = 0;
  }
  static constexpr int64_t kCancellableWaitUs = 100'000;
  static constexpr int64_t kCancelQueryUs = 20'000;
  // A ProgEnable gives up after this many attempts: one for each bit of a frame, and one.
  static constexpr int kEnableAttempts = 33;
  // The wait after the RESET pulse before a retry: the 20 ms a chip wants after RESET is
  // asserted before it takes an enable (the first attempt waits 50 ms, for a target just
  // powered too). A whole search that fails stays under a second.
  static constexpr int32_t kRetryResetWaitMs = 20;

 protected:
  virtual void DoReceiveTout();

  // Line primitives; they act on the open port only.
  void SetOutputLine(TsDataOut line, bool value);
  bool GetInputLine(TsDataIn line);
  // The line's bit of a modem-status word.
  static bool StatusBit(TsDataIn line, uint32_t status);
  void SetSCK(bool value);
  void SetMOSI(bool value);
  bool GetMISO();
  void AssertReset();
  // Also ends the bus's programming mode.
  void ReleaseReset();
  // RESET to its asserted or released level, nothing else.
  void SetResetLine(bool asserted);

  // Timing primitives.
  void InitTiming();
  void WaitMicroseconds(int64_t n);
  void StateDelay(int32_t n);
  void WaitMilliseconds(int32_t n);
  void ShortDelay();
  double TickPeriod() const { return TickPeriod_; }

  // Byte transfer, most significant bit first. `next` is the MOSI level the following
  // slot starts with (its first bit; low before a received byte or at the end of a
  // frame); with folding the last falling edge sets it, without it is not used and every
  // byte leaves MOSI low.
  void SendByte(uint8_t b, bool next = false);
  uint8_t ReceiveByte(bool next = false);
  // Bytes in a row, each passing the first bit of its successor on.
  void SendBytes(std::initializer_list<uint8_t> bytes, bool next = false);
  void SendBytes(const uint8_t* bytes, size_t count, bool next = false);

  bool IsBlankPage(const TPageBuffer& buffer, uint8_t count) const;

  // One instruction frame. On a port that batches its lines (LineBatching) the frame's
  // line changes go out as one buffer of pin states when it ends, and the bytes received
  // are decoded from the samples that came back with it; on any other port the lines
  // change as they are set, exactly as without a frame. Either way the bytes received
  // are read from the frame once it has ended.
  class TFrame {
   public:
    explicit TFrame(TsISPBus& bus);
    ~TFrame();
    TFrame(const TFrame&) = delete;
    TFrame& operator=(const TFrame&) = delete;
    // Sends what the frame gathered; false when the adapter was lost.
    bool End();
    // The i-th byte received in the frame (0xFF past the last).
    uint8_t In(size_t i) const;

   private:
    TsISPBus& Bus_;
    bool Ended_ = false;
    bool Ok_ = false;
  };

 private:
  const tAVRType& Row() const { return AVRTypes[static_cast<size_t>(Device_)]; }
  bool ReadPages(uint32_t pageSize, uint32_t cmd, uint8_t mask, int page, int count, TPageBuffer* buffers);
  // The memories whose page writes are polled, each learning its own poll count.
  enum TPolledMemory : uint8_t { kPollProgram, kPollData, kPollUser };
  // A page-write frame (`head`, then `count` bytes of `data`), `settleMs` of waiting, then
  // the read-back polls: each after WaitMilliseconds(1), the frame `poll` with one byte
  // received, until it gives `expected`, at most 31 of them; true when one of the first
  // 30 matched. On a port that batches its lines the first polls (as many as the last
  // page of this memory took) go into the page frame's buffer, the waits held as pin
  // states, and only the polls after those are frames of their own.
  bool WritePageAndPoll(TPolledMemory memory, std::array<uint8_t, 3> head, const TPageBuffer& data, uint32_t count,
                        int32_t settleMs, std::array<uint8_t, 3> poll, uint8_t expected);
  uint16_t ReadByteFrame(std::initializer_list<uint8_t> out);
  // A fuse or lock-bit read (the byte received, masked) and write.
  uint16_t ReadConfig(uint32_t cmd);
  bool WriteConfig(uint32_t writeCmd, uint32_t readCmd, uint16_t value);
  void ShowOpenWarning(const std::string& text);
  long double MeasureHalfPeriod();
  bool CanFold() const;
  // Whether the MOSI line is known to carry this logical level.
  bool MosiIs(bool value) const;
  void FallWithMOSI(bool mosi);

  int Device_ = 0;
  TsDataOut ResetPIN_ = csTXD;
  TsDataOut SCKPin_ = csRTS;
  TsDataOut MOSIPin_ = csDTR;
  TsDataIn MISOPin_ = csCTS;
  TsState ResetState_ = csHigh;
  TsState SCKState_ = csLow;
  TsState MOSIState_ = csLow;
  TsState MISOState_ = csLow;
  std::string Port_ = "COM1";
  bool ShowErrors_ = false;
  TError ErrorState_ = noError;
  bool FixedCOMPorts_ = false;

  int32_t SCKPulse_ = 10;
  int32_t SCKPulseDiff_ = 0;
  int32_t ShortStateDelay_ = 15;
  int32_t DataTime_ = 1;
  int32_t ResetTime_ = 100;
  bool CleverWrite_ = true;
  bool FoldLines_ = true;
  // The level last driven on each output line (indexed by TsDataOut), -1 while unknown
  // (closed, or not driven since the port opened).
  std::array<int8_t, 4> LineLevel_{-1, -1, -1, -1};

  bool Opened_ = false;
  // The open port's batch interface, when it has one.
  LineBatching* Batch_ = nullptr;
  // Inside a frame on such a port: line changes are queued, not sent.
  bool Batching_ = false;
  bool InFrame_ = false;
  // Bytes received in the frame; inside a batch each is decoded from eight samples.
  std::vector<uint8_t> Received_;
  // The frame's slots while OnFrame is set (received bytes filled in when it ends).
  std::vector<TFrameSlot> Slots_;
  void Step(const std::string& text) const {
    if (OnStep) OnStep(text);
  }
  std::vector<size_t> MisoSamples_;  // of the batch under way
  std::vector<bool> MisoBits_;       // of the batches already sent
  // Signal changes of a batch, written with their stream times once it has come back.
  struct TPendingRecord {
    size_t State;  // index of the pin state that carries the change (the sample: precedes)
    RecSignal Signal;
    bool Level;
    int Sample;  // MISO: the sample whose level is written; -1 otherwise
  };
  std::vector<TPendingRecord> PendingRecords_;
  void RecordLevel(RecSignal signal, bool level);
  // Sends the batch under way and decodes its samples; false when the adapter was lost.
  bool SendBatch();
  // True when the batch under way lasts as long as a wait the user may cancel.
  bool BatchIsLong() const;
  // Begins a batch when the open port batches its lines and its adapter is there.
  void StartBatch();
  // Sends the batch under way, runs `work` with the lines applied, then goes on batching.
  void OutsideBatch(const std::function<void()>& work);
  bool LastProgEnableOk_ = false;
  bool ProgMode_ = false;
  bool LineCallFailed_ = false;
  // The host said Cancel at its last asking; it is asked again before each frame and wait.
  bool CancelHeard_ = false;
  // The frame under way was cut short by a Cancel: nothing more of it goes to the port.
  bool FrameCut_ = false;
  // Microseconds spent in waits too short to ask the host about, since it was last asked.
  int64_t ShortWaitsUs_ = 0;
  // Asks the host about a Cancel (when it has a CancelQuery) and notes the answer.
  bool AskCancel();
  // Notes a line call that did not reach the device (a batching port's loss is its own).
  void LineCall(bool reached);
  void LeaveProgMode();
  template <typename T>
  void SetLine(T& field, T value);
  std::vector<uint32_t>* StatusSink_ = nullptr;
  // Polls that go into a page write's buffer, by TPolledMemory: the count the last page
  // of that memory took to read back (a first page: one).
  std::array<int, 3> BatchedPolls_{1, 1, 1};
  std::unique_ptr<ControlLinePort> Handle_;
  std::string LastOpenErrorText_;
  std::vector<std::string> PortList_;
  bool TimeoutTimerEnabled_ = false;
  uint32_t TimeoutTimerInterval_ = 600;
  double TickPeriod_ = 270.0;
};

}  // namespace pinwright
