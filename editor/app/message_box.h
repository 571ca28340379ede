// Message boxes of the shell. Tests replace the boxes by recorders so that
// nothing modal blocks them.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace norvale {

enum class MessageIcon { kWarning, kInformation };

// Shows a modal box with an OK button (or hands the text to the recorder).
void ShowMessage(QWidget* parent, const QString& text, MessageIcon icon = MessageIcon::kWarning);

// While set, every message goes to the recorder instead of a box.
void SetMessageRecorder(std::function<void(const QString&)> recorder);

enum class Answer { kYes, kNo, kCancel };

// Asks a question with Yes and No (and Cancel when `withCancel`) and answers
// the button chosen; closing the box counts as No, or Cancel when offered.
Answer AskQuestion(QWidget* parent, const QString& text, bool withCancel);

// While set, every question goes to the recorder, whose answer stands for
// the user's.
void SetQuestionRecorder(std::function<Answer(const QString&)> recorder);

}  // namespace norvale
