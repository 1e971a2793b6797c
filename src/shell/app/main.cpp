// The program: the main window and the setup dialog on one thread, the settings stored
// when the main window goes, the exit code from the program data.
#include <QApplication>

#include <cstdio>
#include <string_view>

#include "CommandLine.h"
#include "MainUnit.h"
#include "Settings.h"
#include "SetupUnit.h"
#include "StartupAids.h"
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
  pinwright::TStartupAids aids;
  QApplication app(argc, argv);
  aids.ApplicationMade();
  // The setup dialog and the boxes show the icon too; the desktop matches windows to the entry.
  QApplication::setWindowIcon(pinwright::WindowIcon());
  QApplication::setDesktopFileName(QStringLiteral("pinwright"));
  pinwright::AppTitle() = "Atmel Pinwright";
  {
    // Created in this order and destroyed in reverse: the setup dialog goes first, then
    // the main window, whose destroy handler writes the settings.
    pinwright::TMainFRM mainFrm;
    pinwright::UseStoredSettings(mainFrm);
    pinwright::TSetupFRM setupFrm(mainFrm.Bus(), &mainFrm);
    mainFrm.SetSetupForm(&setupFrm);
    // SIGTERM, SIGINT, SIGHUP and the end of the session also end the run the ordinary way.
    auto termination = pinwright::InstallTerminationHandlers(app, mainFrm);
    mainFrm.show();
    app.exec();
  }
  aids.Finish();
  return pinwright::ExitCodeOf(pinwright::ProgData.RunResult);
}
