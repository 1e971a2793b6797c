#include "Keyboard.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QRadioButton>
#include <QShortcut>

namespace pinwright {

void FocusMenuBarOnF10(QMainWindow& window) {
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), &window);
  f10->setContext(Qt::WindowShortcut);
  QObject::connect(f10, &QShortcut::activated, &window, [&window] {
    QMenuBar* bar = window.menuBar();
    for (QAction* a : bar->actions()) {
      if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
        bar->setFocus(Qt::ShortcutFocusReason);
        bar->setActiveAction(a);
        return;
      }
    }
  });
}

namespace {

// Only the checked button of a group takes Tab; the others are reached by click and arrows
// (Qt moves between auto-exclusive buttons whatever their focus policy).
void UpdateGroup(QWidget* parent) {
  const QList<QRadioButton*> group = parent->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
  bool anyChecked = false;
  for (QRadioButton* b : group) anyChecked = anyChecked || (b->autoExclusive() && b->isChecked());
  for (QRadioButton* b : group) {
    if (!b->autoExclusive()) continue;
    b->setFocusPolicy(!anyChecked || b->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

}  // namespace

void TabLandsOnCheckedRadio(QWidget& root) {
  for (QRadioButton* b : root.findChildren<QRadioButton*>()) {
    if (b->property("pinwrightTabToChecked").toBool()) continue;
    b->setProperty("pinwrightTabToChecked", true);
    QObject::connect(b, &QAbstractButton::toggled, b, [b] {
      if (b->parentWidget() != nullptr) UpdateGroup(b->parentWidget());
    });
    if (b->parentWidget() != nullptr) UpdateGroup(b->parentWidget());
  }
}

}  // namespace pinwright
