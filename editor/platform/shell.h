// What the model needs from the application shell, kept narrow so that the
// model runs (and is tested) without any window system.
#pragma once

#include <string>

#include "geometry.h"

namespace norvale {

class NVElement;
class NVElementBus;
class NVElementGenerator;
class NVElementLoad;
class NVElementShunt;
class NVElementLine;

// Repainting, implemented by the document: it forwards to every one of its
// views, each shifting document coordinates by its own scroll position. A
// view that closes unregisters from its document, so the model never keeps
// a pointer to a view.
class ViewHost {
 public:
  virtual ~ViewHost() = default;
  // Invalidate every view's whole client area (with erasing).
  virtual void InvalidateAll() = 0;
  // Invalidate the part of every view that shows this document rectangle.
  virtual void InvalidateDocumentRect(const Rect& documentRect) = 0;
};

// Message boxes with an OK button.
class NoticeSink {
 public:
  virtual ~NoticeSink() = default;
  virtual void ShowNotice(const std::string& text) = 0;
};

// The element context menu (Disconnect, Delete, Properties); its commands
// come back as the model's events 7, 8 and 9.
class ContextMenuHost {
 public:
  virtual ~ContextMenuHost() = default;
  virtual void PopUpElementMenu(Point screen) = 0;
};

// The modal property dialogs. Each answers true when closed with OK after
// writing the values back into the element.
class PropertyEditor {
 public:
  virtual ~PropertyEditor() = default;
  virtual bool EditName(NVElement& element) = 0;
  virtual bool EditBus(NVElementBus& bus) = 0;
  virtual bool EditGenerator(NVElementGenerator& generator) = 0;
  virtual bool EditLoad(NVElementLoad& load) = 0;
  virtual bool EditShunt(NVElementShunt& shunt) = 0;
  virtual bool EditLine(NVElementLine& line) = 0;
};

}  // namespace norvale
