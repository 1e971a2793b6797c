#include "StartupAids.h"

#include <QDBusConnection>
#include <QImageReader>
#include <QString>

#include <fontconfig/fontconfig.h>

namespace pinwright {

// The font configuration is read on a second thread while the first connects to the
// display: reading it is a good part of the start-up and needs neither the display nor Qt.
// The window's first text waits for it, so it is awaited before any window is made.
TStartupAids::TStartupAids() : Before_([] { FcInit(); }) {}

void TStartupAids::ApplicationMade() {
  Before_.join();
  // The first widget that tells the accessibility bridge of a change waits for the session
  // bus; where none runs, finding that out (an attempt to start one) takes milliseconds.
  // Asked here on a second thread, the answer is ready when the window is built.
  After_.emplace_back([] { QDBusConnection::sessionBus(); });
  // The menu bar's hidden extension button has a picture that every image plugin of the
  // system is loaded to recognise; they are loaded meanwhile by asking about the icon.
  After_.emplace_back([] { QImageReader(QStringLiteral(":/icons/16x16/apps/pinwright.png")).format(); });
}

void TStartupAids::Finish() {
  if (Before_.joinable()) Before_.join();
  for (std::thread& t : After_) t.join();
  After_.clear();
}

}  // namespace pinwright
