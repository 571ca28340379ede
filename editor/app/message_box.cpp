#include "message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace norvale {
namespace {
std::function<void(const QString&)>& Recorder() {
  static std::function<void(const QString&)> recorder;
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

}  // namespace norvale
