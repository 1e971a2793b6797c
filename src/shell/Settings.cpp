#include "Settings.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <vector>

#include "MainUnit.h"
#include "SetupUnit.h"
#include "bus/AVRProgTool.h"
#include "operations/BusSettings.h"
#include "platform/TerminationPipe.h"
#include "platform/store/RegistryStore.h"
#include "support/IniTools.h"
#include "support/ProgramData.h"

namespace pinwright {

namespace {

void ShowExpertMode(QAction& action, bool on) {
  action.setChecked(on);
  action.setText(action.isChecked() ? QStringLiteral("ExpertMode is On") : QStringLiteral("ExpertMode is Off"));
}

class TTerminationWatch : public QObject {
 public:
  explicit TTerminationWatch(int pipe) {
    if (pipe >= 0) {
      Notifier_ = std::make_unique<QSocketNotifier>(pipe, QSocketNotifier::Read);
      connect(Notifier_.get(), &QSocketNotifier::activated, this, [this] {
        DrainTerminationPipe();
        RequestQuit();
      });
    }
    connect(&Retry_, &QTimer::timeout, this, [] { QCoreApplication::exit(0); });
  }

 private:
  // Ends every event loop that runs now (a message box during start-up included). One that
  // starts later, above all the program's own loop, is ended by the next try; the tries stop
  // when the program, leaving its loop, drops this watch.
  void RequestQuit() {
    QCoreApplication::exit(0);
    if (!Retry_.isActive()) Retry_.start(20);
  }

  std::unique_ptr<QSocketNotifier> Notifier_;
  QTimer Retry_;
};

}  // namespace

std::unique_ptr<QObject> InstallTerminationHandlers(QApplication& app, TMainFRM& form) {
  auto watch = std::make_unique<TTerminationWatch>(InstallTerminationPipe());

  QPointer<TMainFRM> window(&form);
  QObject::connect(&app, &QGuiApplication::commitDataRequest, watch.get(), [window](QSessionManager&) {
    if (window != nullptr && window->isVisible()) LoadSaveSettings(*window, true);
  });
  return watch;
}

void RemoveTerminationHandlers() { RemoveTerminationPipe(); }

void UseStoredSettings(TMainFRM& form) {
  form.OnLoadSaveSettings = [&form](bool Save) { LoadSaveSettings(form, Save); };
}

void LoadSaveSettings(TMainFRM& form, bool Save) {
  TData& data = form.Data();
  TsISPBus& bus = form.Bus();
  // The setup dialog is reached only while loading: at exit it is already gone.
  TSetupFRM* setup = Save ? nullptr : form.Setup();
  // Loaded from one reading of the store, not one for each value.
  std::optional<RegistryReadBatch> oneReading;
  if (!Save) oneReading.emplace();
  const std::string key = SettingsKey;
  auto Int = [&](const char* name, int32_t value, int32_t def) { return RegIntValue(key, name, value, def, Save); };
  auto Str = [&](const char* name, const std::string& value, const std::string& def) {
    return RegStrValue(key, name, value, def, Save);
  };
  auto Bool = [&](const char* name, bool value, bool def) { return RegBoolValue(key, name, value, def, Save); };

  // 1, 2: position of the window.
  form.move(Int("Left", form.x(), 100), form.y());
  form.move(form.x(), Int("Top", form.y(), 100));

  // 3 to 8: the last file of each memory, folder and name.
  data.LastDataMemPath = Str("LastDataMemPath", data.LastDataMemPath, data.DataDir);
  data.LastDataMemFile = Str("LastDataMemFile", data.LastDataMemFile, "");
  data.LastFlashMemPath = Str("LastFlashMemPath", data.LastFlashMemPath, data.DataDir);
  data.LastFlashMemFile = Str("LastFlashMemFile", data.LastFlashMemFile, "");
  data.LastUserSigMemPath = Str("LastUserSigMemPath", data.LastUserSigMemPath, data.DataDir);
  data.LastUserSigMemFile = Str("LastUserSigMemFile", data.LastUserSigMemFile, "");

  // 9: read by nothing else; after the first start it is stored as false.
  data.FirstStart = Bool("FirstStart", data.FirstStart, true);
  if (!Save && data.FirstStart) data.FirstStart = false;

  // 10, 11: the user's two choices, shown in both directions.
  data.ReadOnly = Bool("ReadOnly", data.ReadOnly, true);
  form.SetEditorsReadOnly(data.ReadOnly);
  data.ExpertMode = Bool("ExpertMode", data.ExpertMode, false);
  ShowExpertMode(form.SetExpertAct, data.ExpertMode);

  // 12: the port. A port given on the command line holds for this run: the bus stays on it
  // and the stored name is kept, to be written back at exit unless the user closes the
  // setup dialog with a port of his choice.
  if (Save) {
    std::optional<std::string>& kept = KeptPort();
    const std::string port = Str("Port", kept ? *kept : bus.Port(), "COM1");
    if (!kept) bus.SetPort(port);
  } else {
    const std::string stored = Str("Port", bus.Port(), "COM1");
    KeptPort().reset();
    if (!data.CmdLinePort.empty()) {
      KeptPort() = stored;
      bus.SetPort(data.CmdLinePort);
    } else {
      bus.SetPort(stored);
    }
    if (setup != nullptr) setup->ComPort.SetPort(bus.Port());
  }

  // 13: the device, after the port so that the caption is built for the final device.
  bus.SetDevice(Int("DeviceIndex", bus.Device(), 9));
  if (!Save) {
    form.ReportMessage(bus.DeviceName(), rkCaption);
    if (setup != nullptr) setup->FuseSettings(false);
    form.ShowMemorySizes();
  }

  // 14 to 25: timing, lines and polarities.
  LoadSaveBusSettings(bus, Save);

  // Last, with the device and the folders known: the three last files.
  if (!Save) {
    TDeviceActions& actions = form.Actions();
    actions.LoadRememberedFile(mtProgram);
    actions.LoadRememberedFile(mtData);
    actions.LoadRememberedFile(mtUser);
  }
}

}  // namespace pinwright
