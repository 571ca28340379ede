// Completion of a case after reading: checks the records, fills what the readers
// leave open (regulation groups, reactive sharing, areas, ties, control letters,
// HVDC converter transformers and pairs, the slack list) and fixes list orders.
// Problems are collected with InputError; the caller ends the run once.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "solver.h"
#include "records/type_codes.h"

namespace {

std::string trimmed(const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    std::size_t last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

std::string busLabel(const Bus* bus) {
    std::string label = "bus " + std::to_string(bus->number);
    std::string name = trimmed(bus->name);
    if (!name.empty()) label += " (" + name + ")";
    return label;
}

std::string branchLabel(const Branch* branch) {
    return "branch " + std::to_string(branch->fromBus->number) + "-" + std::to_string(branch->toBus->number);
}

std::string converterLabel(const DcConverter* converter) { return "HVDC converter \"" + trimmed(converter->name) + "\""; }

bool isSystemSlack(const Bus* bus) { return bus != nullptr && hasAnyLetter(bus->type, "S"); }

// Pushes a node for `bus` at the head of a doubly linked node list.
void pushNode(Network& network, ListNode*& head, Bus* bus) {
    ListNode* node = network.newListNode(bus);
    node->next = head;
    if (head != nullptr) head->prev = node;
    head = node;
}

void reverseNodes(ListNode*& head) {
    ListNode* node = head;
    ListNode* last = nullptr;
    while (node != nullptr) {
        ListNode* next = node->next;
        node->next = node->prev;
        node->prev = next;
        last = node;
        node = next;
    }
    head = last;
}

// Removes the first cell naming `item` from a Link list; false when none does.
template <class T>
bool unlinkItem(Link<T>*& head, const T* item) {
    for (Link<T>** cell = &head; *cell != nullptr; cell = &(*cell)->next) {
        if ((*cell)->item == item) {
            *cell = (*cell)->next;
            return true;
        }
    }
    return false;
}

void unlinkNode(ListNode*& head, const Bus* bus) {
    for (ListNode* node = head; node != nullptr; node = node->next) {
        if (node->item != bus) continue;
        if (node->prev != nullptr) node->prev->next = node->next; else head = node->next;
        if (node->next != nullptr) node->next->prev = node->prev;
        return;
    }
}

// The area at the other end of a tie of `area`.
Area* otherArea(const Branch* tie, const Area* area) {
    return tie->fromBus->area != area ? tie->fromBus->area : tie->toBus->area;
}

// The completion passes CompleteNetwork runs, in its order, over the solver's
// records; each records its problems with the solver's InputError and goes on.
struct NetworkCompletion {
    Solver& solver;

    void refuseBusesNoCardDescribes();
    void completeTotals();
    void completeBuses();
    void completeBranches();
    void completeDcConverters();
    void completeDcLinks();
    void completeAreas();
    void checkFactsDevices();
    void assignIslandSlacks();
    bool foldConverterTransformer(DcConverter* converter);
    bool isOnlyConverterSide(const Bus* side, const Branch* transformer) const;
    void renumberBuses();
};

}  // namespace

// Runs the six completion passes and the FACTS device checks. Ends the run at
// once for a case without bus, without branch or without slack; records every
// other problem with InputError and goes on.
void Solver::CompleteNetwork() {
    NetworkCompletion completion{*this};
    completion.refuseBusesNoCardDescribes();
    completion.completeTotals();
    completion.completeBuses();
    completion.completeBranches();
    completion.completeDcConverters();
    completion.completeDcLinks();
    completion.completeAreas();
    completion.checkFactsDevices();
    completion.assignIslandSlacks();
}

// A bus that a device card, or a branch or other card of a card deck, named
// and that no bus or node card describes (its voltage is still 0) is not in
// the case: the run ends naming the first card that named it, with its line.
void NetworkCompletion::refuseBusesNoCardDescribes() {
    for (const Solver::CardNamedBus& named : solver.cardNamedBuses)
        if (named.bus->voltage == 0.0)
            solver.ErrorExit(solver.caseFileName + ":" + std::to_string(named.line) + ": " + named.naming);
    solver.cardNamedBuses.clear();
}

// Pass 1: totals, empty lists and the presence of a slack bus.
void NetworkCompletion::completeTotals() {
    if (solver.busCount == 0) solver.ErrorExit(solver.caseFileName + ": the case has no buses");
    if (solver.branchCount + solver.dcLineCount == 0) solver.ErrorExit(solver.caseFileName + ": the case has neither an AC branch nor a DC line");
    if (solver.dcConverterCount == 0) solver.network->dcConverterList = nullptr;
    if (solver.branchCount == 0) solver.network->branchList = nullptr;
    if (solver.svcCount == 0) solver.network->svcList = nullptr;
    if (solver.tcscCount == 0) solver.network->tcscList = nullptr;
    if (solver.statcomCount == 0) solver.network->statcomList = nullptr;
    if (solver.areaCount < 2) {
        solver.network->areaList = nullptr;
        solver.areaCount = 0;
    }
    if (solver.slackCount == 0) solver.ErrorExit(solver.caseFileName + ": the case has no swing bus");
}

// Pass 2: per bus checks, regulation groups, areas, defaults, the slack list;
// then the bus list in its final order with indices equal to positions.
void NetworkCompletion::completeBuses() {
    const bool ieeeOrder = solver.HasOption('I') != 0;
    const bool column80 = solver.HasOption('6') != 0;
    std::set<const Area*> unnamedReported;
    for (Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next) {
        auto label = [bus] { return busLabel(bus); };  // made only for a reason
        // ---- voltage and connection ----
        if (bus->voltage == 0.0) solver.InputError(label() + ": voltage is 0");
        if (bus->branchList == nullptr && bus->dcConverterList == nullptr && bus->tcscList == nullptr)
            solver.InputError(label() + ": isolated (no branch, HVDC converter or TCSC)");

        // ---- remote regulation ----
        if (hasAnyLetter(bus->type, "G")) {
            Bus* regulated = bus->voltageBus;
            bus->regulationGroup = solver.network->newListNode(regulated);
            if (regulated == nullptr || !hasAnyLetter(regulated->type, "C")) {
                solver.InputError(label() + ": regulates no remotely regulated bus");
            } else {
                pushNode(*solver.network, regulated->regulationGroup, bus);
                if (solver.remoteVoltageControl == 0) {
                    regulated->voltageBus = regulated;
                    bus->voltageBus = nullptr;
                } else {
                    if (solver.reactiveSharing != 0) {
                        bus->qMaxShare = regulated->qMaxShare > 0.0 ? bus->qMax / regulated->qMaxShare : 1.0;
                        bus->qMinShare = regulated->qMinShare < 0.0 ? bus->qMin / regulated->qMinShare : 1.0;
                        bus->regulatorShare = bus->qMaxShare;
                    }
                    regulated->regulatedQ += bus->reactiveGeneration;
                }
            }
        }
        if (hasAnyLetter(bus->type, "C") && bus->regulatorShare < 1.0)
            solver.InputError(label() + ": no generator regulates its voltage");
        if (solver.ltcVoltageControl != 0 && hasAnyLetter(bus->type, "T")) bus->voltageBus = nullptr;

        // ---- area membership ----
        if (solver.areaCount >= 2) {
            if (bus->area == nullptr) {
                for (Area* area = solver.network->areaList; area != nullptr && bus->area == nullptr; area = area->next) {
                    if (std::find(area->zones.begin(), area->zones.end(), bus->zone) == area->zones.end()) continue;
                    bus->area = area;
                    if (hasAnyLetter(bus->type, "S") && ++area->slackCount > 1)
                        solver.InputError(label() + ": second slack bus in area " + std::to_string(area->number));
                }
            }
            Area* area = bus->area;
            if (area == nullptr) {
                solver.InputError(label() + ": lies in no area");
            } else {
                if (area->name.empty() && unnamedReported.insert(area).second)
                    solver.InputError("area " + std::to_string(area->number) + ": no interchange or area card names it");
                if (area->slackBus == bus && !hasAnyLetter(bus->type, "S")) {
                    bus->type += "A";
                    if (++area->slackCount > 1)
                        solver.InputError(label() + ": second slack bus in area " + std::to_string(area->number));
                }
                pushNode(*solver.network, area->busNodes, bus);
                if (column80 && area->swingBus == nullptr) {
                    area->swingBus = bus;
                    area->slackBus = bus;
                }
            }
        } else {
            bus->area = nullptr;
        }

        // ---- defaults ----
        if (bus->angle >= kNoAngle) bus->angle = solver.slackAngle;
        if (bus->participation == 0.0 && hasAnyLetter(bus->type, column80 ? "S" : "AS")) bus->participation = 1.0;
        if (bus->pMax <= 0.0) bus->pMax = kNoLimit;
        if (bus->sMax <= 0.0) bus->sMax = kNoLimit;
        bus->participationEffective = bus->participation;

        // ---- switched shunt and regulators ----
        if (hasAnyLetter(bus->type, "X")) {
            if (bus->voltageBus == nullptr) {
                solver.InputError(label() + ": switched shunt without a voltage bus");
            } else {
                bus->vMax = bus->voltageBus->vMax;
                bus->vMin = bus->voltageBus->vMin;
                if (!(bus->vMin < bus->vMax)) solver.InputError(label() + ": switched shunt voltage band is not open");
                if (bus->voltageBus->shuntStepCount == 0) solver.InputError(label() + ": switched shunt has no steps");
            }
        }
        bool tapHeld = false;
        for (Link<Branch>* link = bus->regulatorList; link != nullptr; link = link->next) {
            const std::string& type = link->item->type;
            if (type == "R" || type == "RV") tapHeld = true;
            if (type == "R" && !hasAnyLetter(bus->type, "T"))
                solver.InputError(label() + ": held by a tap changer but of type " + bus->type);
            if (type == "RV" && !hasAnyLetter(bus->type, "R"))
                solver.InputError(label() + ": held within a band by a tap changer but of type " + bus->type);
        }
        if (hasAnyLetter(bus->type, "T") && !tapHeld) solver.InputError(label() + ": no tap changer holds its voltage");

        // ---- slack list and values in use ----
        if (hasAnyLetter(bus->type, "S,A")) pushNode(*solver.network, solver.network->slackList, bus);
        bus->activeGeneration = bus->scheduledGeneration;
        bus->loadP = bus->loadP0;
        bus->loadQ = bus->loadQ0;
    }

    // ---- final order: IEEE lists run in file order; index = position ----
    if (ieeeOrder) {
        Bus* bus = solver.network->busList;
        Bus* last = nullptr;
        while (bus != nullptr) {
            Bus* next = bus->next;
            bus->next = bus->prev;
            bus->prev = next;
            last = bus;
            bus = next;
        }
        solver.network->busList = last;
    }
    renumberBuses();
}

// Sets every Bus.index to its position in the bus list and busCount to the length.
void NetworkCompletion::renumberBuses() {
    int position = 0;
    for (Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next) bus->index = ++position;
    solver.busCount = position;
}

// Pass 3: per branch checks, control letters, owner zones, area ties; then the
// branch list in creation order.
void NetworkCompletion::completeBranches() {
    Branch* last = nullptr;
    for (Branch* branch = solver.network->branchList; branch != nullptr;) {
        Branch* next = branch->next;
        // ---- regulator record and control letter ----
        if (hasAnyLetter(branch->type, "R") && branch->zone.empty())
            solver.InputError(branchLabel(branch) + ": regulator data without a branch card");
        if (branch->type == "R" || branch->type == "RV")
            branch->controlLetter = "V";
        else if (hasAnyLetter(branch->type, "PM"))
            branch->controlLetter = "P";
        else if (hasAnyLetter(branch->type, "QN"))
            branch->controlLetter = "Q";

        // ---- owner and areas ----
        if (!branch->owner.empty()) {
            Bus* owning = branch->fromBus->owner == branch->owner ? branch->fromBus : branch->toBus;
            branch->zone = owning->zone;
        }
        if (solver.areaCount >= 2) {
            Area* fromArea = branch->fromBus->area;
            Area* toArea = branch->toBus->area;
            if (fromArea != nullptr && toArea != nullptr && fromArea != toArea) {
                fromArea->acTieList = solver.AddLink(fromArea->acTieList, branch);
                toArea->acTieList = solver.AddLink(toArea->acTieList, branch);
            }
            if (branch->meteredBus == nullptr) {
                if (!branch->owner.empty())
                    branch->meteredBus = branch->owner == branch->fromBus->owner ? branch->toBus : branch->fromBus;
                else
                    branch->meteredBus = branch->area == fromArea ? branch->toBus : branch->fromBus;
            }
        }

        // ---- reverse into creation order ----
        branch->next = branch->prev;
        branch->prev = next;
        last = branch;
        branch = next;
    }
    solver.network->branchList = last;
}

// Whether the bus on the converter side of a folded converter transformer has
// no connection but that branch, so that it can be removed with it.
bool NetworkCompletion::isOnlyConverterSide(const Bus* side, const Branch* transformer) const {
    for (const Link<Branch>* link = side->branchList; link != nullptr; link = link->next)
        if (link->item != transformer) return false;
    for (const Link<Branch>* link = side->regulatorList; link != nullptr; link = link->next)
        if (link->item != transformer) return false;
    if (side->dcConverterList || side->svcList || side->tcscList || side->statcomList || side->regulationGroup)
        return false;
    if (hasAnyLetter(side->type, "S,A")) return false;
    for (const Area* area = solver.network->areaList; area != nullptr; area = area->next)
        if (area->slackBus == side || area->swingBus == side) return false;
    for (const Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next)
        if (bus != side && bus->voltageBus == side) return false;
    for (const Svc* svc = solver.network->svcList; svc != nullptr; svc = svc->next)
        if (svc->bus == side || svc->regulatedBus == side) return false;
    for (const Statcom* statcom = solver.network->statcomList; statcom != nullptr; statcom = statcom->next)
        if (statcom->bus == side || statcom->regulatedBus == side) return false;
    return true;
}

// Folds an AC converter transformer into its converter: the branch and the bus
// on the converter side leave the network. False (with a recorded problem) when
// no such branch exists or it cannot be folded.
bool NetworkCompletion::foldConverterTransformer(DcConverter* converter) {
    Bus* acBus = converter->acBus;
    const std::string label = converterLabel(converter);
    Branch* transformer = nullptr;
    Bus* side = nullptr;
    for (Link<Branch>* link = acBus->branchList; link != nullptr && transformer == nullptr; link = link->next) {
        Branch* branch = link->item;
        if (branch->fromBus->name == converter->name)
            side = branch->fromBus;
        else if (branch->toBus->name == converter->name)
            side = branch->toBus;
        else
            continue;
        transformer = branch;
    }
    if (converter->name.size() > 8) converter->name.resize(8);
    if (transformer == nullptr) {
        solver.InputError(label + ": no converter transformer at its AC bus");
        return false;
    }
    if (side == acBus || !isOnlyConverterSide(side, transformer)) {
        solver.InputError(label + ": the converter-side bus of its transformer has other connections");
        return false;
    }

    // ---- converter transformer data ----
    double y2 = transformer->g * transformer->g + transformer->b * transformer->b;
    double x = y2 > 0.0 ? -transformer->b / y2 : 0.0;
    converter->commutatingReactance = x * acBus->baseKv * acBus->baseKv / solver.mvaBase * converter->bridges;
    converter->tap = transformer->tap;
    if (hasAnyLetter(transformer->type, "P,Q,M,N"))
        solver.InputError(label + ": its transformer is a flow regulator");
    if (transformer->type == "R") {
        if (transformer->controlledBus != side)
            solver.InputError(label + ": its tap changer controls a bus other than the converter side");
        --solver.ltcCount;
        converter->tapMax = transformer->controlMax;
        converter->tapMin = transformer->controlMin;
    } else {
        converter->tapMax = 1.1;
        converter->tapMin = 0.9;
    }

    // ---- remove the branch ----
    unlinkItem(acBus->branchList, transformer);
    if (acBus->branchList == nullptr) solver.InputError(label + ": its AC bus has no branch left");
    if (side->area != nullptr) unlinkItem(side->area->acTieList, transformer);
    if (acBus->area != nullptr) unlinkItem(acBus->area->acTieList, transformer);
    if (transformer->controlledBus != nullptr) unlinkItem(transformer->controlledBus->regulatorList, transformer);
    --solver.branchCount;
    if (transformer->prev != nullptr) transformer->prev->next = transformer->next; else solver.network->branchList = transformer->next;
    if (transformer->next != nullptr) transformer->next->prev = transformer->prev;
    solver.network->branches.remove(transformer);

    // ---- remove the converter-side bus ----
    if (side->area != nullptr) unlinkNode(side->area->busNodes, side);
    if (side->prev != nullptr) side->prev->next = side->next; else solver.network->busList = side->next;
    if (side->next != nullptr) side->next->prev = side->prev;
    solver.network->buses.remove(side);
    renumberBuses();
    return true;
}

// Pass 4: HVDC converters: AC bus, converter transformer, reactance, partner,
// area, angles and tap; then the converter count against the DC lines.
void NetworkCompletion::completeDcConverters() {
    for (DcConverter* converter = solver.network->dcConverterList; converter != nullptr; converter = converter->next) {
        const std::string label = converterLabel(converter);
        if (converter->acBus == nullptr || converter->kind.empty()) {
            solver.InputError(label + ": no AC bus or no rectifier/inverter kind");
            continue;
        }
        if (converter->commutatingReactance == 0.0) foldConverterTransformer(converter);
        if (converter->apparentPower > 0.0 && converter->bridges > 0.0) {
            double ratio = converter->bridgeFactor * converter->acBus->baseKv / converter->bridges;
            converter->commutatingReactance = converter->commutatingReactance * ratio * ratio / converter->apparentPower;
        }
        if (!(converter->commutatingReactance > 0.1)) solver.InputError(label + ": commutating reactance not above 0.1");
        if (converter->partner == nullptr) solver.InputError(label + ": no DC line joins it to another converter");
        converter->area = converter->acBus->area;

        // ---- angles (degrees) ----
        bool alphaMode = converter->mode1 == "AL" || converter->mode2 == "AL";
        bool gammaMode = converter->mode1 == "GA" || converter->mode2 == "GA";
        if (alphaMode) {
            if (converter->alpha > converter->alphaMax || converter->alpha < converter->alphaMin)
                solver.InputError(label + ": firing angle outside its limits");
            converter->gamma = 180.0 - converter->alpha;
        } else if (gammaMode) {
            if (converter->gamma < converter->gammaMin) solver.InputError(label + ": extinction angle below its minimum");
            converter->alpha = 180.0 - converter->gamma;
        } else if (converter->kind == "R") {
            converter->alpha = converter->alphaMin;
            converter->gamma = 180.0 - converter->alpha;
        } else {
            converter->gamma = converter->gammaMin;
            converter->alpha = 180.0 - converter->gamma;
        }

        // ---- tap ----
        if (converter->tap <= 0.0) converter->tap = 1.0;
        if (converter->tap < converter->tapMin) converter->tap = converter->tapMin;
        if (converter->tap > converter->tapMax) converter->tap = converter->tapMax;
    }
    if (solver.dcConverterCount != 2 * solver.dcLineCount)
        solver.InputError(std::to_string(solver.dcConverterCount) + " HVDC converters for " + std::to_string(solver.dcLineCount) +
                   " DC lines (two per line)");
}

// Pass 5: each HVDC link once: kinds, current control, metering and DC ties.
void NetworkCompletion::completeDcLinks() {
    for (DcConverter* converter = solver.network->dcConverterList; converter != nullptr; converter = converter->next) {
        DcConverter* partner = converter->partner;
        if (converter->index == 0 || partner == nullptr || partner->index == 0) continue;
        const std::string label = converterLabel(converter);
        bool oneOfEach = (converter->kind == "R" && partner->kind == "I") || (converter->kind == "I" && partner->kind == "R");
        if (!oneOfEach) solver.InputError(label + ": a link needs one rectifier and one inverter");
        bool ownCurrent = converter->mode1 == "ID" || converter->mode2 == "ID";
        bool partnerCurrent = partner->mode1 == "ID" || partner->mode2 == "ID";
        if (ownCurrent && partnerCurrent) solver.InputError(label + ": both converters of the link control the current");
        if (converter->area == partner->area || converter->zone == partner->zone) {
            converter->meteredConverter = nullptr;
            partner->meteredConverter = nullptr;
        }
        if (converter->area != partner->area) {
            if (converter->area != nullptr) converter->area->dcTieList = solver.AddLink(converter->area->dcTieList, converter);
            if (partner->area != nullptr) partner->area->dcTieList = solver.AddLink(partner->area->dcTieList, partner);
        }
        if (converter->dcCurrent > 0.0)
            partner->dcCurrent = converter->dcCurrent;
        else if (partner->dcCurrent > 0.0)
            converter->dcCurrent = partner->dcCurrent;
        converter->index = 0;
        partner->index = 0;
    }
}

// Pass 6: each area's slack bus and ties; islands get their own system slack.
void NetworkCompletion::completeAreas() {
    for (Area* area = solver.network->areaList; area != nullptr; area = area->next) {
        const std::string label = "area " + std::to_string(area->number);
        if (area->slackBus == nullptr) {
            solver.InputError(label + ": no slack bus");
            continue;
        }
        int ties = 0;
        int phaseShifterTies = 0;
        for (Link<Branch>* link = area->acTieList; link != nullptr; link = link->next) {
            ++ties;
            if (link->item->type == "RP") ++phaseShifterTies;
            Area* other = otherArea(link->item, area);
            if (solver.areaControl == 0 && other != nullptr && isSystemSlack(area->slackBus) && !isSystemSlack(other->slackBus))
                solver.AssignAreaSlack(area->slackBus, other);
        }
        if (ties > 0 && ties == phaseShifterTies) solver.InputError(label + ": tied to other areas only through phase shifters");
        if (ties == 0 && !isSystemSlack(area->slackBus)) {
            area->slackBus->type += "S";
            ++solver.slackCount;
        }
        reverseNodes(area->busNodes);
    }
}

// Gives `area` and every area reachable from it through ties whose slack is not
// a system slack the system slack bus `slackBus`.
void Solver::AssignAreaSlack(Bus* slackBus, Area* area) {
    area->slackBus = slackBus;
    for (Link<Branch>* link = area->acTieList; link != nullptr; link = link->next) {
        Area* other = otherArea(link->item, area);
        if (other != nullptr && other != area && !isSystemSlack(other->slackBus)) AssignAreaSlack(slackBus, other);
    }
}

// SVCs and STATCOMs must sit on and regulate buses whose voltage is free; an SVC
// bus may have one branch at most.
void NetworkCompletion::checkFactsDevices() {
    for (const Svc* svc = solver.network->svcList; svc != nullptr; svc = svc->next) {
        bool held = svc->bus == nullptr || svc->regulatedBus == nullptr || svc->bus->voltageBus == nullptr ||
                    svc->regulatedBus->voltageBus == nullptr;
        bool severalBranches = svc->bus != nullptr && svc->bus->branchList != nullptr && svc->bus->branchList->next != nullptr;
        if (held || severalBranches)
            solver.InputError("SVC \"" + trimmed(svc->name) + "\": its bus or regulated bus holds its voltage, or its bus has more than one branch");
    }
    for (const Statcom* statcom = solver.network->statcomList; statcom != nullptr; statcom = statcom->next) {
        if (statcom->bus == nullptr || statcom->regulatedBus == nullptr || statcom->bus->voltageBus == nullptr ||
            statcom->regulatedBus->voltageBus == nullptr)
            solver.InputError("STATCOM \"" + trimmed(statcom->name) + "\": its bus or regulated bus holds its voltage");
    }
}

// Without areas, a case with several system slacks is several islands, each
// with its own: every bus takes as its island slack the first system slack of
// the slack list that its branches and TCSCs reach. With one system slack, or
// with areas, nothing changes (the area or the one system slack takes up).
void NetworkCompletion::assignIslandSlacks() {
    if (solver.areaCount >= 2) return;
    int systemSlacks = 0;
    for (ListNode* node = solver.network->slackList; node != nullptr; node = node->next)
        if (isSystemSlack(node->item)) ++systemSlacks;
    if (systemSlacks < 2) return;
    std::vector<Bus*> reached;
    auto reach = [&](Bus* bus, Bus* slack) {
        if (bus->islandSlack != nullptr) return;
        bus->islandSlack = slack;
        reached.push_back(bus);
    };
    for (ListNode* node = solver.network->slackList; node != nullptr; node = node->next) {
        Bus* slack = node->item;
        if (!isSystemSlack(slack)) continue;
        reach(slack, slack);
        while (!reached.empty()) {
            Bus* bus = reached.back();
            reached.pop_back();
            for (Link<Branch>* link = bus->branchList; link != nullptr; link = link->next)
                reach(link->item->fromBus == bus ? link->item->toBus : link->item->fromBus, slack);
            for (Link<Tcsc>* link = bus->tcscList; link != nullptr; link = link->next)
                reach(link->item->fromBus == bus ? link->item->toBus : link->item->fromBus, slack);
        }
    }
}
