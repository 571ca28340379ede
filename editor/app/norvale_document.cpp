/*
 * Ties one model to the views that show it. Views send their events here and the document passes
 * them to the model with the current tool; the model calls back through the interfaces registered
 * in the constructor to repaint, show messages, pop up the element menu or edit properties.
 * Repaints go to all views, while dialogs and the menu open over the view that sent the last
 * event.
 */
#include "norvale_document.h"

#include <QFileInfo>
#include <QMenu>

#include "commands.h"
#include "message_box.h"
#include "model/document_file.h"
#include "norvale_view.h"
#include "property_dialogs.h"

namespace norvale {
namespace {
// Shared by all documents and only counted up, so a number is not reused: after Untitled1 and
// Untitled2 the next is Untitled3, even if both were closed.
int nextUntitled = 0;

// Shows the property dialog `Dialog` for `element` modally; true when the user
// accepted it (the dialog has then written its fields back).
template <class Dialog, class Element>
bool acceptedDialog(QWidget* parent, Element& element) {
  Dialog dialog(parent, element);
  return dialog.exec() == QDialog::Accepted;
}
}  // namespace

CNorvaleDoc::CNorvaleDoc() {
  model.SetView(this);
  model.SetNoticeSink(this);
  model.SetContextMenuHost(this);
  model.SetPropertyEditor(this);
}

// The model is declared before the view list and so is destroyed after it; once detached, it
// cannot ask for a repaint through a list that is gone.
CNorvaleDoc::~CNorvaleDoc() { model.SetView(nullptr); }

void CNorvaleDoc::OnMouse(int event, unsigned flags, Point documentPoint, CNorvaleView* view) {
  // Set before the model runs, because handling the event may open a menu or dialog, which needs
  // this view as its parent.
  eventView = view;
  if (model.OnMouse(event, tool, flags, documentPoint)) SetModifiedFlag(true);
}

// Choosing the current tool again leaves a pending operation alone. On a real change the operation
// is cancelled while the old tool is still set.
void CNorvaleDoc::SetTool(int newTool) {
  if (newTool != tool) {
    model.CancelOperation();
    InvalidateAll();
  }
  tool = newTool;
}

void CNorvaleDoc::Draw(DrawingContext& dc) {
  model.Draw(dc);
  // At most one delivery waits at a time, so several views painting before the event loop runs
  // again queue just one. Queuing also keeps modal boxes out of the paint event.
  if (model.Notices().IsEmpty() || noticesQueued) return;
  noticesQueued = true;
  // Dropped when the document closes first.
  QMetaObject::invokeMethod(this, [this] {
    // Cleared before delivery, so that a paint happening while a message is up can queue the next
    // one.
    noticesQueued = false;
    if (!closing) model.DeliverNotices();
  }, Qt::QueuedConnection);
}

void CNorvaleDoc::Solve() {
  model.Solve();
  InvalidateAll();
}

bool CNorvaleDoc::Save(const QString& newPath, QString& reason) {
  std::string why;
  const bool done = SaveDocumentFile(newPath.toStdString(), model, why);
  return FinishFileStep(done, why, newPath, reason);
}

bool CNorvaleDoc::Open(const QString& newPath, QString& reason) {
  std::string why;
  const bool done = LoadDocumentFile(newPath.toStdString(), model, why);
  return FinishFileStep(done, why, newPath, reason);
}

bool CNorvaleDoc::FinishFileStep(bool done, const std::string& why, const QString& newPath, QString& reason) {
  if (!done) {
    reason = QString::fromStdString(why);
    return false;
  }
  // The path comes first because listeners to TitleChanged read Title(). The emit below is needed
  // too: SetModifiedFlag signals only a change, and an unmodified document saved under another
  // name still gets a new title.
  path = newPath;
  SetModifiedFlag(false);
  emit TitleChanged();
  return true;
}

// Only new documents count: an open, failed or not, takes no number.
void CNorvaleDoc::OnNewDocument() { untitledNumber = ++nextUntitled; }

QString CNorvaleDoc::Title() const {
  return path.isEmpty() ? QString("Untitled%1").arg(untitledNumber) : QFileInfo(path).fileName();
}

void CNorvaleDoc::SetModifiedFlag(bool value) {
  if (modified == value) return;
  modified = value;
  emit TitleChanged();
}

void CNorvaleDoc::AddView(CNorvaleView* view) { views.push_back(view); }

void CNorvaleDoc::RemoveView(CNorvaleView* view) {
  std::erase(views, view);
  // Otherwise DialogParent() would hand out a view that is being destroyed.
  if (eventView == view) eventView = nullptr;
}

void CNorvaleDoc::InvalidateAll() {
  for (CNorvaleView* v : views) v->InvalidateAll();
}

void CNorvaleDoc::InvalidateDocumentRect(const Rect& r) {
  for (CNorvaleView* v : views) v->InvalidateDocumentRect(r);
}

QWidget* CNorvaleDoc::DialogParent() const {
  // Without an event view, as before the first mouse event, the first view serves; with no views
  // the dialog has no parent.
  if (eventView) return eventView;
  return views.empty() ? nullptr : views.front();
}

void CNorvaleDoc::ShowNotice(const std::string& text) {
  ShowMessage(DialogParent(), QString::fromStdString(text));
}

// The element menu; its commands go back to the view that asked for it.
void CNorvaleDoc::PopUpElementMenu(Point screen) {
  // The commands capture this local copy, so they reach the view that opened the menu even if
  // eventView changes meanwhile. exec() blocks until the menu closes.
  CNorvaleView* view = eventView;
  if (!view) return;
  QMenu menu(view);
  menu.setObjectName("ElementMenu");
  menu.addAction("&Disconnect", view, [view] { view->OnCommand(kCmdDisconnect); });
  menu.addAction("&Delete", view, [view] { view->OnCommand(kCmdDelete); });
  menu.addSeparator();
  menu.addAction("&Properties", view, [view] { view->OnCommand(kCmdProperties); });
  menu.exec(QPoint(screen.x, screen.y));
}

bool CNorvaleDoc::EditName(NVElement& element) {
  return acceptedDialog<CNamePropertiesDlg>(DialogParent(), element);
}
bool CNorvaleDoc::EditBus(NVElementBus& bus) {
  return acceptedDialog<CBusPropertiesDlg>(DialogParent(), bus);
}
bool CNorvaleDoc::EditGenerator(NVElementGenerator& generator) {
  return acceptedDialog<CGeneratorPropertiesDlg>(DialogParent(), generator);
}
bool CNorvaleDoc::EditLoad(NVElementLoad& load) {
  return acceptedDialog<CLoadPropertiesDlg>(DialogParent(), load);
}
bool CNorvaleDoc::EditShunt(NVElementShunt& shunt) {
  return acceptedDialog<CShuntPropertiesDlg>(DialogParent(), shunt);
}
bool CNorvaleDoc::EditLine(NVElementLine& line) {
  return acceptedDialog<CLinePropertiesDlg>(DialogParent(), line);
}

}  // namespace norvale
