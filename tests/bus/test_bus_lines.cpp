// The bus against a recording fake port: device table, properties, opening and closing,
// line mapping, byte transfer and timing, checked by what crosses the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DebugChannel.h"
#include "FakeWire.h"

namespace pinwright::test {
namespace {

class BusLines : public ::testing::Test {
 protected:
  VirtualClock Clock{100, 0};
  ScopedClock UseClock{Clock};
  ScopedFakePorts Ports;
  Wire& W = *Ports.W;
  TestBus Bus;

  void OpenQuiet() {
    ASSERT_TRUE(Bus.Open());
    W.ClearLog();
  }
};

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += (out.empty() ? "" : " ") + s;
  return out;
}

// ------------------------------------------------------------------ device table

TEST(DeviceTable, GeometryOfEveryRow) {
  struct Row {
    const char* name;
    uint32_t prog, data, progPage, dataPage, userSig, userPage, sig;
  };
  const Row rows[] = {
      {"AT90S1200", 512, 64, 0, 0, 0, 0, 0x001E9001},    {"AT90S2313", 1024, 128, 0, 0, 0, 0, 0x001E9101},
      {"AT90S4433", 2048, 256, 0, 0, 0, 0, 0x001E9203},  {"AT90S8515", 4096, 512, 0, 0, 0, 0, 0x001E9301},
      {"ATmega8515", 4096, 512, 32, 0, 0, 0, 0x001E9306}, {"ATmega8", 4096, 512, 32, 0, 0, 0, 0x001E9307},
      {"AT90CAN128", 65536, 4096, 128, 0, 0, 0, 0x001E9781}, {"ATtiny26", 1024, 128, 16, 0, 0, 0, 0x001E9109},
      {"ATmega128", 65536, 4096, 128, 0, 0, 0, 0x001E9702}, {"AT89S5253", 12288, 2048, 64, 32, 64, 64, 0x1E73},
  };
  VirtualClock clock;
  ScopedClock use(clock);
  TsISPBus bus(nullptr);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    const tAVRType& t = AVRTypes[static_cast<size_t>(i)];
    EXPECT_STREQ(t.Name, rows[i].name);
    EXPECT_EQ(t.Spare, 1u);
    EXPECT_EQ(t.Signature, rows[i].sig);
    bus.SetDevice(i);
    ASSERT_EQ(bus.Device(), i);
    EXPECT_EQ(bus.DeviceName(), rows[i].name);
    EXPECT_EQ(bus.ProgMemSize(), rows[i].prog);
    EXPECT_EQ(bus.DataMemSize(), rows[i].data);
    EXPECT_EQ(bus.ProgPageSize(), rows[i].progPage);
    EXPECT_EQ(bus.DataPageSize(), rows[i].dataPage);
    EXPECT_EQ(bus.UserSigSize(), rows[i].userSig);
    EXPECT_EQ(bus.UserPageSize(), rows[i].userPage);
  }
}

TEST(DeviceTable, InstructionTemplates) {
  const uint32_t avr[19] = {0xAC530000, 0xAC800000, 0x3000FFFF, 0x40000000, 0xFFFFFFFF, 0x20000000, 0xFFFFFFFF,
                            0xC0000000, 0xFFFFFFFF, 0xA0000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                            0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
  const uint32_t at89[19] = {0xAC530000, 0xAC800000, 0x28303132, 0x400000FF, 0x500000FF, 0x200000FF, 0x300000FF,
                             0xC00000FF, 0xD00000FF, 0xA00000FF, 0xB00000FF, 0x2100000F, 0xAC1F0000, 0x24000007,
                             0xACE70000, 0x22003FFF, 0x42003FFF, 0x320000FF, 0x520000FF};
  auto fields = [](const tAVRType& t) {
    return std::vector<uint32_t>{t.ProgEnableCmd,      t.ChipEraseCmd,     t.ReadSignatureCmd, t.WriteMemByteCmd,
                                 t.WriteMemPageCmd,    t.ReadMemByteCmd,   t.ReadMemPageCmd,   t.WriteDataByteCmd,
                                 t.WriteDataPageCmd,   t.ReadDataByteCmd,  t.ReadDataPageCmd,  t.ReadUserFusesCmd,
                                 t.WriteUserFusesCmd,  t.ReadLockBitsCmd,  t.WriteLockBitsCmd, t.ReadUserSigByteCmd,
                                 t.WriteUserSigByteCmd, t.ReadUserPageCmd, t.WriteUserPageCmd};
  };
  for (size_t row = 0; row < 9; ++row) {
    SCOPED_TRACE(row);
    std::vector<uint32_t> want(avr, avr + 19);
    if (row == 0) want[0] = 0xAC53FF00;
    EXPECT_EQ(fields(AVRTypes[row]), want);
  }
  EXPECT_EQ(fields(AVRTypes[9]), std::vector<uint32_t>(at89, at89 + 19));
}

TEST(DeviceTable, DeviceSetterAcceptsZeroToNineOnly) {
  VirtualClock clock;
  ScopedClock use(clock);
  TsISPBus bus(nullptr);
  EXPECT_EQ(bus.Device(), 0);
  struct Case {
    int from, value, expected;
  };
  const Case cases[] = {{0, 9, 9}, {9, 10, 9}, {9, -1, 9}, {9, 9, 9}, {9, 0, 0}, {5, 0, 0}, {3, 100, 3}, {3, 1, 1}};
  for (const Case& c : cases) {
    bus.SetDevice(c.from);
    bus.SetDevice(c.value);
    EXPECT_EQ(bus.Device(), c.expected) << c.from << " -> " << c.value;
  }
  bus.SetDevice(9);
  EXPECT_EQ(bus.DeviceName(), "AT89S5253");
}

TEST(DeviceTable, DeviceListReplacesTheListInTableOrder) {
  VirtualClock clock;
  ScopedClock use(clock);
  TsISPBus bus(nullptr);
  std::vector<std::string> list = {"old", "entries"};
  bus.GetDeviceList(list);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front(), "AT90S1200");
  EXPECT_EQ(list[5], "ATmega8");
  EXPECT_EQ(list.back(), "AT89S5253");
}

// ------------------------------------------------------------------ properties

TEST_F(BusLines, InitialValues) {
  EXPECT_EQ(Bus.ResetPIN(), csTXD);
  EXPECT_EQ(Bus.SCKPin(), csRTS);
  EXPECT_EQ(Bus.MOSIPin(), csDTR);
  EXPECT_EQ(Bus.MISOPin(), csCTS);
  EXPECT_EQ(Bus.ResetState(), csHigh);
  EXPECT_EQ(Bus.SCKState(), csLow);
  EXPECT_EQ(Bus.MOSIState(), csLow);
  EXPECT_EQ(Bus.MISOState(), csLow);
  EXPECT_EQ(Bus.Port(), "COM1");
  EXPECT_FALSE(Bus.ShowErrors());
  EXPECT_EQ(Bus.ErrorState(), noError);
  EXPECT_FALSE(Bus.FixedCOMPorts());
  EXPECT_EQ(Bus.SCKPulse(), 10);
  EXPECT_EQ(Bus.SCKPulseDiff(), 0);
  EXPECT_EQ(Bus.ShortStateDelay(), 15);
  EXPECT_EQ(Bus.DataTime(), 1);
  EXPECT_EQ(Bus.ResetTime(), 100);
  EXPECT_TRUE(Bus.CleverWrite());
  EXPECT_FALSE(Bus.IsOpen());
  EXPECT_FALSE(Bus.TimeoutTimerEnabled());
  EXPECT_EQ(Bus.TimeoutTimerInterval(), 600u);
  EXPECT_DOUBLE_EQ(Bus.TickPeriod(), 1.0);
  // Construction opens nothing.
  EXPECT_TRUE(W.Created.empty());
}

TEST_F(BusLines, EnumerationSettersIgnoreNumbersOutsideTheirRange) {
  struct Case {
    const char* what;
    std::function<void(int)> set;
    std::function<int()> get;
    int last;  // highest valid ordinal
  };
  const Case cases[] = {
      {"ResetPIN", [&](int v) { Bus.SetResetPIN(v); }, [&] { return int(Bus.ResetPIN()); }, 3},
      {"SCKPin", [&](int v) { Bus.SetSCKPin(v); }, [&] { return int(Bus.SCKPin()); }, 3},
      {"MOSIPin", [&](int v) { Bus.SetMOSIPin(v); }, [&] { return int(Bus.MOSIPin()); }, 3},
      {"MISOPin", [&](int v) { Bus.SetMISOPin(v); }, [&] { return int(Bus.MISOPin()); }, 3},
      {"ResetState", [&](int v) { Bus.SetResetState(v); }, [&] { return int(Bus.ResetState()); }, 2},
      {"SCKState", [&](int v) { Bus.SetSCKState(v); }, [&] { return int(Bus.SCKState()); }, 2},
      {"MOSIState", [&](int v) { Bus.SetMOSIState(v); }, [&] { return int(Bus.MOSIState()); }, 2},
      {"MISOState", [&](int v) { Bus.SetMISOState(v); }, [&] { return int(Bus.MISOState()); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int v = 0; v <= c.last; ++v) {
      c.set(v);
      EXPECT_EQ(c.get(), v);
    }
    for (int bad : {c.last + 1, -1, 255, 256, 1000}) {
      c.set(bad);
      EXPECT_EQ(c.get(), c.last) << bad;
    }
  }
}

// ------------------------------------------------------------------ opening and closing

TEST_F(BusLines, OpenConfiguresThePortAndIdlesTheLines) {
  int opened = 0;
  Bus.OnOpenDevice = [&](TComponent* sender) {
    EXPECT_EQ(sender, &Bus);
    // Fired once the lines are idle and the port counts as open.
    EXPECT_EQ(W.Joined(), "C1 M1 R0");
    EXPECT_TRUE(Bus.IsOpen());
    ++opened;
  };
  W.Settings = LineSettings{115200, 7, 2, 0, 0xFFFF};
  ASSERT_TRUE(Bus.Open());
  EXPECT_TRUE(Bus.IsOpen());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(W.Created, std::vector<std::string>{"COM1"});
  EXPECT_EQ(W.Written.BaudRate, 9600u);
  EXPECT_EQ(W.Written.ByteSize, 8);
  EXPECT_EQ(W.Written.Parity, 0);
  EXPECT_EQ(W.Written.StopBits, 2);
  EXPECT_EQ(W.Written.Flags, 0u);
  // SCK = 1, MOSI = 1, RESET released.
  EXPECT_EQ(W.Joined(), "C1 M1 R0");
  EXPECT_TRUE(Bus.LastOpenErrorText().empty());

  // Again on the open port: same handle, settings rewritten, lines idled, event again.
  W.Rts = true;
  W.Break = true;
  W.ClearLog();
  ASSERT_TRUE(Bus.Open());
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(W.Opens, 1);
  EXPECT_EQ(W.SettingsWrites, 2);
  EXPECT_EQ(W.Joined(), "C1 M1 R0");
}

TEST_F(BusLines, OpenFailureLeavesEverythingAlone) {
  struct Case {
    bool showErrors;
    bool withCallback;
    std::vector<std::string> warnings;
    std::vector<std::string> debug;
  };
  const Case cases[] = {
      {false, true, {}, {}},
      {true, true, {"Error opening COM7 "}, {}},
      {true, false, {}, {"Error opening COM7 "}},
  };
  for (const Case& c : cases) {
    TestBus bus;
    std::vector<std::string> warnings, debug;
    SetDebugSink([&](const std::string& line) { debug.push_back(line); });
    if (c.withCallback) bus.OnShowWarning = [&](const std::string& text) { warnings.push_back(text); };
    int opened = 0;
    bus.OnOpenDevice = [&](TComponent*) { ++opened; };
    bus.SetShowErrors(c.showErrors);
    bus.SetPort("COM7");
    W.OpenOk = false;
    W.ClearLog();
    EXPECT_FALSE(bus.Open());
    SetDebugSink({});
    EXPECT_FALSE(bus.IsOpen());
    EXPECT_EQ(bus.ErrorState(), OpenError);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(W.Log.empty());
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(debug, c.debug);
    EXPECT_EQ(bus.LastOpenErrorText(), "no such port");
  }
}

TEST_F(BusLines, AHandleWhoseSettingsCannotBeReadIsClosedAgain) {
  W.SettingsReadOk = false;
  int opened = 0;
  Bus.OnOpenDevice = [&](TComponent*) { ++opened; };
  EXPECT_FALSE(Bus.Open());
  EXPECT_EQ(W.Opens, 1);
  EXPECT_EQ(W.Closes, 1);
  EXPECT_EQ(opened, 0);
  EXPECT_TRUE(W.Log.empty());
  // A handle was had, so this is not an open error.
  EXPECT_EQ(Bus.ErrorState(), noError);
  EXPECT_FALSE(Bus.LastOpenErrorText().empty());

  // Once the settings can be read, the next Open succeeds on a new handle.
  W.SettingsReadOk = true;
  EXPECT_TRUE(Bus.Open());
  EXPECT_EQ(W.Opens, 2);
  EXPECT_TRUE(Bus.LastOpenErrorText().empty());

  // An open port whose settings stop being readable: closed quietly, no event either way.
  int closed = 0;
  Bus.OnCloseDevice = [&](TComponent*) { ++closed; };
  W.SettingsReadOk = false;
  W.ClearLog();
  EXPECT_FALSE(Bus.Open());
  EXPECT_FALSE(Bus.IsOpen());
  EXPECT_EQ(W.Opens, 2);  // the same handle was asked again
  EXPECT_EQ(W.Closes, 2);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(W.Log.empty());
  EXPECT_EQ(Bus.ErrorState(), noError);
}

TEST_F(BusLines, ErrorStateIsNeverReset) {
  W.OpenOk = false;
  EXPECT_FALSE(Bus.Open());
  W.OpenOk = true;
  EXPECT_TRUE(Bus.Open());
  EXPECT_EQ(Bus.ErrorState(), OpenError);
}

TEST_F(BusLines, CloseFiresEveryTime) {
  int closed = 0;
  Bus.OnCloseDevice = [&](TComponent* sender) {
    EXPECT_EQ(sender, &Bus);
    // Fired after the handle is gone.
    EXPECT_FALSE(Bus.IsOpen());
    EXPECT_EQ(W.Closes, closed == 0 ? 0 : 1);
    ++closed;
  };
  Bus.Close();
  EXPECT_EQ(closed, 1);
  ASSERT_TRUE(Bus.Open());
  W.ClearLog();
  Bus.Close();
  Bus.Close();
  EXPECT_EQ(closed, 3);
  EXPECT_EQ(W.Closes, 1);
  EXPECT_FALSE(Bus.IsOpen());
  EXPECT_TRUE(W.Log.empty());
}

TEST_F(BusLines, DestructorClosesWithoutLinesOrEvents) {
  int events = 0;
  {
    TestBus bus;
    bus.OnCloseDevice = [&](TComponent*) { ++events; };
    ASSERT_TRUE(bus.Open());
    W.ClearLog();
  }
  EXPECT_EQ(events, 0);
  EXPECT_EQ(W.Closes, 1);
  EXPECT_TRUE(W.Log.empty());
}

TEST_F(BusLines, PortChanges) {
  std::vector<std::string> events;
  Bus.OnOpenDevice = [&](TComponent*) { events.push_back("open " + Bus.Port()); };
  Bus.OnCloseDevice = [&](TComponent*) { events.push_back("close " + Bus.Port()); };

  // Closed: the name is only stored.
  Bus.SetPort("COM2");
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(W.Created.empty());
  ASSERT_TRUE(Bus.Open());
  EXPECT_EQ(W.Created, std::vector<std::string>{"COM2"});

  // The same name does nothing, even while open.
  events.clear();
  Bus.SetPort("COM2");
  EXPECT_TRUE(events.empty());

  // Another name while open: close, then open on the new name.
  Bus.SetPort("COM3");
  EXPECT_EQ(events, (std::vector<std::string>{"close COM3", "open COM3"}));
  EXPECT_EQ(W.Created.back(), "COM3");
  EXPECT_TRUE(Bus.IsOpen());

  // Letter case counts as a change.
  events.clear();
  Bus.SetPort("com3");
  EXPECT_EQ(events, (std::vector<std::string>{"close com3", "open com3"}));
  EXPECT_EQ(W.Opens, 3);
  EXPECT_EQ(W.Closes, 2);
}

TEST_F(BusLines, TimeoutTimerOnlyFiresWhenEnabled) {
  int fired = 0;
  Bus.OnReceiveTout = [&](TComponent* sender) {
    EXPECT_EQ(sender, &Bus);
    ++fired;
  };
  Bus.TimeoutTimerExpired();
  EXPECT_EQ(fired, 0);
  Bus.SetTimeoutTimerEnabled(true);
  Bus.TimeoutTimerExpired();
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(Bus.TimeoutTimerEnabled());
}

TEST_F(BusLines, PortLists) {
  // Probing COM1 to COM9 through the port layer: every fake port opens.
  const std::vector<std::string> probed = Bus.COMPorts();
  EXPECT_EQ(probed, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"}));
  EXPECT_EQ(W.Opens, 9);
  EXPECT_EQ(W.Closes, 9);
  EXPECT_TRUE(W.Log.empty());
  W.OpenOk = false;
  Bus.RefreshCOMPorts();
  EXPECT_TRUE(Bus.COMPorts().empty());

  // The system's list, which offers the simulated target too, sorted without regard to case.
  std::vector<std::string> listed = {"stale"};
  Bus.ListRegistryCOMPorts(listed);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "SIM"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "stale"), 0);
  for (size_t i = 1; i < listed.size(); ++i) {
    std::string a = listed[i - 1], b = listed[i];
    for (auto& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (auto& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_LE(a, b);
  }
  Bus.SetFixedCOMPorts(true);
  EXPECT_EQ(Bus.COMPorts(), listed);
  EXPECT_TRUE(Bus.COMPortExists("SIM"));
  EXPECT_FALSE(Bus.COMPortExists("sim"));
  EXPECT_FALSE(Bus.COMPortExists("COM99"));
}

// ------------------------------------------------------------------ line mapping

TEST_F(BusLines, LinePrimitivesOnAClosedPortReachNothing) {
  Bus.SetSCK(true);
  Bus.SetMOSI(false);
  Bus.AssertReset();
  EXPECT_FALSE(Bus.GetInputLine(csCTS));
  EXPECT_TRUE(W.Log.empty());
  EXPECT_TRUE(W.Created.empty());
}

TEST_F(BusLines, PolaritiesAndMapping) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::function<void()> act;
    bool rts, dtr, brk;
  };
  const Case cases[] = {
      // Default: logical SCK 1 clears RTS, MOSI 1 clears DTR, RESET asserted sets break.
      {"default", [] {}, [&] { Bus.SetSCK(true); Bus.SetMOSI(true); Bus.AssertReset(); }, false, false, true},
      {"SCK not inverted", [&] { Bus.SetSCKState(csHigh); }, [&] { Bus.SetSCK(true); }, true, true, false},
      {"MOSI csVCC", [&] { Bus.SetMOSIState(csVCC); }, [&] { Bus.SetMOSI(true); }, true, true, false},
      {"RESET inverted", [&] { Bus.SetResetState(csLow); }, [&] { Bus.AssertReset(); }, true, true, false},
      {"RESET inverted, released", [&] { Bus.SetResetState(csLow); }, [&] { Bus.ReleaseReset(); }, true, true, true},
      {"SCK on nothing", [&] { Bus.SetSCKPin(csnone); }, [&] { Bus.SetSCK(true); }, true, true, false},
      {"SCK on DTR", [&] { Bus.SetSCKPin(csDTR); }, [&] { Bus.SetSCK(true); }, true, false, false},
      {"RESET on RTS", [&] { Bus.SetResetPIN(csRTS); }, [&] { Bus.AssertReset(); }, true, true, false},
      // Two signals on one line: the later call wins.
      {"SCK and MOSI on DTR", [&] { Bus.SetSCKPin(csDTR); },
       [&] { Bus.SetSCK(true); Bus.SetMOSI(false); }, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bus.SetSCKPin(csRTS);
    Bus.SetMOSIPin(csDTR);
    Bus.SetResetPIN(csTXD);
    Bus.SetSCKState(csLow);
    Bus.SetMOSIState(csLow);
    Bus.SetResetState(csHigh);
    c.setup();
    ASSERT_TRUE(Bus.Open());
    W.Rts = W.Dtr = true;
    W.Break = false;
    c.act();
    EXPECT_EQ(W.Rts, c.rts);
    EXPECT_EQ(W.Dtr, c.dtr);
    EXPECT_EQ(W.Break, c.brk);
  }
}

TEST_F(BusLines, InputLinesAndMISOPolarity) {
  OpenQuiet();
  // Drive the status word through ForcedMiso: CTS on when logical MISO is 0.
  W.ForcedMiso = 0;
  EXPECT_TRUE(Bus.GetInputLine(csCTS));
  EXPECT_FALSE(Bus.GetInputLine(csDSR));
  EXPECT_FALSE(Bus.GetMISO());
  W.ForcedMiso = 1;
  EXPECT_FALSE(Bus.GetInputLine(csCTS));
  EXPECT_TRUE(Bus.GetMISO());
  Bus.SetMISOState(csHigh);
  EXPECT_FALSE(Bus.GetMISO());
  // A status word that cannot be read reads as "line off".
  W.StatusOk = false;
  W.ForcedMiso = 0;
  EXPECT_FALSE(Bus.GetInputLine(csCTS));
  Bus.SetMISOState(csLow);
  EXPECT_TRUE(Bus.GetMISO());
}

// ------------------------------------------------------------------ byte transfer

TEST_F(BusLines, SendByteLineSequences) {
  const std::string pulse = "C1 C0";
  struct Case {
    bool fold;
    uint8_t byte;
    bool next;  // the first bit of the slot after
    std::string expected;
  };
  const Case cases[] = {
      // One line per call: MOSI set before a rising edge when the bit changes, low at the end.
      {false, 0x00, false, "M0 " + Repeat(pulse, 8)},
      {false, 0xFF, false, "M1 " + Repeat(pulse, 8) + " M0"},
      {false, 0x55, false, Repeat("M0 " + pulse + " M1 " + pulse, 4) + " M0"},
      {false, 0xAC, false, "M1 C1 C0 M0 C1 C0 M1 C1 C0 M0 C1 C0 M1 C1 C0 C1 C0 M0 C1 C0 C1 C0"},
      {false, 0x80, false, "M1 C1 C0 M0 " + Repeat(pulse, 7)},
      {false, 0x00, true, "M0 " + Repeat(pulse, 8)},  // the next slot is not looked at
      // Folded: each falling edge carries the next bit; MOSI starts low, so a leading 0
      // needs no change of its own.
      {true, 0x00, false, Repeat(pulse, 8)},
      {true, 0xFF, false, "M1 " + Repeat(pulse, 7) + " C1 C0+M0"},
      {true, 0x55, false, Repeat("C1 C0+M1 C1 C0+M0", 4)},
      {true, 0xAC, false, "M1 C1 C0+M0 C1 C0+M1 C1 C0+M0 C1 C0+M1 C1 C0 C1 C0+M0 C1 C0 C1 C0"},
      {true, 0x80, false, "M1 C1 C0+M0 " + Repeat(pulse, 7)},
      {true, 0x00, true, Repeat(pulse, 7) + " C1 C0+M1"},
      {true, 0xFF, true, "M1 " + Repeat(pulse, 8)},
  };
  OpenQuiet();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fold " << c.fold << " byte " << std::hex << int(c.byte) << " next " << c.next);
    Bus.SetFoldLines(c.fold);
    Bus.SetMOSI(false);
    W.ClearLog();
    Bus.SendByte(c.byte, c.next);
    EXPECT_EQ(W.Joined(), c.expected);
    EXPECT_EQ(W.Mosi(), c.fold && c.next);
  }
}

TEST_F(BusLines, SendByteReachesATargetThatSamplesOnTheRisingEdge) {
  OpenQuiet();
  W.Break = true;  // RESET high, so the scripted target listens
  W.Rts = true;    // SCK low, as programming enable leaves it
  for (bool fold : {false, true}) {
    Bus.SetFoldLines(fold);
    for (int b : {0x00, 0xFF, 0x55, 0xAA, 0x53, 0x01}) {
      W.ClearLog();
      Bus.SendByte(static_cast<uint8_t>(b));
      ASSERT_EQ(W.Received.size(), 1u);
      EXPECT_EQ(W.Received[0], b) << fold;
    }
  }
}

// A frame in a row: the target gets the bytes either way; folded, every byte costs its 16
// clock edges and only the frame's first bit may need a MOSI change of its own.
TEST_F(BusLines, FoldedFramesCostSixteenChangesPerByte) {
  const std::vector<uint8_t> frames[] = {
      {0x50, 0x2F, 0xC0, 0xFF, 0x00, 0x80, 0x01, 0x7F, 0xFE, 0x55, 0xAA},
      {0xAC, 0x53, 0x00, 0x00},
      {0x00},
  };
  for (bool swapped : {false, true}) {
    W.Swapped = swapped;
    Bus.SetSCKPin(swapped ? csDTR : csRTS);
    Bus.SetMOSIPin(swapped ? csRTS : csDTR);
    OpenQuiet();
    W.Break = true;
    for (const auto& frame : frames) {
      for (bool fold : {false, true}) {
        SCOPED_TRACE(testing::Message() << "swapped " << swapped << " fold " << fold << " first " << int(frame[0]));
        Bus.SetFoldLines(fold);
        Bus.SetSCK(false);
        Bus.SetMOSI(false);
        W.ClearLog();
        W.MosiChangesWhileSckHigh = 0;
        Bus.SendBytes(frame.data(), frame.size());
        EXPECT_EQ(W.Received, frame);
        EXPECT_EQ(W.MosiChangesWhileSckHigh, 0);
        EXPECT_FALSE(W.Sck());
        EXPECT_FALSE(W.Mosi());
        if (fold) {
          EXPECT_EQ(W.LineChanges(), 16 * frame.size() + (frame[0] >> 7));
        }
      }
    }
  }
}

// A folded byte leaves out the MOSI change of its first bit when the line already has that
// level. Whatever drove the line last, and however it is mapped now, the target gets the
// right bits.
TEST_F(BusLines, FoldedBytesFollowTheMOSILineThroughWiringChanges) {
  struct Case {
    const char* what;
    std::function<void()> change;
    bool inverted;  // the adapter sees the bits the other way round
  };
  const Case cases[] = {
      {"nothing changed", [] {}, false},
      {"MOSI polarity turned", [&] { Bus.SetMOSIState(csHigh); }, true},
      {"RESET pulsed on the MOSI line",
       [&] {
         Bus.SetResetPIN(csDTR);
         Bus.ReleaseReset();
         Bus.SetResetPIN(csTXD);
       },
       false},
      {"SCK driven on the MOSI line",
       [&] {
         Bus.SetSCKPin(csDTR);
         Bus.SetSCK(false);
         Bus.SetSCKPin(csRTS);
       },
       false},
      {"closed and opened again", [&] { Bus.Close(), Bus.Open(); }, false},
  };
  for (const Case& c : cases) {
    for (uint8_t first : {0x00, 0x80}) {
      SCOPED_TRACE(testing::Message() << c.what << ", first byte " << int(first));
      Bus.SetResetPIN(csTXD);
      Bus.SetSCKPin(csRTS);
      Bus.SetMOSIPin(csDTR);
      Bus.SetMOSIState(csLow);
      OpenQuiet();
      Bus.SetSCK(false);
      // The level the frame starts with, so that only a stale note of it leaves a bit out.
      Bus.SetMOSI(first != 0);
      c.change();
      if (!Bus.IsOpen()) continue;
      Bus.SetSCK(false);
      W.Break = true;
      W.ClearLog();
      W.MosiChangesWhileSckHigh = 0;
      const std::vector<uint8_t> frame = {first, 0x53, 0x01};
      Bus.SendBytes(frame.data(), frame.size());
      std::vector<uint8_t> expected = frame;
      if (c.inverted) {
        for (uint8_t& b : expected) b = static_cast<uint8_t>(~b);
      }
      EXPECT_EQ(W.Received, expected);
      EXPECT_EQ(W.MosiChangesWhileSckHigh, 0);
    }
  }
}

// Folding needs SCK and MOSI on the two different modem lines and a port that sets both
// in one call; anywhere else the byte goes out one line per call. Polarities do not matter.
TEST_F(BusLines, FoldOnlyWhereSCKAndMOSISitOnRTSAndDTR) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    bool folded;
  };
  const Case cases[] = {
      {"default wiring", [] {}, true},
      {"SCK on DTR, MOSI on RTS", [&] { Bus.SetSCKPin(csDTR); Bus.SetMOSIPin(csRTS); }, true},
      {"neither inverted", [&] { Bus.SetSCKState(csHigh); Bus.SetMOSIState(csVCC); }, true},
      {"SCK on TxD", [&] { Bus.SetSCKPin(csTXD); }, false},
      {"MOSI on TxD", [&] { Bus.SetMOSIPin(csTXD); }, false},
      {"MOSI on nothing", [&] { Bus.SetMOSIPin(csnone); }, false},
      {"SCK and MOSI on RTS", [&] { Bus.SetMOSIPin(csRTS); }, false},
      {"folding off", [&] { Bus.SetFoldLines(false); }, false},
      {"port sets one line per call", [&] { W.Together = false; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bus.SetSCKPin(csRTS);
    Bus.SetMOSIPin(csDTR);
    Bus.SetSCKState(csLow);
    Bus.SetMOSIState(csLow);
    Bus.SetFoldLines(true);
    W.Together = true;
    c.setup();
    OpenQuiet();
    Bus.SendBytes({0xAC, 0x53});
    const bool folded = std::any_of(W.Log.begin(), W.Log.end(), [](const std::string& e) { return e.find('+') != std::string::npos; });
    EXPECT_EQ(folded, c.folded);
  }
}

TEST_F(BusLines, ReceiveByte) {
  OpenQuiet();
  struct Case {
    int forced;  // -1: the scripted target shifts the byte out
    uint8_t out;
    uint8_t expected;
  };
  const Case cases[] = {{-1, 0x53, 0x53}, {1, 0, 0xFF}, {0, 0, 0x00}, {-1, 0x80, 0x80}, {-1, 0x01, 0x01}};
  W.Break = true;
  W.Rts = true;  // SCK low
  for (const Case& c : cases) {
    W.ClearLog();
    W.ForcedMiso = c.forced;
    W.Respond = [&](const std::vector<uint8_t>&) { return c.out; };
    EXPECT_EQ(Bus.ReceiveByte(), c.expected);
    // MISO sampled once per bit while SCK is high; MOSI untouched.
    EXPECT_EQ(W.Joined(), Repeat("C1 S C0", 8));
  }
  // Folded, the last falling edge may set the first bit of the byte sent next.
  W.Respond = nullptr;
  for (bool fold : {false, true}) {
    Bus.SetFoldLines(fold);
    Bus.SetMOSI(false);
    W.ClearLog();
    Bus.ReceiveByte(true);
    EXPECT_EQ(W.Joined(), fold ? Repeat("C1 S C0", 7) + " C1 S C0+M1" : Repeat("C1 S C0", 8));
  }
}

// ------------------------------------------------------------------ timing

TEST_F(BusLines, Waits) {
  struct Case {
    const char* what;
    std::function<void()> wait;
    int64_t atLeastNs, lessThanNs;
  };
  const Case cases[] = {
      // ShortDelay never reads the counter.
      {"StateDelay(0)", [&] { Bus.StateDelay(0); }, 0, 1},
      {"StateDelay(1)", [&] { Bus.StateDelay(1); }, 0, 1},
      {"StateDelay(2)", [&] { Bus.StateDelay(2); }, 2000, 2300},
      {"WaitMicroseconds(10)", [&] { Bus.WaitMicroseconds(10); }, 10000, 10300},
      {"WaitMilliseconds(0)", [&] { Bus.WaitMilliseconds(0); }, 10000, 10300},
      {"WaitMilliseconds(-5)", [&] { Bus.WaitMilliseconds(-5); }, 10000, 10300},
      {"WaitMilliseconds(1)", [&] { Bus.WaitMilliseconds(1); }, 1000000, 1000300},
  };
  for (const Case& c : cases) {
    int64_t start = Clock.Now();
    c.wait();
    int64_t took = Clock.Now() - start;
    EXPECT_GE(took, c.atLeastNs) << c.what;
    EXPECT_LT(took, c.lessThanNs) << c.what;
  }
}

TEST_F(BusLines, WaitEndsAtTheFirstReadingPastTheLimit) {
  // A step of exactly 1000 ns: the reading at +10000 is not past a 10 us limit, +11000 is.
  Clock.SetReadStep(1000);
  int64_t start = Clock.Now();
  Bus.WaitMicroseconds(10);
  EXPECT_EQ(Clock.Now() - start, 12000);  // start reading plus eleven more
}

TEST_F(BusLines, LongWaitsDoNotWrap) {
  // Five seconds in nanosecond ticks does not fit 32 bits.
  Clock.SetReadStep(1'000'000);
  int64_t start = Clock.Now();
  Bus.WaitMilliseconds(5000);
  int64_t took = Clock.Now() - start;
  EXPECT_GT(took, 5'000'000'000LL);
  EXPECT_LT(took, 5'003'000'000LL);
}

TEST_F(BusLines, AStuckCounterDoesNotHang) {
  Clock.SetReadStep(0);
  Bus.WaitMilliseconds(1);  // returns
  SUCCEED();
}

TEST_F(BusLines, OnlyWaitsLongerThan100msAskForACancel) {
  Clock.SetReadStep(1000);
  int asked = 0;
  int cancelAt = 0;  // 0 = never
  Bus.CancelQuery = [&] { return ++asked == cancelAt; };
  struct Case {
    const char* what;
    std::function<void()> wait;
    int cancelAt;
    int64_t atLeastNs, lessThanNs;
    int asked;
  };
  const Case cases[] = {
      // The fixed waits of the instructions stay plain busy loops.
      {"100 ms", [&] { Bus.WaitMilliseconds(100); }, 1, 100'000'000, 100'010'000, 0},
      {"StateDelay(100000)", [&] { Bus.StateDelay(100'000); }, 1, 100'000'000, 100'010'000, 0},
      // Asked at the start and then every 20 ms.
      {"101 ms, not cancelled", [&] { Bus.WaitMilliseconds(101); }, 0, 101'000'000, 101'010'000, 6},
      {"cancelled before it starts", [&] { Bus.WaitMilliseconds(INT32_MAX); }, 1, 0, 2'000, 1},
      {"cancelled at the third question", [&] { Bus.WaitMilliseconds(INT32_MAX); }, 3, 40'000'000, 40'010'000, 3},
      {"a huge clock width", [&] { Bus.StateDelay(INT32_MAX); }, 2, 20'000'000, 20'010'000, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked = 0;
    cancelAt = c.cancelAt;
    Bus.ForgetCancel();  // each case as an action of its own
    const int64_t start = Clock.Now();
    c.wait();
    const int64_t took = Clock.Now() - start;
    EXPECT_GE(took, c.atLeastNs);
    EXPECT_LT(took, c.lessThanNs);
    EXPECT_EQ(asked, c.asked);
  }
}

// A counter of any frequency that moves one tick per reading.
class StepClock final : public Clock {
 public:
  explicit StepClock(int64_t frequency) : F_(frequency) {}
  int64_t Frequency() override { return F_; }
  int64_t Count() override { return ++Ticks_; }
  uint32_t TickCount() override { return 0; }
  int64_t Nanoseconds() override { return Ticks_; }
  int64_t Ticks_ = 0;

 private:
  int64_t F_;
};

TEST(Timing, TickLimitsForOtherCounters) {
  struct Case {
    int64_t frequency;
    double period;
    int64_t readings;  // start reading plus the readings up to the first past the limit
  };
  const Case cases[] = {
      {10'000'000, 100.0, 1 + 101},  // limit 100 ticks
      {3'579'545, 1e9 / 3'579'545, 1 + 37},  // limit 36 ticks
      {0, 270.0, 1 + 38},  // no counter frequency: 270 ns, limit 37
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    StepClock clock(c.frequency);
    ScopedClock use(clock);
    TestBus bus;
    EXPECT_NEAR(bus.TickPeriod(), c.period, 1e-9);
    clock.Ticks_ = 0;
    bus.WaitMicroseconds(10);
    EXPECT_EQ(clock.Ticks_, c.readings);
  }
}

TEST_F(BusLines, ResetTargetOpensAClosedPortAndPulsesReset) {
  Bus.SetResetTime(20);
  int64_t start = Clock.Now();
  Bus.ResetTarget();
  EXPECT_TRUE(Bus.IsOpen());
  EXPECT_EQ(W.Joined(), "C1 M1 R0 R0 R1 R0");
  EXPECT_GE(Clock.Now() - start, 20'000'000);
}

TEST_F(BusLines, ResetTargetWaitsEvenWhenThePortCannotBeOpened) {
  W.OpenOk = false;
  Bus.SetResetTime(30);
  int64_t start = Clock.Now();
  Bus.ResetTarget();
  EXPECT_FALSE(Bus.IsOpen());
  EXPECT_TRUE(W.Log.empty());
  EXPECT_GE(Clock.Now() - start, 30'000'000);
}

// ------------------------------------------------------------------ signature checks

TEST_F(BusLines, SignatureEchoAndThirdByteChecks) {
  struct Case {
    const char* what;
    uint8_t echo;   // what the target answers in each frame's second slot
    uint8_t third;  // the byte at 32h
    int32_t expected;
  };
  const Case cases[] = {
      {"a good answer", 0x28, 0xFF, static_cast<int32_t>(0xFFFF1E73)},
      {"third byte 00", 0x28, 0x00, -1},
      {"no echo", 0x00, 0xFF, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Enable frame first, then three signature frames 28 in aa in.
    W.Respond = [&](const std::vector<uint8_t>& r) -> uint8_t {
      const size_t slot = r.size() % 4;
      if (r.size() < 4) return slot == 2 ? 0x53 : 0x00;
      if (slot == 1) return c.echo;
      if (slot == 3) {
        switch (r.back()) {
          case 0x30: return 0x1E;
          case 0x31: return 0x73;
          case 0x32: return c.third;
        }
      }
      return 0x00;
    };
    Bus.SetDevice(9);
    Bus.Close();
    ASSERT_TRUE(Bus.Open());
    EXPECT_EQ(Bus.ReadSignature(), c.expected);
    EXPECT_EQ(W.Received, (std::vector<uint8_t>{0xAC, 0x53, 0x00, 0x00, 0x28, 0x00, 0x30, 0x00, 0x28, 0x00, 0x31,
                                                0x00, 0x28, 0x00, 0x32, 0x00}));
  }
}

// ------------------------------------------------------------------ calibration

// A target that echoes the previous byte, so programming enable succeeds at once.
class Calibration : public BusLines {
 protected:
  void SetUp() override {
    W.Respond = [](const std::vector<uint8_t>& r) { return r.empty() ? uint8_t{0} : r.back(); };
  }
};

TEST_F(Calibration, SetsSCKPulseDiffFromTheMeasuredHalfPeriod) {
  // 64 pulses of three line operations each; the end reading of the counter adds one
  // read step. Half = (192 * cost + step) / 128 us, rounded halves to even.
  struct Case {
    int64_t lineCostNs, readStepNs;
    int32_t pulse, expectedDiff;
  };
  const Case cases[] = {
      {4000, 100, 10, 4},   // 768 us: Half 6
      {10000, 100, 10, 0},  // 1920 us: Half 15, never negative
      {4333, 64, 10, 4},    // exactly 6.5: to even, 6
      {4999, 192, 10, 2},   // exactly 7.5: to even, 8
      {1000, 100, 10, 8},   // 192.1 us: Half 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lineCostNs);
    Clock.SetLineCost(c.lineCostNs);
    Clock.SetReadStep(c.readStepNs);
    Bus.SetSCKPulse(c.pulse);
    Bus.SetSCKPulseDiff(99);
    Bus.Close();
    Bus.Calibrate();
    EXPECT_EQ(Bus.SCKPulseDiff(), c.expectedDiff);
    // Ends with the target reset and released.
    EXPECT_FALSE(W.Reset());
  }
}

TEST_F(Calibration, CheckSCKPulseMeasuresWithTheCurrentDiff) {
  Clock.SetLineCost(4000);
  Clock.SetReadStep(100);
  Bus.Calibrate();
  ASSERT_EQ(Bus.SCKPulseDiff(), 4);
  // Each half-period is now 4 us of line changes plus a 4 us wait.
  EXPECT_TRUE(Bus.CheckSCKPulse());
  EXPECT_EQ(Bus.SCKPulseDiff(), 4);
  Bus.SetSCKPulse(20);
  EXPECT_FALSE(Bus.CheckSCKPulse());
  EXPECT_EQ(Bus.SCKPulseDiff(), 4);
}

TEST_F(Calibration, WithoutATargetNothingChangesAndTheTargetIsStillReset) {
  W.Respond = nullptr;
  W.ForcedMiso = 1;
  Clock.SetLineCost(4000);
  Bus.SetSCKPulseDiff(7);
  Bus.Calibrate();
  EXPECT_EQ(Bus.SCKPulseDiff(), 7);
  EXPECT_FALSE(Bus.CheckSCKPulse());
  EXPECT_FALSE(W.Reset());
  // The last RESET changes are the pulse of ResetTarget.
  ASSERT_GE(W.Log.size(), 3u);
  EXPECT_EQ(W.Log[W.Log.size() - 1], "R0");
  EXPECT_EQ(W.Log[W.Log.size() - 2], "R1");
}

}  // namespace
}  // namespace pinwright::test
