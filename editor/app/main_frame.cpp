/*
 * Runs the main window of an MDI diagram editor: it owns the documents, puts each view in a child
 * window and carries out the menu, toolbar and palette commands. A command arrives in OnCommand,
 * which handles it or passes it to the active view; UpdateCommandStates then brings menus, titles,
 * ticks and enabled states in line. Saving under a new name and exporting get their target from
 * AskTargetFile, and closing a modified document goes through ConfirmClose. A document lives until
 * its last view is destroyed. The constructor must make the bars and actions before the first
 * refresh, which uses them.
 */
#include "main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrinter>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QWindow>
#include <algorithm>
#include <tuple>

#include "about_box.h"
#include "artwork.h"
#include "commands.h"
#include "lock_keys.h"
#include "message_box.h"
#include "norvale_document.h"
#include "norvale_view.h"
#include "splash_window.h"
#include "tool_palette.h"

namespace norvale {
namespace {

// Length of the recent file list in the menu and in the settings, where the keys run from File1 to
// File5.
constexpr int kRecentCount = 5;
// What a window manager's title bar and borders take of the screen's height.
constexpr int kTitleBarAllowance = 40;

// Empty until SetFileNameProvider stores a function; AskFileName then calls it in place of the
// file dialogs.
std::function<QString(bool, const QString&)>& FileNameProvider() {
  static std::function<QString(bool, const QString&)> provider;
  return provider;
}

// The folder a file name names, as typed or once completed; empty when it
// names none.
QString FolderNamed(const QString& typed, const QString& completed) {
  // The typed name is tried first because completion can hide a folder: "plans" may be one while
  // "plans.kx" is not.
  for (const QFileInfo& named : {QFileInfo(typed), QFileInfo(completed)})
    if (named.isDir()) return named.absoluteFilePath();
  return {};
}

// Ctrl+F4 and Ctrl+W close a child window on every desktop: the window's
// own Close command carries only the desktop's key for closing.
void BindCloseKeys(QMdiSubWindow& child) {
  QMenu* menu = child.systemMenu();
  if (!menu) return;
  const QList<QKeySequence> desktop = QKeySequence::keyBindings(QKeySequence::Close);
  for (QAction* action : menu->actions()) {
    QList<QKeySequence> keys = action->shortcuts();
    // The Close command is recognised by having one of the desktop's closing keys; the other
    // entries of the system menu keep their shortcuts.
    if (std::none_of(keys.begin(), keys.end(), [&](const QKeySequence& k) { return desktop.contains(k); })) continue;
    for (const QKeySequence& wanted : {QKeySequence(Qt::CTRL | Qt::Key_F4), QKeySequence(Qt::CTRL | Qt::Key_W)})
      if (!keys.contains(wanted)) keys.append(wanted);
    action->setShortcuts(keys);
  }
}

// Null for a null window and for a child whose widget is not a CNorvaleView, so callers can pass
// activeSubWindow() straight in.
CNorvaleView* ViewOf(QMdiSubWindow* window) {
  return window ? qobject_cast<CNorvaleView*>(window->widget()) : nullptr;
}

}  // namespace

// An empty function brings the file dialogs back.
void CMainFrame::SetFileNameProvider(std::function<QString(bool, const QString&)> provider) {
  FileNameProvider() = std::move(provider);
}

// Creation: the MDI area, toolbar, palette, status bar and menus; the frame
// as large as the screen. The palette and the splash show once the frame is
// on screen.
CMainFrame::CMainFrame() {
  setWindowTitle("Norvale");
  setWindowIcon(ApplicationIcon());
  // The size is kept so that OnFirstExposed can tell whether the frame still has it.
  if (QScreen* screen = QApplication::primaryScreen()) {
    screenSize = screen->geometry().size();
    resize(screenSize);
  }
  area = new QMdiArea(this);
  area->setObjectName("MdiArea");
  setCentralWidget(area);
  connect(area, &QMdiArea::subWindowActivated, this, [this] { UpdateCommandStates(); });

  BuildToolBar();
  paletteBar = new CToolPaletteBar(this);
  paletteBar->SetColumns(2);
  const int screenHeight = QApplication::primaryScreen() ? QApplication::primaryScreen()->geometry().height() : 768;
  paletteBar->move(10, screenHeight / 8);
  connect(paletteBar, &CToolPaletteBar::CommandChosen, this, [this](int command) { OnCommand(command); });
  // Closed with its own close button: View no longer ticks it.
  connect(paletteBar, &CToolPaletteBar::Closed, this, [this] { actions[kCmdTogglePalette]->setChecked(false); });

  // The idle prompt comes back whenever a command's prompt goes.
  statusBar()->showMessage("Ready");
  // "Ready" is not empty, so the message set here does not set off another round.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
    if (text.isEmpty()) statusBar()->showMessage("Ready");
  });
  // UpdateLockPanes pairs the panes with the keys by position, so this order must match its array.
  for (const char* pane : {"CAP", "NUM", "SCRL"}) {
    auto* label = new QLabel(pane, this);
    label->setObjectName(pane);
    label->setEnabled(false);
    statusBar()->addPermanentWidget(label);
    lockPanes.push_back(label);
  }
  // The panes light while their lock key is on, looked at a few times a
  // second (the keys may change while another program has the keyboard).
  auto* lockTimer = new QTimer(this);
  connect(lockTimer, &QTimer::timeout, this, [this] { UpdateLockPanes(); });
  lockTimer->start(250);
  // The order counts: BuildMenus fills the toolbar made above and creates the actions, and
  // UpdateCommandStates needs the recent files, the actions, the toolbar and the palette.
  LoadRecentFiles();
  BuildMenus();
  UpdateCommandStates();
}

CMainFrame::~CMainFrame() {
  // Views go before their documents. The signals of the closing windows
  // find no area.
  QMdiArea* closing = area;
  // With the area null, ActiveView answers null, and UpdateTitles and UpdateWindowList return at
  // once when a closing window's signal reaches them.
  area = nullptr;
  // Left to the base class, the area would be deleted only after the members, and the views would
  // outlive the documents they refer to.
  delete closing;
}

QAction* CMainFrame::MakeAction(int command, const QString& text, const QKeySequence& shortcut) {
  auto* action = new QAction(text, this);
  // The command string holds the status bar prompt before the first line break and the tooltip
  // after it.
  const QString strings = CommandString(command);
  action->setStatusTip(strings.section('\n', 0, 0));
  action->setToolTip(strings.section('\n', 1));
  action->setData(command);
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
  // Menus, toolbar and refresh look actions up here with operator[], which yields null for a
  // command never made. A new command must therefore be made before any of them names it.
  actions[command] = action;
  return action;
}

void CMainFrame::BuildToolBar() {
  toolBar = new QToolBar("Standard", this);
  toolBar->setObjectName("Standard");
  toolBar->setIconSize(QSize(16, 16));
  addToolBar(Qt::TopToolBarArea, toolBar);
}

// Menus 128 and 129 share their actions; the toolbar shows its buttons.
void CMainFrame::BuildMenus() {
  MakeAction(kCmdFileNew, "&New", QKeySequence("Ctrl+N"))->setIcon(CommandIcon(kCmdFileNew));
  MakeAction(kCmdFileOpen, "&Open...", QKeySequence("Ctrl+O"))->setIcon(CommandIcon(kCmdFileOpen));
  MakeAction(kCmdFileClose, "&Close");
  MakeAction(kCmdFileSave, "&Save", QKeySequence("Ctrl+S"))->setIcon(CommandIcon(kCmdFileSave));
  MakeAction(kCmdFileSaveAs, "Save &As...");
  MakeAction(kCmdExport, "Export ...");
  MakeAction(kCmdFilePrint, "&Print...", QKeySequence("Ctrl+P"))->setIcon(CommandIcon(kCmdFilePrint));
  MakeAction(kCmdFilePrintPreview, "Print Pre&view");
  MakeAction(kCmdFilePrintSetup, "P&rint Setup...");
  MakeAction(kCmdAppExit, "E&xit");
  MakeAction(kCmdEditUndo, "&Undo", QKeySequence("Ctrl+Z"))->setEnabled(false);
  for (const auto& [command, text, key] : {std::tuple{kCmdEditCut, "Cu&t", "Ctrl+X"}, std::tuple{kCmdEditCopy, "&Copy", "Ctrl+C"},
                                          std::tuple{kCmdEditPaste, "&Paste", "Ctrl+V"}}) {
    QAction* action = MakeAction(command, text, QKeySequence(key));
    action->setIcon(CommandIcon(command));
    action->setEnabled(false);
  }
  MakeAction(kCmdViewToolbar, "&Toolbar")->setCheckable(true);
  MakeAction(kCmdViewStatusBar, "&Status Bar")->setCheckable(true);
  MakeAction(kCmdTogglePalette, "Tools &Palette")->setCheckable(true);
  MakeAction(kCmdWindowNew, "&New Window");
  MakeAction(kCmdWindowCascade, "&Cascade");
  MakeAction(kCmdWindowTile, "&Tile");
  MakeAction(kCmdWindowArrange, "&Arrange Icons");
  MakeAction(kCmdAppAbout, "&About Norvale...")->setIcon(CommandIcon(kCmdAppAbout));
  MakeAction(kCmdSolve, "Solve")->setIcon(CommandIcon(kCmdSolve));
  // The pane commands stand in no menu or toolbar; a shortcut works only when its action belongs
  // to a widget, so the frame itself takes them.
  addAction(MakeAction(kCmdNextPane, "Next Pane", QKeySequence(Qt::Key_F6)));
  addAction(MakeAction(kCmdPrevPane, "Previous Pane", QKeySequence(Qt::SHIFT | Qt::Key_F6)));
  // The recent file actions are made once and bound to a position, not to a path. The path is
  // looked up when the action is triggered, so reordering the list needs no new connections.
  for (int i = 0; i < kRecentCount; ++i) {
    QAction* a = new QAction(this);
    connect(a, &QAction::triggered, this, [this, i] {
      if (i < recentFiles.size()) OpenDocument(recentFiles[i]);
    });
    recentActions.push_back(a);
  }
  // A 0 in this list stands for a separator.
  for (int command : std::initializer_list<int>{kCmdFileNew, kCmdFileOpen, kCmdFileSave, 0, kCmdEditCut, kCmdEditCopy, kCmdEditPaste, 0,
                      kCmdFilePrint, 0, kCmdSolve, 0, kCmdAppAbout}) {
    if (command == 0) toolBar->addSeparator();
    else toolBar->addAction(actions[command]);
  }
}

// Rebuilds the menu bar for the present state and refreshes checks and
// enabled states.
void CMainFrame::UpdateCommandStates() {
  const int wanted = area && !area->subWindowList().isEmpty() ? 129 : 128;
  // The menu bar is rebuilt only when the first child opens, the last one goes, or AddRecentFile
  // has set menuResource to 0, which equals neither 128 nor 129.
  if (wanted != menuResource) {
    menuResource = wanted;
    QMenuBar* bar = menuBar();
    bar->clear();
    QMenu* file = bar->addMenu("&File");
    // Both forms of the File menu use this part. With no recent files a disabled entry holds the
    // place.
    const auto recentPart = [&] {
      if (recentFiles.isEmpty()) {
        QAction* empty = file->addAction("Recent File");
        empty->setEnabled(false);
      } else {
        for (int i = 0; i < recentFiles.size() && i < kRecentCount; ++i) file->addAction(recentActions[i]);
      }
    };
    if (wanted == 128) {
      file->addActions({actions[kCmdFileNew], actions[kCmdFileOpen]});
      file->addSeparator();
      file->addAction(actions[kCmdFilePrintSetup]);
      file->addSeparator();
      recentPart();
      file->addSeparator();
      file->addAction(actions[kCmdAppExit]);
      QMenu* view = bar->addMenu("&View");
      actions[kCmdViewToolbar]->setText("&Toolbar");
      view->addActions({actions[kCmdViewToolbar], actions[kCmdViewStatusBar]});
    } else {
      file->addActions({actions[kCmdFileNew], actions[kCmdFileOpen], actions[kCmdFileClose],
                        actions[kCmdFileSave], actions[kCmdFileSaveAs]});
      file->addSeparator();
      file->addAction(actions[kCmdExport]);
      file->addSeparator();
      file->addActions({actions[kCmdFilePrint], actions[kCmdFilePrintPreview], actions[kCmdFilePrintSetup]});
      file->addSeparator();
      recentPart();
      file->addSeparator();
      file->addAction(actions[kCmdAppExit]);
      QMenu* edit = bar->addMenu("&Edit");
      edit->addAction(actions[kCmdEditUndo]);
      edit->addSeparator();
      edit->addActions({actions[kCmdEditCut], actions[kCmdEditCopy], actions[kCmdEditPaste]});
      QMenu* view = bar->addMenu("&View");
      actions[kCmdViewToolbar]->setText("Standard &Toolbar");
      view->addActions({actions[kCmdViewToolbar], actions[kCmdViewStatusBar], actions[kCmdTogglePalette]});
      windowMenu = bar->addMenu("&Window");
      windowMenu->addActions({actions[kCmdWindowNew], actions[kCmdWindowCascade], actions[kCmdWindowTile],
                              actions[kCmdWindowArrange]});
      connect(windowMenu, &QMenu::aboutToShow, this, [this] { UpdateWindowList(); });
      windowActions.clear();  // they went with the old menu bar's menus
    }
    if (wanted == 128) windowMenu = nullptr;
    bar->addMenu("&Help")->addAction(actions[kCmdAppAbout]);
  }
  const bool haveView = ActiveView() != nullptr;
  // Titles come before the window list, because the list copies each child's windowTitle().
  UpdateTitles();
  UpdateWindowList();
  for (int command : std::initializer_list<int>{kCmdFileSave, kCmdFileSaveAs, kCmdFileClose, kCmdExport, kCmdFilePrint,
                      kCmdFilePrintPreview, kCmdSolve, kCmdWindowNew})
    actions[command]->setEnabled(haveView);
  // isVisibleTo tells whether a bar would show along with the frame. isVisible would be false for
  // both bars while the frame itself is not yet on screen, as in the constructor's call.
  actions[kCmdViewToolbar]->setChecked(toolBar->isVisibleTo(this));
  actions[kCmdViewStatusBar]->setChecked(statusBar()->isVisibleTo(this));
  actions[kCmdTogglePalette]->setChecked(paletteBar->isVisible());
  for (int i = 0; i < kRecentCount; ++i)
    if (i < recentFiles.size())
      recentActions[i]->setText(QString("&%1 %2").arg(i + 1).arg(recentFiles[i]));
  // The palette mirrors the tool of the active view; without a view it is given 0 and disabled.
  paletteBar->SetChecked(haveView ? static_cast<int>(ActiveView()->ToolCommand()) : 0);
  paletteBar->setEnabled(haveView);
}

namespace {
// The title of one child frame: "name", or "name:n" for the n-th of several
// views of the document; "*" while it is modified.
QString ChildTitle(CNorvaleView& view) {
  CNorvaleDoc& document = view.Document();
  QString title = document.Title();
  const auto& views = document.Views();
  if (views.size() > 1) {
    const auto at = std::find(views.begin(), views.end(), &view);
    // Positions start at 0 and titles at 1: the second of two views of a modified document "plant"
    // reads "plant:2*".
    title += QString(":%1").arg(at - views.begin() + 1);
  }
  return title + (document.IsModified() ? "*" : "");
}
}  // namespace

// A maximised child shows its title in the frame's caption itself, so the
// frame then names only the program.
void CMainFrame::UpdateTitles() {
  if (!area) return;
  for (QMdiSubWindow* w : area->subWindowList())
    if (CNorvaleView* view = ViewOf(w)) w->setWindowTitle(ChildTitle(*view));
  QMdiSubWindow* active = area->activeSubWindow();
  CNorvaleView* view = ViewOf(active);
  setWindowTitle(view && !active->isMaximized() ? "Norvale - " + ChildTitle(*view) : QString("Norvale"));
}

// The windows in the order they were opened, numbered for their access keys.
void CMainFrame::UpdateWindowList() {
  // windowMenu is null while no child is open, since menu 128 has no Window menu.
  if (!windowMenu || !area) return;
  for (QAction* a : windowActions) {
    windowMenu->removeAction(a);
    a->deleteLater();  // one of them may be the action being triggered
  }
  windowActions.clear();
  const QList<QMdiSubWindow*> windows = area->subWindowList();
  if (windows.isEmpty()) return;
  // The separator is kept in the list too, so that the next update removes it with the window
  // entries.
  windowActions.push_back(windowMenu->addSeparator());
  int n = 0;
  for (QMdiSubWindow* w : windows) {
    QAction* a = windowMenu->addAction(QString("&%1 %2").arg(++n).arg(w->windowTitle()));
    a->setCheckable(true);
    // Ticks follow the active window at the time of the update; aboutToShow runs this again, so
    // they are fresh whenever the menu opens.
    a->setChecked(w == area->activeSubWindow());
    connect(a, &QAction::triggered, this, [this, window = QPointer<QMdiSubWindow>(w)] {
      if (!window) return;  // closed since the list was made
      if (window->isMinimized()) window->showNormal();
      area->setActiveSubWindow(window);
    });
    windowActions.push_back(a);
  }
}

void CMainFrame::UpdateLockPanes() {
  const LockKeys keys = ReadLockKeys();
  // Same order as the panes made in the constructor; a further pane needs a further entry here, or
  // the loop reads past the end.
  const bool on[] = {keys.caps, keys.num, keys.scroll};
  for (std::size_t i = 0; i < lockPanes.size(); ++i) lockPanes[i]->setEnabled(on[i]);
}

QAction* CMainFrame::Action(int command) const {
  const auto it = actions.find(command);
  return it == actions.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- documents

QMdiSubWindow* CMainFrame::AddChildFrame(CNorvaleDoc& document) {
  auto* view = new CNorvaleView(document);
  QMdiSubWindow* child = area->addSubWindow(view);
  // Closing then destroys the child together with its view, and the view's destroyed signal is
  // what leads to the document's release.
  child->setAttribute(Qt::WA_DeleteOnClose);
  CNorvaleDoc* doc = &document;
  // The child is the context object, so the connection ends with the window even if the document
  // lives on in other views.
  connect(doc, &CNorvaleDoc::TitleChanged, child, [this] { UpdateTitles(); });
  connect(child, &QMdiSubWindow::windowStateChanged, this, [this] { UpdateTitles(); });
  // The document pointer is captured beforehand because at destroyed() the view is no more than a
  // QObject and cannot be asked for its document. DocumentViewClosed counts on the view having
  // left Views() by then.
  connect(view, &QObject::destroyed, this, [this, doc] { DocumentViewClosed(doc); });
  child->installEventFilter(this);
  BindCloseKeys(*child);
  child->setGeometry(NewChildGeometry(*child));
  // Set after the geometry is computed: NewChildGeometry steps on from the previously placed
  // window, not from this one.
  lastPlaced = child;
  child->show();
  area->setActiveSubWindow(child);
  UpdateCommandStates();
  return child;
}

QSize CMainFrame::WorkspaceSize() const {
  if (area->isVisible()) return area->viewport()->size();
  // ---- not on screen yet: the screen's free area less the frame's bars ----
  QSize workspace = area->viewport()->size();
  if (QScreen* shownOn = screen()) {
    // Before the first showing the layout may not have run; activating it gives the area its real
    // size, so that the difference below is what the bars take.
    if (layout()) layout()->activate();
    const QSize bars = size() - area->size();
    // With 1920x1040 available and bars of 0x90, the workspace is 1920x910 after the title bar
    // allowance of 40.
    workspace = shownOn->availableGeometry().size() - bars - QSize(0, kTitleBarAllowance);
  }
  // Never empty, whatever the subtractions left.
  return workspace.expandedTo(QSize(1, 1));
}

QRect CMainFrame::NewChildGeometry(const QMdiSubWindow& child) const {
  const QSize workspace = WorkspaceSize();
  const int step = child.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &child);
  // Room for four steps of the cascade, unless that leaves less than half.
  const QSize room = (workspace - QSize(4 * step, 4 * step)).expandedTo(workspace / 2);
  // With a workspace of 640x480 and a step of 24, the room is 544x384, and that is the size. With
  // 1000x600 the room is 904x504 and the full 700x500 fits.
  const QSize size = QSize(700, 500).boundedTo(room);
  QPoint at(0, 0);
  // A hidden, minimised or maximised window has no useful place in the cascade; the new one then
  // starts at the top left corner.
  if (lastPlaced && lastPlaced->isVisible() && !lastPlaced->isMinimized() && !lastPlaced->isMaximized()) {
    at = lastPlaced->pos() + QPoint(step, step);
    // The cascade starts over when the window would stick out. For 544x384 in 640x480, the place
    // (96, 96) still fits exactly, and the next one, (120, 120), becomes (0, 0).
    if (at.x() < 0 || at.y() < 0 || at.x() + size.width() > workspace.width() ||
        at.y() + size.height() > workspace.height())
      at = QPoint(0, 0);
  }
  return {at, size};
}

void CMainFrame::ArrangeIcons() {
  const QSize workspace = area->viewport()->size();
  std::vector<QMdiSubWindow*> icons;
  int height = 0;
  // The tallest icon gives the height of every row, so rows cannot overlap.
  for (QMdiSubWindow* w : area->subWindowList())
    if (w->isMinimized()) icons.push_back(w), height = std::max(height, w->height());
  int x = 0, row = 1;
  for (QMdiSubWindow* w : icons) {
    // A full row continues in the one above it: with a width of 500 and icons 200 wide, the third
    // would end at 600 and goes to row 2. The x > 0 test keeps an icon wider than the workspace
    // from leaving an empty row behind.
    if (x > 0 && x + w->width() > workspace.width()) x = 0, ++row;
    w->move(x, workspace.height() - row * height);
    x += w->width();
  }
}

CNorvaleDoc* CMainFrame::NewDocument() {
  // The list owns the document and has to hold it before a view is made that refers to it.
  documents.push_back(std::make_unique<CNorvaleDoc>());
  documents.back()->OnNewDocument();
  AddChildFrame(*documents.back());
  return documents.back().get();
}

CNorvaleView* CMainFrame::NewWindow(CNorvaleDoc& document) { return ViewOf(AddChildFrame(document)); }

bool CMainFrame::OpenDocument(const QString& path) {
  const QString absolute = QFileInfo(path).absoluteFilePath();
  // A file already open is not loaded a second time; the window of its document's first view is
  // activated instead, and that counts as success.
  for (auto& d : documents)
    if (d->Path() == absolute && !d->Views().empty()) {
      for (QMdiSubWindow* w : area->subWindowList())
        if (ViewOf(w) == d->Views().front()) area->setActiveSubWindow(w);
      return true;
    }
  auto document = std::make_unique<CNorvaleDoc>();
  QString reason;
  // The document joins the list only once it has loaded. On failure the local pointer frees it,
  // and neither the documents nor the recent files change.
  if (!document->Open(absolute, reason)) {
    ShowMessage(this, reason.isEmpty() ? "Failed to open document." : reason);
    return false;
  }
  documents.push_back(std::move(document));
  AddChildFrame(*documents.back());
  AddRecentFile(absolute);
  return true;
}

QString CMainFrame::CompletedFileName(const QString& typed, const QString& extension) {
  QString path = typed;
  // Only a name without any suffix is completed: "feeder" becomes "feeder.kx", while "feeder.v2"
  // stays as it is. A relative name is then resolved against the current directory.
  if (QFileInfo(path).suffix().isEmpty()) path += extension;
  return QFileInfo(path).absoluteFilePath();
}

const CNorvaleDoc* CMainFrame::DocumentHolding(const QString& path, const CNorvaleDoc* except) const {
  const QFileInfo target(path);
  for (const auto& d : documents) {
    // The document being saved may keep its own file, and one without a path holds none.
    if (d.get() == except || d->Path().isEmpty()) continue;
    const QFileInfo held(d->Path());
    if (held.absoluteFilePath() == target.absoluteFilePath()) return d.get();
    // Canonical paths find the same file behind links. They are empty for files that do not exist,
    // so without the exists() tests two missing files would count as one.
    if (held.exists() && target.exists() && held.canonicalFilePath() == target.canonicalFilePath()) return d.get();
  }
  return nullptr;
}

// Asks until a name is usable or the dialog is cancelled, which gives an empty string. For an
// export "saving" is null, so the files of all open documents are refused, the exported document's
// own included.
QString CMainFrame::AskTargetFile(FileDialog dialog, const QString& suggested, const CNorvaleDoc* saving) {
  const QString extension = dialog == FileDialog::kExport ? ".EMF" : ".kx";
  QString offered = suggested;
  for (;;) {
    const QString typed = AskFileName(dialog, offered);
    if (typed.isEmpty()) return {};
    const QString path = CompletedFileName(typed, extension);
    // After a refusal the next dialog starts from the completed name rather than from the first
    // suggestion.
    offered = path;
    const QString name = QFileInfo(path).fileName();
    // Folders are sorted out before the existence test, which would otherwise offer to replace the
    // folder.
    if (const QString folder = FolderNamed(typed, path); !folder.isEmpty()) {
      ShowMessage(this, folder + " is a folder.\nChoose a file name.");
      offered = folder + "/";  // the dialog opens in it
      continue;
    }
    if (DocumentHolding(path, saving)) {
      ShowMessage(this, name + " belongs to an open document.\nClose that document first, or choose another name.");
      continue;
    }
    // The question names the completed file. The dialog knows only what was typed, so its own
    // check could miss "feeder.kx" when "feeder" was entered.
    if (QFileInfo::exists(path) &&
        AskQuestion(this, name + " already exists.\nDo you want to replace it?", false) != Answer::kYes)
      continue;
    return path;
  }
}

// False means that nothing was saved, whether by cancelling or by failure; ConfirmClose passes
// this on, so the document stays open. A document that has a path is saved there without questions
// unless askName is set.
bool CMainFrame::SaveDocument(CNorvaleDoc& document, bool askName) {
  QString path = document.Path();
  if (askName || path.isEmpty()) {
    path = AskTargetFile(FileDialog::kSave, document.Path().isEmpty() ? document.Title() + ".kx" : document.Path(),
                         &document);
    if (path.isEmpty()) return false;
  }
  QString reason;
  if (!document.Save(path, reason)) {
    ShowMessage(this, reason.isEmpty() ? "Failed to save document." : reason);
    return false;
  }
  AddRecentFile(document.Path());
  return true;
}

void CMainFrame::DocumentViewClosed(CNorvaleDoc* document) {
  // Other views keep the document alive; erasing its entry destroys it, so the pointer must not be
  // used after this.
  if (document->Views().empty())
    std::erase_if(documents, [document](const std::unique_ptr<CNorvaleDoc>& d) { return d.get() == document; });
  // Queued, because the child window is still being destroyed around this call; the refresh then
  // sees the window list without it.
  QMetaObject::invokeMethod(this, [this] { UpdateCommandStates(); }, Qt::QueuedConnection);
}

CNorvaleView* CMainFrame::ActiveView() const { return area ? ViewOf(area->activeSubWindow()) : nullptr; }

std::vector<CNorvaleDoc*> CMainFrame::Documents() const {
  std::vector<CNorvaleDoc*> list;
  for (const auto& d : documents) list.push_back(d.get());
  return list;
}

void CMainFrame::ExportActiveView() {
  CNorvaleView* view = ActiveView();
  if (!view) return;
  const QString path = AskTargetFile(FileDialog::kExport, QString(), nullptr);
  if (!path.isEmpty()) view->ExportTo(path);
}

// True means that closing may go on. No leaves the document marked as modified, so a later call
// would ask again unless the caller prevents it.
bool CMainFrame::ConfirmClose(CNorvaleDoc& document) {
  if (!document.IsModified()) return true;
  const Answer answer = AskQuestion(this, "Save changes to " + document.Title() + "?", true);
  if (answer == Answer::kCancel) return false;
  if (answer == Answer::kNo) return true;
  return SaveDocument(document, false);
}

bool CMainFrame::ConfirmCloseAll() {
  // Every modified document gets its question before any window closes; the first Cancel or failed
  // save ends the round.
  std::vector<CNorvaleDoc*> modified;
  for (const auto& d : documents)
    if (d->IsModified()) modified.push_back(d.get());
  for (CNorvaleDoc* d : modified)
    if (!ConfirmClose(*d)) return false;
  return true;
}

// Closing the last view of a modified document asks to save it (unless
// Exit has asked already).
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // The filter sits on the frame's native window until its first exposure and then removes itself,
  // so the tool windows are set up once. The queued call lets the event finish first.
  if (event->type() == QEvent::Expose && watched == windowHandle() && windowHandle()->isExposed()) {
    windowHandle()->removeEventFilter(this);
    QMetaObject::invokeMethod(this, [this] { OnFirstExposed(); }, Qt::QueuedConnection);
  }
  if (event->type() == QEvent::Close) {
    if (CNorvaleView* view = ViewOf(qobject_cast<QMdiSubWindow*>(watched))) {
      CNorvaleDoc& document = view->Document();
      // With further views open the document survives this close, so only its last view leads to
      // the question.
      if (document.Views().size() == 1) {
        if (!closingAll && !ConfirmClose(document)) {
          event->ignore();
          // Returning true keeps the event from the child window, which therefore stays open.
          return true;
        }
        document.BeginClose();
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// A window shown now would be mapped before the frame, and a window manager
// would stack the frame over it: the first showing waits for the frame's
// first exposure.
void CMainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Later showings, such as after minimising, must not bring back a palette the user has closed.
  if (paletteShown) return;
  paletteShown = true;
  if (QWindow* window = windowHandle()) window->installEventFilter(this);
}

void CMainFrame::OnFirstExposed() {
  // ---- the outer rectangle on the screen, title bar included ----
  // (only while the frame has the size it was made with)
  QScreen* shownOn = screen();
  if (shownOn && size() == screenSize) {
    const QRect target = shownOn->geometry();
    // resize() takes the size without title bar and borders, so they are subtracted: on a
    // 1920x1080 screen with margins of 2x30 the frame gets 1918x1050.
    const QSize frameMargins = frameGeometry().size() - geometry().size();
    move(target.topLeft());
    resize(target.size() - frameMargins);
  }
  // ---- the tool windows over the frame ----
  paletteBar->show();
  paletteBar->raise();
  CSplashWindow::Display(this);
  // The palette is visible only now, so its tick in the View menu needs this refresh.
  UpdateCommandStates();
}

// Exit asks about every modified document first and closes nothing unless
// every answer allows it.
void CMainFrame::closeEvent(QCloseEvent* event) {
  if (!ConfirmCloseAll()) {
    event->ignore();
    return;
  }
  // Documents answered with No are still marked as modified; the flag keeps eventFilter from
  // asking about them a second time.
  closingAll = true;
  area->closeAllSubWindows();
  closingAll = false;
  // A child that refused to close keeps the frame open as well.
  if (!area->subWindowList().isEmpty()) {
    event->ignore();
    return;
  }
  paletteBar->close();
  event->accept();
}

// Save and export dialogs leave the question about an existing file to
// AskTargetFile, which asks about the completed name.
QString CMainFrame::AskFileName(FileDialog dialog, const QString& suggested) {
  // The provider's first argument is true for save and export and false for open.
  if (FileNameProvider()) return FileNameProvider()(dialog != FileDialog::kOpen, suggested);
  switch (dialog) {
    case FileDialog::kOpen: return QFileDialog::getOpenFileName(this, "Open", QString(), "KX Files (*.kx)");
    case FileDialog::kSave:
      return QFileDialog::getSaveFileName(this, "Save As", suggested, "KX Files (*.kx)", nullptr,
                                          QFileDialog::DontConfirmOverwrite);
    case FileDialog::kExport:
      return QFileDialog::getSaveFileName(this, "Export To EMF", suggested, "Enhanced MetaFiles (*.EMF)", nullptr,
                                          QFileDialog::DontConfirmOverwrite);
  }
  return {};
}

// ---------------------------------------------------------------- recent files

void CMainFrame::LoadRecentFiles() {
  QSettings settings;
  recentFiles.clear();
  for (int i = 1; i <= kRecentCount; ++i) {
    // Empty entries are skipped, so a gap in the stored list closes up.
    const QString f = settings.value(QString("Recent File List/File%1").arg(i)).toString();
    if (!f.isEmpty()) recentFiles << f;
  }
}

void CMainFrame::AddRecentFile(const QString& path) {
  // A file already listed moves to the front instead of appearing twice: adding C to A, B, C gives
  // C, A, B.
  recentFiles.removeAll(path);
  recentFiles.prepend(path);
  while (recentFiles.size() > kRecentCount) recentFiles.removeLast();
  QSettings settings;
  // All five keys are written, the unused ones as empty strings, so that no entry of a longer list
  // stays behind.
  for (int i = 1; i <= kRecentCount; ++i)
    settings.setValue(QString("Recent File List/File%1").arg(i), i <= recentFiles.size() ? recentFiles[i - 1] : QString());
  menuResource = 0;  // rebuild the file menu
  UpdateCommandStates();
}

// ---------------------------------------------------------------- commands

void CMainFrame::OnCommand(int command) {
  // Null when no child is active; the commands that need a view then do nothing.
  CNorvaleView* view = ActiveView();
  switch (command) {
    case kCmdFileNew: NewDocument(); break;
    case kCmdFileOpen: {
      const QString path = AskFileName(FileDialog::kOpen, QString());
      if (!path.isEmpty()) OpenDocument(path);
      break;
    }
    case kCmdFileClose:
      if (view) {
        CNorvaleDoc& document = view->Document();
        if (!ConfirmClose(document)) break;
        // The question has been answered, so the mark is cleared; otherwise the event filter would
        // ask again at the last window.
        document.SetModifiedFlag(false);
        // Close acts on the whole document, not just the active window. subWindowList() returns a
        // copy, and closed windows are deleted later from the event loop, so both the list and the
        // document last through the loop.
        for (QMdiSubWindow* w : area->subWindowList())
          if (ViewOf(w) && &ViewOf(w)->Document() == &document) w->close();
      }
      break;
    case kCmdFileSave: if (view) SaveDocument(view->Document(), false); break;
    case kCmdFileSaveAs: if (view) SaveDocument(view->Document(), true); break;
    case kCmdExport: ExportActiveView(); break;
    case kCmdFilePrintSetup: {
      QPrinter printer;
      QPageSetupDialog(&printer, this).exec();
      break;
    }
    // Leads to closeEvent, which can still refuse.
    case kCmdAppExit: close(); break;
    case kCmdAppAbout: CAboutBox(this).exec(); break;
    case kCmdViewToolbar: toolBar->setVisible(!toolBar->isVisible()); break;
    case kCmdViewStatusBar: statusBar()->setVisible(!statusBar()->isVisible()); break;
    case kCmdTogglePalette: paletteBar->setVisible(!paletteBar->isVisible()); break;
    case kCmdWindowNew: if (view) NewWindow(view->Document()); break;
    case kCmdWindowCascade: area->cascadeSubWindows(); break;
    case kCmdWindowTile: area->tileSubWindows(); break;
    case kCmdWindowArrange: ArrangeIcons(); break;
    case kCmdNextPane: area->activateNextSubWindow(); break;
    case kCmdPrevPane: area->activatePreviousSubWindow(); break;
    default:
      // The remaining commands, those of the palette among them, belong to the view.
      if (view) view->OnCommand(command);
      break;
  }
  // Refreshes after every command, whatever its outcome. A checkable action toggles its own tick
  // when triggered, and this sets it to what is really shown.
  UpdateCommandStates();
}

}  // namespace norvale
