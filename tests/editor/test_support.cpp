/*
 * Tallies every bus-to-element connection from both sides, the bus lists and the element ends,
 * then compares the two maps, so a one-sided or miscounted link is reported.
 */
#include "test_support.h"

#include <map>

#include "model/element_bus.h"

namespace norvale::testing {

std::string CheckConnectionInvariant(const PowerSystem& model) {
  std::ostringstream problem;
  // What the ends say: (bus, element) -> count.
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> fromEnds;
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> fromBuses;
  model.ForEachElement([&](NVElement& e) {
    if (e.GetType() == kTypeBus) {
      for (std::uint32_t n : static_cast<NVElementBus&>(e).GetConnections()) ++fromBuses[{e.GetNumber(), n}];
      return;
    }
    const auto [end0, end1] = e.GetEndIds();
    for (std::uint32_t end : {end0, end1}) {
      if (end == kEndFree || end == kEndNotAttachable) continue;
      if (!model.Lookup(end)) problem << e.GetName() << " names a missing element; ";
      // Counted per end: an element n with both ends on bus 5 gives {5, n} a count of 2, so bus 5
      // must list n twice.
      ++fromEnds[{end, e.GetNumber()}];
    }
  });
  if (fromEnds != fromBuses) problem << "bus lists and element ends disagree";
  return problem.str();
}

}  // namespace norvale::testing
