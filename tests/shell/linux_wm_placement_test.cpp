// Window placement under a real window manager (run-under-twm.sh; skipped elsewhere): every
// window the program places has its whole frame, title bar included, inside the screen area,
// centred over its owner where there is room, at the first showing and at every later one,
// wherever the owner stands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "ProgressDialog.h"
#include "WindowFit.h"
#include "WindowFrame.h"

namespace pinwright {
namespace {

void Settle(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

std::string Show(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

TEST(WmPlacement, FramesStayInsideTheAreaAtEveryShowing) {
  if (std::getenv("PINWRIGHT_TEST_WM") == nullptr) GTEST_SKIP() << "needs a window manager (run-under-twm.sh)";
  QWidget main;
  main.resize(500, 300);
  main.show();
  // The frame is known once the window manager has reparented the window.
  for (int i = 0; i < 40 && !HasFrame(main, MeasuredFrame(main)); ++i) Settle(50);
  ASSERT_TRUE(HasFrame(main, MeasuredFrame(main))) << "the window manager frames nothing";
  const QRect area = AvailableArea(&main);
  struct Kind {
    const char* Name;
    std::function<QWidget*(QWidget*)> Make;
    std::function<void(QWidget&)> Open;
  };
  const Kind kinds[] = {
      {"dialog", [](QWidget* o) { auto* d = new QDialog(o); d->resize(300, 150); return d; },
       [&main](QWidget& w) { PlaceOverOnceFramed(w, &main); w.show(); }},
      {"progress dialog", [](QWidget* o) { return new TProgressDialog(o); },
       [](QWidget& w) { static_cast<TProgressDialog&>(w).ShowModeless(); }},
      {"message box",
       [](QWidget* o) { return new QMessageBox(QMessageBox::Critical, QStringLiteral("Confirm"), QStringLiteral("Error"), QMessageBox::Ok, o); },
       [&main](QWidget& w) { w.show(); PlaceOverOnceFramed(w, &main); }},
      {"file dialog",
       [](QWidget* o) { auto* d = new QFileDialog(o); d->setOption(QFileDialog::DontUseNativeDialog); return d; },
       [&main](QWidget& w) { w.show(); PlaceOverOnceFramed(w, &main); }},
  };
  // The owner in the middle and in each corner of the area.
  const QPoint owners[] = {area.center() - QPoint(250, 150), area.topLeft(), QPoint(area.right() - 500, area.top()),
                           QPoint(area.left(), area.bottom() - 300), QPoint(area.right() - 500, area.bottom() - 300)};
  for (const Kind& k : kinds) {
    for (const QPoint& at : owners) {
      SCOPED_TRACE(std::string(k.Name) + " over an owner at " + std::to_string(at.x()) + "," + std::to_string(at.y()));
      main.move(at);
      Settle(200);
      std::unique_ptr<QWidget> w(k.Make(&main));
      QRect first;
      for (int showing = 0; showing < 2; ++showing) {
        k.Open(*w);
        // Until the placement has settled (its watch ends), at most a second and a half.
        Settle(100);
        for (int i = 0; i < 70 && !w->findChildren<QTimer*>(QStringLiteral("pinwrightPlacementWatch")).isEmpty(); ++i) Settle(20);
        const QRect frame = MeasuredFrame(*w);
        EXPECT_TRUE(area.contains(frame)) << Show(frame) << " not inside " << Show(area);
        const QRect owner = MeasuredFrame(main);
        // Centred where the area leaves room on that side.
        const int dx = frame.center().x() - owner.center().x(), dy = frame.center().y() - owner.center().y();
        if (frame.left() > area.left() && frame.right() < area.right()) {
          EXPECT_LE(std::abs(dx), 1) << Show(frame) << " over " << Show(owner);
        }
        if (frame.top() > area.top() && frame.bottom() < area.bottom()) {
          EXPECT_LE(std::abs(dy), 1) << Show(frame) << " over " << Show(owner);
        }
        if (showing == 0) {
          first = frame;
        } else {
          EXPECT_EQ(frame, first) << Show(first) << " then " << Show(frame);
        }
        w->hide();
        Settle(100);
      }
    }
  }
}

}  // namespace
}  // namespace pinwright
