// The shell tests' application object and helpers.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSettings>
#include <QString>
#include <QTest>
#include <QToolButton>
#include <deque>
#include <memory>
#include <vector>

#include "commands.h"
#include "main_frame.h"
#include "message_box.h"
#include "norvale_document.h"
#include "norvale_view.h"
#include "splash_window.h"
#include "tool_palette.h"

namespace norvale::testing {

// Messages shown while a test runs.
inline std::vector<QString>& Messages() {
  static std::vector<QString> messages;
  return messages;
}

// Questions asked while a test runs, and the answers given to them in turn
// (No once they run out).
inline std::vector<QString>& Questions() {
  static std::vector<QString> questions;
  return questions;
}
inline std::deque<Answer>& Answers() {
  static std::deque<Answer> answers;
  return answers;
}
inline Answer RecordQuestion(const QString& text) {
  Questions().push_back(text);
  if (Answers().empty()) return Answer::kNo;
  const Answer answer = Answers().front();
  Answers().pop_front();
  return answer;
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

// Draws two buses with a generator on the first (the swing bus), a load on
// the second and a line between them, through the palette and real clicks.
inline void DrawTwoBus(CMainFrame& frame) {
  CToolPaletteBar* palette = frame.Palette();
  CNorvaleView& view = *frame.ActiveView();
  palette->Button(kCmdToolBus)->click();
  Click(view, {100, 100});
  Click(view, {300, 100});
  palette->Button(kCmdToolLine)->click();
  Click(view, {103, 120});
  Click(view, {297, 120});
  palette->Button(kCmdToolGenerator)->click();
  Click(view, {97, 110});
  palette->Button(kCmdToolLoad)->click();
  Click(view, {303, 130});
  palette->Button(kCmdToolSelection)->click();
}

// A shown main frame, on screen with its palette, without splash, settings or
// messages of earlier tests; its documents are closed unmodified after the test.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Messages().clear();
    Questions().clear();
    Answers().clear();
    CSplashWindow::SetEnabled(false);
    QSettings().clear();
    frame = std::make_unique<CMainFrame>();
    frame->show();
    // The palette comes up once the frame is on screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    QApplication::processEvents();
  }
  void TearDown() override {
    for (CNorvaleDoc* d : frame->Documents()) d->SetModifiedFlag(false);
    frame.reset();
  }
  std::unique_ptr<CMainFrame> frame;
};

}  // namespace norvale::testing
