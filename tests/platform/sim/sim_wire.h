#pragma once
// Drives the simulated target's lines the way the bus will, with its default mapping:
// SCK on RTS and MOSI on DTR, both inverted, MISO on CTS inverted, RESET on the break.
#include <cstdint>
#include <functional>
#include <vector>

#include "ControlLinePort.h"
#include "SimulatedTarget.h"

namespace pinwright::simtest {

struct SimWire {
  std::function<void(bool)> Rts, Dtr, Break;
  std::function<uint32_t()> Status;

  static SimWire To(IspTargetModel& t) {
    return {[&t](bool on) { t.SetRTS(on); }, [&t](bool on) { t.SetDTR(on); },
            [&t](bool on) { t.SetBreak(on); }, [&t] { return t.ModemStatus(); }};
  }
  static SimWire To(ControlLinePort& p) {
    return {[&p](bool on) { p.SetRTS(on); }, [&p](bool on) { p.SetDTR(on); },
            [&p](bool on) { p.SetBreak(on); },
            [&p] {
              uint32_t s = 0;
              p.GetModemStatus(s);
              return s;
            }};
  }

  void Sck(bool v) { Rts(!v); }
  void Mosi(bool v) { Dtr(!v); }
  bool Miso() { return (Status() & MS_CTS_ON) == 0; }
  void Reset(bool v) { Break(v); }
  void Pulse() {
    Sck(true);
    Sck(false);
  }
  // The idle state after the bus opens the port.
  void Idle() {
    Sck(true);
    Mosi(true);
    Reset(false);
  }
  // As programming-mode entry begins: MOSI and SCK low, then RESET high.
  void BeginReset() {
    Mosi(false);
    Sck(false);
    Reset(true);
  }

  // One byte slot: MOSI set while SCK is low, SCK high, MISO sampled at the end of the
  // high phase, SCK low. `lateSample` samples after the falling edge instead (a faulty bus).
  uint8_t Transfer(uint8_t out, bool lateSample = false) {
    uint8_t in = 0;
    for (int bit = 7; bit >= 0; --bit) {
      Mosi(((out >> bit) & 1) != 0);
      Sck(true);
      if (!lateSample) in = static_cast<uint8_t>((in << 1) | (Miso() ? 1 : 0));
      Sck(false);
      if (lateSample) in = static_cast<uint8_t>((in << 1) | (Miso() ? 1 : 0));
    }
    Mosi(false);
    return in;
  }

  // Every byte of `out` in turn; the bytes received in the same slots.
  std::vector<uint8_t> Frame(const std::vector<uint8_t>& out) {
    std::vector<uint8_t> in;
    for (uint8_t b : out) in.push_back(Transfer(b));
    return in;
  }

  // The programming-enable frame; returns the byte received in the third slot.
  uint8_t Enable() { return Frame({0xAC, 0x53, 0x00, 0x00})[2]; }

  uint8_t ReadByte(uint8_t op, uint8_t b1, uint8_t b2) { return Frame({op, b1, b2, 0x00})[3]; }

  // A page read: the bytes received after the three header slots.
  std::vector<uint8_t> ReadPage(uint8_t op, uint8_t hi, uint8_t lo, size_t size) {
    std::vector<uint8_t> out = {op, hi, lo};
    out.resize(3 + size, 0x00);
    std::vector<uint8_t> in = Frame(out);
    return std::vector<uint8_t>(in.begin() + 3, in.end());
  }

  void WritePage(uint8_t op, uint8_t hi, uint8_t lo, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    out.reserve(3 + bytes.size());
    out.push_back(op);
    out.push_back(hi);
    out.push_back(lo);
    out.insert(out.end(), bytes.begin(), bytes.end());
    Frame(out);
  }
};

}  // namespace pinwright::simtest
