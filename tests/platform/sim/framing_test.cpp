// The pin-level framing serves any chip model: a toy chip shows that frame lengths,
// slot answers and the late-start fault come from the shared half, not from the AT89S5253.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "IspTargetModel.h"
#include "platform/sim/sim_wire.h"

namespace pinwright {
namespace {

// Frames of two bytes, three when the first byte is 01h; each slot answers the byte
// received in the slot before it plus one (the first slot answers 0x5A). Any frame
// starting with 7Eh enters programming mode.
class ToyChip final : public IspTargetModel {
 public:
  std::vector<std::vector<uint8_t>> Frames;

 protected:
  size_t FrameLength(const std::vector<uint8_t>& frame) const override {
    return !frame.empty() && frame[0] == 0x01 ? 3 : 2;
  }
  uint8_t SlotOutput(const std::vector<uint8_t>& frame, size_t slot) override {
    return slot == 0 || frame.empty() ? 0x5A : static_cast<uint8_t>(frame.back() + 1);
  }
  void FrameComplete(const std::vector<uint8_t>& frame) override {
    Frames.push_back(frame);
    if (frame[0] == 0x7E) EnterProgrammingMode();
  }
};

TEST(IspFraming, AnotherChipModelGetsItsFramesAndAnswersThroughTheSharedFraming) {
  ToyChip chip;
  auto wire = simtest::SimWire::To(chip);
  wire.Idle();
  wire.BeginReset();
  EXPECT_EQ(wire.Frame({0x10, 0x20}), (std::vector<uint8_t>{0x5A, 0x11}));
  EXPECT_EQ(wire.Frame({0x01, 0x40, 0x41}), (std::vector<uint8_t>{0x5A, 0x02, 0x41}));
  EXPECT_FALSE(chip.InProgrammingMode());
  wire.Frame({0x7E, 0x00});
  EXPECT_TRUE(chip.InProgrammingMode());
  EXPECT_EQ(chip.Frames, (std::vector<std::vector<uint8_t>>{{0x10, 0x20}, {0x01, 0x40, 0x41}, {0x7E, 0x00}}));
  EXPECT_EQ(chip.BitsSinceReset(), 7u * 8u);

  // A RESET edge starts the interface afresh and ends programming mode.
  wire.Reset(false);
  EXPECT_FALSE(chip.InProgrammingMode());
  EXPECT_EQ(chip.BitsSinceReset(), 0u);
}

// A port that closes, or an adapter that loses its power, drops its lines all at once; the
// chip must not take that for one more clock while it is still held in reset, or a frame
// cut one bit short would be completed (a page write the bus never finished).
TEST(IspFraming, ReleasingTheLinesClocksNoBit) {
  ToyChip chip;
  auto wire = simtest::SimWire::To(chip);
  wire.Idle();
  wire.BeginReset();
  wire.Transfer(0x10);
  for (int bit = 7; bit >= 1; --bit) {  // the second byte, one bit short
    wire.Mosi(((0x21 >> bit) & 1) != 0);
    wire.Pulse();
  }
  wire.Mosi(true);  // its last bit on MOSI, SCK low
  chip.ReleaseLines();
  EXPECT_TRUE(chip.Frames.empty());
  EXPECT_FALSE(chip.ResetPin());
  EXPECT_TRUE(chip.SckPin());  // RTS off
}

TEST(IspFraming, ALateStartShiftsTheFramesOfAnyChip) {
  ToyChip chip;
  chip.SetLateStart(1);
  auto wire = simtest::SimWire::To(chip);
  wire.Idle();
  wire.BeginReset();
  wire.Frame({0x10, 0x20});
  wire.Pulse();  // the extra pulse completes the chip's frame, one bit behind the bus's
  ASSERT_EQ(chip.Frames.size(), 1u);
  EXPECT_NE(chip.Frames[0], (std::vector<uint8_t>{0x10, 0x20}));
}

}  // namespace
}  // namespace pinwright
