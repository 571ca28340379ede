// The case-file cards of buses and lines, written by the solver bridge. Not
// built yet: no element writes a card.
#include "element_bus.h"
#include "element_line.h"

namespace norvale {

bool NVElementBus::WriteCard(std::string&, bool*) { return false; }
bool NVElementLine::WriteCard(std::string&, bool*) { return false; }

}  // namespace norvale
