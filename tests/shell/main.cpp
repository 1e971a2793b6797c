// The Qt tests need one QApplication for the whole run; GoogleTest runs inside it.
#include <QApplication>
#include <QDir>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // The tests never open a real display; an explicit setting (e.g. xcb under Xvfb) still wins.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
#ifdef PINWRIGHT_TEST_OUTPUT
  QDir().mkpath(QStringLiteral(PINWRIGHT_TEST_OUTPUT));
#endif
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
