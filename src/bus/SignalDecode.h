#pragma once
// The programming frames in a signal recording, as a logic analyser would decode them:
// bits clocked in on MOSI at the rising edges of SCK while RESET is high, MISO as the bus
// sampled it, bytes most significant bit first, frames cut by the length the instruction
// byte gives (the device table's page instructions carry a page). Like the bus, the
// decoding skips the one clock pulse that follows an enable whose echo was wrong.
#include <cstdint>
#include <string>
#include <vector>

#include "SignalTrace.h"

namespace pinwright {

struct TDecodedByte {
  int64_t Start = 0;  // first rising edge of SCK
  int64_t End = 0;    // last falling edge (or last rising edge when none followed)
  uint8_t Mosi = 0;
  uint8_t Miso = 0;
  bool MisoSampled = false;  // all eight bits of MISO were sampled
};

struct TDecodedFrame {
  std::vector<TDecodedByte> Bytes;
  std::string Name;        // "programming enable", "read program page", ... or "unknown"
  bool Complete = false;   // as many bytes as the instruction has
  int EchoSlot = -1;       // the slot whose MISO byte answers the instruction, -1 for none
  uint8_t EchoExpected = 0;
  bool EchoWrong = false;  // that slot was sampled and did not answer
  int64_t Start() const { return Bytes.empty() ? 0 : Bytes.front().Start; }
  int64_t End() const { return Bytes.empty() ? 0 : Bytes.back().End; }
};

struct TDecoding {
  std::vector<TDecodedFrame> Frames;
  // The first wrong echo after the last right one: where the target stopped answering
  // (-1 when it did not).
  int StoppedAnswering = -1;
};

// Decodes with the instruction set of the device table's row `device`.
TDecoding DecodeTrace(const SignalTrace& trace, int device);
// One line per frame: number, time, name, the bytes on MOSI and MISO ("--" not sampled),
// and a mark at the frame where the target stopped answering.
std::string DecodingText(const TDecoding& decoding);

}  // namespace pinwright
