// The document: one PowerSystem, the current tool, the file it belongs to
// and the views that show it. It is the model's window onto the shell:
// repaints, message boxes, the element menu and the property dialogs.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "model/power_system.h"
#include "platform/shell.h"

namespace norvale {

class CNorvaleView;

class CNorvaleDoc : public QObject,
                    public ViewHost,
                    public NoticeSink,
                    public ContextMenuHost,
                    public PropertyEditor {
  Q_OBJECT
 public:
  CNorvaleDoc();
  ~CNorvaleDoc() override;

  PowerSystem& Model() { return model; }

  // One event of a view; marks the document modified when the model says
  // it changed.
  void OnMouse(int event, unsigned flags, Point documentPoint, CNorvaleView* view);
  // Changing to another tool ends the model's pending operation.
  void SetTool(int tool);
  int GetTool() const { return tool; }
  // Paints the model; what the paint found wrong is shown after it, once
  // control is back in the event loop.
  void Draw(DrawingContext& dc);
  void Solve();

  // ---- file ----
  bool Save(const QString& path, QString& reason);
  bool Open(const QString& path, QString& reason);
  const QString& Path() const { return path; }
  // A new (empty) document: it takes the next "Untitled" number.
  void OnNewDocument();
  // The file name, or "Untitled<n>" for a new document.
  QString Title() const;
  bool IsModified() const { return modified; }
  void SetModifiedFlag(bool modified);

  // The last view is closing: nothing more is shown for this document.
  void BeginClose() { closing = true; }

  // ---- views ----
  void AddView(CNorvaleView* view);
  void RemoveView(CNorvaleView* view);
  const std::vector<CNorvaleView*>& Views() const { return views; }

  // ---- the model's shell ----
  void InvalidateAll() override;
  void InvalidateDocumentRect(const Rect& documentRect) override;
  void ShowNotice(const std::string& text) override;
  void PopUpElementMenu(Point screen) override;
  bool EditName(NVElement& element) override;
  bool EditBus(NVElementBus& bus) override;
  bool EditGenerator(NVElementGenerator& generator) override;
  bool EditLoad(NVElementLoad& load) override;
  bool EditShunt(NVElementShunt& shunt) override;
  bool EditLine(NVElementLine& line) override;

 signals:
  void TitleChanged();

 private:
  QWidget* DialogParent() const;
  // Ends a save or an open of `newPath`: on success the document takes that
  // path and counts as unmodified; on failure `reason` gets `why`. Returns `done`.
  bool FinishFileStep(bool done, const std::string& why, const QString& newPath, QString& reason);

  PowerSystem model;
  int tool = 0;
  bool modified = false;
  QString path;
  int untitledNumber = 0;
  bool noticesQueued = false;
  bool closing = false;
  std::vector<CNorvaleView*> views;
  CNorvaleView* eventView = nullptr;  // the view that sent the last event
};

}  // namespace norvale
