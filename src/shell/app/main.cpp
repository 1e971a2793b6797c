// The program: the main window and the setup dialog on one thread, the settings stored
// when the main window goes, the exit code from the program data.
#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "MainUnit.h"
#include "SetupUnit.h"
#include "support/ProgramData.h"

namespace {

// SIGTERM, SIGINT and SIGHUP end the program the ordinary way (the window closes, the
// settings are saved): the handler only writes a byte that the event loop reads.
int SignalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char b = 1;
  ssize_t n = write(SignalPipe[1], &b, 1);
  (void)n;
}

void InstallSignalHandlers() {
  if (pipe(SignalPipe) != 0) return;
  for (int fd : SignalPipe) fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(SignalPipe[1], F_SETFL, O_NONBLOCK);
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  pinwright::AppTitle() = "Atmel Pinwright";
  InstallSignalHandlers();
  int rc = 0;
  {
    // Created in this order and destroyed in reverse: the setup dialog goes first, then
    // the main window, whose destroy handler writes the settings.
    pinwright::TMainFRM mainFrm;
    pinwright::TSetupFRM setupFrm(mainFrm.Bus(), &mainFrm);
    mainFrm.SetSetupForm(&setupFrm);

    std::unique_ptr<QSocketNotifier> signalNotifier;
    if (SignalPipe[0] >= 0) {
      signalNotifier = std::make_unique<QSocketNotifier>(SignalPipe[0], QSocketNotifier::Read);
      QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, &mainFrm, [&mainFrm] {
        char b;
        ssize_t n = read(SignalPipe[0], &b, 1);
        (void)n;
        mainFrm.close();
        QCoreApplication::quit();
      });
    }
    // Logging out ends the program without closing its windows first: store now.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &mainFrm,
                     [&mainFrm](QSessionManager&) { mainFrm.LoadSaveSettings(true); });

    mainFrm.show();
    rc = app.exec();
  }
  (void)rc;
  return pinwright::ExitCodeOf(pinwright::ProgData.RunResult);
}
