// The About box with its link control.
#pragma once

#include <QDialog>
#include <QLabel>

namespace norvale {

// A static text that opens its link when clicked: link colour until opened
// once, the visited colour after; a hand cursor when asked for.
class CStaticEx : public QLabel {
  Q_OBJECT
 public:
  explicit CStaticEx(const QString& text, QWidget* parent = nullptr);
  QColor SetLinkColour(const QColor& colour);
  QColor SetVisitedColour(const QColor& colour);
  void SetLink(const QString& link) { this->link = link; }
  void SetHandCursor(bool on);
  bool Visited() const { return visited; }
  // Opens the link; on failure beeps and shows "Unable to open <link>.".
  void Open();
  // Replaces the desktop's opening of links (tests).
  static void SetOpener(std::function<bool(const QString&)> opener);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Recolour();
  bool handCursor = false;
  bool visited = false;
  QString link;
  QColor textColour;
  QColor visitedColour{0x00, 0x80, 0xC0};
};

class CAboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit CAboutBox(QWidget* parent = nullptr);
  CStaticEx* Link() const { return linkControl; }

 private:
  CStaticEx* linkControl = nullptr;
};

}  // namespace norvale
