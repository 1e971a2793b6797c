// The simulated cable: its description, and the chip behind another cable.
#include <gtest/gtest.h>

#include <string>

#include "platform/SysCalls.h"
#include "platform/ports/ControlLinePort.h"
#include "platform/sim/SimWiring.h"
#include "platform/sim/SimulatedTarget.h"

namespace pinwright {
namespace {

TEST(SimWiringText, ReadsTheWordsOfTheWiringOptions) {
  struct Case {
    const char* Text;
    SimWiring Expected;
  };
  SimWiring example{SimLine::RTS, SimLine::TXD, SimLine::DTR, SimInput::DSR, false, true, false, true};
  SimWiring none{SimLine::TXD, SimLine::RTS, SimLine::DTR, SimInput::DCD, false, false, false, false};
  SimWiring onlyMiso;  // the rest as the default cable
  onlyMiso.Miso = SimInput::RI;
  const Case cases[] = {
      {"reset:RTS,sck:TXD,mosi:DTR,miso:DSR,invert:sck+miso", example},
      {"MISO:dsr,Reset:rts,mosi:dtr,sck:txd,invert:MISO+sck", example},
      {"invert:none,miso:RLSD", none},
      {"invert:none,miso:DCD", none},
      {"miso:RI", onlyMiso},
  };
  for (const Case& c : cases) {
    SimWiring w;
    std::string why;
    ASSERT_TRUE(ParseSimWiring(c.Text, w, why)) << c.Text << ": " << why;
    EXPECT_EQ(w, c.Expected) << c.Text;
    // And back.
    SimWiring again;
    ASSERT_TRUE(ParseSimWiring(FormatSimWiring(w), again, why)) << FormatSimWiring(w);
    EXPECT_EQ(again, w);
  }
}

TEST(SimWiringText, RefusesWhatNoCableCanBe) {
  const char* bad[] = {
      "reset:RTS,sck:RTS",          // two outputs on one line
      "reset:DSR",                  // an input as an output
      "miso:TXD",                   // an output as the input
      "clock:RTS",                  // no such signal
      "reset",                      // no line
      "reset:RTS,reset:DTR",        // twice
      "invert:sck+clock",           // no such signal to invert
      "invert:sck+",                // an empty name
      "reset:TXD,,sck:RTS",         // an empty part
  };
  for (const char* text : bad) {
    SimWiring w;
    std::string why;
    EXPECT_FALSE(ParseSimWiring(text, w, why)) << text;
    EXPECT_FALSE(why.empty()) << text;
  }
}

class SimCable : public ::testing::Test {
 protected:
  void TearDown() override {
    sys::unsetenv(kSimWiringVariable);
    ResetSharedSimulatedTarget(SimStart::Erased);
  }
};

TEST_F(SimCable, AMalformedVariableFailsTheOpeningAndNamesIt) {
  sys::setenv(kSimWiringVariable, "reset:RTS,sck:RTS");
  auto port = CreateControlLinePort("SIM");
  EXPECT_FALSE(port->Open());
  EXPECT_NE(port->LastErrorText().find("PINWRIGHT_SIM_WIRING"), std::string::npos) << port->LastErrorText();
  EXPECT_NE(port->LastErrorText().find("both on RTS"), std::string::npos) << port->LastErrorText();
  // Unset again: the cable "SIM" always had.
  sys::unsetenv(kSimWiringVariable);
  ASSERT_TRUE(port->Open());
  EXPECT_EQ(SharedSimulatedTarget()->Wiring(), SimWiring{});
}

TEST_F(SimCable, ThePinsFollowTheLinesTheCableNames) {
  sys::setenv(kSimWiringVariable, "reset:RTS,sck:TXD,mosi:DTR,miso:DSR,invert:sck+miso");
  auto port = CreateControlLinePort("SIM");
  ASSERT_TRUE(port->Open());
  auto sim = SharedSimulatedTarget();
  port->SetRTS(true);
  port->SetBreak(false);
  port->SetDTR(false);
  EXPECT_TRUE(sim->ResetPin());
  EXPECT_TRUE(sim->SckPin());  // inverted: high while there is no break
  EXPECT_FALSE(sim->MosiPin());
  port->SetBreak(true);
  EXPECT_FALSE(sim->SckPin());
  // MISO is on DSR, inverted: DSR is on while MISO is low; no other input ever is.
  sim->SetMisoStuck(false);
  uint32_t status = 0;
  ASSERT_TRUE(port->GetModemStatus(status));
  EXPECT_EQ(status, MS_DSR_ON);
  sim->SetMisoStuck(true);
  ASSERT_TRUE(port->GetModemStatus(status));
  EXPECT_EQ(status, 0u);
  port->Close();
}

}  // namespace
}  // namespace pinwright
