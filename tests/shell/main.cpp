// The Qt tests need one QApplication for the whole run; GoogleTest runs inside it.
#include <QApplication>
#include <QDir>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/SysCalls.h"
#include "platform/store/RegistryStore.h"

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
  if (pinwright::sys::getenv(name) == nullptr) pinwright::sys::setenv(name, value.c_str());
}
}  // namespace

int main(int argc, char** argv) {
  // The tests never open a real display; an explicit setting (e.g. xcb under Xvfb) still wins.
  DefaultEnv("QT_QPA_PLATFORM", "offscreen");
#ifdef PINWRIGHT_WINE_FONTS
  // The offscreen platform on Windows reads its faces from a folder rather than from the
  // system: Wine's own, the faces the window has under Wine. (Wine keeps the QT_ variables
  // of the Linux side from Windows programs, so they are set here.)
  DefaultEnv("QT_QPA_FONTDIR", PINWRIGHT_WINE_FONTS);
#endif
#ifdef PINWRIGHT_TEST_OUTPUT
  const std::string home = std::string(PINWRIGHT_TEST_OUTPUT) + "/shell-home";
  QDir().mkpath(QStringLiteral(PINWRIGHT_TEST_OUTPUT));
  QDir().mkpath(QString::fromStdString(home));
  DefaultEnv("XDG_CONFIG_HOME", home + "/config");
  DefaultEnv("XDG_STATE_HOME", home + "/state");
  DefaultEnv("PINWRIGHT_SIM_FILE", home + "/sim-shell.bin");
#endif
#ifdef _WIN32
  // The registry is one for the whole Wine prefix, and the tests run side by side: here they
  // keep their settings in the file store of their own folder, as on Linux. The registry
  // store has tests of its own, and the window's settings go through the registry when the
  // program itself is tested.
  pinwright::SetRegistryStore(std::make_unique<pinwright::FileRegistryStore>());
#endif
  PreviousHandler = qInstallMessageHandler(FilterMessages);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
