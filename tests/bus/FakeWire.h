#pragma once
// A recording stand-in for the serial port and a tiny scripted target behind it,
// wired the default way (RESET on break, SCK on RTS, MOSI on DTR, MISO on CTS, the
// adapter inverting SCK, MOSI and MISO). Every line operation is logged in logical
// terms so tests can compare what crossed the lines with what the wire protocol wants.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AVRProgTool.h"
#include "Clock.h"
#include "ControlLinePort.h"

namespace pinwright::test {

struct Wire {
  // Raw line state.
  bool Rts = false, Dtr = false, Break = false;
  // What the port can do.
  bool OpenOk = true, SettingsReadOk = true, StatusOk = true;
  bool Together = true;  // RTS and DTR in one call
  // The adapter the other way round: SCK on DTR, MOSI on RTS (both still inverted).
  bool Swapped = false;
  // MOSI changes made while SCK was high, counted for every call (a combined call
  // counts when SCK is high after it).
  int MosiChangesWhileSckHigh = 0;
  PortError OpenFailure = PortError::NoSuchPort;
  LineSettings Settings{};
  LineSettings Written{};
  int Opens = 0, Closes = 0, SettingsWrites = 0;
  std::vector<std::string> Created;  // names the factory was asked for

  // Log in logical default-wiring terms: "C1"/"C0" SCK, "M1"/"M0" MOSI, "R1"/"R0" RESET,
  // "S" a status read; "C0+M1" both modem lines in one call.
  std::vector<std::string> Log;
  bool Logging = true;

  // The scripted target: on the first rising SCK edge of each byte it asks Respond for
  // the byte to shift out (given the bytes received since RESET rose), MSB first.
  std::function<uint8_t(const std::vector<uint8_t>& received)> Respond;
  std::vector<uint8_t> Received;  // complete bytes seen on MOSI while RESET is high
  uint8_t Shift = 0;
  int Bits = 0;
  uint8_t Out = 0;
  // When set, overrides the MISO line (logical level).
  int ForcedMiso = -1;

  bool Sck() const { return Swapped ? !Dtr : !Rts; }
  bool Mosi() const { return Swapped ? !Rts : !Dtr; }
  // Raw RTS and DTR to these levels at one instant.
  void SetModemLines(bool rts, bool dtr) {
    const bool sck = Sck(), mosi = Mosi();
    Rts = rts;
    Dtr = dtr;
    if (Mosi() != mosi && Sck()) ++MosiChangesWhileSckHigh;
    OnSck(sck);
  }
  bool Reset() const { return Break; }

  void Add(const std::string& s) {
    if (Logging) Log.push_back(s);
  }
  std::string Joined() const {
    std::string out;
    for (const auto& s : Log) {
      if (!out.empty()) out += ' ';
      out += s;
    }
    return out;
  }
  void ClearLog() {
    Log.clear();
    Received.clear();
    Bits = 0;
  }
  // Raw line changes other than status reads.
  size_t LineChanges() const {
    size_t n = 0;
    for (const auto& s : Log) n += s != "S";
    return n;
  }

  void OnSck(bool before) {
    bool now = Sck();
    if (!before && now && Reset()) {
      if (Bits == 0) Out = Respond ? Respond(Received) : 0;
      Shift = static_cast<uint8_t>((Shift << 1) | (Mosi() ? 1 : 0));
      if (++Bits == 8) {
        Received.push_back(Shift);
        Bits = 0;
      }
    }
  }
  bool MisoLevel() const {
    if (ForcedMiso >= 0) return ForcedMiso != 0;
    // Bits counts the rising edges of the current byte; 0 means the byte just ended.
    int shown = Bits == 0 ? 8 : Bits;
    return ((Out >> (8 - shown)) & 1) != 0;
  }
};

class FakePort final : public ControlLinePort {
 public:
  FakePort(std::string name, std::shared_ptr<Wire> wire) : Name_(std::move(name)), W_(std::move(wire)) {}

  bool Open() override {
    ++W_->Opens;
    Open_ = W_->OpenOk;
    return Open_;
  }
  bool IsOpen() const override { return Open_; }
  void Close() override {
    if (Open_) ++W_->Closes;
    Open_ = false;
  }
  bool GetLineSettings(LineSettings& s) override {
    if (!Open_ || !W_->SettingsReadOk) return false;
    s = W_->Settings;
    return true;
  }
  bool SetLineSettings(const LineSettings& s) override {
    ++W_->SettingsWrites;
    W_->Written = s;
    return Open_;
  }
  bool SetRTS(bool on) override {
    if (!Open_) return false;
    ActiveClock().LineOperation();
    W_->Add(on ? "C0" : "C1");
    W_->SetModemLines(on, W_->Dtr);
    return true;
  }
  bool SetDTR(bool on) override {
    if (!Open_) return false;
    ActiveClock().LineOperation();
    W_->Add(on ? "M0" : "M1");
    W_->SetModemLines(W_->Rts, on);
    return true;
  }
  bool SetModemLines(bool rts, bool dtr) override {
    if (!Open_ || !W_->Together) return ControlLinePort::SetModemLines(rts, dtr);
    ActiveClock().LineOperation();
    W_->Add(std::string(rts ? "C0" : "C1") + (dtr ? "+M0" : "+M1"));
    W_->SetModemLines(rts, dtr);
    return true;
  }
  bool SetsModemLinesTogether() const override { return W_->Together; }
  bool SetBreak(bool on) override {
    if (!Open_) return false;
    ActiveClock().LineOperation();
    if (on && !W_->Break) {
      W_->Received.clear();
      W_->Bits = 0;
    }
    W_->Break = on;
    W_->Add(on ? "R1" : "R0");
    return true;
  }
  bool GetModemStatus(uint32_t& status) override {
    if (!Open_) return false;
    ActiveClock().LineOperation();
    W_->Add("S");
    if (!W_->StatusOk) return false;
    status = W_->MisoLevel() ? 0 : MS_CTS_ON;  // the adapter inverts MISO
    return true;
  }
  const std::string& Name() const override { return Name_; }
  PortError LastError() const override { return Open_ ? PortError::None : W_->OpenFailure; }
  std::string LastErrorText() const override { return Open_ ? "" : "no such port"; }

 private:
  std::string Name_;
  std::shared_ptr<Wire> W_;
  bool Open_ = false;
};

// Forwards to a real port (the simulated target) and logs every line operation on the
// wire's log in the same terms as FakePort.
class LoggingPort final : public ControlLinePort {
 public:
  LoggingPort(std::unique_ptr<ControlLinePort> inner, std::shared_ptr<Wire> wire)
      : In_(std::move(inner)), W_(std::move(wire)) {}
  bool Open() override {
    ++W_->Opens;
    return In_->Open();
  }
  bool IsOpen() const override { return In_->IsOpen(); }
  void Close() override {
    if (In_->IsOpen()) ++W_->Closes;
    In_->Close();
  }
  bool GetLineSettings(LineSettings& s) override { return In_->GetLineSettings(s); }
  bool SetLineSettings(const LineSettings& s) override { return In_->SetLineSettings(s); }
  bool SetRTS(bool on) override {
    W_->Add(on ? "C0" : "C1");
    return In_->SetRTS(on);
  }
  bool SetDTR(bool on) override {
    W_->Add(on ? "M0" : "M1");
    return In_->SetDTR(on);
  }
  bool SetModemLines(bool rts, bool dtr) override {
    W_->Add(std::string(rts ? "C0" : "C1") + (dtr ? "+M0" : "+M1"));
    return In_->SetModemLines(rts, dtr);
  }
  bool SetsModemLinesTogether() const override { return In_->SetsModemLinesTogether(); }
  bool SetBreak(bool on) override {
    W_->Add(on ? "R1" : "R0");
    return In_->SetBreak(on);
  }
  bool GetModemStatus(uint32_t& status) override {
    W_->Add("S");
    return In_->GetModemStatus(status);
  }
  const std::string& Name() const override { return In_->Name(); }
  PortError LastError() const override { return In_->LastError(); }
  std::string LastErrorText() const override { return In_->LastErrorText(); }

 private:
  std::unique_ptr<ControlLinePort> In_;
  std::shared_ptr<Wire> W_;
};

// Installs a factory whose ports are the default ones ("SIM" = the simulated target),
// each logging on one wire.
class ScopedLoggingPorts {
 public:
  ScopedLoggingPorts() : W(std::make_shared<Wire>()) {
    auto w = W;
    SetPortFactory([w](const std::string& name) -> std::unique_ptr<ControlLinePort> {
      w->Created.push_back(name);
      return std::make_unique<LoggingPort>(CreateDefaultControlLinePort(name), w);
    });
  }
  ~ScopedLoggingPorts() { SetPortFactory({}); }
  ScopedLoggingPorts(const ScopedLoggingPorts&) = delete;
  ScopedLoggingPorts& operator=(const ScopedLoggingPorts&) = delete;
  std::shared_ptr<Wire> W;
};

// Installs a factory that hands out fake ports on one wire, for the test's lifetime.
class ScopedFakePorts {
 public:
  ScopedFakePorts() : W(std::make_shared<Wire>()) {
    auto w = W;
    SetPortFactory([w](const std::string& name) -> std::unique_ptr<ControlLinePort> {
      w->Created.push_back(name);
      return std::make_unique<FakePort>(name, w);
    });
  }
  ~ScopedFakePorts() { SetPortFactory({}); }
  ScopedFakePorts(const ScopedFakePorts&) = delete;
  ScopedFakePorts& operator=(const ScopedFakePorts&) = delete;
  std::shared_ptr<Wire> W;
};

// The bus with its primitives in reach of the tests.
class TestBus : public TsISPBus {
 public:
  explicit TestBus(TComponent* owner = nullptr) : TsISPBus(owner) {}
  using TsISPBus::AssertReset;
  using TsISPBus::GetInputLine;
  using TsISPBus::GetMISO;
  using TsISPBus::IsBlankPage;
  using TsISPBus::ReceiveByte;
  using TsISPBus::ReleaseReset;
  using TsISPBus::SendByte;
  using TsISPBus::SendBytes;
  using TsISPBus::SetMOSI;
  using TsISPBus::SetOutputLine;
  using TsISPBus::SetSCK;
  using TsISPBus::StateDelay;
  using TsISPBus::TickPeriod;
  using TsISPBus::WaitMicroseconds;
  using TsISPBus::WaitMilliseconds;
};

}  // namespace pinwright::test
