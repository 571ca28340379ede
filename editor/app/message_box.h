// Message boxes of the shell. Tests replace the boxes by a recorder so that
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

}  // namespace norvale
