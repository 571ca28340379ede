// The application object: settings key, splash choice, the main frame and
// the shell command of the command line (a new document or a file to open).
#pragma once

#include <QApplication>
#include <QStringList>
#include <memory>

namespace norvale {

class CMainFrame;

// What the command line asks for: "/nologo" (or "-nologo") hides the splash;
// the first other word is a file to open.
struct CommandLineInfo {
  bool showSplash = true;
  QString fileName;
  static CommandLineInfo Parse(const QStringList& arguments);
};

class CNorvaleApp : public QApplication {
  Q_OBJECT
 public:
  CNorvaleApp(int& argc, char** argv);
  ~CNorvaleApp() override;
  // Start-up in order; false when the program cannot run.
  bool InitInstance();
  CMainFrame* MainFrame() const { return mainFrame.get(); }
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  std::unique_ptr<CMainFrame> mainFrame;
};

// The settings key of the program (organization of QSettings).
inline constexpr char kRegistryKey[] = "Local AppWizard-Generated Applications";

}  // namespace norvale
