#pragma once
// Writes each line setting to a port and checks that reading it back gives the same.
#include <gtest/gtest.h>

#include <initializer_list>

#include "platform/ports/ControlLinePort.h"

namespace pinwright {

inline void ExpectLineSettingsRoundTrip(ControlLinePort& port, std::initializer_list<LineSettings> cases) {
  for (const auto& want : cases) {
    ASSERT_TRUE(port.SetLineSettings(want)) << want.BaudRate;
    LineSettings got;
    got.BaudRate = 0;
    ASSERT_TRUE(port.GetLineSettings(got));
    EXPECT_EQ(got.BaudRate, want.BaudRate);
    EXPECT_EQ(got.ByteSize, want.ByteSize) << want.BaudRate;
    EXPECT_EQ(got.Parity, want.Parity) << want.BaudRate;
    EXPECT_EQ(got.StopBits, want.StopBits) << want.BaudRate;
    EXPECT_EQ(got.Flags, want.Flags) << want.BaudRate;
  }
}

}  // namespace pinwright
