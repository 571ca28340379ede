// The network model of one document: the elements in five maps by type,
// element numbers and names, the dirty area of the views, and the editing
// interaction that every mouse, key and menu event of a view goes through.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "../platform/drawing_context.h"
#include "../platform/geometry.h"
#include "../platform/notices.h"
#include "../platform/random_source.h"
#include "../platform/shell.h"
#include "../platform/word_map.h"
#include "element.h"
#include "solver_library.h"

namespace norvale {

class NVElementBus;

using ElementMap = WordMap<std::unique_ptr<NVElement>>;

// Event kinds of OnMouse.
enum MouseEvent : int {
  kEventLeftDown = 0,
  kEventLeftUp = 1,
  kEventRightUp = 2,
  kEventDoubleClick = 3,
  kEventMouseMove = 4,
  kEventCancel = 5,
  kEventKeyUp = 6,
  kEventDisconnect = 7,
  kEventDelete = 8,
  kEventProperties = 9,
};

// Interaction modes.
enum InteractionMode : int {
  kModeNoneSelected = 0,
  kModeIdle = 1,
  kModeDrawingLine = 2,
  kModeSelected = 3,
  kModeDragging = 4,
};

inline constexpr unsigned kLeftButtonFlag = 1;
inline constexpr unsigned kDeleteKeyCode = 46;

// Squared distances within which things attach.
inline constexpr int kAttachReach2 = 50;

// Name counters (they only grow and are kept in the document).
struct ElementCounters {
  std::int32_t genCounter = 0;
  std::int32_t busCounter = 0;
  std::int32_t lineCounter = 0;
  std::int32_t elementCounter = 0;
  std::int32_t loadCounter = 0;
  std::int32_t shuntCounter = 0;
  friend bool operator==(const ElementCounters&, const ElementCounters&) = default;
};

class PowerSystem {
 public:
  // Empty maps, idle, no view; identifiers from the given source (the clock
  // generator when none).
  explicit PowerSystem(std::unique_ptr<RandomSource> random = nullptr);
  ~PowerSystem();

  PowerSystem(const PowerSystem&) = delete;
  PowerSystem& operator=(const PowerSystem&) = delete;

  // ---- shell ----
  // The repaint target (the document); null when none.
  void SetView(ViewHost* view) { this->view = view; }
  ViewHost* GetView() const { return view; }
  void SetNoticeSink(NoticeSink* sink) { noticeSink = sink; }
  void SetContextMenuHost(ContextMenuHost* menu) { contextMenu = menu; }
  void SetPropertyEditor(PropertyEditor* editor) { propertyEditor = editor; }
  PropertyEditor* GetPropertyEditor() const { return propertyEditor; }
  NoticeSink* GetNoticeSink() const { return noticeSink; }

  // ---- interaction ----
  // One event of a view, with the document's current tool and a document
  // point. Answers true when the document changed. Waiting notices are
  // delivered before it returns.
  bool OnMouse(int event, int tool, unsigned flags, Point point);
  // Drops the selection, ends a line being drawn, back to idle.
  void CancelOperation();
  // The first hit of buses, lines, generators, loads, shunts becomes the
  // selection; answers whether something was hit.
  bool SelectAt(Point point);
  // Makes the element the selection (mode selected), dropping the previous
  // one; the element must belong to this model.
  void SetSelection(NVElement& element);
  InteractionMode GetMode() const { return mode; }
  NVElement* GetCurrent() const { return current; }
  Point GetLastPoint() const { return lastPoint; }

  // ---- elements ----
  // Names the element from its type's counter and stores it in its map;
  // answers the stored element (null for an unknown type).
  NVElement* AddElement(std::unique_ptr<NVElement> element);
  // A free element number of the type; 0 when the type's map has no free
  // key (a notice is shown once).
  std::uint32_t NewElementNumber(int type);
  // Null for 0, -1, an unknown type byte or an absent key.
  NVElement* Lookup(std::uint32_t number) const;
  // Takes the element out of its map and hands it over (null when absent).
  std::unique_ptr<NVElement> RemoveElement(std::uint32_t number);
  // The map of a type (null with a notice for any other type).
  ElementMap* GetElementList(int type);
  const ElementMap* GetElementList(int type) const;
  // The first element of the type (iteration order) within squared distance
  // 50, with its snap point.
  bool FindNearest(Point p, int type, Point& snap, std::uint32_t& number);
  bool HitTestType(Point p, int type, NVElement*& hit);
  // Continues from pos through the type's map to the first element with a
  // free end near the rectangle.
  bool FindEndNearRect(ElementMap::Position& pos, int type, const Rect& r, NVElement*& found,
                       int& end);
  // The bus's Connect with the element; false when there is no such bus.
  bool ConnectTo(std::uint32_t busNumber, std::uint32_t elementNumber);
  // The first element of the type in the bus's connections; for lines only
  // one whose end 0 or end 1 holds the key.
  NVElement* FindConnected(const NVElementBus& bus, int type, std::uint32_t key);
  // Total number of elements in all maps.
  std::size_t ElementTotal() const;
  // Calls f(element) for every element, map by map in the fixed order.
  template <class F>
  void ForEachElement(F&& f) const {
    for (int type : kMapOrder)
      GetElementList(type)->ForEach([&](std::uint16_t, const std::unique_ptr<NVElement>& e) { f(*e); });
  }
  // Map order: buses, lines, generators, loads, shunts.
  static constexpr int kMapOrder[5] = {kTypeBus, kTypeLine, kTypeGenerator, kTypeLoad, kTypeShunt};

  ElementCounters& Counters() { return counters; }
  const ElementCounters& Counters() const { return counters; }

  // ---- drawing and repainting ----
  // Every element, map by map in the fixed order (only while a view is set).
  void Draw(DrawingContext& dc);
  // Adds the normalized rectangle, inflated, to the dirty area (nothing
  // without a view).
  void InvalidateArea(const Rect& r, Point inflation = {1, 1});
  // Flush: repaints the dirty area, or every view's whole area when nothing
  // is dirty; the dirty area becomes empty.
  void InvalidateArea();
  void RepaintAll();
  const Rect& GetDirtyArea() const { return dirtyArea; }

  // ---- notices ----
  // Queues an internal-inconsistency notice (each text once until shown;
  // one found while painting once for the life of the model).
  void Report(const std::string& text);
  // Shows the waiting notices through the sink (kept while none is set).
  void DeliverNotices();
  const NoticeQueue& Notices() const { return notices; }

  // ---- solver bridge ----
  // Solves the drawn network through the solver library and shows the
  // results on the diagram. Answers true when results were stored.
  bool Solve();
  // Binds the model to the solver library at the path (the default path at
  // construction).
  void BindSolverLibrary(const std::string& path);
  const SolverLibrary& GetSolverLibrary() const { return *solverLibrary; }
  // Called by a card writer that refuses with a message of its own, so that
  // the refusal is not reported a second time.
  void NoteRefusalExplained() { refusalExplained = true; }

  // ---- document file ----
  // Replaces the whole content (the reader's commit step): counters and
  // maps, owners set, interaction back to idle.
  void ReplaceContent(const ElementCounters& counters, ElementMap (&maps)[5]);

 private:
  bool OnLeftDown(int tool, unsigned flags, Point point);
  bool OnMouseMove(unsigned flags, Point point);
  bool DeleteCurrent();
  void Clear();
  ElementMap& MapOf(int type);

  ElementCounters counters;
  ElementMap buses;
  ElementMap lines;
  ElementMap generators;
  ElementMap loads;
  ElementMap shunts;
  Rect dirtyArea;
  Point lastPoint;
  ViewHost* view = nullptr;
  NVElement* current = nullptr;
  InteractionMode mode = kModeIdle;

  std::unique_ptr<RandomSource> random;
  NoticeQueue notices;
  bool painting = false;
  NoticeSink* noticeSink = nullptr;
  ContextMenuHost* contextMenu = nullptr;
  PropertyEditor* propertyEditor = nullptr;
  bool refusalExplained = false;
  std::unique_ptr<SolverLibrary> solverLibrary =
      std::make_unique<SolverLibrary>(SolverLibrary::DefaultPath());
};

}  // namespace norvale
