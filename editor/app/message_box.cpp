/*
 * Shows the shell's messages and questions as modal Qt boxes, unless a recorder is set. A recorder
 * receives the text before a box is built, and for a question its return value is the answer. The
 * two recorders are process-wide and independent of each other; setting an empty function brings
 * the boxes back.
 */
#include "message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace norvale {
namespace {
// A function-local static handed out by reference: empty until set, and the setter assigns through
// the same call.
std::function<void(const QString&)>& Recorder() {
  static std::function<void(const QString&)> recorder;
  return recorder;
}

std::function<Answer(const QString&)>& QuestionRecorder() {
  static std::function<Answer(const QString&)> recorder;
  return recorder;
}
}  // namespace

void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon) {
  if (Recorder()) {
    Recorder()(text);
    return;
  }
  QMessageBox box(icon == MessageIcon::kWarning ? QMessageBox::Warning : QMessageBox::Information,
                  QApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.exec();
}

void SetMessageRecorder(std::function<void(const QString&)> recorder) { Recorder() = std::move(recorder); }

Answer AskQuestion(QWidget* parent, const QString& text, bool withCancel) {
  if (QuestionRecorder()) return QuestionRecorder()(text);
  QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
  if (withCancel) buttons |= QMessageBox::Cancel;
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(), text, buttons, parent);
  // Names the button that Escape or closing the box stands for, so exec() returns a result the
  // switch below maps.
  box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::No);
  switch (box.exec()) {
    case QMessageBox::Yes: return Answer::kYes;
    case QMessageBox::No: return Answer::kNo;
    default: return withCancel ? Answer::kCancel : Answer::kNo;
  }
}

void SetQuestionRecorder(std::function<Answer(const QString&)> recorder) {
  QuestionRecorder() = std::move(recorder);
}

}  // namespace norvale
