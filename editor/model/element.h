// The common part of every diagram element (bus, line, generator, load,
// shunt): identity, geometry, drawing objects, labels and the two connection
// ends through which elements attach to each other.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "../platform/archive.h"
#include "../platform/drawing_context.h"
#include "../platform/geometry.h"
#include "primitive_text.h"

namespace norvale {

class PowerSystem;

// Element type codes; they also number the editing tools (0 is selection).
enum ElementType : int {
  kToolSelection = 0,
  kTypeBus = 1,
  kTypeLoad = 2,
  kTypeGenerator = 3,
  kTypeShunt = 4,
  kTypeLine = 5,
};

// End fields: nothing attached, and an end that can never be attached.
inline constexpr std::uint32_t kEndFree = 0;
inline constexpr std::uint32_t kEndNotAttachable = 0xFFFFFFFFu;

// End indices as the connection operations take them: 0 is the first end,
// 1 (or -1) the second.
inline constexpr int kFirstEnd = 0;
inline constexpr int kSecondEnd = -1;
// No end given: only a bus accepts a connection without one.
inline constexpr int kNoEnd = -2;

// The type of an element number is its low byte; maps key by the low 16 bits.
constexpr int TypeOfNumber(std::uint32_t number) { return static_cast<int>(number & 0xFFu); }
constexpr std::uint16_t KeyOfNumber(std::uint32_t number) {
  return static_cast<std::uint16_t>(number & 0xFFFFu);
}

// A bus's number in the case and solution files is its element number
// without the type byte; the case file gives it four columns.
constexpr std::uint32_t CaseBusNumber(std::uint32_t elementNumber) { return elementNumber >> 8; }
inline constexpr std::uint32_t kLargestBusNumber = 9999;

// What GetData hands out: the element's data record and its label flags.
struct ElementData {
  std::span<double> record;
  std::vector<std::uint8_t>* labelShown = nullptr;
};

class NVElement {
 public:
  // For the document reader: pen and brush default, no labels, both ends
  // free, no label selected.
  NVElement();
  // Places an element: centre at the midpoint, not selected, shown, both
  // ends free, a solid black pen and a solid brush (black for buses and
  // lines, white otherwise).
  NVElement(PowerSystem* owner, std::uint32_t number, Point p1, Point p2, int type);
  // Forgets this element at every element attached to it.
  virtual ~NVElement();

  NVElement(const NVElement&) = delete;
  NVElement& operator=(const NVElement&) = delete;

  // ---- document file ----
  virtual const char* ClassName() const = 0;
  // The number of labels the class carries (and the file's flag count).
  virtual int LabelCount() const = 0;
  // Writes the element's fields (after its object tag).
  virtual void Store(ArchiveWriter& ar) const;
  // Reads the element's fields; the stored selection is ignored.
  virtual void Load(ArchiveReader& ar);

  // ---- connection ends ----
  std::pair<std::uint32_t, std::uint32_t> GetEndIds() const { return {end0Number, end1Number}; }
  void SetOwner(PowerSystem* owner) { this->owner = owner; }
  PowerSystem* GetOwner() const { return owner; }
  // The element attached at this number, through the owner; null when none.
  NVElement* FindElement(std::uint32_t number) const;
  // Every end attached to something is released on both sides.
  virtual void Disconnect();
  // Pulls free line ends within reach of a bus (only buses); the other
  // classes attach themselves to a bus in reach. True when something was
  // attached.
  virtual bool Attach();
  // Whether a free end lies within squared distance 49 of the rectangle's
  // left or right edge; the end found (0, or -1 for the second) goes to end.
  bool EndNearRect(const Rect& r, int& end);
  // Records the number at the given end (0, 1 or -1); false for any other
  // end. A bus appends the number to its connections whatever the end.
  virtual bool Connect(std::uint32_t number, int end);
  // Every end that holds the number becomes free.
  virtual void ForgetId(std::uint32_t number);
  // 0 gives p1, 1 and -1 give p2; anything else is an element number: the
  // point of the end holding it, or p1 with a notice when neither does.
  Point GetConnectionPoint(std::uint32_t endOrNumber);
  // Sets p2 when secondEnd, else p1; then RecalcBounds.
  virtual void SetConnectionPoint(Point p, bool secondEnd);
  // Whether the end (0, or 1 / -1) holds nothing.
  bool IsEndFree(int end) const;
  virtual void SyncEnds() {}
  // Each attached element forgets this one; both ends become free.
  virtual void DisconnectAll();
  // The elements at both ends move by (dx, dy).
  virtual void MoveConnectedElements(int dx, int dy);
  // Ends that name no element of the owner become free (after loading).
  virtual void DropMissingReferences();
  // The end holding the number moves by delta.
  virtual void MoveEnd(std::uint32_t number, Point delta);

  // ---- data and results ----
  virtual void UpdateResults() {}
  virtual ElementData GetData() { return {}; }
  // One card of the solver's case file; false when the element writes none
  // or is not connected well enough.
  virtual bool WriteCard(std::string& card, bool* swingFlag);
  // Runs the element's properties dialog; true when closed with OK.
  virtual bool EditProperties();

  // ---- selection and hit testing ----
  // Hides the selected label and answers false, or answers true (delete the
  // element itself) when no label is selected.
  bool DeleteSelectedLabel();
  // Sets the element's selection and drops any label selection.
  void Select(bool selected);
  // Inside the bounds selects the element; otherwise the first label hit
  // (shown or not) becomes the selected label.
  virtual bool HitTest(Point p);
  // Deselects the element and makes the first label hit (shown or not) the
  // selected label; answers whether one was hit.
  bool HitTestLabels(Point p);
  bool IsSelected() const { return selected; }
  int GetSelectedLabel() const { return selectedLabel; }

  // ---- geometry and movement ----
  Rect GetBounds() const { return bounds; }
  virtual bool LineAction(int step, unsigned flags, Point p);
  // The user dragging the element (or only its selected label).
  virtual void Move(int dx, int dy);
  // Squared distance from the point to the element, with the nearest (snap)
  // point where the class gives one.
  virtual int Distance2(Point p, Point* nearest);
  virtual void RecalcBounds() {}
  // Everything the element draws, its labels (shown or not) included: what
  // a change of its selection repaints.
  virtual Rect PaintedArea() const;
  Point GetP1() const { return p1; }
  Point GetP2() const { return p2; }
  Point GetCentre() const { return centre; }
  bool GetOrientation() const { return orientation; }

  // ---- drawing ----
  // Selects the element's (or the selection) pen and brush, draws the shown
  // labels, then the shape, and restores the context.
  void Draw(DrawingContext& dc);
  virtual void DrawShape(DrawingContext& dc);
  // Small squares at the corners of the bounds.
  void DrawHandles(DrawingContext& dc);

  // ---- identity ----
  int GetType() const { return type; }
  bool IsShown() const { return shown; }
  void SetShown(bool shown) { this->shown = shown; }
  virtual void SetName(const std::string& name);
  const std::string& GetName() const { return name; }
  void SetNumber(std::uint32_t number);
  std::uint32_t GetNumber() const { return number; }

  // ---- labels ----
  int GetLabelTotal() const { return static_cast<int>(labels.size()); }
  PrimitiveText& GetLabel(int i) { return *labels[static_cast<std::size_t>(i)]; }
  const PrimitiveText& GetLabel(int i) const { return *labels[static_cast<std::size_t>(i)]; }
  const std::vector<std::uint8_t>& GetLabelShown() const { return labelShown; }
  const Pen& GetPen() const { return pen; }
  const Brush& GetBrush() const { return brush; }

 protected:
  // Posts an internal-inconsistency notice through the owner.
  void Report(const std::string& text) const;
  // Invalidates through the owner (when there is one).
  void Invalidate(const Rect& r) const;
  void Invalidate(const Rect& r, Point inflation) const;
  // The shape's area joined with every label's rectangle, each inflated by
  // a pixel.
  Rect WithLabels(Rect shape) const;
  PrimitiveText& AddLabel(Point at);
  void MoveLabels(int dx, int dy);

  Pen pen;
  Brush brush;
  Point centre;
  std::string name;
  int type = 0;
  PowerSystem* owner = nullptr;
  Point p1;
  Point p2;
  std::uint32_t end0Number = kEndFree;
  std::uint32_t end1Number = kEndFree;
  Rect bounds;
  std::uint32_t number = 0;
  std::vector<std::unique_ptr<PrimitiveText>> labels;
  std::vector<std::uint8_t> labelShown;
  int selectedLabel = -1;
  bool orientation = false;
  bool selected = false;
  bool shown = true;
};

// Squared distance from p to the segment a-b with the nearest point rounded
// to the nearer integer, an exact half going down (the element rule).
int SegmentDistance2(Point p, Point a, Point b, Point* nearest);
// floor(v) + 1 when the fraction is above one half, else floor(v).
int RoundHalfDown(double v);

}  // namespace norvale
