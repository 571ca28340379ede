// The main frame: the MDI area with one child frame per view, the menus of
// the two states (no document: 128; a document: 129), the "Standard"
// toolbar, the floating "Tools" palette, the status bar and the recent-file
// list.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QMdiArea;
class QMdiSubWindow;
class QToolBar;
class QAction;
class QLabel;
class QMenu;

namespace norvale {

class CNorvaleDoc;
class CNorvaleView;
class CToolPaletteBar;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  CMainFrame();
  ~CMainFrame() override;

  // ---- documents ----
  CNorvaleDoc* NewDocument();
  // Opens the file (or activates its open document); false after a message.
  bool OpenDocument(const QString& path);
  // Another view (child frame) of the document.
  CNorvaleView* NewWindow(CNorvaleDoc& document);
  bool SaveDocument(CNorvaleDoc& document, bool askName);
  // Asks for the metafile's name and exports the active view's diagram.
  void ExportActiveView();
  CNorvaleView* ActiveView() const;
  std::vector<CNorvaleDoc*> Documents() const;

  // ---- commands ----
  void OnCommand(int command);
  // The action of a command in the current menu bar or toolbar (tests).
  QAction* Action(int command) const;
  // 128 without documents, 129 with.
  int MenuResource() const { return menuResource; }
  CToolPaletteBar* Palette() const { return paletteBar; }
  QToolBar* StandardBar() const { return toolBar; }
  QMdiArea* Area() const { return area; }
  const QStringList& RecentFiles() const { return recentFiles; }

  // Where save, export and open dialogs are answered in tests.
  static void SetFileNameProvider(std::function<QString(bool save, const QString& suggested)> provider);
  // A typed file name as it will be written: the extension (".kx", ".EMF")
  // appended when the name has none, made absolute.
  static QString CompletedFileName(const QString& typed, const QString& extension);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildToolBar();
  void BuildMenus();
  QAction* MakeAction(int command, const QString& text, const QKeySequence& shortcut = {});
  void UpdateCommandStates();
  // CAP, NUM and SCRL light while their lock key is on.
  void UpdateLockPanes();
  // Child titles: the document's title, numbered ":1", ":2" while it has
  // several views; the frame's title names the active one.
  void UpdateTitles();
  // The Window menu's list of the open windows, the active one checked.
  void UpdateWindowList();
  // Lines the minimised child windows up along the bottom of the
  // workspace, left to right in the order they were opened, in rows going
  // up; the other windows stay as they are.
  void ArrangeIcons();
  void AddRecentFile(const QString& path);
  void LoadRecentFiles();
  // Asks to save a modified document: false when the user cancels or the
  // save fails.
  bool ConfirmClose(CNorvaleDoc& document);
  // Asks the question of every modified document in turn; false at the
  // first answer that does not allow closing (nothing is closed then).
  bool ConfirmCloseAll();
  enum class FileDialog { kOpen, kSave, kExport };
  QString AskFileName(FileDialog dialog, const QString& suggested);
  // The file a save or an export is to write: the name asked for, completed
  // with the extension. A folder (the name typed or the completed one) and a
  // file an open document holds (other than `saving` itself) are refused
  // with a message, and an existing file is replaced only when the user
  // agrees; either way the name is asked again. Empty when the user cancels.
  QString AskTargetFile(FileDialog dialog, const QString& suggested, const CNorvaleDoc* saving);
  // The open document, other than `except`, whose file is `path`.
  const CNorvaleDoc* DocumentHolding(const QString& path, const CNorvaleDoc* except) const;
  // First showing: once the frame is on screen, the palette and the splash
  // come up over it and the frame's outer rectangle is fitted to the screen.
  void OnFirstExposed();
  QMdiSubWindow* AddChildFrame(CNorvaleDoc& document);
  // Where a new child window goes: its default size as far as the
  // workspace allows with room for a few steps of the cascade, one title
  // bar below and right of the last child placed, or at the workspace's top
  // left when it would not lie wholly inside.
  QRect NewChildGeometry(const QMdiSubWindow& child) const;
  // The size of the area the child windows live in; before the frame is on
  // screen, what it will have on the frame's screen.
  QSize WorkspaceSize() const;
  void DocumentViewClosed(CNorvaleDoc* document);

  QMdiArea* area = nullptr;
  QToolBar* toolBar = nullptr;
  CToolPaletteBar* paletteBar = nullptr;
  std::map<int, QAction*> actions;
  std::vector<QAction*> recentActions;
  QMenu* windowMenu = nullptr;
  std::vector<QAction*> windowActions;
  std::vector<QLabel*> lockPanes;  // CAP, NUM, SCRL
  QPointer<QMdiSubWindow> lastPlaced;  // the child window placed last
  QStringList recentFiles;
  int menuResource = 0;
  bool paletteShown = false;
  bool closingAll = false;  // Exit was agreed to: the windows close unasked
  QSize screenSize;          // the size given at construction
  std::vector<std::unique_ptr<CNorvaleDoc>> documents;
};

}  // namespace norvale
