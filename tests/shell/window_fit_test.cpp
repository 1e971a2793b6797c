// Windows on the screen and captions in their controls: every window the program places stays
// inside the screen area wherever the main window stands, the setup dialog's captions fit
// with the main window's action bound, the hex panes show whole rows, and a file box tells
// the whole file name.
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

#include "SetupUnit.h"
#include "WindowFit.h"
#include "mainwindow_fixture.h"

namespace pinwright::test {
namespace {

TEST(WindowPlacement, CentredThenKeptInsideTheArea) {
  // The setup dialog of 357 x 526 (frame included) over a compact main window of 492 x 160.
  const QSize dialog(357, 526);
  const QRect area(0, 0, 1024, 768);
  const QRect panelArea(0, 27, 1024, 741);  // a panel along the top edge
  struct Case {
    const char* what;
    QRect main;
    QRect area;
    QPoint expected;
  };
  const Case cases[] = {
      {"room all round: centred", QRect(300, 300, 492, 160), area, QPoint(367, 117)},
      {"main at the top edge", QRect(300, 0, 492, 160), area, QPoint(367, 0)},
      {"main under the top panel", QRect(300, 27, 492, 160), panelArea, QPoint(367, 27)},
      {"main in the top left corner", QRect(0, 0, 492, 160), area, QPoint(67, 0)},
      {"main off the left edge", QRect(-400, 100, 492, 160), area, QPoint(0, 0)},
      {"main in the bottom right corner", QRect(532, 608, 492, 160), area, QPoint(599, 242)},
      {"main beyond the bottom right", QRect(900, 700, 492, 160), area, QPoint(667, 242)},
      // Larger than the area: its top left corner stays reachable.
      {"area smaller than the dialog", QRect(0, 0, 492, 160), QRect(0, 0, 320, 400), QPoint(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CentredAndClamped(c.main, dialog, c.area), c.expected);
  }
  // The centring truncates toward zero, as the program always centred.
  EXPECT_EQ(CentredAndClamped(QRect(0, 0, 11, 11), QSize(4, 4), area), QPoint(3, 3));
}

QRect FrameOf(QWidget& w) { return w.frameGeometry(); }

TEST_F(MainWindowTest, EveryPlacedWindowLiesInsideTheScreen) {
  TSetupFRM setup(Main->Bus(), Main.get());
  Main->SetSetupForm(&setup);
  const QRect area = AvailableArea(Main.get());
  ASSERT_LT(Main->frameGeometry().height(), setup.height()) << "the compact window is lower than the dialog";
  struct Spot {
    const char* what;
    QPoint at;
  };
  const Spot spots[] = {
      {"top edge", QPoint(150, area.top())},
      {"top left corner", area.topLeft()},
      {"bottom right corner", QPoint(area.right() + 1 - Main->frameGeometry().width(),
                                     area.bottom() + 1 - Main->frameGeometry().height())},
      {"partly off the top left", area.topLeft() - QPoint(200, 60)},
  };
  for (const Spot& spot : spots) {
    SCOPED_TRACE(spot.what);
    Main->move(spot.at);
    QApplication::processEvents();

    Main->CallSetupAct.trigger();
    QApplication::processEvents();
    ASSERT_TRUE(setup.isVisible());
    EXPECT_TRUE(area.contains(FrameOf(setup))) << "setup dialog at " << setup.x() << "," << setup.y();
    setup.AbortActExecute();

    TProgressState progress;
    progress.Caption = "Reading";
    progress.Maximum = 10;
    Main->ProgressShow(progress);
    QApplication::processEvents();
    EXPECT_TRUE(area.contains(FrameOf(Main->ProgressDlg)))
        << "progress dialog at " << Main->ProgressDlg.x() << "," << Main->ProgressDlg.y();
    Main->ProgressClose();

    Boxes.clear();
    Main->ReportMessage("a box", rkInformation);
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_TRUE(area.contains(Boxes[0].Geometry)) << "box at " << Boxes[0].Geometry.x() << "," << Boxes[0].Geometry.y();

    QRect about;
    Main->OnAboutShown = [&about](TAboutDialog& box) {
      about = box.frameGeometry();
      box.accept();
    };
    Main->AboutAct.trigger();
    EXPECT_TRUE(area.contains(about)) << "About at " << about.x() << "," << about.y();
  }
  // Where there is room all round, the dialog stands centred over the window as before.
  Main->move(area.center() - QPoint(Main->width() / 2, Main->height() / 2));
  Main->CallSetupAct.trigger();
  QApplication::processEvents();
  const QRect m = Main->frameGeometry();
  const QRect d = setup.frameGeometry();
  ASSERT_LE(d.height(), area.height());
  EXPECT_EQ(d.left(), (m.width() - d.width()) / 2 + m.left());
  EXPECT_EQ(d.top(), (m.height() - d.height()) / 2 + m.top());
  setup.AbortActExecute();
  Main->SetSetupForm(nullptr);
}

// The room a check box or radio button leaves its caption, beside its indicator.
int CaptionRoom(QAbstractButton& b) {
  QStyleOptionButton opt;
  opt.initFrom(&b);
  opt.rect = b.rect();
  const bool radio = qobject_cast<QRadioButton*>(&b) != nullptr;
  const QRect r = b.style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents,
                                            &opt, &b);
  return std::min(r.right(), b.rect().right()) - r.left() + 1;
}

TEST_F(MainWindowTest, EverySetupCaptionFitsWithTheActionsBound) {
  TSetupFRM setup(Main->Bus(), Main.get());
  Main->SetSetupForm(&setup);  // binds "Calibrate" to the window's action, picture and all
  Main->CallSetupAct.trigger();
  QApplication::processEvents();
  ASSERT_EQ(setup.JvImgBtn6->text(), "Calibrate");
  ASSERT_TRUE(setup.JvImgBtn6->isEnabled());
  for (QAbstractButton* b : setup.findChildren<QAbstractButton*>()) {
    SCOPED_TRACE(b->objectName().toStdString() + " \"" + b->text().toStdString() + "\"");
    const QRect inParent(QPoint(0, 0), b->parentWidget()->size());
    EXPECT_TRUE(inParent.contains(b->geometry()));
    if (auto* push = qobject_cast<QPushButton*>(b)) {
      EXPECT_LE(ButtonLabelWidth(*push), ButtonContentWidth(*push));
    } else {
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), CaptionRoom(*b));
    }
  }
  // No box or button reaches into its neighbour (the title boxes stand on the frame line).
  for (QWidget* parent : setup.findChildren<QWidget*>()) {
    std::vector<QAbstractButton*> row;
    for (QAbstractButton* b : parent->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
      if (b->y() > 0) row.push_back(b);
    }
    for (size_t i = 0; i < row.size(); ++i) {
      for (size_t k = i + 1; k < row.size(); ++k) {
        EXPECT_FALSE(row[i]->geometry().intersects(row[k]->geometry()))
            << row[i]->objectName().toStdString() << " and " << row[k]->objectName().toStdString();
      }
    }
  }
  for (QGroupBox* g : setup.findChildren<QGroupBox*>()) {
    // Every letter of the title inside the group (a trailing blank may touch the edge).
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    while (opt.text.endsWith(QLatin1Char(' '))) opt.text.chop(1);
    opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
    opt.rect = g->rect();
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    EXPECT_LE(label.left() + g->fontMetrics().horizontalAdvance(opt.text), g->width())
        << g->objectName().toStdString();
  }
  SaveShot(setup, "setup_dialog_bound");
  setup.AbortActExecute();
  Main->SetSetupForm(nullptr);
}

TEST(HexPane, ShowsWholeRowsAtAnyHeight) {
  TBufferPane pane(std::vector<uint8_t>(4096, 0xA5));
  THexEditor editor;
  editor.SetPane(&pane);
  editor.show();
  // From the lowest pane that holds the ruler and one row up.
  const int lowest = editor.RulerHeight() + editor.RowHeight() + 2 * editor.frameWidth();
  for (int height = lowest; height <= 200; ++height) {
    editor.resize(482, height);
    const int rows = editor.viewport()->height() - editor.RulerHeight();
    EXPECT_EQ(rows % editor.RowHeight(), 0) << "height " << height;
    EXPECT_EQ(rows / editor.RowHeight(), editor.VisibleRows()) << "height " << height;
  }
}

// A pane filled and a byte selected while its editor is hidden (the compact window) shows
// both once the editor is shown: the scroll range and the scrolled row are not lost.
TEST(HexPane, WhatHappensWhileHiddenIsShownLater) {
  TBufferPane pane(std::vector<uint8_t>(16, 0xA5));
  QWidget window;
  THexEditor editor(&window);
  editor.setGeometry(0, 0, 482, 178);
  editor.SetPane(&pane);
  editor.hide();
  window.show();
  pane.LoadBytes(std::vector<uint8_t>(8192, 0xFF));
  editor.SelectByte(0x1F00);
  editor.show();
  const int row = 0x1F00 / 16;
  QScrollBar* bar = editor.verticalScrollBar();
  EXPECT_EQ(bar->maximum(), 8192 / 16 - editor.VisibleRows());
  EXPECT_EQ(bar->pageStep(), editor.VisibleRows());
  EXPECT_LE(editor.FirstVisibleRow(), row);
  EXPECT_GT(editor.FirstVisibleRow() + editor.VisibleRows(), row);
}

TEST_F(MainWindowTest, ExpertPanesShowWholeRows) {
  Main->ApplyExpertMode(true);
  for (THexEditor* e : {&Main->AtmelPrgEdit, &Main->AtmelEEpromEdit, &Main->UserSigByteEd}) {
    SCOPED_TRACE(e->objectName().toStdString());
    EXPECT_EQ(e->viewport()->height(), e->RulerHeight() + e->VisibleRows() * e->RowHeight());
    EXPECT_GE(e->VisibleRows(), 2);
    // The window keeps its layout: the panes take the heights they always had.
    EXPECT_EQ(e->height(), e == &Main->AtmelPrgEdit ? 178 : 57);
  }
  // The whole viewport painted holds only whole rows.
  Main->AtmelPrgEdit.viewport()->grab();
  EXPECT_EQ(Main->AtmelPrgEdit.LastPaintedRows(), Main->AtmelPrgEdit.VisibleRows());
}

TEST_F(MainWindowTest, FileBoxTooltipTellsTheWholeFileName) {
  const std::filesystem::path deep = Dir / "a-rather-long-folder-name" / "and-one-more-below-it" / "and-a-third";
  std::filesystem::create_directories(deep);
  const std::string file = (deep / "firmware-image.hex").string();
  std::filesystem::copy_file(WriteHexImage("image.hex", 64), file);
  Files.push_back(file);
  Main->LoadProgMemAct.trigger();
  ASSERT_TRUE(ProgData.ProgMemLoaded);
  EXPECT_NE(Main->AtmelMemSel.Edit.text().toStdString(), NativePath(file));  // the line shows it shortened
  EXPECT_EQ(Main->AtmelMemSel.Edit.toolTip().toStdString(), NativePath(file));
  EXPECT_TRUE(Main->AtmelDataSel.Edit.toolTip().isEmpty());
  Main->ClearProgMemFileAct.trigger();
  EXPECT_TRUE(Main->AtmelMemSel.Edit.toolTip().isEmpty());
}

}  // namespace
}  // namespace pinwright::test
