// The stored settings across program runs: a main window and its setup dialog are started
// (the show handler loads) and ended (the destroy handler saves) against one settings store.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QDir>
#include <QTemporaryDir>

#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "MainUnit.h"
#include "Settings.h"
#include "SetupUnit.h"
#include "bus/AVRProgTool.h"
#include "platform/Clock.h"
#include "platform/store/IniFile.h"
#include "platform/store/RegistryStore.h"
#include "support/IniTools.h"
#include "support/ProgramData.h"

namespace pinwright {
namespace {

// One stored value as the store hands it back, with its raw type and bytes, so a test can check
// how a value was written and not just what it reads as. The flag holds the result of ReadValue;
// check it before using the other two fields.
struct Stored {
  uint32_t type = REG_NONE;
  std::vector<uint8_t> data;
  bool present = false;
};

// Each test gets its own memory store, virtual clock and temporary program folder. Values put
// before Start are what the run loads; values read after Stop are what it saved. ProgData lives
// outside the windows and the fixture does not reset it.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Dir.isValid()); }
  // Runs also after tests that have already called Stop, which is harmless because resetting an
  // empty pointer does nothing. Events still queued are then delivered while the store, clock and
  // folder exist, since the members are destroyed only after TearDown.
  void TearDown() override {
    Stop();
    QApplication::processEvents();
  }

  // The program's folder in the system's own spelling, and the data folder the program
  // derives from it (lower case on Windows, whose file names ignore case).
  std::string ExeDir() const { return QDir::toNativeSeparators(Dir.path() + "/").toStdString(); }
  // The folder the program falls back to for the three "Last...MemPath" values. Tests compare
  // those defaults with this string, because on Windows ExeDir keeps the upper-case letters and
  // would not match.
  std::string DataDir() const {
#ifdef _WIN32
    return QDir::toNativeSeparators(Dir.path() + "/").toLower().toStdString();
#else
    return ExeDir();
#endif
  }

  // One program run up to the shown window.
  void Start(const std::vector<std::string>& args = {}) {
    Main = std::make_unique<TMainFRM>();
    UseStoredSettings(*Main);
    // The program file, the arguments, the message box hook and the setup form all have to be in
    // place before show(), because showing is what loads the settings and acts on them.
    Main->ProgramFile = ExeDir() + "pinwright";
    Main->Arguments = args;
    // Answers each message box at once, as nobody is there to click it. The text is kept for the
    // test, and a box offering OK and Cancel is answered with Cancel, so no question is ever
    // agreed to.
    Main->OnBoxShown = [this](QMessageBox& box, const TMessageBoxRequest& request) {
      Boxes.push_back(request.Text);
      box.done(request.Buttons == bbOkCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    };
    Setup = std::make_unique<TSetupFRM>(Main->Bus(), Main.get());
    Main->SetSetupForm(Setup.get());
    Main->show();
    QApplication::processEvents();
  }
  // The end of the run: the setup dialog goes first, then the main window saves.
  void Stop() {
    // The dialog works on the bus it got from the main window, so it has to go before that window
    // does. Call this before a second Start: Start assigns Main first, which would destroy the old
    // window while the old dialog still used it.
    Setup.reset();
    Main.reset();
  }

  // Goes through ActiveRegistryStore and not through the Store member, so it also serves tests
  // that install a store of their own for a while.
  Stored Read(const std::string& name) {
    Stored s;
    s.present = ActiveRegistryStore().ReadValue(HKEY_CURRENT_USER, SettingsKey, name, s.type, s.data);
    return s;
  }
  // Stores the four bytes in the byte order of the machine: on a little-endian one, 40 becomes 28
  // 00 00 00.
  void PutDword(const std::string& name, uint32_t v) {
    std::vector<uint8_t> d(4);
    std::memcpy(d.data(), &v, 4);
    ASSERT_TRUE(ActiveRegistryStore().WriteValue(HKEY_CURRENT_USER, SettingsKey, name, REG_DWORD, d));
  }
  // The closing zero byte is part of the stored data: "SIM" takes four bytes, and "" takes one, so
  // an empty text is still an existing value.
  void PutText(const std::string& name, const std::string& text) {
    std::vector<uint8_t> d(text.begin(), text.end());
    d.push_back(0);
    ASSERT_TRUE(ActiveRegistryStore().WriteValue(HKEY_CURRENT_USER, SettingsKey, name, REG_SZ, d));
  }
  int32_t Dword(const std::string& name) { return RegIntValue(SettingsKey, name, 0, INT32_MIN, false); }
  std::string Text(const std::string& name) { return RegStrValue(SettingsKey, name, "", "<missing>", false); }

  // Binary mode keeps the line ends as given on every system. The unnamed stream is closed at the
  // end of its statement, so the file is complete before a following Start reads it.
  std::string WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(ExeDir() + name, std::ios::binary) << text;
    return ExeDir() + name;
  }

  // Declared before the object that refers to it, so that it outlives it.
  VirtualClock Clock{1000, 2000};
  ScopedClock UseClock{Clock};
  ScopedRegistryStore Store{std::make_unique<MemoryRegistryStore>()};
  QTemporaryDir Dir;
  // The windows stand after the store, clock and folder. Members are destroyed in reverse order,
  // so a window never outlives what it saves to.
  std::unique_ptr<TMainFRM> Main;
  std::unique_ptr<TSetupFRM> Setup;
  // Texts of the message boxes from all runs of one test; Start does not clear them.
  std::vector<std::string> Boxes;
};

TEST_F(SettingsTest, FirstStartWithoutStoreTakesEveryDefaultAndExitWritesEveryValue) {
  Start();
  TsISPBus& bus = Main->Bus();
  EXPECT_EQ(Main->pos(), QPoint(100, 100));
  EXPECT_EQ(bus.Port(), "COM1");
  EXPECT_EQ(Setup->ComPort.Port(), "COM1");
  EXPECT_EQ(bus.Device(), 9);
  EXPECT_EQ(bus.ResetPIN(), csTXD);
  EXPECT_EQ(bus.SCKPin(), csRTS);
  EXPECT_EQ(bus.MOSIPin(), csDTR);
  EXPECT_EQ(bus.MISOPin(), csCTS);
  EXPECT_EQ(bus.ResetState(), csHigh);
  EXPECT_EQ(bus.SCKState(), csLow);
  EXPECT_EQ(bus.MOSIState(), csLow);
  EXPECT_EQ(bus.MISOState(), csLow);
  EXPECT_EQ(bus.SCKPulse(), 10);
  EXPECT_EQ(bus.SCKPulseDiff(), 1);
  EXPECT_EQ(bus.ResetTime(), 100);
  EXPECT_TRUE(bus.CleverWrite());
  EXPECT_TRUE(ProgData.ReadOnly);
  EXPECT_FALSE(ProgData.ExpertMode);
  EXPECT_FALSE(Main->SetExpertAct.isChecked());
  EXPECT_EQ(Main->SetExpertAct.text(), "ExpertMode is Off");
  EXPECT_FALSE(ProgData.FirstStart);  // cleared at once
  EXPECT_FALSE(ProgData.ProgMemLoaded);
  EXPECT_FALSE(ProgData.DataMemLoaded);
  EXPECT_FALSE(ProgData.UserSigLoaded);
  EXPECT_EQ(ProgData.LastFlashMemPath, DataDir());
  EXPECT_EQ(ProgData.LastFlashMemFile, "");
  EXPECT_EQ(Main->ProgramGb.title().toStdString(), MemorySizeCaption(mtProgram, bus.ProgMemSize()));
  EXPECT_NE(Main->windowTitle().indexOf("AT89S5253"), -1);
  EXPECT_TRUE(Boxes.empty());
  // Ending the run writes the values checked below. The bus reference belongs to the window just
  // destroyed and must not be used after this.
  Stop();

  struct Row {
    const char* name;
    uint32_t type;
    std::string text;  // REG_SZ
    int32_t number;    // REG_DWORD
  };
  // A REG_SZ row is compared by its text and a REG_DWORD row by its number; the other column is
  // only filler. The on/off settings are stored as the texts "0" and "1", not as numbers.
  const Row rows[] = {
      {"Left", REG_DWORD, "", 100},          {"Top", REG_DWORD, "", 100},
      {"LastDataMemPath", REG_SZ, DataDir(), 0}, {"LastDataMemFile", REG_SZ, "", 0},
      {"LastFlashMemPath", REG_SZ, DataDir(), 0}, {"LastFlashMemFile", REG_SZ, "", 0},
      {"LastUserSigMemPath", REG_SZ, DataDir(), 0}, {"LastUserSigMemFile", REG_SZ, "", 0},
      {"FirstStart", REG_SZ, "0", 0},        {"ReadOnly", REG_SZ, "1", 0},
      {"ExpertMode", REG_SZ, "0", 0},        {"Port", REG_SZ, "COM1", 0},
      {"DeviceIndex", REG_DWORD, "", 9},     {"ResetTime", REG_DWORD, "", 100},
      {"CleverWrite", REG_SZ, "1", 0},       {"SCKPulse", REG_DWORD, "", 10},
      {"SCKPDiff", REG_DWORD, "", 1},        {"ResetPin", REG_DWORD, "", csTXD},
      {"MOSIPin", REG_DWORD, "", csDTR},     {"SCKPin", REG_DWORD, "", csRTS},
      {"MISOPin", REG_DWORD, "", csCTS},     {"ResetState", REG_DWORD, "", csHigh},
      {"MISOState", REG_DWORD, "", csLow},   {"MOSIState", REG_DWORD, "", csLow},
      {"SCKState", REG_DWORD, "", csLow},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Stored s = Read(r.name);
    ASSERT_TRUE(s.present);
    EXPECT_EQ(s.type, r.type);
    if (r.type == REG_SZ) {
      EXPECT_EQ(Text(r.name), r.text);
    } else {
      EXPECT_EQ(Dword(r.name), r.number);
    }
  }
  // The loop shows that each of the 25 rows is stored; the equal count shows that nothing else is.
  // A new setting therefore needs a row here. The cast holds because the fixture installs a
  // MemoryRegistryStore.
  EXPECT_EQ(static_cast<MemoryRegistryStore&>(Store.Store()).ValueCount(), std::size(rows));
}

TEST_F(SettingsTest, EveryValueWrittenAtExitComesBackAtTheNextStart) {
  // Through the real file store, as the program keeps it.
  ScopedRegistryStore files(std::make_unique<FileRegistryStore>(ExeDir() + "config"));
  // The first record holds four bytes, 01 to 04, at address 0. Its bytes sum to 04+01+02+03+04 =
  // 0E, and the checksum F2 brings that to 00 in the low byte. The second record ends the file.
  const std::string hex = WriteFile("prog.hex", ":0400000001020304F2\n:00000001FF\n");
  WriteFile("data.bin", std::string("\x11\x22\x33", 3));
  (void)hex;

  Start();
  TsISPBus& bus = Main->Bus();
  // The position, bus values and two flags set from here on all differ from the defaults, so a
  // value lost on the way would come back as its default and fail.
  Main->move(250, 180);
  bus.SetPort("SIM");
  bus.SetDevice(7);
  bus.SetResetTime(222);
  bus.SetCleverWrite(false);
  bus.SetSCKPulse(17);
  bus.SetSCKPulseDiff(4);
  bus.SetResetPIN(csRTS);
  bus.SetMOSIPin(csTXD);
  bus.SetSCKPin(csDTR);
  bus.SetMISOPin(csRLSD);
  bus.SetResetState(csLow);  // the two polarities apart
  bus.SetMOSIState(csHigh);
  bus.SetMISOState(csHigh);
  bus.SetSCKState(csVCC);
  ProgData.ReadOnly = false;
  ProgData.ExpertMode = true;
  ProgData.LastFlashMemPath = ExeDir();
  ProgData.LastFlashMemFile = "prog.hex";
  ProgData.LastDataMemPath = ExeDir();
  ProgData.LastDataMemFile = "data.bin";
  // This folder is never created, so the next start finds no such file. It must then leave the
  // memory unloaded without raising a message box.
  ProgData.LastUserSigMemPath = ExeDir() + "gone/";
  ProgData.LastUserSigMemFile = "user.hex";
  Stop();

  Start();
  // A fresh reference, as the earlier one pointed into the window that Stop destroyed.
  TsISPBus& again = Main->Bus();
  EXPECT_EQ(Main->pos(), QPoint(250, 180));
  EXPECT_EQ(again.Port(), "SIM");
  EXPECT_EQ(Setup->ComPort.Port(), "SIM");
  EXPECT_EQ(again.Device(), 7);
  EXPECT_EQ(again.ResetTime(), 222);
  EXPECT_FALSE(again.CleverWrite());
  EXPECT_EQ(again.SCKPulse(), 17);
  EXPECT_EQ(again.SCKPulseDiff(), 4);
  EXPECT_EQ(again.ResetPIN(), csRTS);
  EXPECT_EQ(again.MOSIPin(), csTXD);
  EXPECT_EQ(again.SCKPin(), csDTR);
  EXPECT_EQ(again.MISOPin(), csRLSD);
  EXPECT_EQ(again.ResetState(), csLow);
  EXPECT_EQ(again.MOSIState(), csHigh);
  EXPECT_EQ(again.MISOState(), csHigh);
  EXPECT_EQ(again.SCKState(), csVCC);
  EXPECT_FALSE(ProgData.ReadOnly);
  EXPECT_TRUE(ProgData.ExpertMode);
  EXPECT_TRUE(Main->SetExpertAct.isChecked());
  EXPECT_EQ(Main->SetExpertAct.text(), "ExpertMode is On");
  EXPECT_NE(Main->windowTitle().indexOf(QString::fromStdString(again.DeviceName())), -1);
  EXPECT_EQ(Main->ProgramGb.title().toStdString(), MemorySizeCaption(mtProgram, again.ProgMemSize()));
  // The last files, loaded after the device is known.
  EXPECT_EQ(ProgData.LastFlashMemFile, "prog.hex");
  EXPECT_TRUE(ProgData.ProgMemLoaded);
  EXPECT_TRUE(ProgData.DataMemLoaded);
  EXPECT_FALSE(ProgData.UserSigLoaded);  // its file is gone
  TMemoryPane& prog = Main->Pane(mtProgram);
  // The pane takes the size of the device, not of the file: index 2 holds the third byte of the
  // record, and index 4, the first one past it, reads as FF.
  ASSERT_EQ(prog.DataSize(), static_cast<int>(again.ProgMemSize()));
  EXPECT_EQ(prog.Data(2), 0x03);
  EXPECT_EQ(prog.Data(4), 0xFF);
  EXPECT_EQ(Main->Pane(mtData).Data(1), 0x22);
  EXPECT_TRUE(Boxes.empty());
}

TEST_F(SettingsTest, ValuesOfAnotherTypeOrTextLoadTheirDefaults) {
  PutText("ReadOnly", "yes");      // any text but "1": false
  PutText("CleverWrite", "true");  // false
  PutDword("ExpertMode", 1);       // not a text: the default, false
  PutDword("FirstStart", 0);
  PutText("Left", "300");          // not a number: 100
  PutDword("Top", 40);
  PutDword("Port", 3);             // not a text: "COM1"
  PutText("DeviceIndex", "5");     // 9
  PutDword("SCKPulse", 0);         // an existing zero stays zero
  PutDword("MOSIPin", 7);          // outside the lines: the bus keeps its own
  PutDword("SCKState", 200);
  PutText("LastFlashMemPath", ""); // an existing empty text stays empty
  Start();
  EXPECT_FALSE(ProgData.ReadOnly);
  EXPECT_FALSE(Main->Bus().CleverWrite());
  EXPECT_FALSE(ProgData.ExpertMode);
  // The two coordinates are judged apart: the text under "Left" gives way to 100, while the number
  // 40 under "Top" is taken.
  EXPECT_EQ(Main->pos(), QPoint(100, 40));
  EXPECT_EQ(Main->Bus().Port(), "COM1");
  EXPECT_EQ(Main->Bus().Device(), 9);
  EXPECT_EQ(Main->Bus().SCKPulse(), 0);
  EXPECT_EQ(Main->Bus().MOSIPin(), csDTR);
  EXPECT_EQ(Main->Bus().SCKState(), csLow);
  EXPECT_EQ(ProgData.LastFlashMemPath, "");
  // Nothing was stored under this name, so it takes the default folder, unlike the flash path
  // above, which exists and is empty.
  EXPECT_EQ(ProgData.LastDataMemPath, DataDir());
  Stop();
  // Written back in their proper types.
  EXPECT_EQ(Read("ExpertMode").type, REG_SZ);
  EXPECT_EQ(Text("ReadOnly"), "0");
  EXPECT_EQ(Read("Left").type, REG_DWORD);
  EXPECT_EQ(Dword("Left"), 100);
  // The 7 put in before the start is gone: the exit saves what the bus holds, not what was loaded.
  EXPECT_EQ(Dword("MOSIPin"), csDTR);
  EXPECT_EQ(Text("Port"), "COM1");
}

TEST_F(SettingsTest, ResetAndMosiPolaritiesAreStoredApart) {
  Start();
  Setup->show();
  // An unchecked invert box means csHigh, so both polarities are now high. That alone cannot tell
  // two values from one shared value, so the second half sets only "ResetState" low.
  Setup->MOSIInvertCb->setChecked(false);  // only the MOSI box changes
  Setup->SaveAndCloseActExecute();
  ASSERT_EQ(Main->Bus().MOSIState(), csHigh);
  ASSERT_EQ(Main->Bus().ResetState(), csHigh);
  Stop();
  EXPECT_EQ(Dword("MOSIState"), csHigh);
  EXPECT_EQ(Dword("ResetState"), csHigh);

  PutDword("ResetState", csLow);
  Start();
  EXPECT_EQ(Main->Bus().ResetState(), csLow);
  EXPECT_EQ(Main->Bus().MOSIState(), csHigh);
  Setup->show();
  EXPECT_TRUE(Setup->ResetInvertCb->isChecked());
  EXPECT_FALSE(Setup->MOSIInvertCb->isChecked());
}

TEST_F(SettingsTest, StoreWithoutMosiStateReadsMosiFromResetStateAndResetTakesItsDefault) {
  // What the older form wrote: the MOSI polarity under "ResetState", nothing under "MOSIState".
  PutDword("ResetState", csHigh);
  // High is not the default of SCK, so this shows that the line is still read from its own name in
  // such a store.
  PutDword("SCKState", csHigh);
  Start();
  EXPECT_EQ(Main->Bus().MOSIState(), csHigh);
  EXPECT_EQ(Main->Bus().ResetState(), csHigh);
  EXPECT_EQ(Main->Bus().SCKState(), csHigh);
  Stop();
  {
    // A new store is needed here: the Stop above has already written "MOSIState" into the outer
    // one, which would no longer count as the older form. The run is also stopped inside this
    // block, so that it saves to this store.
    ScopedRegistryStore fresh(std::make_unique<MemoryRegistryStore>());
    PutDword("ResetState", csLow);
    Start();
    EXPECT_EQ(Main->Bus().MOSIState(), csLow);
    EXPECT_EQ(Main->Bus().ResetState(), csHigh);  // never stored by the older form
    Stop();
    EXPECT_EQ(Dword("MOSIState"), csLow);
    EXPECT_EQ(Dword("ResetState"), csHigh);
  }
}

TEST_F(SettingsTest, FuseChoicesReachProgramDataWithoutOpeningTheDialog) {
  WriteFile("Fuses.Ini", "[AT89S5253]\nFuse2=0\nLockBit3=0\nWriteFuses=1\nWriteLockBits=1\n");
  Start();
  EXPECT_FALSE(Setup->isVisible());
  // Fuse 2 is 0 and the three others are missing, which counts as 1: bits 0, 2 and 3 give 0xD.
  // Lock bit 3 is 0, which leaves bits 0 and 1, or 0x3.
  EXPECT_EQ(ProgData.FuseMask, 0xD);
  EXPECT_EQ(ProgData.LockBitMask, 0x3);
  EXPECT_TRUE(ProgData.WriteFuses);
  EXPECT_TRUE(ProgData.WriteLockBits);
}

TEST_F(SettingsTest, FailedSaveLeavesThePreviousStoreIntact) {
  PutDword("SCKPulse", 33);
  PutText("Port", "SIM");
  Start();
  Main->Bus().SetSCKPulse(5);
  Main->Bus().SetPort("COM1");
  // Switched on only now, because PutDword and PutText insist that their own writes succeed. From
  // here on the store refuses what the exit tries to save.
  static_cast<MemoryRegistryStore&>(Store.Store()).SetFailWrites(true);
  Stop();
  EXPECT_EQ(Dword("SCKPulse"), 33);
  EXPECT_EQ(Text("Port"), "SIM");
  // This value was not there before the run, so its absence shows that no part of the save got
  // through.
  EXPECT_FALSE(Read("Left").present);
}

TEST_F(SettingsTest, CommandLinePortHoldsForTheRunAndIsStoredOnlyWhenTheUserClosesSetupWithIt) {
  TsISPBus probe(nullptr);
  // The argument counts only if the system lists the port, so without a COM1 there is nothing to
  // test.
  if (!probe.COMPortExists("COM1")) GTEST_SKIP() << "the system lists no COM1";
  PutText("Port", "SIM");
  Start({"/com1"});
  EXPECT_EQ(ProgData.CmdLinePort, "COM1");
  EXPECT_EQ(Main->Bus().Port(), "COM1");
  EXPECT_EQ(Setup->ComPort.Port(), "COM1");
  Stop();
  // The run used COM1, but the exit kept the stored port, because nobody confirmed the other one
  // in the dialog.
  EXPECT_EQ(Text("Port"), "SIM");

  Start({"/COM1"});
  EXPECT_EQ(Main->Bus().Port(), "COM1");
  Setup->show();
  EXPECT_EQ(Setup->ComCb->currentText(), "COM1");
  // Closing with COM1 in the field makes it the user's own choice, so this time the exit stores
  // it.
  Setup->SaveAndCloseActExecute();
  Stop();
  EXPECT_EQ(Text("Port"), "COM1");

  // A port the system does not list is reported and the stored one is used.
  PutText("Port", "SIM");
  Start({"/com99"});
  EXPECT_EQ(Boxes, std::vector<std::string>{"COM-Port COM99 not availible !"});
  EXPECT_EQ(Main->Bus().Port(), "SIM");
}

}  // namespace
}  // namespace pinwright
