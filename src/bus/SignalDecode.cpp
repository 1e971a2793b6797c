/*
 * Turns a recorded trace of line levels back into the serial programming instructions it carried,
 * and renders them as text. DecodeTrace runs a decoder over the events in order: RESET and SCK
 * edges delimit bits, bytes and frames, MOSI is latched at rising edges, and MISO is taken from
 * the sample events. The first bytes of a frame name its instruction from the selected device's
 * row, which fixes the frame length and the echo expected. A pass over the finished frames then
 * finds where the target stopped answering, and DecodingText prints that result.
 */
#include "SignalDecode.h"

#include <cstdio>

#include "AVRProgTool.h"

namespace pinwright {

namespace {

// The first and second instruction bytes as sent: 0xAC530000 gives 0xAC from B3 and 0x53 from B2.
uint8_t B3(uint32_t t) { return static_cast<uint8_t>(t >> 24); }
uint8_t B2(uint32_t t) { return static_cast<uint8_t>(t >> 16); }

struct TInstruction {
  uint32_t Cmd;
  const char* Name;
  uint32_t Page;      // page bytes after the three instruction bytes; 0 = a four-byte frame
  uint8_t SecondMask;  // the instruction byte 0xAC is told apart by its second byte
};

// Holds the state of one trace. Frames accumulate in Out_ and the line levels carry on, so each
// trace needs a decoder of its own.
class TDecoder {
 public:
  // A device number outside the table falls back to row 9, so a bad number still decodes instead
  // of indexing out of range.
  explicit TDecoder(int device) : Row_(AVRTypes[device >= 0 && device < static_cast<int>(AVRTypes.size()) ? device : 9]) {
    const tAVRType& r = Row_;
    // Name takes the first match in this order and, like EndFrame, recognises the programming
    // enable as entry 0, so that entry must stay first.
    Set_ = {
        {r.ProgEnableCmd, "programming enable", 0, 0xFF},   {r.ChipEraseCmd, "chip erase", 0, 0xFF},
        {r.WriteUserFusesCmd, "write fuses", 0, 0xF0},      {r.WriteLockBitsCmd, "write lock bits", 0, 0xF8},
        {r.ReadSignatureCmd, "read signature", 0, 0},       {r.ReadMemByteCmd, "read program byte", 0, 0},
        {r.WriteMemByteCmd, "write program byte", 0, 0},    {r.ReadMemPageCmd, "read program page", r.ProgPageSize, 0},
        {r.WriteMemPageCmd, "write program page", r.ProgPageSize, 0},
        {r.ReadDataByteCmd, "read data byte", 0, 0},        {r.WriteDataByteCmd, "write data byte", 0, 0},
        {r.ReadDataPageCmd, "read data page", r.DataPageSize, 0},
        {r.WriteDataPageCmd, "write data page", r.DataPageSize, 0},
        {r.ReadUserFusesCmd, "read fuses", 0, 0},           {r.ReadLockBitsCmd, "read lock bits", 0, 0},
        {r.ReadUserSigByteCmd, "read user signature byte", 0, 0},
        {r.WriteUserSigByteCmd, "write user signature byte", 0, 0},
        {r.ReadUserPageCmd, "read user signature page", r.UserPageSize, 0},
        {r.WriteUserPageCmd, "write user signature page", r.UserPageSize, 0},
    };
  }

  TDecoding Run(const SignalTrace& trace) {
    for (const SignalEvent& e : trace) {
      switch (e.Signal) {
        case RecSignal::RESET:
          // Only a real change of level ends the frame; a repeated RESET event leaves the frame
          // under way intact.
          if (e.Level != Reset_) {
            EndFrame();
            Reset_ = e.Level;
            // The bus retries an unanswered enable after a RESET pulse, with as many clock
            // pulses (MOSI low) before the frame as attempts went before.
            SkipPulses_ = Reset_ && RetryDue_ && (B3(Row_.ProgEnableCmd) & 0x80) != 0 ? TsISPBus::kEnableAttempts - 1 : 0;
          }
          break;
        case RecSignal::MOSI:
          Mosi_ = e.Level;
          break;
        case RecSignal::SCK:
          if (e.Level == Sck_) break;
          Sck_ = e.Level;
          if (Reset_) Sck_ ? Rising(e.Ns) : Falling(e.Ns);
          break;
        case RecSignal::MISO:
          // The sample belongs to the bit of the latest rising edge: after the first edge the mask
          // is 0x80, after the eighth 0x01. MISO events that are not samples are ignored, and a
          // second sample of the same bit replaces the first.
          if (Reset_ && e.Sample && BitInByte_ > 0) {
            const uint8_t mask = static_cast<uint8_t>(1u << (8 - BitInByte_));
            Byte_.Miso = static_cast<uint8_t>(e.Level ? Byte_.Miso | mask : Byte_.Miso & ~mask);
            MisoBits_ |= 1u << (BitInByte_ - 1);
          }
          break;
        default:
          break;
      }
    }
    EndFrame();
    // Finds the last frame whose echo was sampled and right, then the first wrong echo after it.
    // With right echoes in frames 0 and 5 and wrong ones in 3 and 7, the result is 7: the target
    // recovered from the failure at 3.
    int lastRight = -1;
    for (size_t i = 0; i < Out_.Frames.size(); ++i) {
      const TDecodedFrame& f = Out_.Frames[i];
      if (f.EchoSlot >= 0 && !f.EchoWrong && static_cast<size_t>(f.EchoSlot) < f.Bytes.size() &&
          f.Bytes[static_cast<size_t>(f.EchoSlot)].MisoSampled)
        lastRight = static_cast<int>(i);
    }
    for (size_t i = static_cast<size_t>(lastRight + 1); i < Out_.Frames.size(); ++i) {
      if (Out_.Frames[i].EchoWrong) {
        Out_.StoppedAnswering = static_cast<int>(i);
        break;
      }
    }
    return Out_;
  }

 private:
  void Rising(int64_t ns) {
    if (SkipPulses_ > 0) {
      // Skipping relies on the enable's first bit being 1: a pulse with MOSI low before any bit of
      // the frame is a retry pulse, and the first one with MOSI high starts the frame, even if
      // fewer than 32 came before.
      if (BitInByte_ == 0 && Frame_.Bytes.empty() && !Mosi_) {
        --SkipPulses_;
        return;
      }
      SkipPulses_ = 0;
    }
    // A full byte is closed only at the next rising edge or at the end of the frame, so the MISO
    // sample and the falling edge of its eighth bit still reach it.
    if (BitInByte_ == 8) EndByte();
    if (FrameDone()) EndFrame();
    if (BitInByte_ == 0) {
      Byte_ = TDecodedByte{};
      Byte_.Start = ns;
      MisoBits_ = 0;
    }
    ++BitInByte_;
    Byte_.Mosi = static_cast<uint8_t>(Byte_.Mosi << 1 | (Mosi_ ? 1 : 0));
    Byte_.End = ns;
  }

  void Falling(int64_t ns) {
    if (BitInByte_ > 0) Byte_.End = ns;
  }

  void EndByte() {
    // MISO counts as sampled only when all eight bit positions were; otherwise the byte's value is
    // partial and is not judged.
    Byte_.MisoSampled = MisoBits_ == 0xFF;
    Frame_.Bytes.push_back(Byte_);
    BitInByte_ = 0;
    // The second byte is needed to tell the 0xAC instructions apart, so the name and length are
    // worked out again once it is in.
    if (Frame_.Bytes.size() <= 2) Name(Frame_);
    if (FrameDone()) Frame_.Complete = true;
  }

  bool FrameDone() const { return !Frame_.Bytes.empty() && Frame_.Bytes.size() >= Length_; }

  void EndFrame() {
    // Fewer than eight pending bits are dropped. When no byte was completed nothing is recorded
    // and RetryDue_ keeps its value, which lets it survive from the RESET edge that ended a failed
    // enable to the edge that starts the retry.
    if (BitInByte_ == 8) EndByte();
    if (Frame_.Bytes.empty()) {
      BitInByte_ = 0;
      return;
    }
    Judge(Frame_);
    RetryDue_ = Frame_.EchoWrong && Frame_.Name == Set_[0].Name;
    Out_.Frames.push_back(Frame_);
    Frame_ = TDecodedFrame{};
    Length_ = 4;
    BitInByte_ = 0;
  }

  // Names the frame from its first byte (and its second, for 0xAC); sets its length and echo.
  void Name(TDecodedFrame& f) {
    const uint8_t first = f.Bytes[0].Mosi;
    f.Name = "unknown";
    Length_ = 4;
    f.EchoSlot = -1;
    for (const TInstruction& in : Set_) {
      if (in.Cmd == avrtable::kNone || B3(in.Cmd) != first) continue;
      if (in.SecondMask != 0) {
        if (f.Bytes.size() < 2) {
          f.Name = "unknown";
          continue;
        }
        // Only the masked bits must agree: for 0xAC1F0000 with mask 0xF0, a second byte of 0x15
        // matches, since both give 0x10.
        if ((f.Bytes[1].Mosi & in.SecondMask) != (B2(in.Cmd) & in.SecondMask)) continue;
      }
      f.Name = in.Name;
      // A page frame is three instruction bytes plus the page, so a 64-byte page makes 67 bytes.
      if (in.Page != 0) Length_ = 3 + in.Page;
      break;
    }
    if (f.Name == Set_[0].Name) {
      // The target returns each byte one slot later: the enable's second byte is expected in slot
      // 2, and the signature read's first byte in slot 1.
      f.EchoSlot = 2;
      f.EchoExpected = B2(Row_.ProgEnableCmd);
    } else if (f.Name == "read signature") {
      f.EchoSlot = 1;
      f.EchoExpected = B3(Row_.ReadSignatureCmd);
    }
  }

  // A wrong echo is known once its slot was sampled.
  static void Judge(TDecodedFrame& f) {
    if (f.EchoSlot < 0 || static_cast<size_t>(f.EchoSlot) >= f.Bytes.size()) return;
    const TDecodedByte& b = f.Bytes[static_cast<size_t>(f.EchoSlot)];
    f.EchoWrong = b.MisoSampled && b.Miso != f.EchoExpected;
  }

  const tAVRType& Row_;
  std::vector<TInstruction> Set_;
  TDecoding Out_;
  TDecodedFrame Frame_;
  TDecodedByte Byte_;
  size_t Length_ = 4;
  int BitInByte_ = 0;
  uint32_t MisoBits_ = 0;
  // A recording started mid-action may never write RESET: it is taken as high, SCK and MOSI low.
  bool Reset_ = true;
  bool Sck_ = false;
  bool Mosi_ = false;
  // The last frame was an enable without its echo; clock pulses of the retry still to skip.
  bool RetryDue_ = false;
  int SkipPulses_ = 0;
};

}  // namespace

TDecoding DecodeTrace(const SignalTrace& trace, int device) { return TDecoder(device).Run(trace); }

std::string DecodingText(const TDecoding& d) {
  std::string out;
  char line[96];
  for (size_t i = 0; i < d.Frames.size(); ++i) {
    const TDecodedFrame& f = d.Frames[i];
    // Start times are nanoseconds, printed as microseconds (1234567 becomes 1234.567). Frames are
    // numbered from 1 here, while StoppedAnswering is an index from 0.
    std::snprintf(line, sizeof line, "%5zu %12.3f us  %s%s\n", i + 1, static_cast<double>(f.Start()) / 1000.0,
                  f.Name.c_str(), f.Complete ? "" : " (incomplete)");
    out += line;
    std::string mosi = "      MOSI", miso = "      MISO";
    for (const TDecodedByte& b : f.Bytes) {
      std::snprintf(line, sizeof line, " %02X", b.Mosi);
      mosi += line;
      if (b.MisoSampled) {
        std::snprintf(line, sizeof line, " %02X", b.Miso);
        miso += line;
      } else {
        miso += " --";
      }
    }
    out += mosi + "\n" + miso + "\n";
    if (static_cast<int>(i) == d.StoppedAnswering) {
      std::snprintf(line, sizeof line, "      the target stopped answering here (echo %02X expected)\n", f.EchoExpected);
      out += line;
    }
  }
  if (d.Frames.empty()) out += "no programming frames in the recording\n";
  return out;
}

}  // namespace pinwright
