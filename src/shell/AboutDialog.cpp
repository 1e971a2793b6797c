#include "AboutDialog.h"

#include <QSysInfo>

#include <cstdio>

#include "platform/SysCalls.h"

namespace pinwright {

std::string TAboutDialog::SystemText() {
  return (QSysInfo::kernelType() + QStringLiteral(" ") + QSysInfo::kernelVersion() +
          QStringLiteral(" (") + QSysInfo::prettyProductName() + QStringLiteral(", ") +
          QSysInfo::currentCpuArchitecture() + QStringLiteral(")"))
      .toStdString();
}

std::string TAboutDialog::MemoryText() {
  const uint64_t bytes = sys::PhysicalMemoryBytes();
  if (bytes == 0) return "unknown";
  double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
  char text[64];
  if (mib >= 1024.0) {
    std::snprintf(text, sizeof text, "%.1f GB", mib / 1024.0);
  } else {
    std::snprintf(text, sizeof text, "%.0f MB", mib);
  }
  return text;
}

TAboutDialog::TAboutDialog(QWidget* parent, const std::string& productName,
                           const std::string& version, const std::string& build)
    : QDialog(parent),
      NameLabel(this),
      VersionLabel(this),
      NoticeLabel(this),
      TextLabel(this),
      SystemLabel(this),
      MemoryLabel(this),
      OkBtn(QStringLiteral("OK"), this) {
  setWindowTitle(QStringLiteral("About"));
  setModal(true);
  setFixedSize(340, 220);
  QFont big = font();
  big.setBold(true);
  big.setPointSize(big.pointSize() + 4);
  NameLabel.setFont(big);
  NameLabel.setText(QString::fromStdString(productName.empty() ? "Pinwright" : productName));
  NameLabel.setGeometry(16, 12, 308, 28);
  VersionLabel.setText(QString::fromStdString("Version " + version + (build.empty() ? "" : "   Build " + build)));
  VersionLabel.setGeometry(16, 44, 308, 18);
  NoticeLabel.setText(QStringLiteral("Copyright (c) the Pinwright developers"));
  NoticeLabel.setGeometry(16, 66, 308, 18);
  TextLabel.setText(QStringLiteral("In-system programming through the control lines of a serial port."));
  TextLabel.setWordWrap(true);
  TextLabel.setGeometry(16, 88, 308, 34);
  SystemLabel.setText(QString::fromStdString("System: " + SystemText()));
  SystemLabel.setWordWrap(true);
  SystemLabel.setGeometry(16, 126, 308, 34);
  MemoryLabel.setText(QString::fromStdString("Physical memory: " + MemoryText()));
  MemoryLabel.setGeometry(16, 162, 308, 18);
  OkBtn.setGeometry(132, 186, 75, 25);
  OkBtn.setDefault(true);
  connect(&OkBtn, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace pinwright
