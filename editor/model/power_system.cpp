// The model's element store: maps, numbers, names, look-ups, searches, the
// dirty area and the notice queue.
#include "power_system.h"

#include <limits>

#include "element_bus.h"
#include "element_line.h"

namespace norvale {

// A null source is replaced by ClockRandom, so NewElementNumber can draw without checking.
PowerSystem::PowerSystem(std::unique_ptr<RandomSource> random)
    : random(random ? std::move(random) : std::make_unique<ClockRandom>()) {}

PowerSystem::~PowerSystem() { Clear(); }

// Empties the maps in the fixed order. Owners are cleared first so that no
// element being destroyed looks up one destroyed before it.
void PowerSystem::Clear() {
  ForEachElement([](NVElement& e) { e.SetOwner(nullptr); });
  for (int type : kMapOrder) MapOf(type).RemoveAll();
  // It may point at an element just destroyed.
  current = nullptr;
}

// Does no range check: an unknown type ends up in the lines, so callers holding an unchecked type
// test it first or use GetElementList.
ElementMap& PowerSystem::MapOf(int type) {
  switch (type) {
    case kTypeBus: return buses;
    case kTypeLoad: return loads;
    case kTypeGenerator: return generators;
    case kTypeShunt: return shunts;
    default: return lines;
  }
}

ElementMap* PowerSystem::GetElementList(int type) {
  if (type < kTypeBus || type > kTypeLine) {
    Report("PowerSystem::GetElementList nije zavrsen");
    return nullptr;
  }
  return &MapOf(type);
}

const ElementMap* PowerSystem::GetElementList(int type) const {
  return const_cast<PowerSystem*>(this)->GetElementList(type);
}

std::size_t PowerSystem::ElementTotal() const {
  return buses.GetCount() + lines.GetCount() + generators.GetCount() + loads.GetCount() +
         shunts.GetCount();
}

// ---------------------------------------------------------------- numbers and names

// Draws r (below 10000 for buses, never 0) until the key is free, reseeding
// from the clock after the 20th draw. After 100 draws the 256 low bytes are
// scanned in order instead; with none free the answer is 0 after one notice.
std::uint32_t PowerSystem::NewElementNumber(int type) {
  ElementMap* map = GetElementList(type);
  if (!map) return 0;
  // The type fills the low 8 bits and r the bits above, so r = 5 gives 0x500 | type. This is how a
  // number alone tells which map holds its element.
  const auto numberOf = [type](int r) { return (static_cast<std::uint32_t>(r) << 8) | static_cast<std::uint32_t>(type); };

  // Random draws.
  for (int draws = 1; draws <= 100; ++draws) {
    int r = random->Next();
    if (type == kTypeBus) r %= static_cast<int>(kLargestBusNumber) + 1;
    if (r == 0) r = 1;
    const std::uint32_t number = numberOf(r);
    if (!map->Contains(KeyOfNumber(number))) return number;
    // From the 20th failed draw on, each further failure reseeds again.
    if (draws >= 20) random->Reseed();
  }

  // Scan of the low bytes: the smallest r with each low byte (256 for 0).
  for (int low = 0; low < 256; ++low) {
    const std::uint32_t number = numberOf(low == 0 ? 256 : low);
    if (!map->Contains(KeyOfNumber(number))) return number;
  }
  Report("Nesto nevalja");
  return 0;
}

// Takes ownership and returns a plain pointer that is valid while the element stays in its map. An
// unknown type returns null, and the element is destroyed with the parameter. Names come from
// running counters that RemoveElement does not lower: after Bus1 and Bus2, removing Bus1 makes the
// next one Bus3.
NVElement* PowerSystem::AddElement(std::unique_ptr<NVElement> element) {
  counters.elementCounter += 1;
  std::string name;
  switch (element->GetType()) {
    case kTypeBus: name = "Bus" + std::to_string(++counters.busCounter); break;
    case kTypeLoad: name = "Load" + std::to_string(++counters.loadCounter); break;
    case kTypeGenerator: name = "Gen" + std::to_string(++counters.genCounter); break;
    case kTypeShunt: name = "Shunt" + std::to_string(++counters.shuntCounter); break;
    case kTypeLine: name = "Line" + std::to_string(++counters.lineCounter); break;
    default:
      Report("PowerSystem::AddElement nije zavrsen");
      RepaintAll();
      return nullptr;
  }
  element->SetName(name);
  // Taken before the move below, which leaves `element` empty.
  NVElement* stored = element.get();
  MapOf(stored->GetType()).SetAt(KeyOfNumber(stored->GetNumber()), std::move(element));
  RepaintAll();
  return stored;
}

// ---------------------------------------------------------------- look-ups

NVElement* PowerSystem::Lookup(std::uint32_t number) const {
  // These two values mark an end without a bus and do not name an element, so they must not reach
  // the maps.
  if (number == kEndFree || number == kEndNotAttachable) return nullptr;
  const int type = TypeOfNumber(number);
  if (type < kTypeBus || type > kTypeLine) return nullptr;
  const std::unique_ptr<NVElement>* found =
      const_cast<PowerSystem*>(this)->MapOf(type).Lookup(KeyOfNumber(number));
  return found ? found->get() : nullptr;
}

// Hands ownership to the caller, or returns null when there is no such element. Only the map
// changes: `current` and numbers held by other elements stay as they are.
std::unique_ptr<NVElement> PowerSystem::RemoveElement(std::uint32_t number) {
  const int type = TypeOfNumber(number);
  if (type < kTypeBus || type > kTypeLine) return nullptr;
  std::optional<std::unique_ptr<NVElement>> taken = MapOf(type).Take(KeyOfNumber(number));
  return taken ? std::move(*taken) : nullptr;
}

// The search stops at the first element in map order whose squared distance is within
// kAttachReach2. On false, snap and number keep the caller's values.
bool PowerSystem::FindNearest(Point p, int type, Point& snap, std::uint32_t& number) {
  ElementMap* map = GetElementList(type);
  if (!map) return false;
  int best = std::numeric_limits<int>::max();
  ElementMap::Position pos;
  while (ElementMap::Entry* entry = map->GetNext(pos)) {
    // Some elements report a distance but no nearest point; starting from p makes the snap point p
    // itself for them.
    Point candidate = p;
    const int d = entry->value->Distance2(p, &candidate);
    if (d > best) continue;
    best = d;
    if (best <= kAttachReach2) {
      snap = candidate;
      number = entry->value->GetNumber();
      return true;
    }
  }
  return false;
}

bool PowerSystem::HitTestType(Point p, int type, NVElement*& hit) {
  ElementMap* map = GetElementList(type);
  if (!map) return false;
  ElementMap::Position pos;
  while (ElementMap::Entry* entry = map->GetNext(pos)) {
    // A hit test can also select the element, as it does for a line, so the loop has to stop at
    // the first hit.
    if (entry->value->HitTest(p)) {
      hit = entry->value.get();
      return true;
    }
  }
  return false;
}

// The caller owns pos, so calling again with the same pos and type continues after the previous
// match; a fresh position starts over.
bool PowerSystem::FindEndNearRect(ElementMap::Position& pos, int type, const Rect& r,
                                  NVElement*& found, int& end) {
  ElementMap* map = GetElementList(type);
  if (!map) return false;
  while (ElementMap::Entry* entry = map->GetNext(pos)) {
    if (entry->value->EndNearRect(r, end)) {
      found = entry->value.get();
      return true;
    }
  }
  return false;
}

bool PowerSystem::ConnectTo(std::uint32_t busNumber, std::uint32_t elementNumber) {
  NVElement* bus = Lookup(busNumber);
  return bus && bus->Connect(elementNumber, kNoEnd);
}

// The key matters only for lines, where one of the two ends must equal it: passing a bus and
// another bus's number finds a line between them. For other types the first connected element of
// that type is returned. Numbers without an element are skipped.
NVElement* PowerSystem::FindConnected(const NVElementBus& bus, int type, std::uint32_t key) {
  for (std::uint32_t n : bus.GetConnections()) {
    NVElement* e = Lookup(n);
    if (!e || e->GetType() != type) continue;
    if (type != kTypeLine) return e;
    const auto [end0, end1] = e->GetEndIds();
    if (end0 == key || end1 == key) return e;
  }
  return nullptr;
}

// ---------------------------------------------------------------- repainting

// What a paint reports is reported once for the document: every later paint
// would find it again.
void PowerSystem::Draw(DrawingContext& dc) {
  if (!view) return;
  // While this is set, Report posts through PostOnce.
  painting = true;
  ForEachElement([&](NVElement& e) { e.Draw(dc); });
  painting = false;
}

void PowerSystem::InvalidateArea(const Rect& r, Point inflation) {
  if (!view) return;
  // Normalizing comes first so that the inflation grows the rectangle outward even if its corners
  // were given swapped: (20,20)-(10,10) inflated by 3 becomes (7,7)-(23,23).
  Rect area = r.Normalized();
  area.Inflate(inflation.x, inflation.y);
  // Equal left and right mean nothing has been collected yet, so the first rectangle replaces the
  // empty one instead of being joined to it.
  dirtyArea = dirtyArea.left != dirtyArea.right ? Rect::Union(dirtyArea, area) : area;
}

void PowerSystem::InvalidateArea() {
  if (view) {
    // With nothing collected, the whole view is repainted rather than nothing.
    if (dirtyArea.left == dirtyArea.right)
      view->InvalidateAll();
    else
      view->InvalidateDocumentRect(dirtyArea);
  }
  dirtyArea = Rect{};
}

void PowerSystem::RepaintAll() {
  if (view) view->InvalidateAll();
}

// ---------------------------------------------------------------- notices

void PowerSystem::Report(const std::string& text) {
  if (painting)
    notices.PostOnce(text);
  else
    notices.Post(text);
}

void PowerSystem::DeliverNotices() {
  // Without a sink the notices stay queued for a later call.
  if (!noticeSink) return;
  for (const std::string& text : notices.TakeAll()) noticeSink->ShowNotice(text);
}

// ---------------------------------------------------------------- document file

void PowerSystem::ReplaceContent(const ElementCounters& newCounters, ElementMap (&maps)[5]) {
  Clear();
  counters = newCounters;
  for (int i = 0; i < 5; ++i) MapOf(kMapOrder[i]) = std::move(maps[i]);
  // Two passes are needed: all elements must be stored and have their owner before any of them
  // checks its references, since a reference may point to an element in a later map.
  ForEachElement([this](NVElement& e) { e.SetOwner(this); });
  ForEachElement([](NVElement& e) { e.DropMissingReferences(); });
  mode = kModeIdle;
  current = nullptr;
  dirtyArea = Rect{};
  RepaintAll();
}

}  // namespace norvale
