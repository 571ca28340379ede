/*
 * Brings the program up: reads the command line, settles whether the splash may show, builds the
 * main frame, gives it a first document and only then shows it. It also stands in front of event
 * delivery, so that the splash can consume input.
 */
#include "norvale_app.h"

#include "artwork.h"
#include "main_frame.h"
#include "model/solver_library.h"
#include "splash_window.h"

namespace norvale {

CommandLineInfo CommandLineInfo::Parse(const QStringList& arguments) {
  CommandLineInfo info;
  // Index 0 is the program itself. "/NOLOGO a.kx b.kx" gives showSplash false and fileName "a.kx";
  // later names are ignored.
  for (int i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a.compare("/nologo", Qt::CaseInsensitive) == 0 || a.compare("-nologo", Qt::CaseInsensitive) == 0)
      info.showSplash = false;
    else if (!a.startsWith('-') && !a.startsWith('/') && info.fileName.isEmpty())
      info.fileName = a;
    else if (a.startsWith('/') && info.fileName.isEmpty() && !a.startsWith("/nologo"))
      info.fileName = a;  // an absolute path
  }
  return info;
}

CNorvaleApp::CNorvaleApp(int& argc, char** argv) : QApplication(argc, argv) {
  setOrganizationName(kRegistryKey);
  setApplicationName("Norvale");
  setWindowIcon(ApplicationIcon());
}

// The frame's widgets must be gone before the QApplication base is destroyed.
CNorvaleApp::~CNorvaleApp() { mainFrame.reset(); }

bool CNorvaleApp::InitInstance() {
  const CommandLineInfo info = CommandLineInfo::Parse(arguments());
  CSplashWindow::SetEnabled(info.showSplash);
  mainFrame = std::make_unique<CMainFrame>();
  if (!info.fileName.isEmpty()) {
    if (!mainFrame->OpenDocument(info.fileName)) return false;
  } else {
    mainFrame->NewDocument();
  }
  mainFrame->show();
  return true;
}

// Presses go to the splash first while it shows.
bool CNorvaleApp::notify(QObject* receiver, QEvent* event) {
  if (CSplashWindow::FilterInput(event)) return true;
  return QApplication::notify(receiver, event);
}

}  // namespace norvale
