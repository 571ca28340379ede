/*
 * Shows an About dialog built around a label that acts as a link. Releasing the left button leads
 * to Open, which hands the link to a replaceable opener or else to the desktop; success sets a
 * visited flag that Recolour turns into the text colour. The colour setters also end in Recolour,
 * so a change shows at once.
 */
#include "about_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QSettings>
#include <QUrl>
#include <QVBoxLayout>

#include "artwork.h"
#include "message_box.h"

namespace norvale {
namespace {
// The function-local static is shared by all labels; while it is empty, Open falls back to
// QDesktopServices.
std::function<bool(const QString&)>& Opener() {
  static std::function<bool(const QString&)> opener;
  return opener;
}
// COLORREF 0x00BBGGRR as a colour.
QColor FromColorRef(unsigned c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

CStaticEx::CStaticEx(const QString& text, QWidget* parent)
    : QLabel(text, parent), textColour(palette().color(QPalette::WindowText)),
      visitedColour(FromColorRef(0x00C08000)) {}

QColor CStaticEx::SetLinkColour(const QColor& colour) {
  const QColor previous = textColour;
  textColour = colour;
  Recolour();
  return previous;
}

QColor CStaticEx::SetVisitedColour(const QColor& colour) {
  const QColor previous = visitedColour;
  visitedColour = colour;
  Recolour();
  return previous;
}

void CStaticEx::SetHandCursor(bool on) {
  handCursor = on;
  setCursor(ResourceCursor(on ? 138 : 104));
}

// The visited colour needs a link as well as the flag; a label with no link keeps textColour.
void CStaticEx::Recolour() {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, !link.isEmpty() && visited ? visitedColour : textColour);
  setPalette(p);
  update();
}

void CStaticEx::SetOpener(std::function<bool(const QString&)> opener) { Opener() = std::move(opener); }

void CStaticEx::Open() {
  if (link.isEmpty()) return;
  const bool opened = Opener() ? Opener()(link) : QDesktopServices::openUrl(QUrl(link));
  // A failed attempt returns before visited is set, so a link that has never opened keeps its link
  // colour.
  if (!opened) {
    QApplication::beep();
    ShowMessage(this, "Unable to open " + link + ".", MessageIcon::kInformation);
    return;
  }
  visited = true;
  Recolour();
}

void CStaticEx::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Open();
}

CAboutBox::CAboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Norvale");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* picture = new QLabel(this);
  picture->setPixmap(ApplicationIcon().pixmap(32, 32));
  top->addWidget(picture);
  top->addWidget(new QLabel("Norvale, Version 1.0", this));
  layout->addLayout(top);
  // The label shows the address without "mailto:", while SetLink gets the full text; remove()
  // edits in place, hence the copy.
  const QString contact = QSettings().value("About/Contact", "mailto:norvale@localhost").toString();
  linkControl = new CStaticEx("Norvale one-line diagram editor with the Solvra power-flow library.\n"
                              "Contact: " + QString(contact).remove("mailto:"), this);
  linkControl->setObjectName("1037");
  linkControl->SetLink(contact);
  // Red is the low byte: 0x00FF0000 becomes (0, 0, 255), blue, and 0x00FF0080 becomes (128, 0,
  // 255), violet.
  linkControl->SetLinkColour(FromColorRef(0x00FF0000));
  linkControl->SetVisitedColour(FromColorRef(0x00FF0080));
  linkControl->SetHandCursor(true);
  layout->addWidget(linkControl);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

}  // namespace norvale
