// The application shell through real events: palette, menus, placing and
// dragging elements, the context menu, recent files and document files.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QDockWidget>
#include <QToolBar>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <map>
#include <QToolButton>

#include "about_box.h"
#include "commands.h"
#include "main_frame.h"
#include "model/element_bus.h"
#include "model/element_line.h"
#include "norvale_app.h"
#include "norvale_document.h"
#include "shell_main.h"
#include "splash_window.h"
#include "tool_palette.h"

namespace norvale {
namespace {

using testing::Answers;
using testing::Click;
using testing::DrawTwoBus;
using testing::Messages;
using testing::Mouse;
using testing::Questions;

// Each test runs on the fresh, shown frame that FrameTest builds, with the recorded messages,
// questions and answers emptied first.
class ShellTest : public testing::FrameTest {
 protected:
  // Dereferences the active view without a check, so a test must create or open a document before
  // it calls this or Model().
  CNorvaleView& View() { return *frame->ActiveView(); }
  PowerSystem& Model() { return View().Document().Model(); }
  // Reads the menu bar at the moment of the call, left to right and with the & marks, so a test
  // calls it again after each change of documents.
  std::vector<QString> MenuTitles() const {
    std::vector<QString> titles;
    for (QAction* a : frame->menuBar()->actions()) titles.push_back(a->text());
    return titles;
  }
};

TEST_F(ShellTest, PaletteFloatsInThreeRowsOfTwoAndNeverDocks) {
  CToolPaletteBar* palette = frame->Palette();
  EXPECT_EQ(palette->windowTitle(), "Tools");
  EXPECT_TRUE(palette->isWindow());
  EXPECT_TRUE(palette->windowFlags() & Qt::Tool);
  EXPECT_EQ(frame->findChildren<QDockWidget*>().size(), 0);
  // One pair of commands per row, left button first. Within a pair the y must agree and the x must
  // grow; the first two rows are also compared for their order from top to bottom.
  const int rows[][2] = {{kCmdToolSelection, kCmdToolBus}, {kCmdToolLine, kCmdToolGenerator},
                         {kCmdToolLoad, kCmdToolShunt}};
  for (const auto& row : rows) {
    QToolButton* left = palette->Button(row[0]);
    QToolButton* right = palette->Button(row[1]);
    EXPECT_EQ(left->y(), right->y());
    EXPECT_LT(left->x(), right->x());
  }
  EXPECT_LT(palette->Button(kCmdToolSelection)->y(), palette->Button(kCmdToolLine)->y());
  EXPECT_EQ(palette->Button(kCmdToolBus)->toolTip(), "Buss");
  EXPECT_EQ(frame->StandardBar()->windowTitle(), "Standard");
  // View > Tools Palette hides and shows it.
  frame->NewDocument();
  // Sent as a command, not through the action, so the tick checked below has to follow the
  // palette's real visibility.
  frame->OnCommand(kCmdTogglePalette);
  EXPECT_FALSE(palette->isVisible());
  EXPECT_FALSE(frame->Action(kCmdTogglePalette)->isChecked());
  frame->OnCommand(kCmdTogglePalette);
  EXPECT_TRUE(palette->isVisible());
  EXPECT_TRUE(frame->Action(kCmdTogglePalette)->isChecked());
  // Closed with its own close button, it is no longer ticked.
  palette->close();
  EXPECT_FALSE(palette->isVisible());
  EXPECT_FALSE(frame->Action(kCmdTogglePalette)->isChecked());
  // The command goes by whether the palette is visible: after a close by hand one toggle must
  // bring it back, not two.
  frame->OnCommand(kCmdTogglePalette);
  EXPECT_TRUE(palette->isVisible());
  EXPECT_TRUE(frame->Action(kCmdTogglePalette)->isChecked());
}

TEST_F(ShellTest, MenusSwitchWithDocuments) {
  const std::vector<QString> without{"&File", "&View", "&Help"};
  const std::vector<QString> with{"&File", "&Edit", "&View", "&Window", "&Help"};
  EXPECT_EQ(frame->MenuResource(), 128);
  EXPECT_EQ(MenuTitles(), without);
  // The standard toolbar's buttons (0: a separator) and the Solve button's texts.
  std::vector<int> buttons;
  // Turning each button into its command number, and each separator into 0, lets one comparison
  // check order, grouping and completeness together.
  for (QAction* a : frame->StandardBar()->actions()) buttons.push_back(a->isSeparator() ? 0 : a->data().toInt());
  EXPECT_EQ(buttons, (std::vector<int>{kCmdFileNew, kCmdFileOpen, kCmdFileSave, 0, kCmdEditCut, kCmdEditCopy,
                                       kCmdEditPaste, 0, kCmdFilePrint, 0, kCmdSolve, 0, kCmdAppAbout}));
  EXPECT_EQ(frame->Action(kCmdSolve)->toolTip(), "Solve");
  EXPECT_EQ(frame->Action(kCmdSolve)->statusTip(), "Solve");
  EXPECT_EQ(frame->Action(kCmdExport)->statusTip(), "Export To EMF");
  CNorvaleDoc* doc = frame->NewDocument();
  EXPECT_EQ(frame->windowTitle(), "Norvale - " + doc->Title());
  EXPECT_EQ(frame->MenuResource(), 129);
  EXPECT_EQ(MenuTitles(), with);
  EXPECT_FALSE(frame->Action(kCmdEditCut)->isEnabled());
  // A second window on the same document adds a view, not a document. Closing both windows below
  // must therefore also empty the document list.
  frame->NewWindow(*doc);
  EXPECT_EQ(doc->Views().size(), 2u);
  frame->Area()->closeAllSubWindows();
  // Lets work that the closing has queued run before the menus and the document list are checked.
  QApplication::processEvents();
  EXPECT_EQ(frame->MenuResource(), 128);
  EXPECT_EQ(MenuTitles(), without);
  EXPECT_TRUE(frame->Documents().empty());
}

TEST_F(ShellTest, PlacingAttachingDraggingAndDeletingThroughTheMouse) {
  frame->NewDocument();
  DrawTwoBus(*frame);
  PowerSystem& model = Model();
  // Two buses, one line, one generator and one load.
  EXPECT_EQ(model.ElementTotal(), 5u);
  EXPECT_TRUE(View().Document().IsModified());
  EXPECT_EQ(View().ToolCommand(), static_cast<unsigned>(kCmdToolSelection));
  EXPECT_TRUE(frame->Palette()->Button(kCmdToolSelection)->isChecked());
  NVElement* line = nullptr;
  // Keeps the last element visited, which is the line itself because DrawTwoBus draws just one.
  model.GetElementList(kTypeLine)->ForEach([&](std::uint16_t, const std::unique_ptr<NVElement>& e) { line = e.get(); });
  ASSERT_NE(line, nullptr);
  // An end id of 0 means that the end is attached to nothing; the deletion at the end of this test
  // brings the second one back to 0.
  EXPECT_NE(line->GetEndIds().first, 0u);
  EXPECT_NE(line->GetEndIds().second, 0u);

  // A plain selection click does not modify; a drag with the left button does.
  View().Document().SetModifiedFlag(false);
  // The point lies on the second bus, which was placed at (300, 100). The modified flag was
  // cleared just before, so a selection that set it would show here.
  Click(View(), {300, 110});
  EXPECT_EQ(model.GetMode(), kModeSelected);
  EXPECT_FALSE(View().Document().IsModified());
  NVElement* bus2 = model.GetCurrent();
  ASSERT_EQ(bus2->GetType(), kTypeBus);
  // The drag goes 10 to the right and 20 down. The bar's left edge starts 2 left of the bus's x,
  // so it moves from 298 to 308. The attached line end keeps 20 to the left of the bus: 310 - 20 =
  // 290, and its y goes from 120 to 140.
  Mouse(View(), QEvent::MouseButtonPress, {300, 110}, Qt::LeftButton, Qt::LeftButton);
  Mouse(View(), QEvent::MouseMove, {310, 130}, Qt::NoButton, Qt::LeftButton);
  Mouse(View(), QEvent::MouseButtonRelease, {310, 130}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(bus2->GetBounds().left, 308);
  EXPECT_EQ(line->GetP2(), (Point{290, 140}));  // the line end followed
  EXPECT_TRUE(View().Document().IsModified());
  // With Shift held nothing moves; outside the viewport moves are dropped.
  Mouse(View(), QEvent::MouseButtonPress, {310, 130}, Qt::LeftButton, Qt::LeftButton);
  Mouse(View(), QEvent::MouseMove, {330, 130}, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  // Shift is not held here, so only the position, left of the viewport's edge, can keep the bus in
  // place. The release that follows is back at the press point and adds no movement of its own.
  Mouse(View(), QEvent::MouseMove, {-5, 130}, Qt::NoButton, Qt::LeftButton);
  Mouse(View(), QEvent::MouseButtonRelease, {310, 130}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(bus2->GetBounds().left, 308);

  // Delete (a held key counts once) deletes the selected bus.
  Click(View(), {310, 130});
  // The last argument marks the event as an auto-repeat. The event is a release, so the view must
  // look at that mark to ignore it, and the count stays at 5.
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(&View(), &repeat);
  EXPECT_EQ(model.ElementTotal(), 5u);
  QTest::keyClick(&View(), Qt::Key_Delete);
  // Only the bus goes. The load and the line that were attached to it stay in the model, so 5
  // becomes 4.
  EXPECT_EQ(model.ElementTotal(), 4u);
  EXPECT_EQ(line->GetEndIds().second, 0u);
}

TEST_F(ShellTest, DoubleClickGivesDownUpDoubleUp) {
  frame->NewDocument();
  frame->Palette()->Button(kCmdToolLine)->click();
  CNorvaleView& view = View();
  // Two single clicks give the line its first points, (400, 400) and (500, 400), before the double
  // click adds the end.
  Click(view, {400, 400});
  Click(view, {500, 400});
  // The double click ends the line at its point.
  Mouse(view, QEvent::MouseButtonPress, {600, 420}, Qt::LeftButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseButtonRelease, {600, 420}, Qt::LeftButton, Qt::NoButton);
  // Qt delivers the second press of a double click as this event type in place of a press, so the
  // view has to handle it as well as the ordinary press before it.
  Mouse(view, QEvent::MouseButtonDblClick, {600, 420}, Qt::LeftButton, Qt::LeftButton);
  Mouse(view, QEvent::MouseButtonRelease, {600, 420}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(Model().GetMode(), kModeIdle);
  auto* line = static_cast<NVElementLine*>(Model().GetCurrent() ? Model().GetCurrent() : nullptr);
  (void)line;
  NVElement* drawn = nullptr;
  Model().GetElementList(kTypeLine)->ForEach([&](std::uint16_t, const std::unique_ptr<NVElement>& e) { drawn = e.get(); });
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->GetP2(), (Point{600, 420}));
  // The right end point alone would not prove that the drawing ended; the polyline must be closed
  // to further points too.
  EXPECT_TRUE(static_cast<NVElementLine*>(drawn)->Polyline().IsFinished());
}

TEST_F(ShellTest, ContextMenuOffersTheElementCommands) {
  frame->NewDocument();
  DrawTwoBus(*frame);
  std::vector<QString> items;
  // The timer has to be armed before the right click. The menu runs its own event loop while the
  // release is being delivered, and the timer fires inside that loop, where the menu is the active
  // popup.
  QTimer::singleShot(0, [&] {
    QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // The texts are collected before Delete is triggered, so the list shows the menu as it was
    // offered.
    for (QAction* a : menu->actions()) items.push_back(a->text());
    for (QAction* a : menu->actions())
      if (a->text() == "&Delete") a->trigger();
    // Ends the menu's event loop; without it the release below would not return.
    menu->close();
  });
  Mouse(View(), QEvent::MouseButtonPress, {300, 110}, Qt::RightButton, Qt::RightButton);
  Mouse(View(), QEvent::MouseButtonRelease, {300, 110}, Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(items, (std::vector<QString>{"&Disconnect", "&Delete", "", "&Properties"}));
  // Choosing Delete from the menu removes the bus under the pointer, without a left click to
  // select it first.
  EXPECT_EQ(Model().ElementTotal(), 4u);
  // With Ctrl held, or over empty space, no menu comes.
  bool popped = false;
  // One timer serves both releases. Should a menu come up for either, it is noted and closed, so
  // the test fails instead of hanging.
  QTimer::singleShot(0, [&] {
    if (QWidget* w = QApplication::activePopupWidget()) popped = true, w->close();
  });
  Mouse(View(), QEvent::MouseButtonRelease, {100, 110}, Qt::RightButton, Qt::NoButton, Qt::ControlModifier);
  Mouse(View(), QEvent::MouseButtonRelease, {900, 900}, Qt::RightButton, Qt::NoButton);
  // With no menu loop to run it, the timer fires here at the latest, while the flag it refers to
  // still exists.
  QApplication::processEvents();
  EXPECT_FALSE(popped);
  // The right click over empty space also leaves nothing selected.
  EXPECT_EQ(Model().GetMode(), kModeNoneSelected);
}

TEST_F(ShellTest, SaveAndReopenGiveIdenticalBytesAndFillTheRecentList) {
  QTemporaryDir dir;
  QString answer;
  // Stands in for the file dialog. It refers to the local answer, so each assignment below sets
  // the name for the next command, and it has to be taken out again before the test returns.
  CMainFrame::SetFileNameProvider([&](bool, const QString&) { return answer; });
  frame->NewDocument();
  DrawTwoBus(*frame);
  // Typed without an extension; the file must appear as first.kx.
  answer = dir.filePath("first");
  frame->OnCommand(kCmdFileSave);
  const QString first = dir.filePath("first.kx");
  ASSERT_TRUE(QFile::exists(first));
  EXPECT_FALSE(View().Document().IsModified());
  frame->OnCommand(kCmdFileClose);
  QApplication::processEvents();
  EXPECT_TRUE(frame->Documents().empty());
  // Reading re-inserts the elements of one hash bucket in reverse, so the
  // bytes come back after a second round.
  ASSERT_TRUE(frame->OpenDocument(first));
  answer = dir.filePath("second.kx");
  frame->OnCommand(kCmdFileSaveAs);
  frame->OnCommand(kCmdFileClose);
  QApplication::processEvents();
  ASSERT_TRUE(frame->OpenDocument(answer));
  answer = dir.filePath("third.kx");
  frame->OnCommand(kCmdFileSaveAs);
  QFile a(first), b(answer);
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  // The first file is written from the drawn model, the second after one reading and the third
  // after two. Two readings reverse each bucket twice, so the third file, not the second, is
  // compared with the first.
  EXPECT_EQ(a.readAll(), b.readAll());
  // Newest first, at most five, kept in the settings.
  for (int i = 0; i < 5; ++i) {
    answer = dir.filePath(QString("copy%1.kx").arg(i));
    frame->OnCommand(kCmdFileSaveAs);
  }
  // Eight names have been used by now: first, second, third and copy0 to copy4. Only the newest
  // five stay, so copy4 leads and copy0 is the fifth.
  EXPECT_EQ(frame->RecentFiles().size(), 5);
  EXPECT_EQ(frame->RecentFiles().front(), dir.filePath("copy4.kx"));
  EXPECT_EQ(QSettings().value("Recent File List/File5").toString(), dir.filePath("copy0.kx"));
  CMainFrame::SetFileNameProvider(nullptr);
  // A file that is no document is refused with the format message.
  QFile bad(dir.filePath("bad.kx"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("not a diagram");
  bad.close();
  EXPECT_FALSE(frame->OpenDocument(bad.fileName()));
  EXPECT_EQ(Messages().back(), "Unexpected file format.");
}

// The marker for a file that cannot be opened differs from the bytes of an empty file, so
// comparing before and after also shows that a file was created.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// The name typed is completed with the extension before anything is asked:
// a file that exists is replaced only when the user agrees, and the file of
// another open document is never written; either way the name is asked
// again (an empty answer cancels).
TEST_F(ShellTest, SaveAsAndExportAskAboutTheFileTheyWillWrite) {
  // The typed names are handed out one by one and then the dialog is cancelled. A case that
  // refuses its only name thus ends by itself, and one with a second name goes on with that.
  struct Case {
    const char* what;
    int command;
    std::vector<const char*> typed;
    // Yes is on offer even where no question may come, as for another document's file or a folder.
    // Were it asked there, the write would go ahead and both the questions and the bytes would
    // differ.
    std::vector<Answer> answers;
    std::vector<const char*> written;  // every other file is left as it was
    std::vector<const char*> asked;    // the files the replace question named
    std::vector<QString> messages;     // "%D" stands for the folder
  };
  const QString held = "held.kx belongs to an open document.\nClose that document first, or choose another name.";
  const Case cases[] = {
      {"typed without extension, kept", kCmdFileSaveAs, {"victim"}, {Answer::kNo}, {}, {"victim.kx"}, {}},
      {"typed without extension, replaced", kCmdFileSaveAs, {"victim"}, {Answer::kYes}, {"victim.kx"}, {"victim.kx"}, {}},
      {"kept, then another name", kCmdFileSaveAs, {"victim", "fresh"}, {Answer::kNo}, {"fresh.kx"}, {"victim.kx"}, {}},
      {"typed in full, kept", kCmdFileSaveAs, {"victim.kx"}, {Answer::kNo}, {}, {"victim.kx"}, {}},
      {"a new name", kCmdFileSaveAs, {"fresh"}, {}, {"fresh.kx"}, {}, {}},
      {"another document's file", kCmdFileSaveAs, {"held"}, {Answer::kYes}, {}, {}, {held}},
      {"another document's file, then a new name", kCmdFileSaveAs, {"held.kx", "fresh"}, {}, {"fresh.kx"}, {}, {held}},
      {"a missing folder", kCmdFileSaveAs, {"missing/fresh"}, {}, {}, {},
       {"Failed to save document %D/missing/fresh.kx.\nCannot create %D/missing/fresh.kx.~saving: No such file or "
        "directory."}},
      {"export without extension, kept", kCmdExport, {"picture"}, {Answer::kNo}, {}, {"picture.EMF"}, {}},
      {"export without extension, replaced", kCmdExport, {"picture"}, {Answer::kYes}, {"picture.EMF"}, {"picture.EMF"}, {}},
      {"export onto an open document", kCmdExport, {"held.kx"}, {Answer::kYes}, {}, {}, {held}},
      {"export to a new name", kCmdExport, {"fresh"}, {}, {"fresh.EMF"}, {}, {}},
      {"a folder with the extension, then a new name", kCmdFileSaveAs, {"folder.kx", "fresh"}, {Answer::kYes},
       {"fresh.kx"}, {}, {"%D/folder.kx is a folder.\nChoose a file name."}},
      {"a folder typed without extension", kCmdFileSaveAs, {"folder"}, {Answer::kYes}, {}, {},
       {"%D/folder is a folder.\nChoose a file name."}},
      {"export onto a folder", kCmdExport, {"folder.kx"}, {Answer::kYes}, {}, {},
       {"%D/folder.kx is a folder.\nChoose a file name."}},
  };
  const char* files[] = {"victim.kx", "picture.EMF", "held.kx", "fresh.kx", "fresh.EMF"};
  for (const Case& c : cases) {
    // A new folder for each case, so no case sees files written by the one before.
    QTemporaryDir dir;
    for (const char* name : {"victim.kx", "picture.EMF"}) {
      QFile file(dir.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("old");
    }
    for (const char* folder : {"folder", "folder.kx"}) ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
    QString reason;
    // This document stays open and owns held.kx. It is saved empty, so the five elements drawn
    // next in the second document would change the bytes if they were written over it.
    ASSERT_TRUE(frame->NewDocument()->Save(dir.filePath("held.kx"), reason)) << reason.toStdString();
    frame->NewDocument();
    DrawTwoBus(*frame);
    std::map<QString, QByteArray> before;
    // Taken after held.kx is saved, so that saving does not count as a change. Files that do not
    // exist yet are recorded by their marker.
    for (const char* name : files) before[name] = FileBytes(dir.filePath(name));

    std::size_t next = 0;
    // The lambda refers to variables of this pass of the loop, so it is taken out as soon as the
    // command returns.
    CMainFrame::SetFileNameProvider([&](bool, const QString&) {
      return next < c.typed.size() ? dir.filePath(c.typed[next++]) : QString();
    });
    Answers().assign(c.answers.begin(), c.answers.end());
    Questions().clear();
    Messages().clear();
    frame->OnCommand(c.command);
    CMainFrame::SetFileNameProvider(nullptr);

    // Each listed name must have been asked for. The cancelling answer does not advance the
    // counter, so it is not counted.
    EXPECT_EQ(next, c.typed.size()) << c.what << ": the names typed";
    std::vector<QString> asked;
    for (const char* name : c.asked) asked.push_back(QString(name) + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(Questions(), asked) << c.what;
    std::vector<QString> messages;
    for (const QString& m : c.messages) messages.push_back(QString(m).replace("%D", dir.path()));
    EXPECT_EQ(Messages(), messages) << c.what;
    for (const char* name : files) {
      const bool written = std::find_if(c.written.begin(), c.written.end(), [&](const char* w) {
                             return QString(w) == name;
                           }) != c.written.end();
      // Holds in both directions: a kept victim.kx is still "old", so false must equal false,
      // while fresh.kx goes from the marker to real bytes, so true must equal true.
      EXPECT_EQ(FileBytes(dir.filePath(name)) != before[name], written) << c.what << ": " << name;
    }
  }
}

// Exit asks about every modified document before it closes any; one Cancel
// keeps every window open.
TEST(ExitTest, CancelForAnyDocumentKeepsEveryWindow) {
  // The answers are used in the order of the documents, and asked tells how many questions come
  // before the exit stops or goes through.
  struct Case {
    const char* what;
    std::vector<Answer> answers;  // for a.kx, b.kx, c.kx
    std::size_t asked;
    bool closed;
    std::vector<bool> saved;
  };
  // In the second case b.kx is saved although the exit is cancelled afterwards: a Yes takes effect
  // at once, a No leaves a.kx modified.
  const Case cases[] = {
      {"cancel for the first", {Answer::kCancel}, 1, false, {false, false, false}},
      {"cancel for the last", {Answer::kNo, Answer::kYes, Answer::kCancel}, 3, false, {false, true, false}},
      {"every answer allows", {Answer::kYes, Answer::kNo, Answer::kNo}, 3, true, {true, false, false}},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    CSplashWindow::SetEnabled(false);
    auto frame = std::make_unique<CMainFrame>();
    frame->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    // It must bring no question, yet it counts among the four documents that remain after a
    // Cancel.
    frame->NewDocument();  // unmodified, first in the window list
    std::vector<CNorvaleDoc*> modified;
    for (const char* name : {"a.kx", "b.kx", "c.kx"}) {
      CNorvaleDoc* doc = frame->NewDocument();
      QString reason;
      ASSERT_TRUE(doc->Save(dir.filePath(name), reason));
      // The save gives the document the name that the question quotes; the flag then gives the
      // exit a reason to ask.
      doc->SetModifiedFlag(true);
      modified.push_back(doc);
    }
    Answers().assign(c.answers.begin(), c.answers.end());
    Questions().clear();
    frame->OnCommand(kCmdAppExit);
    // Handling one event can post others, so a single round might stop before the windows are
    // gone.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();

    const std::vector<QString> all{"Save changes to a.kx?", "Save changes to b.kx?", "Save changes to c.kx?"};
    // Takes the first asked entries of the full list: with 1, only the question about a.kx may
    // have come.
    EXPECT_EQ(Questions(), std::vector<QString>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.asked)))
        << c.what;
    EXPECT_EQ(frame->isVisible(), !c.closed) << c.what;
    EXPECT_EQ(frame->Documents().size(), c.closed ? 0u : 4u) << c.what;
    // After a completed exit the documents are gone and the pointers kept above must not be used,
    // so the saved column is compared only when the exit was cancelled.
    if (!c.closed) {
      EXPECT_EQ(frame->Area()->subWindowList().size(), 4) << c.what;
      for (std::size_t i = 0; i < modified.size(); ++i) EXPECT_EQ(!modified[i]->IsModified(), c.saved[i]) << c.what;
    }
    // Cleared as in the fixture's TearDown, so that taking the frame down meets no modified
    // document.
    for (CNorvaleDoc* d : frame->Documents()) d->SetModifiedFlag(false);
    frame.reset();
  }
  // The queue is shared by the whole program, and answers left over from a failed case would be
  // given to a later test.
  Answers().clear();
}

TEST_F(ShellTest, SolveFromTheToolbarShowsTheSolverResult) {
  // The environment belongs to the whole process, so the variable set here is removed again at the
  // end of the test.
  setenv("NORVALE_FAKE_FORWARD", SOLVRA_LIBRARY, 1);
  unsetenv("NORVALE_FAKE_RECORD");
  unsetenv("NORVALE_FAKE_CASE_COPY");
  frame->NewDocument();
  DrawTwoBus(*frame);
  PowerSystem& model = Model();
  model.BindSolverLibrary(SOLVRA_LIBRARY);
  frame->Action(kCmdSolve)->trigger();
  ASSERT_FALSE(Messages().empty());
  // Placing a generator does not by itself make its bus the swing bus; the freshly drawn diagram
  // is refused.
  EXPECT_EQ(Messages().back(), "There is no swing bus in PS model!\nThere must be at least one swing bus in PS model!!!");
  model.GetElementList(kTypeLine)->ForEach([](std::uint16_t, const std::unique_ptr<NVElement>& e) {
    // The cast holds because this list contains only lines; the bus list below is used in the same
    // way.
    static_cast<NVElementLine&>(*e).Data()[line_data::reactance] = 0.1;
  });
  model.GetElementList(kTypeBus)->ForEach([](std::uint16_t, const std::unique_ptr<NVElement>& e) {
    // Only Bus1, the first one drawn, gets 3. That is enough for the solver to find its swing bus
    // on the second attempt.
    static_cast<NVElementBus&>(*e).Data()[bus_data::busType] = e->GetName() == "Bus1" ? 3 : 0;
  });
  frame->Action(kCmdSolve)->trigger();
  EXPECT_EQ(Messages().back(), "Problem successfully solved!");
  // Binding again replaces the working library, so the next Solve has to report the failed load
  // and not reuse the earlier one.
  model.BindSolverLibrary("/nonexistent/Solvra.kxe");
  frame->Action(kCmdSolve)->trigger();
  EXPECT_EQ(Messages().back(), "Could not load Solvra library!!!\nPlease reinstall application.");
  unsetenv("NORVALE_FAKE_FORWARD");
}

TEST(AboutBoxTest, LinkOpensOrSaysWhyNot) {
  struct Case {
    bool opens;
    bool visited;
    std::vector<QString> messages;
  };
  const Case cases[] = {{true, true, {}}, {false, false, {"Unable to open mailto:norvale@localhost."}}};
  for (const Case& c : cases) {
    // Both cases expect the link to start blue, so what a visit in the first case stored must not
    // reach the second.
    QSettings().remove("About/Contact");
    QString asked;
    // Replaces the call to the system's handler: it records the link and reports success or
    // failure as the case demands. It refers to locals of this pass and is removed at its end.
    CStaticEx::SetOpener([&](const QString& link) {
      asked = link;
      return c.opens;
    });
    CAboutBox box;
    EXPECT_EQ(box.windowTitle(), "About Norvale");
    CStaticEx* link = box.Link();
    EXPECT_EQ(link->objectName(), "1037");
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    const QColor before = link->palette().color(QPalette::WindowText);
    EXPECT_EQ(before, QColor(0, 0, 255));
    Messages().clear();
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(asked, "mailto:norvale@localhost");
    EXPECT_EQ(link->Visited(), c.visited);
    EXPECT_EQ(Messages(), c.messages);
    // A failed opening leaves the link unvisited and its colour as it was; only a successful one
    // changes it.
    EXPECT_EQ(link->palette().color(QPalette::WindowText), c.visited ? QColor(0x80, 0x00, 0xFF) : before);
    CStaticEx::SetOpener(nullptr);
  }
}

TEST(CommandLineTest, SplashFlagAndFileName) {
  struct Case {
    QStringList words;
    bool splash;
    QString file;
  };
  // Both / and - can introduce the flag, but a leading slash alone does not make one: /tmp/grid.kx
  // is still taken as the file name. The first word is the program's own name.
  const Case cases[] = {
      {{"norvale"}, true, ""},
      {{"norvale", "/nologo"}, false, ""},
      {{"norvale", "-nologo", "grid.kx"}, false, "grid.kx"},
      {{"norvale", "/tmp/grid.kx"}, true, "/tmp/grid.kx"},
  };
  for (const Case& c : cases) {
    const CommandLineInfo info = CommandLineInfo::Parse(c.words);
    EXPECT_EQ(info.showSplash, c.splash) << c.words.join(' ').toStdString();
    EXPECT_EQ(info.fileName, c.file) << c.words.join(' ').toStdString();
  }
}

TEST(SplashTest, FirstPressOnlyDismisses) {
  CSplashWindow::SetEnabled(true);
  QWidget frame;
  CSplashWindow::Display(&frame);
  ASSERT_NE(CSplashWindow::Instance(), nullptr);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  // True means that the press was consumed. The same event sent again finds no splash window and
  // must pass through to the program.
  EXPECT_TRUE(CSplashWindow::FilterInput(&press));
  EXPECT_EQ(CSplashWindow::Instance(), nullptr);
  EXPECT_FALSE(CSplashWindow::FilterInput(&press));
  CSplashWindow::SetEnabled(false);
  // While disabled, Display creates no window; the other tests depend on this to get their input
  // through.
  CSplashWindow::Display(&frame);
  EXPECT_EQ(CSplashWindow::Instance(), nullptr);
}

}  // namespace
}  // namespace norvale

int main(int argc, char** argv) {
  // Declared before the application, so the folder is removed only after the application has been
  // destroyed.
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
  qputenv("XDG_RUNTIME_DIR", (settings.path() + "/runtime").toUtf8());  // else left in the temporary folder
  // Qt chooses its platform when the application object is built, so the variables have to be set
  // before it. The offscreen one needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  norvale::CNorvaleApp app(argc, argv);
  // Set before a test makes a settings object: the fixture clears the settings for each test, and
  // that must reach this temporary folder, not the user's own settings.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  // Message texts and questions go to the lists the tests read. Questions are answered from the
  // queue, with No once it is empty.
  norvale::SetMessageRecorder([](const QString& text) { norvale::testing::Messages().push_back(text); });
  norvale::SetQuestionRecorder(norvale::testing::RecordQuestion);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
