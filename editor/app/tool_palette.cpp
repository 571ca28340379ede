/*
 * Builds a floating window of checkable tool buttons and reports clicks as command numbers. Each
 * button's object name holds its command, which is how SetChecked and Button find it. The palette
 * does not act on a command itself: it emits CommandChosen and leaves the rest to whoever is
 * connected.
 */
#include "tool_palette.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QToolButton>

#include "artwork.h"
#include "commands.h"

namespace norvale {

// The palette's buttons in resource order.
constexpr int kPaletteCommands[] = {kCmdToolSelection, kCmdToolBus, kCmdToolLine,
                                    kCmdToolGenerator, kCmdToolLoad, kCmdToolShunt};

CToolPaletteBar::CToolPaletteBar(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowCloseButtonHint) {
  setWindowTitle("Tools");
  setObjectName("Tools");
  grid = new QGridLayout(this);
  grid->setContentsMargins(5, 5, 5, 5);  // the palette's borders
  grid->setSpacing(1);
  for (int command : kPaletteCommands) {
    auto* button = new QToolButton(this);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setIcon(CommandIcon(command));
    button->setIconSize(QSize(16, 16));
    const QString text = CommandString(command);
    // The command's text holds the status prompt in its first line and the tool tip after it:
    // "Draw a bus\nBus" gives the tip "Bus".
    button->setToolTip(text.section('\n', 1));
    button->setStatusTip(text.section('\n', 0, 0));
    button->setObjectName(QString::number(command));
    connect(button, &QToolButton::clicked, this, [this, command] { emit CommandChosen(command); });
    buttons.push_back(button);
  }
  SetColumns(2);
  // Ties the window's size to the grid, so it follows a change of columns.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void CToolPaletteBar::SetColumns(int n) {
  // At least one column, as the count is a divisor below. With two columns, button 3 lands in row
  // 1, column 1.
  columns = n < 1 ? 1 : n;
  for (QToolButton* b : buttons) grid->removeWidget(b);
  for (std::size_t i = 0; i < buttons.size(); ++i)
    grid->addWidget(buttons[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
  adjustSize();
}

bool CToolPaletteBar::event(QEvent* event) {
  if (event->type() == QEvent::StatusTip && parentWidget()) return QCoreApplication::sendEvent(parentWidget(), event);
  return QWidget::event(event);
}

void CToolPaletteBar::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A refused close sends no signal.
  if (event->isAccepted()) emit Closed();
}

void CToolPaletteBar::SetChecked(int command) {
  // A command without a button unchecks them all. setChecked does not emit clicked, so no command
  // is sent.
  for (QToolButton* b : buttons) b->setChecked(b->objectName().toInt() == command);
}

QToolButton* CToolPaletteBar::Button(int command) const {
  for (QToolButton* b : buttons)
    if (b->objectName().toInt() == command) return b;
  return nullptr;
}

}  // namespace norvale
