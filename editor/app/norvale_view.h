// The scrolling view of a document: a 2000 by 2000 diagram. It turns mouse,
// key and menu events into the model's event kinds, keeps its tool's cursor,
// paints, prints at three device units per diagram pixel and exports the
// diagram as an enhanced metafile.
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>

#include "platform/geometry.h"

class QPainter;
class QPrinter;

namespace norvale {

class CNorvaleDoc;

inline constexpr int kDiagramSize = 2000;

// Mouse key flags as the model takes them.
inline constexpr unsigned kFlagLeft = 0x01, kFlagRight = 0x02, kFlagShift = 0x04, kFlagControl = 0x08,
                          kFlagMiddle = 0x10;

class CNorvaleView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  explicit CNorvaleView(CNorvaleDoc& document, QWidget* parent = nullptr);
  ~CNorvaleView() override;

  CNorvaleDoc& Document() { return document_; }
  unsigned ToolCommand() const { return toolCommand_; }
  int CursorResource() const { return cursor_; }

  // Tool commands, the element commands, Solve, Print and Print Preview
  // (the frame asks for Export's file name and calls ExportTo).
  void OnCommand(int command);
  // Writes the diagram as an enhanced metafile; a name without an extension
  // gets ".EMF". Shows a message and answers false when the file cannot be
  // written.
  bool ExportTo(const QString& path);
  // Draws the document on a printer page (three device units per pixel),
  // as a print job named for the document.
  void PrintOn(QPrinter& printer);
  void Print();
  void PrintPreview();

  Point ScrollPosition() const;
  void InvalidateAll();
  void InvalidateDocumentRect(const Rect& documentRect);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void SendMouse(int kind, QMouseEvent* event);
  Point ToDocument(QPoint client) const;
  void UpdateScrollRanges();

  CNorvaleDoc& document_;
  unsigned toolCommand_ = 32776;
  int cursor_ = 104;
};

// The key flags of a mouse event.
unsigned MouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

}  // namespace norvale
