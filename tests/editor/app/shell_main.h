// The shell tests' application object and helpers.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QString>
#include <QTest>
#include <vector>

#include "message_box.h"
#include "norvale_view.h"

namespace norvale::testing {

// Messages shown while a test runs.
inline std::vector<QString>& Messages() {
  static std::vector<QString> messages;
  return messages;
}

// A real mouse event on the view's viewport at a document point (the view
// is not scrolled in these tests).
inline void Mouse(CNorvaleView& view, QEvent::Type type, QPoint at, Qt::MouseButton button,
                  Qt::MouseButtons held, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* viewport = view.viewport();
  QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, held, modifiers);
  QApplication::sendEvent(viewport, &event);
}

inline void Click(CNorvaleView& view, QPoint at) {
  Mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

}  // namespace norvale::testing
