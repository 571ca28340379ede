/*
 * Keeps at most one start-up picture on screen and takes it down by timer or at the first press.
 * Display creates the window and records it in instance; the timer and FilterInput both end in
 * Dismiss. The window deletes itself once closed.
 */
#include "splash_window.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "artwork.h"

namespace norvale {
namespace {
bool enabledSetting = true;
CSplashWindow* instance = nullptr;
}  // namespace

void CSplashWindow::SetEnabled(bool enabled) { enabledSetting = enabled; }
bool CSplashWindow::IsEnabled() { return enabledSetting; }
CSplashWindow* CSplashWindow::Instance() { return instance; }

CSplashWindow::CSplashWindow(QWidget* frame)
    : QWidget(frame, Qt::SplashScreen | Qt::FramelessWindowHint), bitmap(SplashPicture()) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("Splash");
  setFixedSize(bitmap.size());
  const QRect screen = (frame && frame->screen() ? frame->screen() : QApplication::primaryScreen())->geometry();
  move(screen.center() - rect().center());
  // With this as context, the timer is dropped if the window is destroyed first.
  QTimer::singleShot(750, this, [] { Dismiss(); });
}

CSplashWindow::~CSplashWindow() {
  // Covers destruction that did not go through Dismiss, such as by the parent frame.
  if (instance == this) instance = nullptr;
}

void CSplashWindow::Display(QWidget* frame) {
  if (!enabledSetting || instance) return;
  instance = new CSplashWindow(frame);
  instance->show();
  instance->update();
}

void CSplashWindow::Dismiss() {
  if (!instance) return;
  CSplashWindow* splash = instance;
  // Cleared before closing, so presses are no longer swallowed and a repeated Dismiss does
  // nothing.
  instance = nullptr;
  QWidget* frame = splash->parentWidget();
  splash->close();
  if (frame) frame->update();
}

bool CSplashWindow::FilterInput(QEvent* event) {
  if (!instance) return false;
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
      Dismiss();
      return true;
    default:
      return false;
  }
}

void CSplashWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, bitmap);
}

}  // namespace norvale
