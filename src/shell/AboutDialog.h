#pragma once
// The About box: name, version and build, the maker's notice, a line of text, and the
// operating system and physical memory of this machine.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include <string>

namespace pinwright {

class TAboutDialog : public QDialog {
  Q_OBJECT
 public:
  TAboutDialog(QWidget* parent, const std::string& productName, const std::string& version,
               const std::string& build);

  QLabel NameLabel;
  QLabel VersionLabel;
  QLabel NoticeLabel;
  QLabel TextLabel;
  QLabel SystemLabel;
  QLabel MemoryLabel;
  QPushButton OkBtn;

  // "Linux 6.1 (Debian GNU/Linux 12)" and "15.6 GB" style texts of this machine.
  static std::string SystemText();
  static std::string MemoryText();
};

}  // namespace pinwright
