// The start-up splash: a frameless picture over the main frame, gone after
// 750 ms or at the first key or mouse press anywhere (which it swallows).
#pragma once

#include <QPixmap>
#include <QWidget>

namespace norvale {

class CSplashWindow : public QWidget {
  Q_OBJECT
 public:
  static void SetEnabled(bool enabled);
  static bool IsEnabled();
  // Shows the splash over the frame unless disabled or already shown.
  static void Display(QWidget* frame);
  static CSplashWindow* Instance();
  // Takes key and button presses while the splash shows: dismisses it and
  // answers true (the press is dropped).
  static bool FilterInput(QEvent* event);
  static void Dismiss();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  explicit CSplashWindow(QWidget* frame);
  ~CSplashWindow() override;

  QPixmap bitmap;
};

}  // namespace norvale
