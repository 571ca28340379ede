// norvale_screenshot DIAGRAM.kx OUT.png: opens the diagram in the editor,
// solves it and writes a picture of the main window (used by
// tools/screenshot). The solver's message goes to the status bar.
#include <QMainWindow>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include <QMdiArea>
#include <QMdiSubWindow>

#include "main_frame.h"
#include "message_box.h"
#include "norvale_app.h"
#include "norvale_view.h"
#include "tool_palette.h"
#include "splash_window.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  norvale::CNorvaleApp app(argc, argv);
  norvale::CSplashWindow::SetEnabled(false);
  norvale::CMainFrame frame;
  frame.resize(1000, 640);
  frame.move(0, 0);
  frame.show();
  norvale::SetMessageRecorder([&frame](const QString& text) { frame.statusBar()->showMessage(QString(text).replace('\n', ' ')); });
  if (!frame.OpenDocument(QString::fromLocal8Bit(argv[1]))) return 1;
  frame.Area()->activeSubWindow()->showMaximized();
  frame.OnCommand(32784);  // Solve
  const QString out = QString::fromLocal8Bit(argv[2]);
  int status = 1;
  QTimer::singleShot(500, [&] {
    // The whole screen, so that the floating palette is in the picture.
    QScreen* screen = frame.screen();
    const QRect area = frame.frameGeometry().united(frame.Palette()->frameGeometry());
    status = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(out) ? 0 : 1;
    app.quit();
  });
  app.exec();
  return status;
}
