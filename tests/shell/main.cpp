// The Qt tests need one QApplication for the whole run; GoogleTest runs inside it.
#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {
// The offscreen platform says, for every fixed-size window and every raise, that it
// cannot pass that on; nothing the tests need, and it buries their output.
QtMessageHandler PreviousHandler = nullptr;
void FilterMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QStringLiteral("This plugin does not support"))) return;
  if (PreviousHandler != nullptr) PreviousHandler(type, context, text);
}

// Run by hand (not through ctest), the tests still keep away from the user's own
// settings and simulated chip: they go below the test output folder.
void DefaultEnv(const char* name, const std::string& value) {
  if (std::getenv(name) == nullptr) setenv(name, value.c_str(), 1);
}
}  // namespace

int main(int argc, char** argv) {
  // The tests never open a real display; an explicit setting (e.g. xcb under Xvfb) still wins.
  DefaultEnv("QT_QPA_PLATFORM", "offscreen");
#ifdef PINWRIGHT_TEST_OUTPUT
  const std::string home = std::string(PINWRIGHT_TEST_OUTPUT) + "/shell-home";
  QDir().mkpath(QStringLiteral(PINWRIGHT_TEST_OUTPUT));
  QDir().mkpath(QString::fromStdString(home));
  DefaultEnv("XDG_CONFIG_HOME", home + "/config");
  DefaultEnv("XDG_STATE_HOME", home + "/state");
  DefaultEnv("PINWRIGHT_SIM_FILE", home + "/sim-shell.bin");
#endif
  PreviousHandler = qInstallMessageHandler(FilterMessages);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
