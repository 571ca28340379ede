// The floating tool palette "Tools": six checkable tools in rows of a given
// number of columns, in a small tool window of its own that never docks.
#pragma once

#include <QWidget>
#include <map>

class QToolButton;
class QGridLayout;

namespace norvale {

class CToolPaletteBar : public QWidget {
  Q_OBJECT
 public:
  explicit CToolPaletteBar(QWidget* owner);
  // Lays the buttons out in rows of n.
  void SetColumns(int n);
  int Columns() const { return columns; }
  // Checks the button of the command (and unchecks the others).
  void SetChecked(int command);
  QToolButton* Button(int command) const;

 signals:
  void CommandChosen(int command);
  // The palette is being closed (by its own close button, say) and is about
  // to hide.
  void Closed();

 protected:
  // The buttons' prompts go to the owner's status bar (the palette is a
  // window of its own, where they would stop).
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  int columns = 2;
  QGridLayout* grid = nullptr;
  std::vector<QToolButton*> buttons;
};

}  // namespace norvale
