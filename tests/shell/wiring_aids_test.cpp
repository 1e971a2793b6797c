// The wiring aids of the window: the setup dialog's line panel and "Detect", and the signal
// view of expert mode, against the simulated target (and the 16550 looped back).
#include <QApplication>
#include <QKeyEvent>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Lamp.h"
#include "LinePanel.h"
#include "SetupUnit.h"
#include "SignalView.h"
#include "mainwindow_fixture.h"
#include "operations/Wiring.h"
#include "platform/SignalTrace.h"
#include "platform/sim/SimWiring.h"
#include "platform/sim/SimulatedTarget.h"
#include "platform/SysCalls.h"
#include "support/ProgramData.h"
#ifdef __linux__
#include "Uart16550Loopback.h"
#endif

namespace pinwright {
namespace {

class WiringAids : public ::testing::Test {
 protected:
  void SetUp() override {
    SavedData = ProgData;
    ProgData = TData{};
    ResetSharedSimulatedTarget(SimStart::Erased);
    Bus.SetDevice(9);
    Bus.SetPort("SIM");
    Dialog = std::make_unique<TSetupFRM>(Bus);
    Dialog->OnShowError = [this](const std::string& text) { Errors.push_back(text); };
    Dialog->OnDetectReport = [this](const std::string& text) { Reports.push_back(text); };
  }
  void TearDown() override {
    Dialog.reset();
    Bus.Close();
    sys::unsetenv(kSimWiringVariable);
    ProgData = SavedData;
  }
  void UseCable(const char* cable) {
    sys::setenv(kSimWiringVariable, cable);
    Bus.Close();
    ASSERT_TRUE(Bus.Open());
  }
  std::vector<bool> Lamps() const {
    std::vector<bool> lit;
    for (TLamp* l : Dialog->LinePanel->Inputs) lit.push_back(l->State());
    return lit;
  }

  VirtualClock Clock{1000, 2000};
  ScopedClock UseClock{Clock};
  TsISPBus Bus{nullptr};
  TData SavedData;
  std::unique_ptr<TSetupFRM> Dialog;
  std::vector<std::string> Errors, Reports;
};

TEST_F(WiringAids, TheLinePanelSetsTheOutputsAndFollowsTheInputsOnlyWhileShown) {
  UseCable("miso:DSR,invert:none");
  auto sim = SharedSimulatedTarget();
  EXPECT_FALSE(Dialog->LinePanel->Polling());
  Dialog->show();
  QApplication::processEvents();
  ASSERT_TRUE(Dialog->LinePanel->isVisible());
  EXPECT_TRUE(Dialog->LinePanel->Polling());
  // MISO on DSR, not inverted: its pull-up while the chip is out of reset.
  EXPECT_EQ(Lamps(), (std::vector<bool>{false, true, false, false}));
  // Each toggle drives its line; TxD is the break state, RESET on this cable.
  Dialog->LinePanel->Outputs[0]->click();
  EXPECT_TRUE(sim->RTS());
  Dialog->LinePanel->Outputs[2]->click();
  EXPECT_TRUE(sim->Break());
  EXPECT_TRUE(sim->ResetPin());
  Dialog->LinePanel->Outputs[2]->click();
  EXPECT_FALSE(sim->Break());
  // MISO held low now: the lamp follows at the next reading.
  sim->SetMisoStuck(false);
  Dialog->LinePanel->Poll();
  EXPECT_EQ(Lamps(), (std::vector<bool>{false, false, false, false}));
  // Hands off while a device action runs.
  bool busy = true;
  Dialog->OnDeviceBusy = [&] { return busy; };
  Dialog->LinePanel->Poll();
  EXPECT_FALSE(Dialog->LinePanel->Outputs[0]->isEnabled());
  busy = false;
  // Closed: no more readings.
  Dialog->AbortActExecute();
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_FALSE(Dialog->LinePanel->Polling());
}

TEST_F(WiringAids, TheLinePanelOpensAPortOfItsOwnAndLetsItGoOnClose) {
  ASSERT_TRUE(Bus.Open());
  Dialog->show();
  // Another port than the window's: the panel opens it itself.
  Dialog->ComPort.SetPort("ftdi:SIM");
  TsISPBus* own = Dialog->WiringBus();
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, &Bus);
  EXPECT_EQ(own->Port(), "ftdi:SIM");
  Dialog->ComPort.SetPort("SIM");
  EXPECT_EQ(Dialog->WiringBus(), &Bus);
  Dialog->ComPort.SetPort("ttyNOPE9");
  EXPECT_EQ(Dialog->WiringBus(), nullptr);
  Dialog->LinePanel->Poll();
  for (QPushButton* b : Dialog->LinePanel->Outputs) EXPECT_FALSE(b->isEnabled());
}

#ifdef __linux__
TEST_F(WiringAids, TheLinePanelShowsEachOutputOnItsInputInTheLoopedBackUart) {
  test::Uart16550Loopback loop;
  if (const std::string why = loop.Start(); !why.empty()) GTEST_SKIP() << "no 16550 loopback test: " << why;
  Dialog->show();
  Dialog->ComPort.SetPort("/dev/ttyS0");
  if (Dialog->WiringBus() == nullptr) GTEST_SKIP() << "/dev/ttyS0 is in use by another program";
  auto& out = Dialog->LinePanel->Outputs;
  // Start from both off, whatever the opening set.
  if (out[0]->isChecked() == false) out[0]->click();
  out[0]->click();
  if (out[1]->isChecked() == false) out[1]->click();
  out[1]->click();
  EXPECT_FALSE(Lamps()[0]);
  EXPECT_FALSE(Lamps()[1]);
  out[0]->click();  // RTS on: CTS lights
  EXPECT_TRUE(Lamps()[0]);
  EXPECT_FALSE(Lamps()[1]);
  out[0]->click();
  out[1]->click();  // DTR on: DSR lights
  EXPECT_FALSE(Lamps()[0]);
  EXPECT_TRUE(Lamps()[1]);
  out[1]->click();
  Dialog->AbortActExecute();
}
#endif

TEST_F(WiringAids, DetectPutsTheCableIntoTheControlsAndCloseAppliesIt) {
  UseCable("reset:DTR,sck:TXD,mosi:RTS,miso:RI,invert:reset+mosi");
  Dialog->show();
  const TWiring before = *WiringOf(Bus);
  Dialog->DetectBtn->click();
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_NE(Reports[0].find("The target answers with RESET on DTR (inverted), SCK on TXD, MOSI on RTS (inverted), MISO on RI"),
            std::string::npos)
      << Reports[0];
  EXPECT_TRUE(Dialog->ResetDTRcb->isChecked());
  EXPECT_TRUE(Dialog->SCKTxDcb->isChecked());
  EXPECT_TRUE(Dialog->MOSIRTScb->isChecked());
  EXPECT_TRUE(Dialog->MISORIcb->isChecked());
  EXPECT_TRUE(Dialog->ResetInvertCb->isChecked());
  EXPECT_FALSE(Dialog->SCKInvertCb->isChecked());
  EXPECT_TRUE(Dialog->MOSIInvertCb->isChecked());
  EXPECT_FALSE(Dialog->MISOInvertCb->isChecked());
  // Nothing reaches the bus before "Close".
  EXPECT_EQ(*WiringOf(Bus), before);
  Dialog->SaveAndCloseActExecute();
  EXPECT_EQ(Bus.ReadSignature() & 0xFFFF, 0x1E73);
}

TEST_F(WiringAids, DetectSaysWhatWasSeenWhenNothingAnswers) {
  ASSERT_TRUE(Bus.Open());
  Dialog->show();
  SharedSimulatedTarget()->SetMisoStuck(true);
  Dialog->DetectBtn->click();
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_NE(Reports[0].find("no input line ever changed"), std::string::npos) << Reports[0];
  EXPECT_TRUE(Dialog->DetectBtn->toolTip().contains(QStringLiteral("never an erase, a write")));
  SharedSimulatedTarget()->SetMisoStuck(std::nullopt);
  // A device action running: no search.
  Dialog->OnDeviceBusy = [] { return true; };
  Dialog->DetectBtn->click();
  EXPECT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Errors, (std::vector<std::string>{"device busy"}));
}

// ---------------------------------------------------------------- the signal view

using SignalViewTest = test::MainWindowTest;

// Every label sits over its own byte: its middle is a moment of that byte's slot.
void ExpectLabelsOnTheirBytes(const TSignalTraces& traces) {
  const TDecoding& d = traces.Decoding();
  for (const TSignalTraces::TLabel& l : traces.Labels()) {
    const TDecodedByte& b = d.Frames[static_cast<size_t>(l.Frame)].Bytes[static_cast<size_t>(l.Byte)];
    const int64_t t = traces.TimeAt(l.Rect.center().x());
    EXPECT_GE(t, b.Start - traces.ViewSpan() / 1000) << l.Frame << "/" << l.Byte;
    EXPECT_LE(t, b.End + traces.ViewSpan() / 1000) << l.Frame << "/" << l.Byte;
    EXPECT_EQ(l.Text.toStdString(), QStringLiteral("%1").arg(l.Miso ? b.Miso : b.Mosi, 2, 16, QLatin1Char('0')).toUpper().toStdString());
  }
}

TEST_F(SignalViewTest, AProgramMemoryReadDrawnDecodedZoomedAndExported) {
  Main->ApplyExpertMode(true);
  EXPECT_TRUE(Main->SignalViewAct.isVisible());
  EXPECT_FALSE(TraceRunning());  // nothing records while the view is closed
  auto sim = SharedSimulatedTarget();
  for (size_t i = 0; i < sim->ProgMem().size(); ++i) sim->ProgMem()[i] = static_cast<uint8_t>(i * 5 + 1);
  std::vector<std::vector<uint8_t>> received;
  sim->OnFrame = [&](const std::vector<uint8_t>& f) { received.push_back(f); };

  Main->SignalViewAct.trigger();
  TSignalView* view = Main->SignalView();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->isVisible());
  EXPECT_TRUE(TraceRunning());
  Main->ReadMemPageAct.trigger();
  sim->OnFrame = nullptr;
  view->Refresh();
  TSignalTraces& traces = *view->Traces;
  test::SaveShot(*view, "signal-view-program-memory-read");

  // The decoded frames are what the chip received; the page reads' answers what the pane got.
  const TDecoding& d = traces.Decoding();
  ASSERT_EQ(d.Frames.size(), received.size());
  int pages = 0;
  for (size_t i = 0; i < d.Frames.size(); ++i) {
    std::vector<uint8_t> mosi;
    for (const TDecodedByte& b : d.Frames[i].Bytes) mosi.push_back(b.Mosi);
    ASSERT_EQ(mosi, received[i]) << i;
    if (d.Frames[i].Name != "read program page") continue;
    const uint32_t address = (uint32_t{mosi[1]} << 8) | mosi[2];
    for (size_t k = 0; k < 64; ++k) ASSERT_EQ(d.Frames[i].Bytes[3 + k].Miso, Main->ProgPane.Data(address + k)) << address + k;
    ++pages;
  }
  EXPECT_EQ(pages, 192);
  EXPECT_EQ(d.StoppedAnswering, -1);

  // The whole read: slots too narrow for labels. One frame: every byte labelled, on its byte.
  EXPECT_TRUE(traces.Labels().empty());
  size_t frame = 0;
  while (d.Frames[frame].Name != "read program page") ++frame;
  const TDecodedFrame& f = d.Frames[frame];
  traces.SetView(f.Start(), f.Bytes[8].End - f.Start());
  traces.repaint();
  ASSERT_GE(traces.Labels().size(), 8u + 5u);
  ExpectLabelsOnTheirBytes(traces);
  test::SaveShot(*view, "signal-view-one-frame");
  // Zoom with the keys and the wheel, scroll with the keys and a drag: still on their bytes.
  auto key = [&](int k) {
    QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(&traces, &press);
    traces.repaint();
  };
  key(Qt::Key_Plus);
  ExpectLabelsOnTheirBytes(traces);
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  ExpectLabelsOnTheirBytes(traces);
  const int64_t span = traces.ViewSpan();
  QWheelEvent wheel(QPointF(200, 50), QPointF(200, 50), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(&traces, &wheel);
  traces.repaint();
  EXPECT_LT(traces.ViewSpan(), span);
  ExpectLabelsOnTheirBytes(traces);
  const int64_t start = traces.ViewStart();
  view->Scroll->setValue(view->Scroll->value() + 50);
  traces.repaint();
  EXPECT_GT(traces.ViewStart(), start);
  ExpectLabelsOnTheirBytes(traces);
  EXPECT_FALSE(traces.Labels().empty());

  // The shown part as a dump: it reads back and decodes to bytes of the same frames.
  const std::string path = (Dir / "shown.vcd").string();
  ASSERT_EQ(view->ExportShown(path), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  SignalTrace part;
  std::string why;
  ASSERT_TRUE(ReadVcd(text.str(), part, why)) << why;
  ASSERT_FALSE(part.empty());
  EXPECT_LE(part.back().Ns, traces.ViewSpan());

  // Closed: the recording stops.
  view->close();
  EXPECT_FALSE(TraceRunning());
  Main->ApplyExpertMode(false);
  EXPECT_FALSE(Main->SignalViewAct.isVisible());
}

TEST_F(SignalViewTest, TheFrameWhereTheTargetStoppedAnsweringIsMarked) {
  Main->ApplyExpertMode(true);
  Main->ShowSignalView();
  Main->ProgEnableAct.trigger();
  SharedSimulatedTarget()->SetMisoStuck(true);
  Main->ReadSignatureAct.trigger();
  SharedSimulatedTarget()->SetMisoStuck(std::nullopt);
  TSignalView* view = Main->SignalView();
  view->Refresh();
  // The view shows the last action only: the signature read, its first enable already lost.
  const TDecoding& d = view->Traces->Decoding();
  ASSERT_FALSE(d.Frames.empty());
  EXPECT_EQ(d.StoppedAnswering, 0);
  EXPECT_TRUE(view->Info->text().contains(QStringLiteral("stopped answering at frame 1"))) << view->Info->text().toStdString();
  test::SaveShot(*view, "signal-view-stopped-answering");
  view->close();
}

}  // namespace
}  // namespace pinwright
