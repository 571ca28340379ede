// What the desktop expects of a multiple-document program, through real
// events and the menus' contents: the status bar's idle prompt, the Window
// menu's list, numbered view titles, "Untitled" numbers, the palette without
// a document, the toolbar's icons, refusals that say what is wrong, and a
// damaged document's message shown once.
#include <gtest/gtest.h>

#include <QAction>
#include <QEnterEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include "bridge_support.h"
#include "commands.h"
#include "lock_keys.h"
#include "main_frame.h"
#include "model/document_file.h"
#include "norvale_document.h"
#include "shell_main.h"
#include "splash_window.h"
#include "tool_palette.h"

// Readable failure output.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace norvale {
namespace {

// Lets closed windows go (their deletion takes more than one pass).
void Settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

using testing::Click;
using testing::DrawTwoBus;
using testing::Messages;
using testing::Mouse;

// PaletteToolsWaitForADocument adds up the enabled buttons over this list and expects the literal
// 6, so a command added or removed here changes that number too.
constexpr int kPaletteCommands[] = {kCmdToolSelection, kCmdToolBus, kCmdToolLine,
                                    kCmdToolGenerator, kCmdToolLoad, kCmdToolShunt};

// Adds look-ups by menu title, window number and command to the frame that FrameTest provides. The
// helpers return what the menus, title bars and tool bar hold at the moment of the call and keep
// no state of their own.
class DesktopTest : public testing::FrameTest {
 protected:
  // The title must match with its mnemonic, as in "&Window". The result is null when no menu has
  // that title; WindowEntries() checks for this, the other callers use the menu at once.
  QMenu* Menu(const QString& title) const {
    for (QAction* a : frame->menuBar()->actions())
      if (a->text() == title) return a->menu();
    return nullptr;
  }
  // The Window menu's window entries as "text" with "[x]" for the checked one.
  std::vector<QString> WindowEntries() const {
    QMenu* menu = Menu("&Window");
    if (!menu) return {};
    // QMenu sends this signal just before it opens. Sending it by hand lets a list that is filled
    // on demand catch up without the menu being put on the screen.
    emit menu->aboutToShow();
    std::vector<QString> entries;
    bool listed = false;
    for (QAction* a : menu->actions()) {
      // Entries count from the first separator on, so the fixed commands above it are left out. A
      // further separator only sets the flag again and is not listed itself.
      if (a->isSeparator()) listed = true;
      else if (listed) entries.push_back(a->text() + (a->isChecked() ? " [x]" : ""));
    }
    return entries;
  }
  // Finds an entry by its prefix: 2 matches "&2 Untitled1:2". The blank after the number keeps 1
  // from matching "&10 ". This does not send aboutToShow, so it sees the menu as it stands; the
  // test calls WindowEntries() first.
  QAction* WindowEntry(int n) const {
    for (QAction* a : Menu("&Window")->actions())
      if (a->text().startsWith(QString("&%1 ").arg(n))) return a;
    return nullptr;
  }
  // subWindowList() goes by creation order unless told otherwise, so the titles come in the order
  // of opening whichever window is active.
  std::vector<QString> ChildTitles() const {
    std::vector<QString> titles;
    for (QMdiSubWindow* w : frame->Area()->subWindowList()) titles.push_back(w->windowTitle());
    return titles;
  }
  // Gives the button the tool bar made for the command's action, or null when the action is not on
  // the bar or its widget is not a QToolButton.
  QToolButton* ToolbarButton(int command) const {
    return qobject_cast<QToolButton*>(frame->StandardBar()->widgetForAction(frame->Action(command)));
  }
};

// Sends the enter or leave event straight to the widget, so the outcome does not hang on where the
// real pointer is.
void Hover(QWidget* widget, bool enter) {
  if (enter) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(widget->mapToGlobal(QPoint(2, 2))));
    QApplication::sendEvent(widget, &event);
  } else {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
  }
}

TEST_F(DesktopTest, StatusBarReturnsToReadyAfterEveryPrompt) {
  frame->NewDocument();
  EXPECT_EQ(frame->statusBar()->currentMessage(), "Ready");
  struct Case {
    const char* what;
    QWidget* widget;
    QString prompt;
  };
  const Case cases[] = {
      {"toolbar button", ToolbarButton(kCmdSolve), "Solve"},
      {"palette button", frame->Palette()->Button(kCmdToolBus), "Buss"},
  };
  for (const Case& c : cases) {
    // Each case enters and leaves again, so the next one starts from "Ready" and a prompt left
    // behind shows up in the case that caused it.
    Hover(c.widget, true);
    EXPECT_EQ(frame->statusBar()->currentMessage(), c.prompt) << c.what;
    Hover(c.widget, false);
    EXPECT_EQ(frame->statusBar()->currentMessage(), "Ready") << c.what;
  }
  // A menu item's prompt while the menu is open, then the menu closes.
  QMenu* file = Menu("&File");
  // popup() returns at once, unlike exec(), so the test can go on sending events while the menu is
  // open.
  file->popup(QPoint(0, 0));
  QApplication::processEvents();
  QAction* exportItem = frame->Action(kCmdExport);
  // A pointer move in the view comes first. Whatever it does to the status bar, the menu item's
  // prompt must be the one shown after the next move.
  Mouse(*frame->ActiveView(), QEvent::MouseMove, {0, 0}, Qt::NoButton, Qt::NoButton);
  // The move aims at the centre of the item's own rectangle, in the menu's coordinates and in the
  // screen's. QMenu makes the item under the pointer its active one, which is what brings up the
  // prompt.
  QMouseEvent move(QEvent::MouseMove, QPointF(file->actionGeometry(exportItem).center()),
                   QPointF(file->mapToGlobal(file->actionGeometry(exportItem).center())), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(file, &move);
  EXPECT_EQ(frame->statusBar()->currentMessage(), "Export To EMF");
  file->close();
  QApplication::processEvents();
  EXPECT_EQ(frame->statusBar()->currentMessage(), "Ready");
}

TEST_F(DesktopTest, WindowMenuListsTheWindowsAndViewsAreNumbered) {
  CNorvaleDoc* first = frame->NewDocument();
  const QString a = first->Title();
  CNorvaleView* second = frame->NewWindow(*first);
  CNorvaleDoc* other = frame->NewDocument();
  const QString b = other->Title();
  // Numbers go only to a document with more than one view: the first has ":1" and ":2", the second
  // document keeps its bare title.
  EXPECT_EQ(ChildTitles(), (std::vector<QString>{a + ":1", a + ":2", b}));
  // The window opened last is the active one, so it alone carries the check mark.
  EXPECT_EQ(WindowEntries(), (std::vector<QString>{"&1 " + a + ":1", "&2 " + a + ":2", "&3 " + b + " [x]"}));
  EXPECT_EQ(frame->windowTitle(), "Norvale - " + b);

  // Choosing an entry activates its window, also past a maximised child.
  frame->Area()->activeSubWindow()->showMaximized();
  QApplication::processEvents();
  EXPECT_EQ(frame->windowTitle(), "Norvale - [" + b + "]");
  // Entry 2 is the first document's second view. The brackets expected in the frame's title
  // afterwards show that the newly active window is maximised as the former one was.
  WindowEntry(2)->trigger();
  QApplication::processEvents();
  EXPECT_EQ(frame->ActiveView(), second);
  EXPECT_EQ(WindowEntries(), (std::vector<QString>{"&1 " + a + ":1", "&2 " + a + ":2 [x]", "&3 " + b}));
  EXPECT_EQ(frame->windowTitle(), "Norvale - [" + a + ":2]");

  // A modified document shows it in every view; one view left drops the number.
  first->SetModifiedFlag(true);
  EXPECT_EQ(ChildTitles(), (std::vector<QString>{a + ":1*", a + ":2*", b}));
  first->SetModifiedFlag(false);
  frame->Area()->activeSubWindow()->showNormal();
  QApplication::processEvents();
  EXPECT_EQ(frame->windowTitle(), "Norvale - " + a + ":2");
  // The active window is the ":2" view, so closing it leaves ":1" as the document's single view,
  // whose title must go back to the bare name.
  frame->Area()->activeSubWindow()->close();
  Settle();
  EXPECT_EQ(ChildTitles(), (std::vector<QString>{a, b}));
  EXPECT_EQ(WindowEntries().size(), 2u);
}

// New child windows lie wholly inside the workspace, each one title bar
// below and right of the last, back at the top left when the next would
// reach past the workspace; on a small screen they are made smaller.
TEST_F(DesktopTest, NewChildWindowsLieInsideTheWorkspace) {
  // Child windows are children of the area's viewport, so their geometry is already in its
  // coordinates and the two rectangles compare directly.
  const auto inside = [&](QMdiSubWindow* w) {
    return frame->Area()->viewport()->rect().contains(w->geometry());
  };
  for (const QSize screen : {QSize(1280, 800), QSize(1024, 600), QSize(640, 400)}) {
    frame->resize(screen);
    Settle();
    const std::string what = std::to_string(screen.width()) + "x" + std::to_string(screen.height());
    std::vector<QMdiSubWindow*> opened;
    int wraps = 0;
    // Twelve windows must be enough to run out of room at each of the three sizes, since at least
    // one return to the top left is demanded below.
    for (int i = 0; i < 12; ++i) {
      frame->NewDocument();
      Settle();
      QMdiSubWindow* w = frame->Area()->activeSubWindow();
      EXPECT_TRUE(inside(w)) << what << ": window " << i;
      // Each window is compared with the one opened before it. Position (0, 0) counts as a return;
      // otherwise the step must be equal in both directions and from 1 to 39 pixels. From (30, 30)
      // to (60, 60) passes with 30, from (30, 30) to (60, 50) fails.
      if (!opened.empty()) {
        const QPoint step = w->pos() - opened.back()->pos();
        if (w->pos() == QPoint(0, 0)) ++wraps;
        else EXPECT_TRUE(step.x() == step.y() && step.x() > 0 && step.x() < 40) << what << ": window " << i;
      }
      opened.push_back(w);
    }
    EXPECT_GT(wraps, 0) << what;
    EXPECT_EQ(opened.front()->pos(), QPoint(0, 0)) << what;
    // A second look at all of them catches a window that was moved or resized while later ones
    // were opened.
    for (QMdiSubWindow* w : opened) EXPECT_TRUE(inside(w)) << what << ": after all were opened";
    // The next size needs an empty workspace, because its first window is again expected at (0,
    // 0).
    frame->Area()->closeAllSubWindows();
    Settle();
  }
  // Opened before the frame is on screen (the document of the command line).
  CSplashWindow::SetEnabled(false);
  CMainFrame fresh;
  // The document is made before show(), when the workspace does not have its final size yet. The
  // geometry is judged only after the frame is exposed and its events are handled.
  fresh.NewDocument();
  fresh.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
  Settle();
  ASSERT_EQ(fresh.Area()->subWindowList().size(), 1);
  EXPECT_TRUE(fresh.Area()->viewport()->rect().contains(fresh.Area()->subWindowList().front()->geometry()));
}

// Ctrl+F4 and Ctrl+W close the active child window (asking about a
// modified document as its close button does); the others stay.
TEST_F(DesktopTest, CtrlF4AndCtrlWCloseTheActiveChildWindow) {
  for (const QKeyCombination key : {Qt::CTRL | Qt::Key_F4, Qt::CTRL | Qt::Key_W}) {
    const std::string what = QKeySequence(key).toString().toStdString();
    CNorvaleDoc* kept = frame->NewDocument();
    CNorvaleDoc* closed = frame->NewDocument();
    closed->SetModifiedFlag(true);
    // Shortcuts of a window answer only while it is the active one, so the frame is activated
    // before any key is sent.
    frame->activateWindow();
    QApplication::setActiveWindow(frame.get());
    ASSERT_EQ(&frame->ActiveView()->Document(), closed) << what;
    testing::Questions().clear();
    // The first press is answered with Cancel: the question must name the modified document, and
    // both documents must remain.
    testing::Answers().assign({Answer::kCancel});
    QTest::keyClick(frame->ActiveView(), key.key(), key.keyboardModifiers());
    Settle();
    EXPECT_EQ(testing::Questions(), std::vector<QString>{"Save changes to " + closed->Title() + "?"}) << what;
    EXPECT_EQ(frame->Documents().size(), 2u) << what << ": Cancel keeps the window";
    // The same key again, now answered with No, closes the modified document without saving and
    // leaves the other one.
    testing::Answers().assign({Answer::kNo});
    QTest::keyClick(frame->ActiveView(), key.key(), key.keyboardModifiers());
    Settle();
    EXPECT_EQ(frame->Documents(), std::vector<CNorvaleDoc*>{kept}) << what;
    EXPECT_EQ(frame->Area()->subWindowList().size(), 1) << what;
    // The remaining document is unmodified and closes without a question. The second key then
    // starts empty, which the count of two documents relies on.
    frame->Area()->closeAllSubWindows();
    Settle();
  }
}

// Window > Arrange Icons lines the minimised windows up along the bottom of
// the workspace, in the order they were opened, leaving the others alone.
TEST_F(DesktopTest, ArrangeIconsLinesUpOnlyTheMinimisedWindows) {
  frame->resize(1024, 600);
  Settle();
  std::vector<QMdiSubWindow*> windows;
  for (int i = 0; i < 5; ++i) {
    frame->NewDocument();
    windows.push_back(frame->Area()->activeSubWindow());
  }
  // Windows 0, 2 and 3 become icons, in opening order; 1 and 4 stay normal, so a normal window
  // lies between icons in the order of opening.
  const std::vector<QMdiSubWindow*> icons{windows[0], windows[2], windows[3]};
  for (QMdiSubWindow* w : icons) w->showMinimized();
  Settle();
  windows[1]->setGeometry(200, 40, 300, 200);
  windows[4]->setGeometry(50, 90, 400, 250);
  // The icons are scattered first, so they cannot pass by lying where minimising happened to put
  // them.
  icons[0]->move(500, 10);
  icons[1]->move(30, 200);
  icons[2]->move(260, 330);
  frame->Action(kCmdWindowArrange)->trigger();
  Settle();
  EXPECT_EQ(windows[1]->geometry(), QRect(200, 40, 300, 200));
  EXPECT_EQ(windows[4]->geometry(), QRect(50, 90, 400, 250));
  EXPECT_FALSE(windows[1]->isMinimized());
  const int bottom = frame->Area()->viewport()->height();
  int x = 0;
  // The icons must stand edge to edge from the left: each x is the sum of the widths before it.
  // Three icons 160 wide would lie at 0, 160 and 320.
  for (QMdiSubWindow* w : icons) {
    EXPECT_TRUE(w->isMinimized());
    // QRect::bottom() is the last row inside the rectangle, y + height - 1, so one is added to get
    // the edge that meets the workspace's height.
    EXPECT_EQ(w->geometry().bottom() + 1, bottom);
    EXPECT_EQ(w->x(), x);
    x += w->width();
  }
}

// The status bar's CAP, NUM and SCRL panes light while their lock key is on.
TEST_F(DesktopTest, LockPanesLightWithTheirKeys) {
  // The panes are found by object name, and a lit pane is an enabled label.
  const auto lit = [&] {
    std::vector<bool> panes;
    for (const char* name : {"CAP", "NUM", "SCRL"}) panes.push_back(frame->statusBar()->findChild<QLabel*>(name)->isEnabled());
    return panes;
  };
  // Each state differs from the one before it, so panes that stay as they were cannot satisfy the
  // next wait.
  const LockKeys states[] = {{true, false, false}, {true, true, false}, {false, false, true}, {false, false, false}};
  for (const LockKeys& keys : states) {
    SetLockKeyReader([keys] { return keys; });
    const std::vector<bool> wanted{keys.caps, keys.num, keys.scroll};
    // The panes may follow the keys with a delay, so the check waits up to two seconds for a match
    // and goes on as soon as there is one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lit() == wanted; }, 2000))
        << "caps " << keys.caps << " num " << keys.num << " scroll " << keys.scroll;
  }
  // The reader was set through a free function and not on the frame, so it would outlast this test
  // if it were not taken out.
  SetLockKeyReader(nullptr);
}

TEST_F(DesktopTest, UntitledNumbersCountNewDocumentsOnly) {
  QTemporaryDir dir;
  // mid(8) cuts off the eight letters of "Untitled", so "Untitled4" gives 4. The number is read
  // and not assumed, as earlier documents may have used some up.
  const int before = frame->NewDocument()->Title().mid(8).toInt();
  QFile bad(dir.filePath("bad.kx"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a diagram");
  bad.close();
  EXPECT_FALSE(frame->OpenDocument(bad.fileName()));
  EXPECT_FALSE(frame->OpenDocument(dir.filePath("missing.kx")));
  ASSERT_TRUE(frame->OpenDocument(NORVALE_EXAMPLE));
  EXPECT_EQ(frame->ActiveView()->Document().Title(), "three-bus.kx");
  // Two refused files and one opened file lie between the two new documents and must use no
  // number: after "Untitled4" comes "Untitled5".
  EXPECT_EQ(frame->NewDocument()->Title(), QString("Untitled%1").arg(before + 1));
}

TEST_F(DesktopTest, PaletteToolsWaitForADocument) {
  // Each enabled button adds one, so the result runs from 0 to 6.
  const auto enabledTools = [&] {
    int n = 0;
    for (int command : kPaletteCommands) n += frame->Palette()->Button(command)->isEnabled();
    return n;
  };
  EXPECT_EQ(enabledTools(), 0);
  // No menu of the empty frame offers a tool.
  for (QAction* title : frame->menuBar()->actions())
    for (QAction* item : title->menu()->actions())
      for (int command : kPaletteCommands) EXPECT_NE(item->data().toInt(), command) << item->text().toStdString();
  frame->NewDocument();
  EXPECT_EQ(enabledTools(), 6);
  frame->Palette()->Button(kCmdToolBus)->click();
  EXPECT_EQ(frame->ActiveView()->ToolCommand(), static_cast<unsigned>(kCmdToolBus));
  frame->OnCommand(kCmdFileClose);
  QApplication::processEvents();
  ASSERT_TRUE(frame->Documents().empty());
  EXPECT_EQ(enabledTools(), 0);
  // The bus tool was chosen when the document closed, so its button must come out as well as be
  // disabled.
  EXPECT_FALSE(frame->Palette()->Button(kCmdToolBus)->isChecked());
}

TEST_F(DesktopTest, ToolbarDrawsCutCopyPasteAsDisabledIcons) {
  frame->NewDocument();
  // The New button's size serves as the measure; a button that fell back to showing its text would
  // come out wider.
  const QSize iconButton = ToolbarButton(kCmdFileNew)->sizeHint();
  for (int command : {kCmdEditCut, kCmdEditCopy, kCmdEditPaste}) {
    QToolButton* button = ToolbarButton(command);
    ASSERT_NE(button, nullptr) << command;
    EXPECT_FALSE(button->isEnabled()) << command;
    EXPECT_FALSE(button->icon().isNull()) << command;
    EXPECT_EQ(button->sizeHint(), iconButton) << command << ": a button as wide as the others";
    // The disabled icon shows a drawing.
    const QImage image = button->icon().pixmap(16, 16, QIcon::Disabled).toImage();
    // Counts the pixels that are not fully transparent among the 256 of the icon. isNull() alone
    // would let a blank pixmap through.
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(drawn, 10) << command;
  }
}

// Looks an element up by name in the list of its type and gives null when there is none. The whole
// list is visited, so of two equal names the later one is returned. The cast is unchecked: Element
// must fit the type, as NVElementBus does kTypeBus. The model keeps ownership.
template <class Element>
Element* FirstOf(PowerSystem& model, int type, const std::string& name) {
  Element* found = nullptr;
  model.GetElementList(type)->ForEach([&](std::uint16_t, const std::unique_ptr<NVElement>& e) {
    if (e->GetName() == name) found = static_cast<Element*>(e.get());
  });
  return found;
}

TEST_F(DesktopTest, RefusedCardsSayWhatIsWrongOnce) {
  struct Case {
    const char* what;
    std::function<void(NVElementLine&, NVElementLoad&)> arrange;
    QString message;
    // The name of the element that must be current and selected after the refusal.
    const char* selected;
  };
  const Case cases[] = {
      {"transformer with turns ratio 0",
       [](NVElementLine& line, NVElementLoad&) {
         line.Data()[line_data::branchType] = 1;
         line.Data()[line_data::turnsRatio] = 0;
       },
       "The turns ratio of the selected transformer is 0!\nEnter its turns ratio in the line's properties.", "Line1"},
      {"load too wide for the case file",
       [](NVElementLine&, NVElementLoad& load) { load.Data()[load_data::pLoad] = 1e12; },
       "A value of the selected bus does not fit the case file!", "Bus2"},
  };
  for (const Case& c : cases) {
    frame->NewDocument();
    DrawTwoBus(*frame);
    PowerSystem& model = frame->ActiveView()->Document().Model();
    model.BindSolverLibrary(SOLVRA_LIBRARY);
    // Bus1 becomes the swing bus, type 3 in the bus dialog's list, and the line gets a reactance
    // below. What arrange() changes afterwards is then what the solve is to stumble over.
    FirstOf<NVElementBus>(model, kTypeBus, "Bus1")->Data()[bus_data::busType] = 3;
    auto* line = FirstOf<NVElementLine>(model, kTypeLine, "Line1");
    line->Data()[line_data::reactance] = 0.1;
    c.arrange(*line, *FirstOf<NVElementLoad>(model, kTypeLoad, "Load1"));
    Messages().clear();
    ToolbarButton(kCmdSolve)->click();
    // Comparing with a list of one checks the text and that it came just once.
    EXPECT_EQ(Messages(), std::vector<QString>{c.message}) << c.what;
    ASSERT_NE(model.GetCurrent(), nullptr) << c.what;
    // The load's oversized value is reported at its bus, so Bus2 is selected and not Load1, in
    // keeping with the message.
    EXPECT_EQ(model.GetCurrent()->GetName(), c.selected) << c.what;
    EXPECT_TRUE(model.GetCurrent()->IsSelected()) << c.what;
  }
}

// A saved two-bus diagram whose second bus still lists the line although
// the line's end no longer names it.
QString DamagedDocument(CMainFrame& frame, const QTemporaryDir& dir) {
  CNorvaleDoc* doc = frame.NewDocument();
  DrawTwoBus(frame);
  PowerSystem& model = doc->Model();
  // Only the line's side of the link is removed. The bus keeps its entry, and this mismatch is
  // what gets saved.
  FirstOf<NVElementLine>(model, kTypeLine, "Line1")->ForgetId(FirstOf<NVElementBus>(model, kTypeBus, "Bus2")->GetNumber());
  const QString path = dir.filePath("damaged.kx");
  std::string reason;
  EXPECT_TRUE(SaveDocumentFile(path.toStdString(), model, reason)) << reason;
  // An unmodified document closes without asking, so the helper needs no answer prepared.
  doc->SetModifiedFlag(false);
  frame.OnCommand(kCmdFileClose);
  QApplication::processEvents();
  return path;
}

TEST_F(DesktopTest, DamagedDocumentIsReportedOnceAndCloseStillCloses) {
  QTemporaryDir dir;
  const QString path = DamagedDocument(*frame, dir);
  const std::vector<QString> once{"NVElement::GetConnectionPoint, .. nesto ne valja!"};

  // Paints and pointer moves come and go; the message comes once.
  Messages().clear();
  ASSERT_TRUE(frame->OpenDocument(path));
  // Three rounds of painting and pointer moves, from (400, 300) to (402, 300), give the damaged
  // link repeated chances to be reported again.
  for (int i = 0; i < 3; ++i) {
    frame->ActiveView()->viewport()->repaint();
    QApplication::processEvents();
    Mouse(*frame->ActiveView(), QEvent::MouseMove, {400 + i, 300}, Qt::NoButton, Qt::NoButton);
  }
  EXPECT_EQ(Messages(), once);
  frame->Action(kCmdFileClose)->trigger();
  Settle();
  EXPECT_TRUE(frame->Documents().empty());

  // A close given before the message could show is carried out; the message
  // goes with the document.
  Messages().clear();
  ASSERT_TRUE(frame->OpenDocument(path));
  // No events are processed between this repaint and the close. Doing so would let the message
  // show first and turn this into the case above.
  frame->ActiveView()->viewport()->repaint();
  frame->Action(kCmdFileClose)->trigger();
  Settle();
  EXPECT_TRUE(frame->Documents().empty());
  EXPECT_TRUE(Messages().empty());

  // Each document is told once.
  ASSERT_TRUE(frame->OpenDocument(path));
  // The same file opened again is a new document with a report of its own. The message list was
  // found empty just above, so the one entry expected belongs to this opening.
  frame->ActiveView()->viewport()->repaint();
  QApplication::processEvents();
  EXPECT_EQ(Messages(), once);
}

}  // namespace
}  // namespace norvale
