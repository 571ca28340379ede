/*
 * Shows a document through a scrolling viewport at one screen pixel per diagram pixel. Mouse and
 * key input is converted to diagram coordinates and model event kinds and sent to the document,
 * which asks its views to repaint in return. Painting and printing both go through the document's
 * Draw and differ only in the painter's transform, whereas export hands the model directly to the
 * metafile writer. The scroll bars hold the scroll position, and all conversions read it from
 * there.
 */
#include "norvale_view.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScrollBar>

#include "artwork.h"
#include "commands.h"
#include "emf_export.h"
#include "message_box.h"
#include "model/power_system.h"
#include "norvale_document.h"
#include "qt/qpainter_context.h"
#include "view_paint_context.h"

namespace norvale {

// Left button with Shift gives 0x01 | 0x04 = 0x05.
unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  unsigned flags = 0;
  if (buttons & Qt::LeftButton) flags |= kFlagLeft;
  if (buttons & Qt::RightButton) flags |= kFlagRight;
  if (buttons & Qt::MiddleButton) flags |= kFlagMiddle;
  if (modifiers & Qt::ShiftModifier) flags |= kFlagShift;
  if (modifiers & Qt::ControlModifier) flags |= kFlagControl;
  return flags;
}

CNorvaleView::CNorvaleView(CNorvaleDoc& document, QWidget* parent)
    : QAbstractScrollArea(parent), document_(document) {
  // Closing the view deletes it, and the destructor then takes it off the document's list; the
  // document must therefore outlive its views.
  setAttribute(Qt::WA_DeleteOnClose);
  // Without tracking, Qt reports moves only while a button is held.
  viewport()->setMouseTracking(true);
  viewport()->setAutoFillBackground(true);
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Window, Qt::white);
  viewport()->setPalette(palette);
  viewport()->setCursor(ResourceCursor(cursor_));
  setFocusPolicy(Qt::StrongFocus);
  // 2000 / 100 gives 20 pixels per arrow click.
  horizontalScrollBar()->setSingleStep(kDiagramSize / 100);
  verticalScrollBar()->setSingleStep(kDiagramSize / 100);
  document_.AddView(this);
  UpdateScrollRanges();
}

CNorvaleView::~CNorvaleView() { document_.RemoveView(this); }

// ---------------------------------------------------------------- scrolling

Point CNorvaleView::ScrollPosition() const {
  return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

// Scrolled to (300, 100), the client point (50, 20) is (350, 120) in the diagram.
Point CNorvaleView::ToDocument(QPoint client) const {
  const Point scroll = ScrollPosition();
  return {client.x() + scroll.x, client.y() + scroll.y};
}

// The range ends where the diagram's far edge meets the viewport's: 800 pixels of width give 0 to
// 1200. A viewport larger than the diagram gives 0 to 0, so there is nothing to scroll.
void CNorvaleView::UpdateScrollRanges() {
  const QSize page = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, kDiagramSize - page.width()));
  verticalScrollBar()->setRange(0, std::max(0, kDiagramSize - page.height()));
  horizontalScrollBar()->setPageStep(std::max(1, page.width()));
  verticalScrollBar()->setPageStep(std::max(1, page.height()));
}

void CNorvaleView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRanges();
}

// The bars already hold the new values, so a full repaint, which reads them, is enough; no pixels
// are shifted.
void CNorvaleView::scrollContentsBy(int, int) { viewport()->update(); }

void CNorvaleView::InvalidateAll() { viewport()->update(); }

void CNorvaleView::InvalidateDocumentRect(const Rect& r) {
  const Point scroll = ScrollPosition();
  viewport()->update(QRect(r.left - scroll.x, r.top - scroll.y, r.Width(), r.Height()));
}

// ---------------------------------------------------------------- painting

void CNorvaleView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const Point scroll = ScrollPosition();
  // Shifts the origin so that the document draws in its own coordinates; Qt clips the result to
  // the area being repainted.
  painter.translate(-scroll.x, -scroll.y);
  ViewPaintContext dc(painter);
  document_.Draw(dc);
}

// ---------------------------------------------------------------- mouse and keys

void CNorvaleView::SendMouse(int kind, QMouseEvent* event) {
  const QPoint client = event->position().toPoint();
  // On a release, buttons() no longer includes the button let go, so a left-up event arrives
  // without kFlagLeft.
  unsigned flags = MouseFlags(event->buttons(), event->modifiers());
  document_.OnMouse(kind, flags, ToDocument(client), this);
}

void CNorvaleView::mousePressEvent(QMouseEvent* event) {
  // Any button takes the focus, so that key releases come to this view, but only the left press
  // goes to the model; the right button acts on release.
  setFocus();
  if (event->button() == Qt::LeftButton) SendMouse(kEventLeftDown, event);
}

void CNorvaleView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    SendMouse(kEventLeftUp, event);
    return;
  }
  if (event->button() != Qt::RightButton) return;
  const unsigned flags = MouseFlags(event->buttons(), event->modifiers());
  // The right click counts only by itself: another button still held, or Shift or Control, drops
  // it.
  if (flags & (kFlagLeft | kFlagMiddle | kFlagShift | kFlagControl)) return;
  const QPoint screen = viewport()->mapToGlobal(event->position().toPoint());
  // For this event kind the flags argument carries the screen position instead, x in the high 16
  // bits and y in the low: (300, 200) becomes 0x012C00C8. The masks keep a negative coordinate,
  // possible with several monitors, from spilling into the other half.
  const unsigned packed = (static_cast<unsigned>(screen.x() & 0xFFFF) << 16) | static_cast<unsigned>(screen.y() & 0xFFFF);
  document_.OnMouse(kEventRightUp, packed, ToDocument(event->position().toPoint()), this);
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so the model
// gets no second left-down.
void CNorvaleView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) SendMouse(kEventDoubleClick, event);
}

// Moves outside the view while a button is held are dropped.
void CNorvaleView::mouseMoveEvent(QMouseEvent* event) {
  if (!viewport()->rect().contains(event->position().toPoint())) return;
  SendMouse(kEventMouseMove, event);
}

// Only with the selection tool; a held key counts once.
void CNorvaleView::keyReleaseEvent(QKeyEvent* event) {
  // Qt also sends releases for the repeats of a held key.
  if (event->isAutoRepeat()) return;
  if (document_.GetTool() != 0) return;
  unsigned code = 0;
  const int key = event->key();
  // Qt's codes for digits and letters equal the ASCII ones, letters in upper case: A is 65 with or
  // without Shift. Other keys are sent as 0.
  if (key == Qt::Key_Delete) code = kDeleteKeyCode;
  else if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) code = static_cast<unsigned>(key);
  document_.OnMouse(kEventKeyUp, code, {0, 0}, this);
}

// ---------------------------------------------------------------- commands

void CNorvaleView::OnCommand(int command) {
  // Tool commands are looked up first and return from the loop; the tool is set on the document,
  // the cursor on this view.
  for (const norvale::ToolCommand& t : kToolCommands) {
    if (t.command != command) continue;
    document_.SetTool(t.tool);
    cursor_ = t.cursor;
    viewport()->setCursor(ResourceCursor(cursor_));
    toolCommand_ = static_cast<unsigned>(command);
    return;
  }
  switch (command) {
    // Menu commands have no mouse position, so the event kind alone carries the request, with zero
    // flags and point.
    case kCmdDisconnect: document_.OnMouse(kEventDisconnect, 0, {0, 0}, this); break;
    case kCmdDelete: document_.OnMouse(kEventDelete, 0, {0, 0}, this); break;
    case kCmdProperties: document_.OnMouse(kEventProperties, 0, {0, 0}, this); break;
    case kCmdSolve: document_.Solve(); break;
    case kCmdFilePrint: Print(); break;
    case kCmdFilePrintPreview: PrintPreview(); break;
    default: break;
  }
}

bool CNorvaleView::ExportTo(const QString& chosen) {
  QString path = chosen;
  // "net" becomes "net.EMF", while "net.v2" already has a suffix and stays as it is.
  if (QFileInfo(path).suffix().isEmpty()) path += ".EMF";
  if (!ExportDiagramEmf(path.toStdString(), document_.Model())) {
    ShowMessage(this, "Unable to create the file " + path + ".");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- printing

// Window extents (600, 900) on viewport extents (1800, 2700): one diagram
// pixel is three device units.
void CNorvaleView::PrintOn(QPrinter& printer) {
  // Must precede the painter, whose construction starts the print job.
  printer.setDocName(document_.Title());  // the print job's name, a PDF's title
  QPainter painter(&printer);
  // The painter is inactive when the printer could not be started; nothing is drawn then.
  if (!painter.isActive()) return;
  painter.scale(3.0, 3.0);
  QPainterContext dc(painter);
  document_.Draw(dc);
}

void CNorvaleView::Print() {
  QPrinter printer(QPrinter::HighResolution);
  // At 600 units per inch and three units per pixel an inch holds 200 diagram pixels, so the full
  // 2000 take 10 inches.
  printer.setResolution(600);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() == QDialog::Accepted) PrintOn(printer);
}

void CNorvaleView::PrintPreview() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setResolution(600);
  QPrintPreviewDialog preview(&printer, this);
  // The preview can ask for painting again, for instance after a change of page settings, so
  // PrintOn draws the whole page on each request.
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintOn(*p); });
  preview.exec();
}

}  // namespace norvale
