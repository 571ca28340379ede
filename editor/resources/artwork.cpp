/*
 * Paints the icons, cursors and pictures with QPainter calls on fresh pixmaps, so no image files
 * are read. DrawSymbol holds the small command symbols; CommandIcon uses one alone, and
 * ResourceCursor sets the same symbol beside a cross-hair. The splash picture and the application
 * icon have drawings of their own. No results are kept between calls, and as QPixmap needs a
 * running GUI application, none of this may be called before one exists.
 */
#include "artwork.h"

#include <QPainter>
#include <QPainterPath>

#include "commands.h"

namespace norvale {
namespace {

// The symbol of an element type in a 16 by 16 cell.
void DrawSymbol(QPainter& p, int command) {
  // Some cases below replace this pen or set a brush and leave it so; a caller that goes on
  // painting must set its own again.
  p.setPen(QPen(Qt::black, 1));
  switch (command) {
    case kCmdToolBus: p.fillRect(6, 1, 4, 14, Qt::black); break;
    case kCmdToolLine:
      p.drawLine(1, 12, 6, 4);
      p.drawLine(6, 4, 14, 4);
      break;
    case kCmdToolGenerator:
      p.drawEllipse(2, 2, 11, 11);
      // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. A start
      // of 0 with a span of 180 * 16 = 2880 is an upper half; the next arc starts at 180 degrees
      // and gives the lower half, making a wave.
      p.drawArc(4, 5, 4, 4, 0, 180 * 16);
      p.drawArc(8, 6, 4, 4, 180 * 16, 180 * 16);
      break;
    case kCmdToolLoad:
      p.drawLine(1, 8, 9, 8);
      p.setBrush(Qt::black);
      p.drawPolygon(QPolygon({QPoint(9, 3), QPoint(14, 8), QPoint(9, 13)}));
      break;
    case kCmdToolShunt:
      p.drawLine(8, 0, 8, 3);
      p.drawRect(5, 3, 6, 8);
      p.drawLine(8, 11, 8, 13);
      p.drawLine(4, 13, 12, 13);
      p.drawLine(6, 15, 10, 15);
      break;
    case kCmdToolSelection: {
      p.setBrush(Qt::white);
      p.drawPolygon(QPolygon({QPoint(3, 1), QPoint(3, 13), QPoint(6, 10), QPoint(9, 15), QPoint(11, 14),
                              QPoint(8, 9), QPoint(12, 9)}));
      break;
    }
    case kCmdSolve:
      p.setPen(QPen(QColor(0, 110, 0), 2));
      p.drawLine(2, 8, 6, 13);
      p.drawLine(6, 13, 14, 2);
      break;
    case kCmdFileNew:
      p.drawRect(3, 1, 10, 14);
      break;
    case kCmdFileOpen:
      p.drawRect(1, 5, 14, 9);
      p.drawLine(1, 5, 5, 2);
      p.drawLine(5, 2, 9, 5);
      break;
    case kCmdFileSave:
      p.drawRect(1, 1, 14, 14);
      p.fillRect(4, 1, 8, 5, Qt::black);
      break;
    case kCmdFilePrint:
      p.drawRect(1, 6, 14, 6);
      p.drawRect(4, 1, 8, 5);
      p.drawRect(4, 10, 8, 5);
      break;
    case kCmdEditCut:  // scissors
      p.drawEllipse(2, 10, 4, 4);
      p.drawEllipse(10, 10, 4, 4);
      p.drawLine(5, 10, 11, 1);
      p.drawLine(11, 10, 5, 1);
      break;
    case kCmdEditCopy:  // two sheets
      p.drawRect(1, 1, 8, 10);
      // The white patch hides the part of the first sheet that lies behind. It is one pixel larger
      // each way than the size given to drawRect, because the outline covers that extra pixel.
      p.fillRect(6, 5, 9, 11, Qt::white);
      p.drawRect(6, 5, 8, 10);
      break;
    case kCmdEditPaste:  // a board with a sheet on it
      p.drawRect(1, 2, 10, 13);
      p.fillRect(4, 0, 5, 3, Qt::black);
      p.fillRect(7, 6, 8, 10, Qt::white);
      p.drawRect(7, 6, 8, 9);
      break;
    case kCmdAppAbout:
      p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, "?");
      break;
    // A command without a symbol gets a plain square, so its icon is not blank.
    default:
      p.drawRect(2, 2, 12, 12);
      break;
  }
}

QPixmap SymbolPixmap(int command) {
  QPixmap pixmap(16, 16);
  // A new pixmap's contents are undefined, so it has to be cleared before painting.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  DrawSymbol(p, command);
  return pixmap;
}

}  // namespace

QIcon CommandIcon(int command) { return QIcon(SymbolPixmap(command)); }

// A cross-hair with the tool's symbol beside it; the hot spot is the cross.
QCursor ResourceCursor(int cursor) {
  if (cursor == 104) return QCursor(Qt::ArrowCursor);
  if (cursor == 138) return QCursor(Qt::PointingHandCursor);
  int command = kCmdToolSelection;
  // These pairs repeat those of kToolCommands in commands.h, and the two must be changed together.
  // An unlisted number gives the plain arrow.
  switch (cursor) {
    case 133: command = kCmdToolBus; break;
    case 137: command = kCmdToolLine; break;
    case 139: command = kCmdToolGenerator; break;
    case 142: command = kCmdToolLoad; break;
    case 145: command = kCmdToolShunt; break;
    default: return QCursor(Qt::ArrowCursor);
  }
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  p.drawLine(0, 7, 14, 7);
  p.drawLine(7, 0, 7, 14);
  // Moves the symbol's 16 by 16 cell to 14 through 29 in both directions, below and right of the
  // cross and within the 32 pixels.
  p.translate(14, 14);
  DrawSymbol(p, command);
  // Painting has to end before the cursor is made from the pixmap.
  p.end();
  // The hot spot (7, 7) is where the two lines above cross; move them together.
  return QCursor(pixmap, 7, 7);
}

QPixmap SplashPicture() {
  QPixmap pixmap(360, 200);
  pixmap.fill(QColor(250, 250, 245));
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(30, 60, 120), 2));
  p.drawRect(1, 1, 357, 197);
  // A small one-line diagram.
  p.fillRect(60, 110, 5, 50, Qt::black);
  p.fillRect(290, 110, 5, 50, Qt::black);
  p.setPen(QPen(Qt::black, 1));
  // The lines run from x = 65, the right edge of the left bar (60 + 5), to 290, where the right
  // bar begins.
  p.drawLine(65, 125, 290, 125);
  p.drawLine(65, 145, 150, 145);
  p.drawLine(150, 145, 200, 170);
  p.drawLine(200, 170, 290, 145);
  p.drawEllipse(20, 120, 28, 28);
  p.drawLine(48, 134, 60, 134);
  // Set only after the generator's circle, which would otherwise be filled black.
  p.setBrush(Qt::black);
  p.drawPolygon(QPolygon({QPoint(320, 128), QPoint(330, 135), QPoint(320, 142)}));
  p.drawLine(295, 135, 320, 135);
  QFont title("Liberation Serif");
  // Pixel sizes keep the text within its fixed rectangles whatever the screen's resolution.
  title.setPixelSize(40);
  title.setBold(true);
  p.setFont(title);
  p.setPen(QColor(30, 60, 120));
  p.drawText(QRect(0, 20, 360, 50), Qt::AlignCenter, "Norvale");
  QFont sub("Liberation Sans");
  sub.setPixelSize(13);
  p.setFont(sub);
  p.drawText(QRect(0, 70, 360, 20), Qt::AlignCenter, "One-line diagrams and power flow");
  return pixmap;
}

QIcon ApplicationIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.fillRect(4, 4, 4, 24, QColor(30, 60, 120));
  p.fillRect(24, 4, 4, 24, QColor(30, 60, 120));
  p.setPen(QPen(Qt::black, 2));
  // Both lines span the gap between the bars, from 4 + 4 = 8 to 24.
  p.drawLine(8, 12, 24, 12);
  p.drawLine(8, 22, 24, 22);
  return QIcon(pixmap);
}

}  // namespace norvale
