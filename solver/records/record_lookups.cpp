// Creation and search of bus, area and branch records. The lookups keep the list
// orders of the network but never count: callers number what they create.
#include <string>
#include <string_view>

#include "solver.h"
#include "records/type_codes.h"

// Finds a bus by number, or for number 0 by exact name only (a bus numbered 0 is
// not found by a name it does not carry), when asked to search a non-empty list,
// else creates one: appended after a failed search, pushed at the head without
// search. A new bus has index 0 and number 0.
Bus* Solver::FindOrAddBus(int number, const std::string& name, double baseKv, int listNotEmpty, int search) {
    Bus* last = nullptr;
    if (search != 0 && listNotEmpty != 0) {
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
            if (number != 0 ? bus->number == number : bus->name == name) return bus;
            last = bus;
        }
    }
    Bus* bus = network->buses.make();
    bus->name = name;
    bus->baseKv = baseKv;
    if (listNotEmpty == 0 || network->busList == nullptr) {
        network->busList = bus;
    } else if (search != 0) {
        bus->prev = last;
        last->next = bus;
    } else {
        bus->next = network->busList;
        network->busList->prev = bus;
        network->busList = bus;
    }
    return bus;
}

// Finds an area by number (or, for number 0, by exact name), else appends a new
// one with number 0 and the given name.
Area* Solver::FindOrAddArea(int number, const std::string& name, int listNotEmpty) {
    Area* last = nullptr;
    if (listNotEmpty != 0) {
        for (Area* area = network->areaList; area != nullptr; area = area->next) {
            if (area->number == number) return area;
            if (number == 0 && area->name == name) return area;
            last = area;
        }
    }
    Area* area = network->areas.make();
    area->name = name;
    if (last == nullptr)
        network->areaList = area;
    else
        last->next = area;
    return area;
}

// Search: the newest branch at fromBus joining the two buses whose type contains
// one of `typeLetters` and whose circuit matches; none when nothing matches.
// Creation (search 0 or an empty list): a new branch at the head of the list.
Branch* Solver::FindOrAddBranch(Bus* fromBus, Bus* toBus, int listNotEmpty, int search,
                                std::string_view typeLetters, std::string_view circuit) {
    if (listNotEmpty != 0 && search != 0) {
        for (Link<Branch>* link = fromBus->branchList; link != nullptr; link = link->next) {
            Branch* branch = link->item;
            if (!hasAnyLetter(branch->type, typeLetters)) continue;
            if (!(branch->circuit == circuit || circuit == " " || branch->circuit == " ")) continue;
            bool sameEnds = (branch->fromBus == fromBus && branch->toBus == toBus) ||
                            (branch->fromBus == toBus && branch->toBus == fromBus);
            if (!sameEnds) continue;
            if (typeLetters == "R" && !branch->zone.empty()) continue;
            if (branch->circuit == " ") branch->circuit = circuit;
            return branch;
        }
        return nullptr;
    }
    Branch* branch = network->branches.make();
    branch->fromBus = fromBus;
    branch->toBus = toBus;
    branch->circuit = circuit;
    if (listNotEmpty != 0 && network->branchList != nullptr) {
        branch->next = network->branchList;
        network->branchList->prev = branch;
    }
    network->branchList = branch;
    fromBus->branchList = AddLink(fromBus->branchList, branch);
    toBus->branchList = AddLink(toBus->branchList, branch);
    return branch;
}
