// The editing state machine: every event of a view arrives in OnMouse with
// the document's tool and a document point.
#include <cstdint>

#include "element_bus.h"
#include "element_ground.h"
#include "element_line.h"
#include "power_system.h"

namespace norvale {

bool PowerSystem::OnMouse(int event, int tool, unsigned flags, Point point) {
  bool changed = false;
  switch (event) {
    case kEventLeftDown:
      changed = OnLeftDown(tool, flags, point);
      break;
    case kEventLeftUp:
      if (mode == kModeDragging && current && current->Attach()) RepaintAll();
      break;
    case kEventRightUp:
      if (tool == kToolSelection && SelectAt(point) && contextMenu) {
        const Point screen{static_cast<std::int16_t>(flags >> 16), static_cast<std::int16_t>(flags & 0xFFFF)};
        contextMenu->PopUpElementMenu(screen);
      }
      break;
    case kEventDoubleClick:
      if (mode == kModeDrawingLine) {
        if (current) current->LineAction(kLineDoubleClick, flags, point);
        mode = kModeIdle;
        InvalidateArea();  // the finished line's last segment
        changed = true;
      }
      break;
    case kEventMouseMove:
      changed = OnMouseMove(flags, point);
      break;
    case kEventCancel:
      CancelOperation();
      break;
    case kEventKeyUp:
      if (flags == kDeleteKeyCode && (mode == kModeSelected || mode == kModeDragging)) changed = DeleteCurrent();
      break;
    case kEventDisconnect:
      if (current) {
        current->Disconnect();
        RepaintAll();
        changed = true;
      }
      break;
    case kEventDelete:
      changed = DeleteCurrent();
      break;
    case kEventProperties:
      if (current && current->EditProperties()) {
        RepaintAll();
        changed = true;
      }
      break;
    default:
      break;
  }
  DeliverNotices();
  return changed;
}

// Selection with tool 0; placing with tools 1-4; with tool 5 a new line, or
// the next node of the line being drawn.
bool PowerSystem::OnLeftDown(int tool, unsigned flags, Point point) {
  if (tool == kToolSelection) {
    SelectAt(point);
    return false;
  }
  if (tool == kTypeLine && mode == kModeDrawingLine) {
    if (!current) return false;
    current->LineAction(kLineClick, flags, point);
    return true;
  }
  if (tool < kTypeBus || tool > kTypeLine) return false;
  const std::uint32_t number = NewElementNumber(tool);
  if (number == 0) return false;
  std::unique_ptr<NVElement> element;
  switch (tool) {
    case kTypeBus: element = std::make_unique<NVElementBus>(this, number, point); break;
    case kTypeLoad: element = std::make_unique<NVElementLoad>(this, number, point); break;
    case kTypeGenerator: element = std::make_unique<NVElementGenerator>(this, number, point); break;
    case kTypeShunt: element = std::make_unique<NVElementShunt>(this, number, point); break;
    default: element = std::make_unique<NVElementLine>(this, number, point); break;
  }
  if (tool == kTypeLine) {
    current = element.get();
    mode = kModeDrawingLine;
  } else {
    mode = kModeIdle;
  }
  AddElement(std::move(element));
  return true;
}

// While drawing a line the rubber band follows; with exactly the left
// button held over a selection, the selection is dragged.
bool PowerSystem::OnMouseMove(unsigned flags, Point point) {
  if (mode == kModeDrawingLine) {
    if (current) current->LineAction(kLineMouseMove, flags, point);
    return false;
  }
  if (flags != kLeftButtonFlag || (mode != kModeSelected && mode != kModeDragging) || !current) return false;
  mode = kModeDragging;
  if (point == lastPoint) return false;
  const Point delta = point - lastPoint;
  current->Move(delta.x, delta.y);
  InvalidateArea();
  lastPoint = point;
  return true;
}

// Hides the current element's selected label, or deletes the element when
// no label is selected; either way the selection ends.
bool PowerSystem::DeleteCurrent() {
  if (!current) return false;
  if (current->DeleteSelectedLabel()) {
    std::unique_ptr<NVElement> removed = RemoveElement(current->GetNumber());
    current = nullptr;
    removed.reset();
  }
  current = nullptr;
  CancelOperation();
  RepaintAll();
  return true;
}

void PowerSystem::CancelOperation() {
  if (mode == kModeDrawingLine && current && current->GetType() == kTypeLine) {
    static_cast<NVElementLine*>(current)->FinishDrawing();
    InvalidateArea();
  }
  if ((mode == kModeSelected || mode == kModeDragging) && current) current->Select(false);
  mode = kModeIdle;
  current = nullptr;
}

void PowerSystem::SetSelection(NVElement& element) {
  if ((mode == kModeSelected || mode == kModeDragging) && current && current != &element) current->Select(false);
  element.Select(true);
  current = &element;
  mode = kModeSelected;
}

// A selection that changes repaints the whole view, or, when other changes
// are waiting to be repainted, their area together with the whole of the
// element that lost the selection and of the one that took it.
bool PowerSystem::SelectAt(Point point) {
  NVElement* hit = nullptr;
  for (int type : kMapOrder)
    if (HitTestType(point, type, hit)) break;
  bool repaint = false;
  NVElement* dropped = nullptr;
  if ((mode == kModeSelected || mode == kModeDragging) && current && current != hit) {
    current->Select(false);
    dropped = current;
    repaint = true;
  }
  if (hit) {
    if (hit != current || mode != kModeSelected) repaint = true;
    mode = kModeSelected;
    current = hit;
    lastPoint = point;
  } else {
    mode = kModeNoneSelected;
  }
  if (repaint) {
    if (dirtyArea.left != dirtyArea.right) {
      if (dropped) InvalidateArea(dropped->PaintedArea(), {0, 0});
      if (hit) InvalidateArea(hit->PaintedArea(), {0, 0});
    }
    InvalidateArea();
  }
  return hit != nullptr;
}

}  // namespace norvale
