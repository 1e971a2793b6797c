#pragma once
// The main window's small widgets: the yellow title and file lines, the file box and the
// client area that carries the window's font.
#include <QAction>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include <string>

namespace pinwright {

// A title field or the line of a file box: black text on light yellow in a thin grey
// border, in the window's face at 10 pixels (the title in bold), so that the row reads in
// one size. Drawn without a style sheet: the window comes up without parsing one.
class TYellowField : public QLineEdit {
  Q_OBJECT
 public:
  TYellowField(QWidget* parent, bool bold);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A file box: a light-yellow line with a button at its right end; a click on either runs
// its load action. Until a file name is shown it shows the action's caption.
class TFileBox : public QWidget {
  Q_OBJECT
 public:
  explicit TFileBox(QWidget* parent = nullptr);
  void SetAction(QAction* action);
  QAction* Action() const { return Action_; }
  std::string Text() const;
  void SetText(const std::string& text);
  // The whole file name, shown as the tooltip (the line shows it shortened); empty: none.
  void SetPath(const std::string& fileName);

  TYellowField Edit;
  QToolButton Button;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* Action_ = nullptr;
  bool HasText_ = false;
};

// The main window's client area. It carries the window's font from its construction on,
// so the controls made inside it are laid out once, in that font.
class TClientArea : public QWidget {
  Q_OBJECT
 public:
  explicit TClientArea(QWidget* parent);
};

}  // namespace pinwright
