// The file dialogs of the load and save actions.
#include "MainUnit.h"

#include <QDir>
#include <QFileDialog>
#include <QTimer>

#include "QtText.h"
#include "WindowFit.h"

namespace pinwright {

namespace {

// Qt splits the entries at the double semicolon and offers the first one initially.
const char* const FileFilter = "Intel Hex-Files (*.hex);;Binary-Files (*.bin)";

}  // namespace

// Returns false when nothing was chosen, and then leaves fileName as the caller passed it. An
// empty string stands for a cancelled choice on both paths below.
bool TMainFRM::AskFileName(bool save, TMemoryKind kind, const std::string& initialDir,
                           const std::string& initialName, std::string& fileName) {
  TFileRequest req;
  req.Save = save;
  // The dialog's title is the caption of the matching action, so renaming the action renames the
  // dialog. A kind other than mtData and mtUser is treated as program memory.
  QAction& a = save ? (kind == mtData ? SaveDataMemAct : kind == mtUser ? SaveUserSigAct : SaveProgMemAct)
                    : (kind == mtData ? LoadDataMemAct : kind == mtUser ? LoadUserMemAct : LoadProgMemAct);
  req.Title = a.text().toStdString();
  req.Filter = FileFilter;
  req.DefaultSuffix = "hex";
  req.Folder = initialDir;
  req.FileName = initialName;
  std::string chosen;
  // When this hook is set it replaces the Qt dialog entirely and its answer is taken as it comes,
  // without the conversion to native separators.
  if (OnFileDialog) {
    chosen = OnFileDialog(req);
  } else {
    // No initial folder: the working directory.
    QString dir = initialDir.empty() ? QDir::toNativeSeparators(QDir::currentPath()) : Q(initialDir);
    QFileDialog dialog(this, Q(req.Title), dir, QString::fromLatin1(FileFilter));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("hex"));
    // The dialog accepts the name of an existing file without asking, also when saving.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!initialName.empty()) dialog.selectFile(Q(initialName));
    // Placed as the program's other windows are, once shown: its title bar on the screen.
    QTimer::singleShot(0, &dialog, [this, &dialog] { PlaceOverOnceFramed(dialog, this); });
    // exec runs its own event loop, in which the zero timer above fires once the dialog is up. The
    // dialog lives on this stack frame until after the result is read, so the timer's reference
    // holds.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
      chosen = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdString();
    }
  }
  if (chosen.empty()) return false;
  fileName = chosen;
  return true;
}

bool TMainFRM::AskOpenFileName(TMemoryKind kind, const std::string& initialDir,
                               const std::string& initialName, std::string& fileName) {
  return AskFileName(false, kind, initialDir, initialName, fileName);
}

bool TMainFRM::AskSaveFileName(TMemoryKind kind, const std::string& initialDir,
                               const std::string& initialName, std::string& fileName) {
  return AskFileName(true, kind, initialDir, initialName, fileName);
}

}  // namespace pinwright
