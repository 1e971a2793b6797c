// The wiring aids from the command line: detect, lines and --decode, against the simulated
// target behind cables of other kinds, and lines against the 16550 looped back.
#include "CliFixture.h"
#ifdef __linux__
#include "Uart16550Loopback.h"
#endif

namespace {

class CliWiring : public CliTest {};

TEST_F(CliWiring, DetectFindsTheSimulatedCableAndStoresIt) {
#ifdef _WIN32
  StoredSettings stored;
#endif
  const std::string cable = "reset:RTS,sck:TXD,mosi:DTR,miso:DSR,invert:sck+miso";
  ExtraEnv = {"PINWRIGHT_SIM_WIRING=" + cable};
  Result r = Run({"signature"});
  EXPECT_EQ(r.rc, 3) << r.out << r.err;  // the stored wiring is the default cable's
  r = Run({"detect"});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(cable + "  signature 1E73"), std::string::npos) << r.out;
  r = Run({"detect", "--all", "--save", "--preset-out", "2"});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("stored as the window's settings"), std::string::npos) << r.out;
  // The stored port and wiring serve the next command without options.
  r = Finish(Start({"signature"}));
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
#ifndef _WIN32
  const std::string presets = ReadAll(Dir / "config" / "pinwright" / "Interfaces.Ini");
  EXPECT_NE(presets.find("[Button2]\nName=Detected\nResetPin=RTS\nSCKPin=TXD\nMOSIPin=DTR\nMISOPin=DSR\n"
                         "ResetInv=0\nSCKInv=1\nMOSIInv=0\nMISOInv=1"),
            std::string::npos)
      << presets;
  EXPECT_NE(presets.find("Name=Pony"), std::string::npos);  // a copy of the file in use
#endif
  EXPECT_EQ(Run({"detect", "--preset-out", "6"}).rc, 2);
}

TEST_F(CliWiring, AMalformedSimulatedCableIsAnErrorNamingTheVariable) {
  ExtraEnv = {"PINWRIGHT_SIM_WIRING=reset:RTS,sck:RTS"};
  const Result r = Run({"signature"});
  EXPECT_EQ(r.rc, 3);
  EXPECT_NE(r.err.find("PINWRIGHT_SIM_WIRING is malformed"), std::string::npos) << r.err;
}

TEST_F(CliWiring, LinesPrintsTheInputsAfterSettingTheOutputs) {
  // MISO on DSR, not inverted: high (its pull-up) while the chip is not in reset.
  ExtraEnv = {"PINWRIGHT_SIM_WIRING=miso:DSR,invert:none"};
  Result r = Run({"lines"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "CTS=0 DSR=1 RI=0 DCD=0\n");
  r = Run({"lines", "--set", "RTS=1,dtr=0,txd=0"});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "CTS=0 DSR=1 RI=0 DCD=0\n");
  for (const char* bad : {"rts=2", "cts=1", "rts=1,rts=0", ""}) {
    r = Run({"lines", "--set", bad});
    EXPECT_EQ(r.rc, 2) << bad;
    EXPECT_NE(r.err.find("--set"), std::string::npos) << r.err;
  }
}

#ifdef __linux__
TEST_F(CliWiring, LinesShowsEachOutputOnItsInputInTheLoopedBackUart) {
  pinwright::test::Uart16550Loopback loop;
  if (const std::string why = loop.Start(); !why.empty()) GTEST_SKIP() << "no 16550 loopback test: " << why;
  struct Step {
    const char* set;
    const char* cts;
    const char* dsr;
  };
  for (const Step& s : {Step{"rts=1,dtr=0", "CTS=1", "DSR=0"}, Step{"rts=0,dtr=1", "CTS=0", "DSR=1"},
                        Step{"rts=0,dtr=0", "CTS=0", "DSR=0"}}) {
    const Result r = Run({"--port", "/dev/ttyS0", "lines", "--set", s.set});
    if (r.rc == 3 && r.err.find("in use") != std::string::npos) GTEST_SKIP() << r.err;
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find(std::string(s.cts) + " " + s.dsr), std::string::npos) << s.set << ": " << r.out;
  }
}
#endif

TEST_F(CliWiring, DecodePrintsTheFramesOfTheRecording) {
  const std::string vcd = P("signature.vcd");
  Result r = Run({"--vcd", vcd, "--decode", "signature"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("AT89S5253  Signature : 1E73"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("programming enable\n      MOSI AC 53 00 00\n      MISO -- -- 53 --\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("read signature\n      MOSI 28 00 30 00\n      MISO -- 28 -- 1E\n"), std::string::npos) << r.out;
  const std::string decoded = r.out.substr(r.out.find("    1 "));
  // The recording alone decodes the same.
  r = Run({"--decode", "--vcd", vcd});
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, decoded);
  EXPECT_EQ(Run({"--decode", "signature"}).rc, 2);
  WriteAll(Dir / "not.vcd", "hello");
  r = Run({"--decode", "--vcd", P("not.vcd")});
  EXPECT_EQ(r.rc, 4);
  EXPECT_NE(r.err.find("no signal recording"), std::string::npos) << r.err;
}

}  // namespace
