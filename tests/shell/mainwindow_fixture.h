#pragma once
// A main window on the simulated target with a virtual clock, whose message boxes and
// file dialogs are answered from a script, so no test ever waits for a person.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainUnit.h"
#include "Settings.h"
#include "bus/AVRProgTool.h"
#include "platform/Clock.h"
#include "platform/SysCalls.h"
#include "support/ProgramData.h"

namespace pinwright::test {

struct TShownBox {
  std::string Caption;
  std::string Text;
  TBoxIcon Icon;
  TBoxButtons Buttons;
  QRect Geometry;  // where the box stood when it was answered
};

inline std::string OutputDir() {
#ifdef PINWRIGHT_TEST_OUTPUT
  return PINWRIGHT_TEST_OUTPUT;
#else
  return std::filesystem::temp_directory_path().string();
#endif
}

// A path as the window shows it: whole, in the system's own spelling (on Windows with its
// drive and backslashes); unchanged on Linux.
inline std::string NativePath(const std::string& path) {
  return QDir::toNativeSeparators(QFileInfo(QString::fromStdString(path)).absoluteFilePath()).toStdString();
}

inline void SaveShot(QWidget& w, const std::string& name) {
  w.grab().save(QString::fromStdString(OutputDir() + "/" + name + ".png"));
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from no stored settings and an erased simulated chip, in a folder
    // of its own (ctest runs tests side by side).
    Dir = std::filesystem::path(OutputDir()) /
          ("mainwindow-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    sys::setenv("XDG_CONFIG_HOME", (Dir / "config").string().c_str());
    sys::setenv("XDG_STATE_HOME", (Dir / "state").string().c_str());
    sys::setenv("PINWRIGHT_SIM_FILE", (Dir / "sim.bin").string().c_str());
    Main = std::make_unique<TMainFRM>();
    UseStoredSettings(*Main);
    Main->OnBoxShown = [this](QMessageBox& box, const TMessageBoxRequest& req) {
      Boxes.push_back({req.Caption, req.Text, req.Icon, req.Buttons, box.frameGeometry()});
      QMessageBox::StandardButton answer = QMessageBox::Ok;
      if (req.Buttons == bbOkCancel) answer = QMessageBox::Cancel;
      if (req.Buttons == bbAbortRetryIgnore) answer = QMessageBox::Abort;
      if (!Answers.empty()) {
        answer = Answers.front();
        Answers.pop_front();
      }
      box.done(answer);
    };
    Main->OnFileDialog = [this](const TFileRequest& req) {
      Dialogs.push_back(req);
      if (Files.empty()) return std::string();
      std::string f = Files.front();
      Files.pop_front();
      return f;
    };
    Main->move(100, 100);
    Main->show();
    QApplication::processEvents();
    // The window comes up on COM1, which a test machine lacks; the tests use the simulated chip.
    Main->Bus().SetPort("SIM");
    if (!Main->Bus().IsOpen()) Main->Bus().Open();
    Boxes.clear();
  }

  void TearDown() override {
    Main.reset();
    QApplication::processEvents();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "PINWRIGHT_SIM_FILE"}) {
      if (Saved.count(name) != 0) {
        sys::setenv(name, Saved[name].c_str());
      } else {
        sys::unsetenv(name);
      }
    }
  }

  // The environment as the test program found it, put back after each test.
  std::map<std::string, std::string> Saved = [] {
    std::map<std::string, std::string> m;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "PINWRIGHT_SIM_FILE"}) {
      if (const char* v = sys::getenv(name)) m[name] = v;
    }
    return m;
  }();

  std::string WriteFile(const std::string& name, const std::string& text) {
    std::string path = (Dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // An Intel HEX image of n bytes at 0 (value: address * 7 + 3), in 16-byte records.
  std::string WriteHexImage(const std::string& name, int n) {
    std::string text;
    for (int a = 0; a < n; a += 16) {
      int len = std::min(16, n - a);
      unsigned sum = static_cast<unsigned>(len + ((a >> 8) & 0xFF) + (a & 0xFF));
      char head[16];
      std::snprintf(head, sizeof head, ":%02X%04X00", len, a);
      text += head;
      for (int i = 0; i < len; ++i) {
        unsigned b = static_cast<unsigned>((a + i) * 7 + 3) & 0xFF;
        sum += b;
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
      }
      char tail[8];
      std::snprintf(tail, sizeof tail, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
      text += tail;
    }
    text += ":00000001FF\n";
    return WriteFile(name, text);
  }

  bool HasBox(const std::string& caption, const std::string& text) const {
    for (const TShownBox& b : Boxes) {
      if (b.Caption == caption && b.Text == text) return true;
    }
    return false;
  }

  VirtualClock Clock{1000, 2000};
  ScopedClock UseClock{Clock};
  std::filesystem::path Dir;
  std::unique_ptr<TMainFRM> Main;
  std::vector<TShownBox> Boxes;
  std::deque<QMessageBox::StandardButton> Answers;
  std::vector<TFileRequest> Dialogs;
  std::deque<std::string> Files;
};

}  // namespace pinwright::test
