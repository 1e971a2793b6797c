// The window's layout in both modes, its menus and actions, the caption and the lamps.
#include <QHelpEvent>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolTip>

#include <map>

#include "SetupUnit.h"
#include "image/HexFile.h"
#include "mainwindow_fixture.h"

namespace pinwright::test {
namespace {

std::map<std::string, QRect> Geometries(QWidget& client) {
  std::map<std::string, QRect> g;
  for (QWidget* w : client.findChildren<QWidget*>()) {
    // The window's own controls; Qt's inner parts of a hidden scroll area follow lazily.
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QStringLiteral("qt_"))) {
      g[w->objectName().toStdString()] = w->geometry();
    }
  }
  return g;
}

std::vector<std::string> Texts(QMenu* menu) {
  std::vector<std::string> t;
  for (QAction* a : menu->actions()) t.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  return t;
}

TEST_F(MainWindowTest, CompactAndExpertGeometry) {
  ASSERT_FALSE(ProgData.ExpertMode);
  EXPECT_EQ(Main->ClientHeight(), 112);
  EXPECT_EQ(Main->Client()->width(), 486);
  EXPECT_EQ(Main->EraseProgAllBtn.width(), 476);
  EXPECT_EQ(Main->EraseProgAllBtn.geometry(), QRect(5, 68, 476, 24));
  EXPECT_EQ(Main->AtmelPrgEdit.height(), 0);
  EXPECT_FALSE(Main->GlobalGb.isVisible());
  EXPECT_EQ(Main->MainStatus.geometry(), QRect(0, 93, 486, 19));
  EXPECT_EQ(Main->AtmelMemSel.geometry(), QRect(118, 0, 346, 21));
  EXPECT_EQ(Main->ProgMemClrBtn.geometry(), QRect(464, 0, 21, 21));
  EXPECT_EQ(Main->AVRUserHead.geometry(), QRect(3, 42, 115, 21));
  // The window is exactly its menu bar and its client area, and not resizable.
  EXPECT_EQ(Main->minimumSize(), Main->maximumSize());
  SaveShot(*Main, "mainwindow_compact");

  Main->SetExpertActExecute();
  EXPECT_TRUE(ProgData.ExpertMode);
  EXPECT_EQ(Main->ClientHeight(), 505);
  EXPECT_EQ(Main->EraseProgAllBtn.geometry(), QRect(101, 457, 285, 24));
  EXPECT_EQ(Main->AtmelPrgEdit.geometry(), QRect(3, 21, 482, 178));
  EXPECT_EQ(Main->AtmelEEpromEdit.geometry(), QRect(3, 220, 482, 57));
  EXPECT_EQ(Main->UserSigByteEd.geometry(), QRect(3, 298, 482, 57));
  EXPECT_EQ(Main->GlobalGb.geometry(), QRect(5, 360, 93, 120));
  EXPECT_EQ(Main->FusesGb.geometry(), QRect(389, 360, 93, 120));
  EXPECT_EQ(Main->UserGb.geometry(), QRect(293, 360, 93, 95));
  EXPECT_TRUE(Main->GlobalGb.isVisible());
  EXPECT_EQ(Main->MainStatus.geometry(), QRect(0, 486, 486, 19));
  SaveShot(*Main, "mainwindow_expert");
}

TEST_F(MainWindowTest, ExpertModeToggledTwiceRestoresEverything) {
  for (bool startExpert : {false, true}) {
    Main->ApplyExpertMode(startExpert);
    ProgData.ExpertMode = startExpert;
    Main->SetExpertAct.setChecked(startExpert);
    const auto before = Geometries(*Main->Client());
    const QSize size = Main->size();
    Main->SetExpertActExecute();
    EXPECT_EQ(Main->SetExpertAct.isChecked(), !startExpert);
    EXPECT_EQ(Main->SetExpertAct.text().toStdString(), startExpert ? "ExpertMode is Off" : "ExpertMode is On");
    EXPECT_NE(Main->size(), size);
    Main->SetExpertActExecute();
    EXPECT_EQ(Main->SetExpertAct.isChecked(), startExpert);
    EXPECT_EQ(Main->SetExpertAct.text().toStdString(), startExpert ? "ExpertMode is On" : "ExpertMode is Off");
    for (const auto& [name, rect] : Geometries(*Main->Client())) {
      EXPECT_EQ(rect, before.at(name)) << name << " from " << (startExpert ? "expert" : "compact");
    }
    EXPECT_EQ(Main->size(), size);
  }
}

TEST_F(MainWindowTest, ExpertModeFromTheMenuItem) {
  // A click on the checkable menu item toggles exactly once.
  Main->SetExpertAct.trigger();
  EXPECT_TRUE(Main->SetExpertAct.isChecked());
  EXPECT_TRUE(ProgData.ExpertMode);
  EXPECT_EQ(Main->ClientHeight(), 505);
  Main->SetExpertAct.trigger();
  EXPECT_FALSE(Main->SetExpertAct.isChecked());
  EXPECT_EQ(Main->ClientHeight(), 112);
}

TEST_F(MainWindowTest, MenusInOrderWithHelpAtTheRightEnd) {
  QMenuBar* menuBar = Main->menuBar();
  std::vector<std::string> bar;
  for (QAction* a : menuBar->actions()) bar.push_back(a->isSeparator() ? "-" : a->text().toStdString());
  // The separator puts what follows it at the right end of the bar.
  EXPECT_EQ(bar, (std::vector<std::string>{"Files", "Functions", "Config", "-", "Help"}));
  EXPECT_EQ(menuBar->actions().back(), Main->HelpMenu->menuAction());
  EXPECT_EQ(Main->HelpMenu->title().toStdString(), "Help");
  const QRect help = menuBar->actionGeometry(Main->HelpMenu->menuAction());
  const QRect config = menuBar->actionGeometry(Main->ConfigMenu->menuAction());
  EXPECT_GE(help.right(), menuBar->width() - 12) << help.right() << " of " << menuBar->width();
  EXPECT_GT(help.left(), config.right() + 100);

  EXPECT_EQ(Texts(Main->FilesMenu),
            (std::vector<std::string>{"Load Program Memory", "Load Data Memory", "Load User Signature", "-",
                                      "Save Program Memory", "Save Data Memory", "Save User Signature", "-",
                                      "Exit"}));
  EXPECT_EQ(Texts(Main->FunctionsMenu),
            (std::vector<std::string>{"Chip Reset", "ProgMode", "-", "Program Memory", "Data Memory",
                                      "User Signature", "-", "Signals"}));
  // The signal view belongs to expert mode.
  EXPECT_FALSE(Main->SignalViewAct.isVisible());
  EXPECT_EQ(Texts(Main->ProgramMemoryMenu), (std::vector<std::string>{"Read", "Write", "Verify"}));
  EXPECT_FALSE(Main->ProgramMemoryMenu->icon().isNull());
  EXPECT_EQ(Main->DataMemoryMenu->actions()[0], &Main->ReadDataPageAct);
  // The user signature menu starts with the device signature, not the user page read.
  EXPECT_EQ(Texts(Main->UserSignatureMenu), (std::vector<std::string>{"Read Sig", "Write", "Verify"}));
  EXPECT_EQ(Main->UserSignatureMenu->actions()[0], &Main->ReadSignatureAct);
  ASSERT_EQ(Texts(Main->ConfigMenu).size(), 2u);
  EXPECT_EQ(Texts(Main->ConfigMenu)[0], "Setup");
  // The settings load names the current mode.
  EXPECT_EQ(Texts(Main->ConfigMenu)[1], "ExpertMode is Off");
  EXPECT_FALSE(Main->SetExpertAct.isChecked());
  EXPECT_EQ(Texts(Main->HelpMenu), (std::vector<std::string>{"About", "-", "Clear Registry"}));
  EXPECT_FALSE(Main->ClearRegistryAct.isEnabled());
  EXPECT_TRUE(Main->AboutAct.isEnabled());
  SaveShot(*Main->FilesMenu, "mainwindow_files_menu");
}

TEST_F(MainWindowTest, ArrowKeysAcrossTheMenuBarReachHelp) {
  // With a menu open, Right goes on to the next menu of the bar: from Config to Help, and
  // from Help round to Files; Left goes back.
  QMenuBar* bar = Main->menuBar();
  Main->activateWindow();
  bar->setActiveAction(Main->ConfigMenu->menuAction());
  QApplication::processEvents();
  auto press = [](int key) {
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(popup, &down);
    QApplication::processEvents();
  };
  ASSERT_EQ(QApplication::activePopupWidget(), Main->ConfigMenu);
  press(Qt::Key_Right);
  EXPECT_EQ(bar->activeAction(), Main->HelpMenu->menuAction());
  EXPECT_EQ(QApplication::activePopupWidget(), Main->HelpMenu);
  press(Qt::Key_Right);
  EXPECT_EQ(bar->activeAction(), Main->FilesMenu->menuAction());
  press(Qt::Key_Left);
  EXPECT_EQ(bar->activeAction(), Main->HelpMenu->menuAction());
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  QApplication::processEvents();
}

TEST_F(MainWindowTest, ActionListCaptionsCategoriesAndPictures) {
  const auto& list = Main->ActionList();
  ASSERT_EQ(list.size(), 35u);
  std::map<int, std::vector<std::string>> byImage;
  for (const auto& a : list) {
    EXPECT_EQ(a.Action->objectName().toStdString(), a.Name);
    if (a.ImageIndex >= 0) {
      EXPECT_FALSE(a.Action->icon().isNull()) << a.Name;
      byImage[a.ImageIndex].push_back(a.Name);
    } else {
      EXPECT_TRUE(a.Action->icon().isNull()) << a.Name;
    }
  }
  EXPECT_EQ(list[18].Action->text().toStdString(), "Erase && Program All");
  EXPECT_EQ(std::string(list[18].Category), "Device");
  EXPECT_EQ(std::string(list[19].Category), "Files");
  EXPECT_EQ(list[19].ImageIndex, 27);
  EXPECT_EQ(byImage[33].size(), 6u);  // every read shares one picture
  EXPECT_EQ(byImage[34].size(), 5u);  // every write another
  // The buttons carry their actions' captions; the push button shows "&&" as one "&".
  EXPECT_EQ(Main->Button7.text().toStdString(), "Write LockBits");
  EXPECT_EQ(Main->EraseProgAllBtn.text().toStdString(), "Erase && Program All");
}

TEST_F(MainWindowTest, EveryButtonCaptionFitsItsButton) {
  // Picture (16 wide), a gap of 4 and the caption, drawn as one block inside the frame.
  auto room = [](QPushButton& b) {
    QStyleOptionButton opt;
    opt.initFrom(&b);
    opt.rect = b.rect();
    return b.style()->subElementRect(QStyle::SE_PushButtonContents, &opt, &b).width();
  };
  // The style draws a narrow picture at its own width.
  auto needed = [](QPushButton& b) {
    int w = b.fontMetrics().horizontalAdvance(b.text().replace(QStringLiteral("&&"), QStringLiteral("&")));
    return b.icon().isNull() ? w : w + b.icon().actualSize(b.iconSize()).width() + 4;
  };
  for (bool expert : {false, true}) {
    Main->ApplyExpertMode(expert);
    for (QPushButton* b : Main->Client()->findChildren<QPushButton*>()) {
      EXPECT_LE(needed(*b), room(*b)) << b->objectName().toStdString() << " " << b->text().toStdString();
    }
  }
  // Where there is room the button shows its action's picture; the long fuse captions
  // have room beside the narrow read and write pictures.
  EXPECT_FALSE(Main->ReadPageBtn.icon().isNull());
  EXPECT_FALSE(Main->EraseProgAllBtn.icon().isNull());
#ifndef _WIN32
  // The condensed Linux face leaves room for the pictures beside these captions too; the
  // wider Windows dialog face does not, and the captions alone show there.
  EXPECT_FALSE(Main->ResetBtn.icon().isNull());
  EXPECT_FALSE(Main->Button2.icon().isNull()) << "Read LockBits";
  EXPECT_FALSE(Main->Button7.icon().isNull()) << "Write LockBits";
#endif
  // The title fields show their whole text: inside a frame of 1, a left padding of 2 and the
  // line's own margin of 2 on either side.
  for (QLineEdit* head : {&Main->AVRMemHead, &Main->AVRDataHead, &Main->AVRUserHead}) {
    EXPECT_LE(head->fontMetrics().horizontalAdvance(head->text()) + 8, head->width()) << head->text().toStdString();
  }
  // One size of text for a row: title field and file box.
  for (TFileBox* box : {&Main->AtmelMemSel, &Main->AtmelDataSel, &Main->AtmelUserSel}) {
    box->Edit.ensurePolished();
    Main->AVRMemHead.ensurePolished();
    EXPECT_EQ(box->Edit.fontInfo().pixelSize(), Main->AVRMemHead.fontInfo().pixelSize());
  }
}

TEST_F(MainWindowTest, TooltipsOfEveryWindowStayUp) {
  // The setup dialog, or any window made after the main window, shows its tooltips as long.
  QWidget other;
  other.setToolTip(QStringLiteral("a hint"));
  QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
  QApplication::sendEvent(&other, &tip);
  EXPECT_EQ(other.toolTipDuration(), 65535);
  QHelpEvent tip2(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
  QApplication::sendEvent(&Main->ProgEnableLed, &tip2);
  EXPECT_EQ(Main->ProgEnableLed.toolTipDuration(), 65535);
  // One that asks for its own duration keeps it.
  QWidget own;
  own.setToolTip(QStringLiteral("short"));
  own.setToolTipDuration(1000);
  QHelpEvent tip3(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
  QApplication::sendEvent(&own, &tip3);
  EXPECT_EQ(own.toolTipDuration(), 1000);
  QToolTip::hideText();
}

TEST_F(MainWindowTest, ButtonsRunTheirActionsAndProgramAllDisablesOnlyPushButtons) {
  Main->SetButtonsEnabled(false);
  for (QPushButton* b : Main->Client()->findChildren<QPushButton*>()) EXPECT_FALSE(b->isEnabled());
  EXPECT_TRUE(Main->ProgMemClrBtn.isEnabled());
  EXPECT_TRUE(Main->AtmelMemSel.isEnabled());
  EXPECT_TRUE(Main->ReadMemPageAct.isEnabled());
  Main->SetButtonsEnabled(true);
  for (QPushButton* b : Main->Client()->findChildren<QPushButton*>()) EXPECT_TRUE(b->isEnabled());
  EXPECT_EQ(Main->Client()->findChildren<QPushButton*>().size(), 18);
}

TEST_F(MainWindowTest, CaptionWithAndWithoutSignature) {
  const std::string product = Main->VersionInfo.ProductName;
  const std::string version = ShortVersion(Main->VersionInfo.FileVersion);
  ProgData.SignatureText.clear();
  Main->ReportMessage("AT89S5253", rkCaption);
  EXPECT_EQ(Main->windowTitle().toStdString(), product + " v." + version + "     Device: AT89S5253");
  EXPECT_EQ(Main->ApplicationTitle, product + " v." + version);

  Main->ReadSignatureAct.trigger();
  ASSERT_FALSE(ProgData.SignatureText.empty()) << Main->MainStatus.PanelText(1);
  EXPECT_EQ(Main->windowTitle().toStdString(),
            product + " v." + version + "     Device: AT89S5253  Signature : " + ProgData.SignatureText);
}

// The program's own icon is rendered in every size the desktop asks for; the window carries
// the sizes a window system draws (up to 64), not the large ones that slow its first showing.
TEST_F(MainWindowTest, WindowShowsTheProgramIconInEverySize) {
  const QIcon icon = ProgramIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> window = Main->windowIcon().availableSizes();
  EXPECT_FALSE(window.contains(QSize(128, 128)));
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    EXPECT_EQ(window.contains(QSize(size, size)), size <= 64);
    const QImage image = icon.pixmap(QSize(size, size)).toImage();
    ASSERT_EQ(image.size(), QSize(size, size));
    // Drawn, not blank: the corner is transparent, the middle (the chip) is not.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255);
  }
}

TEST_F(MainWindowTest, StatusPanelsAndLamps) {
  EXPECT_EQ(Main->MainStatus.PanelText(0), "Status");
  EXPECT_EQ(Main->MainStatus.PanelWidth(0), 40);
  EXPECT_EQ(Main->MainStatus.PanelWidth(2), 45);
  EXPECT_EQ(Main->MainStatus.PanelWidth(3), Main->ConnectLED.width() + Main->ProgEnableLed.width() + 2);
  EXPECT_EQ(Main->MainStatus.PanelWidth(1), 486 - 40 - 45 - Main->MainStatus.PanelWidth(3));
  EXPECT_EQ(Main->ConnectLED.x(), 486 - Main->ConnectLED.width() - 2);
  EXPECT_EQ(Main->ProgEnableLed.toolTip().toStdString(), " Programmingmode is active ");
  EXPECT_FALSE(Main->Progress.isVisible());
  EXPECT_EQ(Main->Progress.x(), 41);

  // Open on SIM: green lamp on with its ordinary hint.
  EXPECT_TRUE(Main->ConnectLED.State());
  Main->UpdateConnectHint();
  EXPECT_EQ(Main->ConnectLED.toolTip().toStdString(), " Programmer is connected ");
  Main->ReportMessage("SIM", rkPort);
  EXPECT_EQ(Main->MainStatus.PanelText(2), " SIM");

  // ProgMode lights the blue lamp, a chip reset puts it out.
  Main->ProgEnableAct.trigger();
  EXPECT_TRUE(Main->ProgEnableLed.State());
  Main->ResetAct.trigger();
  EXPECT_FALSE(Main->ProgEnableLed.State());

  // A port that cannot be opened: the lamp goes off and its hint says why.
  Main->Bus().SetPort("/nonexistent/ttyPinwright");
  Main->Bus().Open();
  EXPECT_FALSE(Main->ConnectLED.State());
  Main->UpdateConnectHint();
  const std::string hint = Main->ConnectLED.toolTip().toStdString();
  EXPECT_NE(hint.find("not connected"), std::string::npos) << hint;
  EXPECT_NE(hint.find("/nonexistent/ttyPinwright"), std::string::npos) << hint;
  EXPECT_NE(hint.find(Main->Bus().LastOpenErrorText()), std::string::npos) << hint;
  EXPECT_FALSE(Main->Bus().LastOpenErrorText().empty());
}

TEST_F(MainWindowTest, ReportKindsAndCentredBoxes) {
  Main->ReportMessage("careful", rkWarning);
  Main->ReportMessage("broken", rkError);
  Main->ReportMessage("fyi", rkInformation);
  ASSERT_EQ(Boxes.size(), 3u);
  EXPECT_EQ(Boxes[0].Caption, "Confirm");
  EXPECT_EQ(Boxes[0].Icon, biWarning);
  EXPECT_EQ(Boxes[1].Caption, "Confirm");
  EXPECT_EQ(Boxes[1].Icon, biError);
  EXPECT_EQ(Boxes[2].Caption, "Information");
  // rkError leaves its text in panel 1 after the box.
  EXPECT_EQ(Main->MainStatus.PanelText(1), "broken");
  const QRect m = Main->frameGeometry();
  for (const TShownBox& b : Boxes) {
    EXPECT_EQ(b.Geometry.left(), (m.width() - b.Geometry.width()) / 2 + m.left());
    EXPECT_EQ(b.Geometry.top(), (m.height() - b.Geometry.height()) / 2 + m.top());
  }
  Main->ReportMessage("status", rkStatus);
  Main->ReportMessage("title", rkStatusTitle);
  EXPECT_EQ(Main->MainStatus.PanelText(1), "status");
  EXPECT_EQ(Main->MainStatus.PanelText(0), "title");
  Main->ReportMessage("", rkStatus);
  EXPECT_EQ(Main->MainStatus.PanelText(1), "");
  EXPECT_EQ(Boxes.size(), 3u);
}

TEST_F(MainWindowTest, BoxesAreClampedToTheDesktop) {
  const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
  Main->move(-300, 50);  // partly off the left edge
  Main->ReportMessage("left", rkInformation);
  Main->move(desk.width() - 60, 50);  // mostly off the right edge
  Main->ReportMessage("right", rkInformation);
  ASSERT_EQ(Boxes.size(), 2u);
  EXPECT_EQ(Boxes[0].Geometry.left(), 0);
  EXPECT_EQ(Boxes[1].Geometry.right() + 1, desk.width());
}

TEST_F(MainWindowTest, OnlyTheBoxWithTheRecordedCaptionIsMoved) {
  QMessageBox other(QMessageBox::Information, QStringLiteral("Other"), QStringLiteral("text"));
  other.show();
  QApplication::processEvents();
  other.move(5, 5);
  const QPoint put = other.pos();
  Main->BoxCaption = "Confirm";
  Main->CenterMessageBox();
  EXPECT_EQ(other.pos(), put);
  // Already closed when the message comes: nothing to move, nothing happens.
  other.hide();
  Main->BoxCaption = "Other";
  Main->CenterMessageBox();
  EXPECT_EQ(other.pos(), put);
  other.show();
  QApplication::processEvents();
  Main->CenterMessageBox();
  const QRect m = Main->frameGeometry();
  EXPECT_EQ(other.frameGeometry().left(), (m.width() - other.frameGeometry().width()) / 2 + m.left());
}

TEST_F(MainWindowTest, AboutBoxShowsVersionSystemAndMemory) {
  std::string version, system, memory;
  Main->OnAboutShown = [&](TAboutDialog& about) {
    version = about.VersionLabel.text().toStdString();
    system = about.SystemLabel.text().toStdString();
    memory = about.MemoryLabel.text().toStdString();
    SaveShot(about, "mainwindow_about");
    about.accept();
  };
  Main->AboutAct.trigger();
  // MAJOR.MINOR.PATCH.BUILD from the version information: the version, then the build.
  const std::string file = Main->VersionInfo.FileVersion;
  const size_t dot = file.rfind('.');
  ASSERT_NE(dot, std::string::npos) << file;
  EXPECT_EQ(version, "Version " + file.substr(0, dot) + "   Build " + file.substr(dot + 1));
  EXPECT_NE(system.find("System: "), std::string::npos);
  EXPECT_NE(memory.find("B"), std::string::npos) << memory;
}

TEST_F(MainWindowTest, PositionSurvivesCloseAndRestart) {
  Main->move(200, 150);
  QApplication::processEvents();
  Main->close();
  Main.reset();
  Main = std::make_unique<TMainFRM>();
  UseStoredSettings(*Main);
  Main->show();
  QApplication::processEvents();
  EXPECT_EQ(Main->pos(), QPoint(200, 150));
}

TEST_F(MainWindowTest, ExitClosesTheBusAndTheWindow) {
  ASSERT_TRUE(Main->ConnectLED.State());
  Main->ExitAct.trigger();
  EXPECT_FALSE(Main->Bus().IsOpen());
  EXPECT_FALSE(Main->ConnectLED.State());
  EXPECT_FALSE(Main->isVisible());
}

TEST_F(MainWindowTest, SetupActionShowsTheSetupDialogOverTheWindow) {
  TSetupFRM setup(Main->Bus(), Main.get());
  Main->SetSetupForm(&setup);
  Main->CallSetupAct.trigger();
  QApplication::processEvents();
  EXPECT_TRUE(setup.isVisible());
  const QRect m = Main->frameGeometry();
  const QRect d = setup.frameGeometry();
  // Centred across; the dialog is taller than the window at 100,100, so it would stick out
  // above the screen: it stands at the screen's top instead.
  EXPECT_EQ(d.left(), (m.width() - d.width()) / 2 + m.left());
  ASSERT_LT((m.height() - d.height()) / 2 + m.top(), 0);
  EXPECT_EQ(d.top(), QGuiApplication::primaryScreen()->availableGeometry().top());
  setup.hide();
  Main->SetSetupForm(nullptr);
}

TEST_F(MainWindowTest, StartUpInOrderWithoutStoredSettings) {
  // A second window on the same (empty) settings, looked at before and after its show handler.
  Main.reset();
  std::filesystem::remove_all(Dir / "config");
  TMainFRM fresh;
  UseStoredSettings(fresh);
  // Created: caption with an empty device name, application title from the version.
  const std::string title = fresh.VersionInfo.ProductName + " v." + ShortVersion(fresh.VersionInfo.FileVersion);
  EXPECT_EQ(fresh.windowTitle().toStdString(), title + "     Device: ");
  EXPECT_EQ(AppTitle(), title);
  EXPECT_EQ(fresh.Bus().Device(), 9);
  EXPECT_EQ(fresh.Bus().Port(), "COM1");
  EXPECT_EQ(fresh.Loader().UnusedBytes(), 0xFF);
  EXPECT_EQ(fresh.ProgressDlg.ProgressStep(), 1);
  EXPECT_EQ(fresh.ProgPane.DataSize(), 0);  // filled by the show handler, not before
  EXPECT_EQ(fresh.MainStatus.PanelText(2), "");

  fresh.show();
  QApplication::processEvents();
  EXPECT_EQ(fresh.pos(), QPoint(100, 100));
  EXPECT_EQ(fresh.ProgPane.DataSize(), fresh.Bus().ProgMemSize());
  EXPECT_EQ(fresh.DataPane.DataSize(), fresh.Bus().DataMemSize());
  EXPECT_EQ(fresh.UserPane.DataSize(), fresh.Bus().UserSigSize());
  EXPECT_EQ(fresh.ProgPane.Data(fresh.ProgPane.DataSize() - 1), 0xFF);
  EXPECT_EQ(fresh.ProgramGb.title().toStdString(), MemorySizeCaption(mtProgram, fresh.Bus().ProgMemSize()));
  EXPECT_EQ(fresh.DataGb.title().toStdString(), MemorySizeCaption(mtData, fresh.Bus().DataMemSize()));
  EXPECT_EQ(fresh.UserGb.title().toStdString(), MemorySizeCaption(mtUser, fresh.Bus().UserSigSize()));
  EXPECT_EQ(fresh.windowTitle().toStdString(), title + "     Device: " + fresh.Bus().DeviceName());
  EXPECT_EQ(fresh.MainStatus.PanelText(2), " COM1");
  EXPECT_EQ(fresh.ClientHeight(), 112);
  EXPECT_TRUE(ProgData.ReadOnly);
  EXPECT_TRUE(fresh.AtmelPrgEdit.ReadOnlyView());
  EXPECT_FALSE(ProgData.ProgMemLoaded);
  fresh.close();
}

TEST(MainWindowExit, ExitCodeFromRunResult) {
  EXPECT_EQ(ExitCodeOf(0), 0);
  EXPECT_EQ(ExitCodeOf(1), 1);
  EXPECT_EQ(ExitCodeOf(2), 2);
  EXPECT_EQ(ExitCodeOf(3), 0);
  EXPECT_EQ(ExitCodeOf(4), 3);
  EXPECT_EQ(ExitCodeOf(255), 3);
}

}  // namespace
}  // namespace pinwright::test
