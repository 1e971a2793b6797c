#pragma once
// The stored settings: window position, the bus configuration, the device, the last file
// of each memory and two user choices, under one key of the settings store. Loaded once
// when the main window is first shown, saved once when it goes.
#include <memory>
#include <optional>
#include <string>

#include "KeptPort.h"
#include "operations/BusSettings.h"

class QApplication;
class QObject;

namespace pinwright {

class TMainFRM;


// Save false: reads every value (missing or unreadable ones give their defaults) and applies
// it, then reloads the three last files. Save true: writes every value and puts back what
// it wrote (the default where a write failed). Never throws.
void LoadSaveSettings(TMainFRM& form, bool Save);
// Makes the window load the stored settings on its first showing and save them as it goes
// (its OnLoadSaveSettings). Call once, before the window is shown.
void UseStoredSettings(TMainFRM& form);


// Ends the program the ordinary way on SIGTERM, SIGINT and SIGHUP: every event loop is ended
// (also when the signal comes during start-up, before the program's loop runs, or while a
// message box is open), so the main window goes and its destroy handler saves the settings. When the session ends (logout)
// the settings are saved at once, as the session may end the process without closing the
// window. Call once, after the main window exists and before the event loop runs, and keep
// the result while the loop runs. A signal that comes after it is gone is ignored, so the
// final save is never cut short.
[[nodiscard]] std::unique_ptr<QObject> InstallTerminationHandlers(QApplication& app, TMainFRM& form);
// Puts the default dispositions of those signals back (tests).
void RemoveTerminationHandlers();

}  // namespace pinwright
