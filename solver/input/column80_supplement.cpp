// The supplementary file of a column-80 case (named by -6), read after the main
// deck: new base voltages, generator and voltage-control marks, reactive limits,
// load exponents, transformer regulation, remote-regulation groups and areas.
// Its cards name existing nodes by their 5-character code; a card whose node or
// branch is not in the network is passed over.
#include <algorithm>
#include <string>

#include "solver.h"
#include "records/type_codes.h"

namespace {

constexpr double kNoReactiveLimit = 99999999.0;

char cardLetter(const std::string& line) { return line.size() >= 80 ? line[79] : ' '; }

std::string twoDigitCode(int k) {
    std::string code = std::to_string(k);
    if (code.size() < 2) code.insert(0, 1, ' ');
    return code;
}

// Whether `bus` still holds a tap changer of type "R" or "RV".
bool holdsTapChanger(const Bus* bus) {
    for (const Link<Branch>* link = bus->regulatorList; link != nullptr; link = link->next)
        if (link->item->type == "R" || link->item->type == "RV") return true;
    return false;
}

// State of one reading of the supplementary file.
struct SupplementState {
    int areaCards = 0;
    int groupCards = 0;
    bool groupCardRead = false;
    int areaCreated = 0;
    double directionSum = 0.0;
};

// Joins `bus` to `area`; a slack bus, or else the first voltage-holding bus,
// becomes the area's swing and slack bus.
void joinArea(Bus* bus, Area* area) {
    bus->area = area;
    if (hasAnyLetter(bus->type, "S") || (hasAnyLetter(bus->type, "Q") && area->slackBus == nullptr)) {
        area->swingBus = bus;
        area->slackBus = bus;
    }
}

// The readers of the file's card kinds, which ReadColumn80Supplement calls by
// the letter of each card.
struct SupplementReading {
    Solver& solver;

    void readSupplementNodeCard(const std::string& card, Bus* bus);
    void readSupplementRegulationCard(const std::string& card);
    void readSupplementReactiveCard(const std::string& card, Bus* bus);
    void readSupplementAreaCard(const std::string& card, const std::string& zoneCode, int* areaCreated,
                                double* directionSum);
    void readSupplementGroupCard(int group);
};

}  // namespace

// Reads the file named by -6 (no file for an empty name) and runs the closing
// steps. Returns 1 when one of its area cards created an area, else 0. A named
// file that cannot be opened ends the run.
int Solver::ReadColumn80Supplement() {
    SupplementState state;
    const char* name = OptionText('6');
    const std::string fileName = name != nullptr ? name : "";

    // ---- cards ----
    if (!IsEmptyText(fileName.c_str())) {
        SupplementReading reading{*this};
        AuxInput input = OpenAuxInput(fileName, "supplementary file");
        std::string line;
        while (ReadAuxLine(input, line)) {
            const char letter = cardLetter(line);
            if (letter == 'K') {
                Bus* bus = FindOrAddNodeBus(NodeCode(line, 1), 0);
                if (bus == nullptr) continue;
                reading.readSupplementNodeCard(line, bus);
                CheckLoadExponent(input, bus->loadExponentQ, "reactive");
                CheckLoadExponent(input, bus->loadExponentP, "active");
            } else if (letter == 'R') {
                reading.readSupplementRegulationCard(line);
            } else if (letter == 'B') {
                Bus* bus = FindOrAddNodeBus(NodeCode(line, 1), 0);
                if (bus == nullptr) continue;
                reading.readSupplementReactiveCard(line, bus);
            } else if (letter == 'J') {
                ++state.areaCards;
                reading.readSupplementAreaCard(line, twoDigitCode(state.areaCards), &state.areaCreated,
                                               &state.directionSum);
            } else if (letter == 'S') {
                ++state.groupCards;
                state.groupCardRead = true;
                reading.readSupplementGroupCard(state.groupCards);
            }
        }
    }

    // ---- closing 1: group marks without a group card are undone ----
    if (reactiveSharing != 0 && !state.groupCardRead) {
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
            if (bus->type == "BC") bus->type = "B";
            else if (bus->type == "BG") bus->type = "BQ";
            else if (bus->type == "BGS") bus->type = "BS";
        }
        reactiveSharing = 0;
    }

    // ---- closing 2: load increase directions ----
    if (state.directionSum != 0.0) {
        caseHasIncreaseData = 1;
    } else if (IsEmptyText(OptionText('K'))) {
        if (HasOption('v'))
            InputError("no load increase direction for the voltage-lambda run (no area card with a share, no -K file)");
        else if (!HasOption('L') && (HasOption('H') || HasOption('c') || HasOption('C')))
            InputError("no load increase direction for the analysis (no area card with a share, no -K file)");
    }

    // ---- closing 3: the buses left without area ----
    if (state.areaCreated != 0) {
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
            if (bus->area != nullptr) continue;
            if (bus->zone == " 0") {
                Area* rest = FindOrAddArea(0, "REST", areaCount);
                if (rest->number == 0) {
                    ++areaCount;
                    rest->number = areaCount;
                    rest->zones[0] = " 0";
                }
                joinArea(bus, rest);
            }
        }
        for (Bus* bus = network->busList; bus != nullptr; bus = bus->next) {
            if (bus->area != nullptr || bus->svcList == nullptr || bus->branchList == nullptr) continue;
            const Branch* branch = bus->branchList->item;
            const Bus* other = branch->fromBus == bus ? branch->toBus : branch->fromBus;
            bus->area = other->area;
        }
    }
    return state.areaCreated;
}

// "K": a node's new base voltage, reactive limits, participation, zone, group,
// group role and load exponents.
void SupplementReading::readSupplementNodeCard(const std::string& card, Bus* bus) {
    // ---- new base voltage: per-unit values and the branches at the node ----
    const double v = Solver::ReadCardReal(card, 6, 7, 0);
    const double old = bus->baseKv;
    if (v != 0.0 && old > 0.0) {
        const double r = old / v;
        bus->name = Solver::NodeName(bus->name.substr(0, 5), v);
        bus->baseKv = v;
        bus->voltage *= r;
        bus->heldValue = bus->voltage;
        const double low = Solver::ReadCardReal(card, 13, 7, 0);
        const double high = Solver::ReadCardReal(card, 20, 7, 0);
        if (low <= v && v <= high) {
            bus->stopVMin = low / v;
            bus->stopVMax = high / v;
        }
        const double s = (v / old) * (v / old);
        bus->shuntB *= s;
        for (Link<Branch>* link = bus->branchList; link != nullptr; link = link->next) {
            Branch* branch = link->item;
            const double ratio = branch->toBus == bus ? r : 1.0 / r;
            if (branch->toBus == bus) {
                branch->g *= s;
                branch->b *= s;
                branch->bFrom *= s;
                branch->bTo *= s;
                branch->rating /= r;
            }
            branch->tap *= ratio;
            branch->secondaryRatio *= ratio;
            branch->controlMax *= ratio;
            branch->controlMin *= ratio;
        }
    }

    // ---- limits, participation, zone, group ----
    if (Solver::ReadCardField(card, 50, 1, 1) == "T" && bus->type == "BQ") {
        bus->qMax = kNoReactiveLimit;
        bus->qMin = -kNoReactiveLimit;
    }
    if (Solver::ReadCardField(card, 58, 1, 1) == "T") {
        bus->participation = bus->scheduledGeneration;
        bus->participationEffective = bus->scheduledGeneration;
    }
    const bool generator = hasAnyLetter(bus->type, "QS");
    bus->zone = generator ? Solver::ReadCardField(card, 66, 2, 2) : " 0";
    bus->owner = bus->zone;
    bus->remoteBusNumber = Solver::ReadCardInt(card, 68, 2);

    // ---- role in its regulation group ----
    const std::string role = Solver::ReadCardField(card, 70, 1, 1);
    if (role == "P" && bus->type == "B") {
        bus->type = "BC";
        bus->heldValue = bus->voltage;
        solver.reactiveSharing = 1;
    } else if ((role == "V" || role == "S") && generator) {
        bus->type = bus->type == "BQ" ? "BG" : "BGS";
        solver.reactiveSharing = 1;
    }

    // ---- load model: the whole load follows V to the exponent ----
    // The power fields hold the share of the load that follows V^alpha until the
    // refit turns the shares into coefficients (the constant-impedance share is 0).
    bus->loadPowerQ = 1.0;
    bus->loadImpedanceQ = 0.0;
    bus->loadExponentQ = Solver::ReadCardReal(card, 71, 7, 0);
    bus->loadPowerP = 1.0;
    bus->loadImpedanceP = 0.0;
    bus->loadExponentP = Solver::ReadCardReal(card, 81, 7, 0);
    if (bus->loadExponentQ != 0.0 || bus->loadExponentP != 0.0) solver.caseHasLoadModel = 1;
}

// "R": ratio, tap and limits of a transformer, and whether (and which side) it
// regulates.
void SupplementReading::readSupplementRegulationCard(const std::string& card) {
    // ---- the branch ----
    Bus* first = solver.FindOrAddNodeBus(Solver::NodeCode(card, 1), 0);
    Bus* second = solver.FindOrAddNodeBus(Solver::NodeCode(card, 7), 0);
    if (first == nullptr || second == nullptr) return;
    std::string circuit = Solver::ReadCardField(card, 13, 1, 1);
    if (circuit == " ") circuit = "0";
    Branch* branch = solver.FindOrAddNodeBranch(first, second, solver.branchCount, "RT", circuit, 0);
    if (branch == nullptr) return;

    // ---- ratio, tap, limits ----
    const double low = std::min(first->baseKv, second->baseKv);
    const double high = std::max(first->baseKv, second->baseKv);
    const double ratio = low / high;
    branch->secondaryRatio = ratio;
    branch->tap = Solver::ReadCardReal(card, 14, 8, 0) * ratio;
    if (!(branch->tap > 0.0)) branch->tap = 1.0;
    const double a = Solver::ReadCardReal(card, 24, 8, 0) * ratio;
    const double b = Solver::ReadCardReal(card, 34, 8, 0) * ratio;
    if (a < branch->tap && branch->tap < b) {
        branch->controlMin = a;
        branch->controlMax = b;
    } else {
        branch->controlMin = 0.9;
        branch->controlMax = 1.1;
    }

    // ---- regulation: n > 0 the higher-voltage node, n < 0 the lower, 0 none ----
    const int n = Solver::ReadCardInt(card, 42, 2);
    Bus* controlled = nullptr;
    if (n > 0) controlled = first->baseKv > second->baseKv ? first : second;
    if (n < 0) controlled = first->baseKv < second->baseKv ? first : second;
    // A bus that no tap changer holds any more is a plain load bus again.
    auto release = [&](Bus* bus) {
        bus->regulatorList = solver.RemoveLink(bus->regulatorList, branch);
        if (bus->type == "BT" && !holdsTapChanger(bus)) bus->type = "B";
    };
    auto hold = [&](Bus* bus) {
        if (bus->type == "B") bus->type = "BT";
        bus->regulatorList = solver.AddLink(bus->regulatorList, branch);
        branch->controlledBus = bus;
    };
    if (branch->type == "R") {
        if (controlled == nullptr) {
            --solver.ltcCount;
            branch->type = "T";
            if (branch->controlledBus != nullptr) release(branch->controlledBus);
            branch->controlledBus = nullptr;
            return;
        }
        controlled->voltage = Solver::ReadCardReal(card, 45, 8, 0) / controlled->baseKv;
        if (controlled != branch->controlledBus) {
            if (branch->controlledBus != nullptr) release(branch->controlledBus);
            hold(controlled);
        }
    } else if (controlled != nullptr) {
        ++solver.ltcCount;
        branch->type = "R";
        hold(controlled);
    }
}

// "B": reactive generation and limits of a load node that becomes voltage-holding,
// a shunt, or more reactive generation.
void SupplementReading::readSupplementReactiveCard(const std::string& card, Bus* bus) {
    const double q = Solver::ReadCardReal(card, 15, 8, 0) / solver.mvaBase;
    const bool holding = Solver::ReadCardField(card, 31, 1, 1) == "T";
    const bool limited = Solver::ReadCardField(card, 33, 1, 1) == "T";
    if (holding) {
        if (bus->type == "B") {
            bus->reactiveGeneration += q;
            const double qmin = Solver::ReadCardReal(card, 7, 8, 0) / solver.mvaBase;
            const double qmax = Solver::ReadCardReal(card, 23, 8, 0) / solver.mvaBase;
            if (qmin < qmax && qmin <= q && q <= qmax) {
                bus->qMin = qmin;
                bus->qMax = qmax;
            } else {
                bus->qMin = -kNoReactiveLimit;
                bus->qMax = kNoReactiveLimit;
            }
            if (limited) {
                bus->type = "BZ";
                ++solver.zBusCount;
            } else {
                bus->type = "BQ";
                ++solver.voltageControlCount;
            }
            bus->voltageBus = nullptr;
            bus->state = "V";
        }
    } else if (limited) {
        bus->shuntB = q / (bus->voltage * bus->voltage);
    } else {
        bus->reactiveGeneration += q;
    }
    bus->zone = Solver::ReadCardField(card, 35, 2, 2);
    bus->owner = bus->zone;
}

// "J": the k-th area, for the buses without area whose zone is the code of k;
// its load-increase share sets their increase directions.
void SupplementReading::readSupplementAreaCard(const std::string& card, const std::string& zoneCode,
                                               int* areaCreated, double* directionSum) {
    const std::string name = Solver::ReadCardField(card, 1, 16, 16);
    const double share = Solver::ReadCardReal(card, 34, 4, 0) * 0.01;
    for (Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next) {
        if (bus->area != nullptr || bus->zone != zoneCode) continue;
        Area* area = solver.FindOrAddArea(0, name, solver.areaCount);
        if (area->number == 0) {
            ++solver.areaCount;
            area->number = solver.areaCount;
            area->zones[0] = zoneCode;
            *areaCreated = 1;
        }
        joinArea(bus, area);
        bus->increasePowerP = share * bus->loadP0;
        bus->increasePowerQ = share * bus->loadQ0;
        *directionSum += bus->increasePowerP + bus->increasePowerQ;
    }
}

// "S": the k-th regulation group: its first "C" bus is regulated by its "G" buses.
void SupplementReading::readSupplementGroupCard(int group) {
    Bus* regulated = nullptr;
    for (Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next) {
        if (bus->remoteBusNumber != group || !hasAnyLetter(bus->type, "C")) continue;
        if (regulated == nullptr) {
            regulated = bus;
            bus->heldValue = bus->voltage;
            bus->voltageBus = nullptr;
        } else {
            bus->type = "B";
        }
    }
    if (regulated == nullptr) return;
    for (Bus* bus = solver.network->busList; bus != nullptr; bus = bus->next) {
        if (bus->remoteBusNumber != group || !hasAnyLetter(bus->type, "G")) continue;
        bus->voltageBus = regulated;
        regulated->regulatorShare += 1.0;
        regulated->qMaxShare += bus->qMax;
        regulated->qMinShare += bus->qMin;
    }
}
