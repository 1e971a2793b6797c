// The program: the main window and the setup dialog on one thread, the settings stored
// when the main window goes, the exit code from the program data.
#include <QApplication>
#include <QDBusConnection>
#include <QImageReader>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string_view>
#include <thread>

#include "CommandLine.h"
#include "MainUnit.h"
#include "Settings.h"
#include "SetupUnit.h"
#include "support/ProgramData.h"
#include "support/VersionText.h"

int main(int argc, char** argv) {
  // Answered before any window exists, so they work without a display (and from scripts).
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::puts(pinwright::VersionText("pinwright").c_str());
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(pinwright::CommandLineHelp().c_str(), stdout);
    return 0;
  }
  // The font configuration is read on a second thread while the first connects to the
  // display: reading it is a good part of the start-up and needs neither the display nor Qt.
  // The window's first text waits for it, so it is awaited before any window is made.
  std::thread fontConfig([] { FcInit(); });
  QApplication app(argc, argv);
  fontConfig.join();
  // The first widget that tells the accessibility bridge of a change waits for the session
  // bus; where none runs, finding that out (an attempt to start one) takes milliseconds.
  // Asked here on a second thread, the answer is ready when the window is built.
  std::thread sessionBus([] { QDBusConnection::sessionBus(); });
  // The menu bar's hidden extension button has a picture that every image plugin of the
  // system is loaded to recognise; they are loaded meanwhile by asking about the icon.
  std::thread imagePlugins([] { QImageReader(QStringLiteral(":/icons/16x16/apps/pinwright.png")).format(); });
  // The setup dialog and the boxes show the icon too; the desktop matches windows to the entry.
  QApplication::setWindowIcon(pinwright::WindowIcon());
  QApplication::setDesktopFileName(QStringLiteral("pinwright"));
  pinwright::AppTitle() = "Atmel Pinwright";
  {
    // Created in this order and destroyed in reverse: the setup dialog goes first, then
    // the main window, whose destroy handler writes the settings.
    pinwright::TMainFRM mainFrm;
    pinwright::TSetupFRM setupFrm(mainFrm.Bus(), &mainFrm);
    mainFrm.SetSetupForm(&setupFrm);
    // SIGTERM, SIGINT, SIGHUP and the end of the session also end the run the ordinary way.
    auto termination = pinwright::InstallTerminationHandlers(app, mainFrm);
    mainFrm.show();
    app.exec();
  }
  sessionBus.join();
  imagePlugins.join();
  return pinwright::ExitCodeOf(pinwright::ProgData.RunResult);
}
